// Buffers of a screen's size, written once from end to end (a cropped
// capture, its filtered rows, its PNG file, a window's backing store).
//
//   std::vector<std::uint8_t> out;
//   base::reserve_big(out, width * height * 4);   // then resize / append as usual
//
//   base::BigBytes rows = base::big_bytes(size);  // not zeroed, reused within a burst
//
//   auto pixels = base::take_big_vector(size);     // not zeroed when reused
//   auto shared = base::share_big_vector(std::move(pixels));  // kept when the last owner lets go
//
//   base::populate(segment, size);                // shared memory about to be written
//
//   base::return_big_blocks_at_free();            // once, first thing in main
//
// Fresh memory reaches a process one 4 KiB page fault at a time: 8 100 faults
// for a 4K picture, which on a virtual machine cost far more than writing the
// bytes (150 ms and more measured). Asked for in huge pages where the kernel
// offers them, the same memory costs a handful of faults; memory that cannot
// have huge pages (shared memory) is mapped in one call instead. Nothing
// changes where the kernel offers neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace base {

// Advises the kernel to back [data, data + size) with huge pages; the range
// must not be touched yet for the advice to pay.
void prefer_huge_pages(void* data, std::size_t size);

template <typename T>
void reserve_big(std::vector<T>& v, std::size_t count) {
    v.reserve(count);
    prefer_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// A block of bytes left as they come (a vector would zero them first, a whole
// pass over the memory for nothing), in huge pages where offered. Freed
// blocks are kept and handed out again for 30 s after the last one came back,
// then unmapped: captures come in bursts, and the memory of the last one is
// then already faulted in for the next (a 4K capture's encode faulted in
// about 70 MB afresh, some 250 ms of processor time on a virtual machine).
struct KeptBlock {
    void operator()(std::uint8_t* data) const;
};
using BigBytes = std::unique_ptr<std::uint8_t[], KeptBlock>;
BigBytes big_bytes(std::size_t size);

// A capture's pixels travel as a vector shared between the delivery and the
// clipboard. Shared through `share_big_vector`, a buffer of a screen's size is
// kept when its last owner lets go, like a block, and `take_big_vector` hands
// it out again: `size` bytes, as they were left (a new vector is zeroed).
std::vector<std::uint8_t> take_big_vector(std::size_t size);
std::shared_ptr<const std::vector<std::uint8_t>> share_big_vector(std::vector<std::uint8_t> bytes);

// Maps every page of [data, data + size) for writing in one call, where a
// first write would fault each page in on its own. The whole pages inside the
// range only; false when the kernel cannot (older than 5.14), which costs
// nothing but the faults it would have saved.
bool populate(void* data, std::size_t size);

// Blocks of a screen's size go back to the system when they are freed. The C
// library would otherwise raise its bar for such blocks after the first one
// was freed and from then on keep them, and every block below that bar, in
// the heaps of the threads that used them: tens of MB resident for good after
// one capture, spread over the delivery's and the encoder's threads. What is
// worth keeping warm between captures comes from `big_bytes` instead.
void return_big_blocks_at_free();

}  // namespace base
