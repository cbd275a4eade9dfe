/*
 * Guesses whether the system tray's background is light, in two ways. tray_colours_light reads the
 * colours the tray manager publishes on its window. surroundings_light climbs from a docked icon
 * window through its ancestors and averages the luminance of an ancestor's pixels outside the
 * icon. Each opens its own display connection, catches X errors, and gives nullopt when no answer
 * can be had.
 */
#include "platform/tray_panel.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>

#include "platform/linux/x_error_trap.h"

namespace platform {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay); }

// How far up from the icon the surroundings are looked for: the tray's
// socket, then the panel holding it.
constexpr int MAX_LEVELS = 4;
// Fewer pixels than this around the icon say nothing about the panel.
constexpr long MIN_PIXELS = 16;

}  // namespace

// The weights sum to 1, so channels in 0..1 give a result in 0..1, with green counting most.
double luminance(double red, double green, double blue) {
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue;
}

// Each value's low 16 bits are scaled to 0..1. For example, 0, 0, 0 gives luminance 0 and true,
// while 0xFFFF three times gives 1.0 and false.
std::optional<bool> light_from_tray_colours(std::span<const unsigned long> colours) {
    if (colours.size() < 3) return std::nullopt;
    auto channel = [&](std::size_t i) { return double(colours[i] & 0xFFFF) / 65535.0; };
    return luminance(channel(0), channel(1), channel(2)) < 0.5;
}

std::optional<bool> tray_colours_light() {
    DisplayPtr display = open_display();
    if (!display) return std::nullopt;
    Display* d = display.get();
    char name[32];
    // The selection name carries the screen number, so screen 0 asks for _NET_SYSTEM_TRAY_S0.
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(d));
    Window manager = XGetSelectionOwner(d, XInternAtom(d, name, False));
    if (manager == None) return std::nullopt;
    // The manager window can vanish between the owner lookup and the property read.
    XErrorTrap trap(d);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<bool> light;
    // At most 12 items of 32 bits are asked for, and only CARDINAL is accepted. The format is
    // checked again because only format 32 comes back as longs.
    if (XGetWindowProperty(d, manager, XInternAtom(d, "_NET_SYSTEM_TRAY_COLORS", False), 0, 12, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32) light = light_from_tray_colours({reinterpret_cast<unsigned long*>(data), count});
        XFree(data);
    }
    return light;
}

std::optional<bool> surroundings_light(std::uint64_t icon_window) {
    if (!icon_window) return std::nullopt;
    DisplayPtr display = open_display();
    if (!display) return std::nullopt;
    Display* d = display.get();
    XErrorTrap trap(d);
    Window icon = Window(icon_window), root = DefaultRootWindow(d);
    XWindowAttributes icon_attributes;
    // The icon's size is kept so that its own pixels can be left out of each ancestor's average.
    if (!XGetWindowAttributes(d, icon, &icon_attributes)) return std::nullopt;
    Window current = icon;
    // At most MAX_LEVELS ancestors are tried, nearest first, and the first one with enough
    // surrounding pixels decides.
    for (int level = 0; level < MAX_LEVELS; ++level) {
        Window root_return = None, parent = None, *children = nullptr;
        unsigned int child_count = 0;
        if (!XQueryTree(d, current, &root_return, &parent, &children, &child_count)) return std::nullopt;
        if (children) XFree(children);
        // Not docked: a top-level icon window has no surroundings of its own.
        if (parent == None || parent == root) return std::nullopt;
        current = parent;
        XWindowAttributes attributes;
        // An unmapped ancestor cannot be read with XGetImage, so the walk moves on to its parent.
        if (!XGetWindowAttributes(d, current, &attributes) || attributes.map_state != IsViewable) continue;
        int ix = 0, iy = 0;
        Window child;
        // This finds the icon's origin in the ancestor's coordinates, which is where the excluded
        // rectangle starts.
        if (!XTranslateCoordinates(d, icon, current, 0, 0, &ix, &iy, &child)) continue;
        XImage* image = XGetImage(d, current, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        XSync(d, False);
        if (!image) continue;
        double sum = 0;
        long pixels = 0;
        const unsigned long rmask = image->red_mask, gmask = image->green_mask, bmask = image->blue_mask;
        // The mask is shifted down to its lowest set bit. For example, mask 0xFF00 with pixel
        // 0x8000 gives 0x80/0xFF, about 0.50; an empty mask counts as 0.
        auto scaled = [](unsigned long pixel, unsigned long mask) {
            if (!mask) return 0.0;
            int shift = __builtin_ctzl(mask);
            return double((pixel & mask) >> shift) / double(mask >> shift);
        };
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                if (x >= ix && x < ix + icon_attributes.width && y >= iy && y < iy + icon_attributes.height)
                    continue;
                unsigned long p = XGetPixel(image, x, y);
                sum += luminance(scaled(p, rmask), scaled(p, gmask), scaled(p, bmask));
                ++pixels;
            }
        XDestroyImage(image);
        // Above 0.5 means light. With fewer than MIN_PIXELS pixels the loop goes on to the next
        // ancestor.
        if (pixels >= MIN_PIXELS) return sum / double(pixels) > 0.5;
    }
    return std::nullopt;
}

}  // namespace platform
