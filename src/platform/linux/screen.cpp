#include "platform/screen.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/linux/x_error_trap.h"

namespace platform {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const {
        if (d) XCloseDisplay(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

Result<DisplayPtr> open_display() {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return base::fail("cannot open the X display");
    return display;
}

// A shared-memory segment, marked for removal as soon as we have it mapped,
// so it cannot outlive the process. Linux lets the server attach a segment
// that is already marked.
struct Segment {
    int id = -1;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    ~Segment() {
        if (data) shmdt(data);
    }
};

// Finished frames give their segment back here; a new grab of the same size
// takes it instead of faulting in tens of megabytes of fresh pages.
constexpr std::size_t POOL_LIMIT = 4;
std::mutex pool_mutex;
std::vector<std::unique_ptr<Segment>>& pool() {
    static auto* segments = new std::vector<std::unique_ptr<Segment>>;  // never destroyed
    return *segments;
}

std::unique_ptr<Segment> take_segment(std::size_t size) {
    {
        std::lock_guard lock(pool_mutex);
        auto& segments = pool();
        for (auto it = segments.begin(); it != segments.end(); ++it) {
            if ((*it)->size == size) {
                auto segment = std::move(*it);
                segments.erase(it);
                return segment;
            }
        }
    }
    auto segment = std::make_unique<Segment>();
    segment->id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (segment->id < 0) return nullptr;
    void* data = shmat(segment->id, nullptr, 0);
    shmctl(segment->id, IPC_RMID, nullptr);
    if (data == reinterpret_cast<void*>(-1)) return nullptr;
    segment->data = static_cast<std::uint8_t*>(data);
    segment->size = size;
    return segment;
}

void give_back(std::unique_ptr<Segment> segment) {
    std::lock_guard lock(pool_mutex);
    auto& segments = pool();
    if (segments.size() >= POOL_LIMIT) segments.erase(segments.begin());
    segments.push_back(std::move(segment));
}

std::shared_ptr<void> pooled_owner(std::unique_ptr<Segment> segment) {
    Segment* raw = segment.release();
    return std::shared_ptr<void>(raw, [](void* p) { give_back(std::unique_ptr<Segment>(static_cast<Segment*>(p))); });
}

bool is_bgra(const XImage* image) {
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
           image->green_mask == 0x00FF00 && image->blue_mask == 0x0000FF;
}

Result<MonitorFrame> frame_of(PixelBuffer pixels, const MonitorRect& rect) {
    auto w = static_cast<std::uint64_t>(static_cast<std::uint32_t>(rect.width));
    auto h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(rect.height));
    if (w != 0 && h > UINT64_MAX / 4 / w) return base::fail(FRAME_SIZE_MISMATCH);
    if (pixels.size() < w * 4 * h) return base::fail(FRAME_SIZE_MISMATCH);
    return MonitorFrame{std::move(pixels), static_cast<std::uint32_t>(rect.width),
                        static_cast<std::uint32_t>(rect.height), rect};
}

Result<MonitorFrame> capture_with_shm(Display* display, const MonitorRect& rect) {
    int screen = DefaultScreen(display);
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                    ZPixmap, nullptr, &info, static_cast<unsigned>(rect.width),
                                    static_cast<unsigned>(rect.height));
    if (!image) return base::fail(GRAB_FAILED);
    std::size_t stride = static_cast<std::size_t>(image->bytes_per_line);
    bool bgra = is_bgra(image);
    if (!bgra) {
        XDestroyImage(image);
        return base::fail("the screen's pixel format is not 32-bit BGRA");
    }
    auto segment = take_segment(stride * static_cast<std::size_t>(rect.height));
    if (!segment) {
        XDestroyImage(image);
        return base::fail("no shared memory for the grab");
    }
    info.shmid = segment->id;
    info.shmaddr = image->data = reinterpret_cast<char*>(segment->data);
    info.readOnly = False;

    XErrorTrap trap(display);
    XShmAttach(display, &info);
    Bool got = XShmGetImage(display, DefaultRootWindow(display), image, rect.x, rect.y, AllPlanes);
    XShmDetach(display, &info);
    XSync(display, False);
    bool failed = !got || trap.code() != 0;
    image->data = nullptr;  // the segment is not XDestroyImage's to free
    XDestroyImage(image);
    if (failed) return base::fail(GRAB_FAILED);

