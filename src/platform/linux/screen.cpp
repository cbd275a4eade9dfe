#include "platform/screen.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/big_buffer.h"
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
    XShmSegmentInfo info{};
    std::size_t size = 0;
    std::uint8_t* data() const { return reinterpret_cast<std::uint8_t*>(info.shmaddr); }
    ~Segment() {
        if (info.shmaddr) shmdt(info.shmaddr);
    }
};

std::unique_ptr<Segment> new_segment(std::size_t size) {
    auto segment = std::make_unique<Segment>();
    segment->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (segment->info.shmid < 0) return nullptr;
    void* data = shmat(segment->info.shmid, nullptr, 0);
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    if (data == reinterpret_cast<void*>(-1)) return nullptr;
    // The alpha pass writes every page of the frame; mapped one fault at a
    // time that cost about 300 ms for a 4K monitor on a virtual machine.
    base::populate(data, size);
    segment->info.shmaddr = static_cast<char*>(data);
    segment->info.readOnly = False;
    segment->size = size;
    return segment;
}

// One monitor's own connection, kept from press to press together with the
// segments the server has attached: a segment the server maps afresh costs it
// a page fault per 4 KiB on the next read (about 13 ms for a 4K monitor), one
// it already holds does not. Only the monitor's capture thread grabs on it;
// a frame released on the UI thread gives its segment back under the mutex.
struct Grabber {
    std::mutex mutex;
    Display* display = nullptr;
    MonitorRect rect;
    std::vector<std::unique_ptr<Segment>> free;  // attached, not lent out

    ~Grabber() {
        for (auto& segment : free) XShmDetach(display, &segment->info);
        if (display) XCloseDisplay(display);
    }
};

constexpr std::size_t FREE_SEGMENTS_KEPT = 1;
constexpr std::size_t GRABBERS_KEPT = 8;

std::mutex grabbers_mutex;
std::vector<std::shared_ptr<Grabber>>& grabbers() {
    static auto* list =
        new std::vector<std::shared_ptr<Grabber>>;  // never destroyed: frames may outlive statics
    return *list;
}

Result<std::shared_ptr<Grabber>> grabber_for(const MonitorRect& rect) {
    std::lock_guard lock(grabbers_mutex);
    auto& list = grabbers();
    for (auto& g : list)
        if (g->rect == rect) return g;
    auto grabber = std::make_shared<Grabber>();
    grabber->display = XOpenDisplay(nullptr);
    if (!grabber->display) return base::fail("cannot open the X display");
    grabber->rect = rect;
    if (list.size() >= GRABBERS_KEPT) list.erase(list.begin());
    list.push_back(grabber);
    return grabber;
}

