#include "base/big_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace base {

namespace {

// Smaller buffers come from the heap, where the advice would touch its neighbours.
constexpr std::size_t WORTH_IT = std::size_t{4} << 20;

}  // namespace

void prefer_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    if (!data || size < WORTH_IT) return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace base