    auto w = static_cast<std::uint32_t>(rect.width);
    auto h = static_cast<std::uint32_t>(rect.height);
    if (stride == std::size_t{w} * 4) {
        make_opaque(segment->data, stride * h);
        std::uint8_t* data = segment->data;
        std::size_t size = segment->size;
        return frame_of(PixelBuffer(data, size, pooled_owner(std::move(segment))), rect);
    }
    auto out = PixelBuffer::allocate(std::size_t{w} * 4 * h);
    copy_rows_opaque(segment->data, stride, w, h, out.data());
    give_back(std::move(segment));
    return frame_of(std::move(out), rect);
}

Result<MonitorFrame> capture_without_shm(Display* display, const MonitorRect& rect) {
    XErrorTrap trap(display);
    XImage* image = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                              static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height), AllPlanes,
                              ZPixmap);
    XSync(display, False);
    if (!image || trap.code() != 0) {
        if (image) XDestroyImage(image);
        return base::fail(GRAB_FAILED);
    }
    if (!is_bgra(image)) {
        XDestroyImage(image);
        return base::fail("the screen's pixel format is not 32-bit BGRA");
    }
    auto w = static_cast<std::uint32_t>(rect.width);
    auto h = static_cast<std::uint32_t>(rect.height);
    auto out = PixelBuffer::allocate(std::size_t{w} * 4 * h);
    copy_rows_opaque(reinterpret_cast<const std::uint8_t*>(image->data),
                     static_cast<std::size_t>(image->bytes_per_line), w, h, out.data());
    XDestroyImage(image);
    return frame_of(std::move(out), rect);
}

}  // namespace

PixelBuffer PixelBuffer::allocate(std::size_t size) {
    std::shared_ptr<std::uint8_t[]> memory(new std::uint8_t[size]);
    std::uint8_t* data = memory.get();
    return PixelBuffer(data, size, std::move(memory));
}

float scale_from_xft_dpi(const char* resource_manager) {
    if (!resource_manager) return 1.0f;
    std::string_view text(resource_manager);
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t end = text.find('\n', line_start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(line_start, end - line_start);
        line_start = end + 1;
        if (!line.starts_with("Xft.dpi:")) continue;
        std::string value(line.substr(8));
        char* rest = nullptr;
        double dpi = std::strtod(value.c_str(), &rest);
        if (rest == value.c_str() || !(dpi > 0) || dpi > 10000) return 1.0f;
        return static_cast<float>(dpi / 96.0);
    }
    return 1.0f;
}

Result<std::vector<MonitorRect>> list_monitors() {
    auto display = TRY(open_display());
    Display* d = display.get();
    float scale = scale_from_xft_dpi(XResourceManagerString(d));
    std::vector<MonitorRect> out;
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(d, &event_base, &error_base)) {
        // A server without RANDR has one monitor: the whole screen.
        int screen = DefaultScreen(d);
        out.push_back({0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen), scale});
        return out;
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    if (!monitors && count < 0) return base::fail("XRRGetMonitors failed");
    for (int i = 0; i < count; ++i)
        out.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height, scale});
    if (monitors) XRRFreeMonitors(monitors);
    return out;
}

Result<MonitorFrame> capture_monitor(const MonitorRect& rect) {
    if (rect.width <= 0 || rect.height <= 0) return frame_of(PixelBuffer{}, {rect.x, rect.y, 0, 0, rect.scale});
    auto display = TRY(open_display());
    if (XShmQueryExtension(display.get())) {
        auto frame = capture_with_shm(display.get(), rect);
        if (frame) return frame;
        // A server that cannot map our memory (another user's, or remote) still answers a plain read.
    }
    return capture_without_shm(display.get(), rect);
}

void make_opaque(std::uint8_t* pixels, std::size_t size) {
    // Byte-wise so the compiler vectorises it without alignment worries.
    for (std::size_t i = 3; i < size; i += 4) pixels[i] = 255;
}

void copy_rows_opaque(const std::uint8_t* src, std::size_t stride, std::uint32_t width, std::uint32_t height,
                      std::uint8_t* out) {
    std::size_t row = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(out + y * row, src + y * stride, row);
        make_opaque(out + y * row, row);
    }
}

}  // namespace platform
