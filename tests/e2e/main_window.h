// The real program's main window seen from outside: finding it, reading its
// text by OCR, clicking in it, closing it with its own close button.
//
//   std::string id = e2e::wait_main_window(env);            // "" when none shows
//   e2e::wait_until([&] { return e2e::window_text(x.display(), id).find("3 captures") != npos; }, 10s);
#pragma once

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "library/recognizer.h"

// Xlib after our headers: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

// The visible windows named exactly "Morvane" (the hidden keep-alive window has the name too).
inline std::vector<std::string> visible_main_windows(const Env& env) {
    auto found = run({"xdotool", "search", "--onlyvisible", "--name", "^Morvane$"}, env);
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.push_back(line);
    return ids;
}

inline std::string wait_main_window(const Env& env,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::string id;
    wait_until(
        [&] {
            auto ids = visible_main_windows(env);
            id = ids.empty() ? "" : ids.front();
            return !id.empty();
        },
        timeout, std::chrono::milliseconds(100));
    return id;
}

struct TextBox {
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;  // window pixels
};

// What OCR reads in a window's pixels (enlarged twice): the whole text, and
// each word with its box.
struct WindowText {
    std::string text;
    std::vector<TextBox> words;
};

// A part of a window (window pixels); none: the whole window.
struct Region {
    int x = 0, y = 0, width = 0, height = 0;
};

// OCR of a whole main window takes tens of seconds on a busy machine: tests
// read the part that holds what they look for.
inline WindowText read_window(const std::string& display_name, unsigned long window,
                              std::optional<Region> region = std::nullopt) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return {};
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    Region r = region.value_or(Region{0, 0, attributes.width, attributes.height});
    r.width = std::min(r.width, attributes.width - r.x);
    r.height = std::min(r.height, attributes.height - r.y);
    XImage* image = r.width > 0 && r.height > 0
                        ? XGetImage(display, window, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap)
                        : nullptr;
    WindowText read;
    if (image) {
        const int scale = 2, w = r.width * scale, h = r.height * scale;
        std::vector<unsigned char> gray(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned long p = XGetPixel(image, x / scale, y / scale);
                unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                gray[static_cast<std::size_t>(y) * w + x] =
                    static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
            }
        XDestroyImage(image);
        // The OpenMP runtime read OMP_THREAD_LIMIT when it loaded, with the program.
        library::use_one_openmp_thread();
        tesseract::TessBaseAPI api;
        if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0) {
            api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
            api.SetImage(gray.data(), w, h, 1, w);
            std::unique_ptr<char[]> out(api.GetUTF8Text());
            if (out) read.text = out.get();
            std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
            if (it) do {
                    std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
                    int l = 0, t = 0, rr = 0, b = 0;
                    if (!word || !it->BoundingBox(tesseract::RIL_WORD, &l, &t, &rr, &b)) continue;
                    read.words.push_back(
                        {word.get(), r.x + l / scale, r.y + t / scale, (rr - l) / scale, (b - t) / scale});
                } while (it->Next(tesseract::RIL_WORD));
            api.End();
        }
    }
    XCloseDisplay(display);
    return read;
}

inline std::string window_text(const std::string& display_name, unsigned long window) {
    return read_window(display_name, window).text;
}
inline std::string window_text(const std::string& display_name, const std::string& id,
                               std::optional<Region> region = std::nullopt) {
    return read_window(display_name, std::stoul(id), region).text;
}

// The History page's header: the search box and chips at the left, the count at the right.
inline Region header_left() { return {0, 36, 640, 56}; }
inline Region header_right(int window_width) { return {window_width - 300, 36, 300, 56}; }
// The History page's right column under the header (the viewer, the capture's
// lines, the action bar, the status line); the grid takes the 46 % left of it.
inline Region viewer_column(int window_width, int window_height) {
    const int left = (window_width * 46 + 50) / 100;
    return {left, 92, window_width - left, window_height - 92};
}

// The box of the first word that starts with `word`, once OCR finds it.
inline std::optional<TextBox> wait_word(const std::string& display_name, const std::string& id,
                                        std::string_view word, std::optional<Region> region = std::nullopt,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::optional<TextBox> found;
    wait_until(
        [&] {
            for (const TextBox& box : read_window(display_name, std::stoul(id), region).words)
                if (box.text.starts_with(word)) {
                    found = box;
                    return true;
                }
            return false;
        },
        timeout, std::chrono::milliseconds(200));
    return found;
}

// Waits until the window's text holds `needle`; the last text read otherwise.
inline bool wait_window_text(const std::string& display_name, const std::string& id, std::string_view needle,
                             std::string& last, std::optional<Region> region = std::nullopt,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return wait_until(
        [&] {
            last = window_text(display_name, id, region);
            return last.find(needle) != std::string::npos;
        },
        timeout, std::chrono::milliseconds(200));
}

// A left click at (x, y) inside the window.
inline void click_in_window(const Env& env, const std::string& id, int x, int y) {
    auto g = window_geometry(env, id);
    if (!g) return;
    run({"xdotool", "mousemove", std::to_string(g->x + x), std::to_string(g->y + y), "click", "1"}, env);
}

// The title bar's close button, the rightmost of its window buttons.
inline void close_main_window(const Env& env, const std::string& id) {
    auto g = window_geometry(env, id);
    if (!g) return;
    click_in_window(env, id, g->width - 23, 18);
}

}  // namespace e2e
