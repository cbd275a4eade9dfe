// Pictures: immutable BGRA pixel buffers the framework can draw.
//
//   auto pic = ui::Picture::from_bgra(pixels, width, height);   // Result<Picture>
//   ui::picture(*pic).w(120).h(80).fit(ui::ObjectFit::Cover)    // an element (element.h)
//
// Pictures loaded by source go through a cache the program supplies:
//
//   class Thumbnails : public ui::PictureCache {
//       ui::PictureLoad load(const std::string& source, ui::Window& window, ui::App& app) override;
//   };
//   ui::picture(cache, "/path/shot.png").fallback(ui::div().bg(grey))
//
// The window asks the cache while it builds a frame; Pending and Failed draw
// the fallback element (or nothing). A cache that starts a background load
// asks the window to redraw when it ends (`window.on_next_frame` +
// `app.notify`). `decode_picture_file` is the loader such caches run on the
// background executor. Pictures are reference counted; copies are cheap.
//
// Sizes are capped before anything is allocated: a side over
// `max_picture_side` or more than `max_picture_bytes` of pixels is an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"

class QFile;
class QImage;

namespace ui {

class App;
class Window;

inline constexpr int max_picture_side = 32767;
inline constexpr std::uint64_t max_picture_bytes = 1ull << 30;

class Picture {
public:
    Picture() = default;
    // Copies `width` × `height` pixels of 4 bytes (B, G, R, A, not premultiplied);
    // `stride` is the byte distance between rows (0 = width × 4).
    static Result<Picture> from_bgra(std::span<const std::uint8_t> pixels, int width, int height, int stride = 0);
    static Result<Picture> from_image(const QImage& image);

    int width() const;
    int height() const;
    bool empty() const { return !image_; }
    const QImage& image() const;  // ARGB32 premultiplied
    friend bool operator==(const Picture& a, const Picture& b) { return a.image_ == b.image_; }

private:
    std::shared_ptr<const QImage> image_;
};

Result<Picture> decode_picture_file(const std::filesystem::path& path);

// A picture file opened for a QImageReader: only a regular file (a FIFO in
// its place is refused without blocking), never through a link.
Result<std::unique_ptr<QFile>> open_picture_file(const std::filesystem::path& path);

struct PictureLoad {
    enum class State { Pending, Ready, Failed } state = State::Pending;
    Picture picture;
    std::string error;
};

class PictureCache {
public:
    virtual ~PictureCache() = default;
    virtual PictureLoad load(const std::string& source, Window& window, App& app) = 0;
};

}  // namespace ui
