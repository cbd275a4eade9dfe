// Monitors and their pixels, in physical pixels of the virtual screen.
//
//   auto monitors = TRY(platform::list_monitors());           // RANDR monitors, in server order
//   auto frame = TRY(platform::capture_monitor(monitors[0]));  // BGRA, alpha 255, no row padding
//
// Each monitor is grabbed on an X connection of its own, kept from press to
// press, so the monitors can be grabbed on threads of their own at once. The
// frame's pixels live in the shared-memory segment the server wrote them into
// (no copy); the segment goes back to its monitor's connection when the frame
// is dropped, so the next grab writes into memory the server has mapped
// already. keep_grabbers_for closes the connections of monitors that are gone;
// release_grab_memory gives the kept segments back (a screen's worth of
// memory each) once captures have stopped coming, at the price of a slower
// next grab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"

namespace platform {

struct MonitorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float scale = 1.0f;  // effective DPI / 96
    bool operator==(const MonitorRect&) const = default;
};

// A byte buffer that may live in memory the program did not allocate itself.
class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(std::uint8_t* data, std::size_t size, std::shared_ptr<void> owner)
        : data_(data), size_(size), owner_(std::move(owner)) {}
    static PixelBuffer allocate(std::size_t size);  // not zeroed

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Keeps the memory alive as long as any holder of the owner does.
    const std::shared_ptr<void>& owner() const { return owner_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::shared_ptr<void> owner_;
};

struct MonitorFrame {
    PixelBuffer pixels;  // B, G, R, A per pixel, rows top to bottom, width * 4 bytes each
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    MonitorRect rect;
};

inline constexpr const char* GRAB_FAILED = "XShmGetImage failed";
inline constexpr const char* FRAME_SIZE_MISMATCH = "frame size mismatch";

Result<std::vector<MonitorRect>> list_monitors();
Result<MonitorFrame> capture_monitor(const MonitorRect& rect);
void keep_grabbers_for(std::span<const MonitorRect> monitors);
void release_grab_memory();

// Scale from the Xft.dpi resource text ("144" -> 1.5); 1.0 when absent or unreadable.
float scale_from_xft_dpi(const char* resource_manager);

// Copies `height` rows of `width` 32-bit pixels from rows `stride` bytes apart
// into `out` (width * 4 bytes a row), setting every alpha byte to 255.
void copy_rows_opaque(const std::uint8_t* src, std::size_t stride, std::uint32_t width, std::uint32_t height,
                      std::uint8_t* out);
// The same in place, for rows without padding.
void make_opaque(std::uint8_t* pixels, std::size_t size);

}  // namespace platform
