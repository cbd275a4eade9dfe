// Buffers of a screen's size, written once from end to end (a cropped
// capture, its filtered rows, its PNG file).
//
//   std::vector<std::uint8_t> out;
//   base::reserve_big(out, width * height * 4);   // then resize / append as usual
//
// Fresh memory reaches a process one 4 KiB page fault at a time: 8 100 faults
// for a 4K picture, which on a virtual machine cost far more than writing the
// bytes (150 ms and more measured). Asked for in huge pages where the kernel
// offers them, the same memory costs a handful of faults. Nothing changes
// where huge pages are off.
#pragma once

#include <cstddef>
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

}  // namespace base
