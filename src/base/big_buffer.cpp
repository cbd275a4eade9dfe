#include "base/big_buffer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

#include "base/thread.h"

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

namespace {

constexpr auto KEEP_FOR = std::chrono::seconds(30);
constexpr std::size_t KEEP_AT_MOST = 32;  // blocks; a 4K encode uses 16 at once
constexpr std::size_t KEEP_VECTORS_AT_MOST = 4;
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// Every block is its own mapping, a whole number of huge pages long and
// starting on one, so the kernel can back all of it with huge pages.
struct Block {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

struct Keeper {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Block> kept;
    std::vector<std::vector<std::uint8_t>> kept_vectors;
    std::unordered_map<std::uint8_t*, std::size_t> lent;  // block sizes by address
    std::chrono::steady_clock::time_point last_return;
    bool waiting = false;  // the thread that unmaps idle blocks runs
};

Keeper& keeper() {
    static auto* k = new Keeper;  // never destroyed: its thread may outlive statics
    return *k;
}

void unmap(const Block& b) { ::munmap(b.data, b.size); }

std::uint8_t* map_block(std::size_t size) {
    // One huge page more than needed, then the ends cut off to align it.
    void* raw = ::mmap(nullptr, size + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto begin = reinterpret_cast<std::uintptr_t>(raw);
    auto aligned = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    std::size_t tail = begin + size + HUGE_PAGE - (aligned + size);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    auto* data = reinterpret_cast<std::uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(data, size, MADV_HUGEPAGE);
#endif
    return data;
}

// Unmaps the kept blocks and frees the kept vectors once none came back for KEEP_FOR.
void unmap_when_idle() {
    Keeper& k = keeper();
    std::unique_lock lock(k.mutex);
    for (;;) {
        auto due = k.last_return + KEEP_FOR;
        if (k.kept.empty() && k.kept_vectors.empty()) break;
        if (std::chrono::steady_clock::now() >= due) {
            std::vector<Block> idle;
            idle.swap(k.kept);
            std::vector<std::vector<std::uint8_t>> idle_vectors;
            idle_vectors.swap(k.kept_vectors);
            lock.unlock();
            for (const Block& b : idle) unmap(b);
            idle_vectors.clear();
            lock.lock();
            continue;
        }
        k.changed.wait_until(lock, due);
    }
    k.waiting = false;
}

}  // namespace

BigBytes big_bytes(std::size_t size) {
    std::size_t rounded = (std::max<std::size_t>(size, 1) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    Keeper& k = keeper();
    std::uint8_t* data = nullptr;
    {
        std::lock_guard lock(k.mutex);
        // The smallest kept block that holds it.
        auto best = k.kept.end();
        for (auto it = k.kept.begin(); it != k.kept.end(); ++it)
            if (it->size >= rounded && (best == k.kept.end() || it->size < best->size)) best = it;
        if (best != k.kept.end()) {
            data = best->data;
            rounded = best->size;
            k.kept.erase(best);
        }
    }
    if (!data) data = map_block(rounded);
    if (!data) throw std::bad_alloc();
    {
        std::lock_guard lock(k.mutex);
        k.lent.emplace(data, rounded);
    }
    return BigBytes(data);
}

namespace {

// Called with the lock held, after something was kept: starts the thread
// that lets kept memory go once it has rested.
void watch_kept(Keeper& k, std::unique_lock<std::mutex>& lock) {
    k.last_return = std::chrono::steady_clock::now();
    if (k.waiting) return;
    k.waiting = true;
    lock.unlock();
    if (spawn_named("kept-blocks", unmap_when_idle)) return;
    // No thread to spare: the memory goes back at once instead.
    lock.lock();
    std::vector<Block> idle;
    idle.swap(k.kept);
    std::vector<std::vector<std::uint8_t>> idle_vectors;
    idle_vectors.swap(k.kept_vectors);
    k.waiting = false;
    lock.unlock();
    for (const Block& b : idle) unmap(b);
}

}  // namespace

void KeptBlock::operator()(std::uint8_t* data) const {
    if (!data) return;
    Keeper& k = keeper();
    std::unique_lock lock(k.mutex);
    auto it = k.lent.find(data);
    if (it == k.lent.end()) return;
    Block block{data, it->second};
    k.lent.erase(it);
    if (k.kept.size() >= KEEP_AT_MOST) {
        lock.unlock();
        unmap(block);
        return;
    }
    k.kept.push_back(block);
    watch_kept(k, lock);
}

std::vector<std::uint8_t> take_big_vector(std::size_t size) {
    std::vector<std::uint8_t> out;
    if (size >= OWN_MAPPING_FROM) {
        Keeper& k = keeper();
        std::lock_guard lock(k.mutex);
        auto best = k.kept_vectors.end();
        for (auto it = k.kept_vectors.begin(); it != k.kept_vectors.end(); ++it)
            if (it->capacity() >= size && (best == k.kept_vectors.end() || it->capacity() < best->capacity()))
                best = it;
        if (best != k.kept_vectors.end()) {
            out = std::move(*best);
            k.kept_vectors.erase(best);
        }
    }
    if (out.capacity() < size) reserve_big(out, size);
    out.resize(size);
    return out;
}

std::shared_ptr<const std::vector<std::uint8_t>> share_big_vector(std::vector<std::uint8_t> bytes) {
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    try {
        return std::shared_ptr<const std::vector<std::uint8_t>>(
            owned, [](const std::vector<std::uint8_t>* v) {
                std::unique_ptr<std::vector<std::uint8_t>> gone(const_cast<std::vector<std::uint8_t>*>(v));
                if (gone->capacity() < OWN_MAPPING_FROM) return;
                Keeper& k = keeper();
                std::unique_lock lock(k.mutex);
                if (k.kept_vectors.size() >= KEEP_VECTORS_AT_MOST) return;
                k.kept_vectors.push_back(std::move(*gone));
                watch_kept(k, lock);
            });
    } catch (...) {
        delete owned;
        throw;
    }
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
