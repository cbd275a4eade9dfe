#include "base/big_buffer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace base {

namespace {

// Smaller buffers come from the heap, where the advice would touch its neighbours.
constexpr std::size_t WORTH_IT = std::size_t{4} << 20;

// Blocks from this size on are mapped for themselves and unmapped at free. A
// 4K capture's strips (about 4 MB each), its rows and its PNG are far above;
// a thumbnail (0.6 MB) and everything smaller stays in the heaps, where it is
// reused while it is warm.
constexpr int OWN_MAPPING_FROM = 1 << 20;

std::uintptr_t page_size() {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace

void prefer_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    if (!data || size < WORTH_IT) return;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + page_size() - 1) & ~(page_size() - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page_size() - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

std::unique_ptr<std::uint8_t[]> big_bytes(std::size_t size) {
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    prefer_huge_pages(bytes.get(), size);
    return bytes;
}

bool populate(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (!data) return false;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + page_size() - 1) & ~(page_size() - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page_size() - 1);
    if (end <= begin) return false;
    return ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
#else
    (void)data;
    (void)size;
    return false;
#endif
}

void return_big_blocks_at_free() {
    // Setting the bar also keeps the C library from moving it, and leaves the
    // heaps' trim threshold at its default, so freed heap tops go back too.
    ::mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_FROM);
}

}  // namespace base