// Lends a segment out as the frame's buffer; it comes back when the frame goes.
std::shared_ptr<void> lent_owner(std::unique_ptr<Segment> segment, std::shared_ptr<Grabber> grabber) {
    Segment* raw = segment.release();
    return std::shared_ptr<void>(raw, [grabber = std::move(grabber)](void* p) {
        std::unique_ptr<Segment> back(static_cast<Segment*>(p));
        std::lock_guard lock(grabber->mutex);
        if (grabber->free.size() < FREE_SEGMENTS_KEPT) {
            grabber->free.push_back(std::move(back));
            return;
        }
        XShmDetach(grabber->display, &back->info);
        XSync(grabber->display, False);
    });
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

Result<MonitorFrame> capture_with_shm(const std::shared_ptr<Grabber>& grabber, const MonitorRect& rect) {
    std::lock_guard lock(grabber->mutex);
    Display* display = grabber->display;
    int screen = DefaultScreen(display);
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                    ZPixmap, nullptr, &info, static_cast<unsigned>(rect.width),
                                    static_cast<unsigned>(rect.height));
    if (!image) return base::fail(GRAB_FAILED);
    std::size_t stride = static_cast<std::size_t>(image->bytes_per_line);
    std::size_t size = stride * static_cast<std::size_t>(rect.height);
    if (!is_bgra(image)) {
        XDestroyImage(image);
        return base::fail("the screen's pixel format is not 32-bit BGRA");
    }
    XErrorTrap trap(display);
    std::unique_ptr<Segment> segment;
    for (auto it = grabber->free.begin(); it != grabber->free.end(); ++it) {
        if ((*it)->size == size) {
            segment = std::move(*it);
            grabber->free.erase(it);
            break;
        }
    }
    if (!segment) {
        segment = new_segment(size);
        if (!segment) {
            XDestroyImage(image);
            return base::fail("no shared memory for the grab");
        }
        XShmAttach(display, &segment->info);
    }
    image->data = segment->info.shmaddr;
    image->obdata = reinterpret_cast<char*>(&segment->info);  // XShmGetImage finds the segment here
    Bool got = XShmGetImage(display, DefaultRootWindow(display), image, rect.x, rect.y, AllPlanes);
    XSync(display, False);
    image->data = nullptr;  // the segment is not XDestroyImage's to free
    XDestroyImage(image);
    if (!got || trap.code() != 0) {
        // A segment the server could not attach is of no use on this connection.
        XShmDetach(display, &segment->info);
        XSync(display, False);
        return base::fail(GRAB_FAILED);
    }

    auto w = static_cast<std::uint32_t>(rect.width);
    auto h = static_cast<std::uint32_t>(rect.height);
    if (stride == std::size_t{w} * 4) {
        make_opaque(segment->data(), size);
        std::uint8_t* data = segment->data();
        return frame_of(PixelBuffer(data, size, lent_owner(std::move(segment), grabber)), rect);
    }
    auto out = PixelBuffer::allocate(std::size_t{w} * 4 * h);
    copy_rows_opaque(segment->data(), stride, w, h, out.data());
    grabber->free.push_back(std::move(segment));
    return frame_of(std::move(out), rect);
}

Result<MonitorFrame> capture_without_shm(Display* display, const MonitorRect& rect) {
    XErrorTrap trap(display);
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, static_cast<unsigned>(rect.width),
                  static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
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

void keep_grabbers_for(std::span<const MonitorRect> monitors) {
    std::vector<std::shared_ptr<Grabber>> dropped;  // closed outside the list's lock
    {
        std::lock_guard lock(grabbers_mutex);
        auto& list = grabbers();
        for (auto it = list.begin(); it != list.end();) {
            bool wanted = std::find(monitors.begin(), monitors.end(), (*it)->rect) != monitors.end();
            if (wanted) {
                ++it;
            } else {
                dropped.push_back(std::move(*it));
                it = list.erase(it);
            }
        }
    }
}

void release_grab_memory() {
    std::vector<std::shared_ptr<Grabber>> list;
    {
        std::lock_guard lock(grabbers_mutex);
        list = grabbers();
    }
    for (auto& grabber : list) {
        std::lock_guard lock(grabber->mutex);
        if (grabber->free.empty()) continue;
        for (auto& segment : grabber->free) XShmDetach(grabber->display, &segment->info);
        XSync(grabber->display, False);
        grabber->free.clear();
    }
}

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
    if (rect.width <= 0 || rect.height <= 0)
        return frame_of(PixelBuffer{}, {rect.x, rect.y, 0, 0, rect.scale});
    auto grabber = TRY(grabber_for(rect));
    if (XShmQueryExtension(grabber->display)) {
        auto frame = capture_with_shm(grabber, rect);
        if (frame) return frame;
        // A server that cannot map our memory (another user's, or remote) still answers a plain read.
    }
    auto display = TRY(open_display());
    return capture_without_shm(display.get(), rect);
}

void make_opaque(std::uint8_t* pixels, std::size_t size) {
    // Two pixels per 64-bit word: the pass is bound by memory, so fewer, wider stores win.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t two;
        std::memcpy(&two, pixels + i, 8);
        two |= 0xFF000000FF000000ull;  // little-endian BGRA: the alpha bytes
        std::memcpy(pixels + i, &two, 8);
    }
    for (i += 3; i < size; i += 4) pixels[i] = 255;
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
