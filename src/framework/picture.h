// Pictures: immutable BGRA pixel buffers the framework can draw.
//
//   auto pic = ui::Picture::from_bgra(pixels, width, height);   // Result<Picture>
//   ui::picture(*pic).w(120).h(80).fit(ui::ObjectFit::Cover)    // an element (element.h)
//
// Fits (style.h `ObjectFit`): `Contain` scales the picture to fit its box
// keeping its proportions, `ScaleDown` does the same but never enlarges it
// (a small capture stays at its own size), `Cover` fills the box and crops,
// `Fill` stretches it to exactly the box's size. A picture drawn at less than
// half its size is drawn from a smoothed half-size copy (kept with the
// picture), so the text of a large screenshot does not break up.
//
// Pictures loaded by source go through a cache the program supplies:
//
//   class Thumbnails : public ui::PictureCache {
//       ui::PictureLoad load(const ui::PictureRequest& request, ui::Window& window, ui::App& app) override;
//   };
//   ui::picture(cache, "/path/shot.jpg").decode_size(200, 125).fallback(ui::div().bg(grey))
//
// The window asks the cache while it builds a frame; Pending and Failed draw
// the fallback element (or nothing). A request names the source and,
// optionally, the size in device pixels the picture is drawn at: a cache
// keys its entries by `request.key()`, so one file asked for at tile size and
// at full size are two entries. `decode_picture_file(path, size)` is the
// loader such caches run off the UI thread: with a size it decodes at the
// smallest size that still covers it, never enlarging (JPEG files are scaled
// while they are decoded). `load_picture` (task.h) runs it in the picture
// lane of the background executor. A cache that starts a background load
// asks the window to redraw when it ends (`window.on_next_frame` +
// `app.notify`). Pictures are reference counted; copies are cheap.
//
// Sizes are capped before anything is allocated: a side over
// `max_picture_side` or more than `max_picture_bytes` of pixels is an error,
// and so is a file that is not a regular file or is over `max_picture_file_bytes`.
// Files are read by the one reader of picture_file.h, which also turns them
// upright by their EXIF orientation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

class QFile;

namespace ui {

class App;
class Window;

inline constexpr int max_picture_side = 32767;
inline constexpr std::uint64_t max_picture_bytes = 1ull << 30;
inline constexpr std::uint64_t max_picture_file_bytes = 256ull << 20;

struct PixelSize {
    int width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

class Picture {
public:
    Picture() = default;
    // Copies `width` × `height` pixels of 4 bytes (B, G, R, A, not premultiplied);
    // `stride` is the byte distance between rows (0 = width × 4).
    static Result<Picture> from_bgra(std::span<const std::uint8_t> pixels, int width, int height,
                                     int stride = 0);
    // Wraps opaque B, G, R, A pixels without copying them; `owner` keeps them
    // alive for as long as the picture (or a copy of it) lives.
    static Result<Picture> wrap_opaque_bgra(std::shared_ptr<void> owner, const std::uint8_t* pixels,
                                            int width, int height, int stride = 0);

    int width() const;
    int height() const;
    bool empty() const { return !data_; }
    friend bool operator==(const Picture& a, const Picture& b) { return a.data_ == b.data_; }

    struct Data;
    const std::shared_ptr<const Data>& data() const { return data_; }
    explicit Picture(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

private:
    std::shared_ptr<const Data> data_;
};

// Decodes a picture file; with `cover`, at the smallest size that still
// covers it (keeping the proportions, never enlarged).
Result<Picture> decode_picture_file(const std::filesystem::path& path,
                                    std::optional<PixelSize> cover = std::nullopt);

// Makes the smoothed smaller copies that drawing the picture down to
// `device_size` uses, which a draw would otherwise make on the UI thread the
// first time (tens of milliseconds for a very large picture). Any thread.
void prepare_picture_levels(const Picture& picture, PixelSize device_size);

// 8-bit R, G, B, A pixels, not premultiplied, rows top to bottom.
struct RgbaPixels {
    std::vector<std::uint8_t> bytes;  // width * height * 4
    int width = 0, height = 0;
};

// Decodes a picture file at full size to exact, unpremultiplied pixels, for
// work that writes pixels back out (the premultiplied pictures above lose
// the colour of pixels that are not opaque).
Result<RgbaPixels> decode_picture_file_rgba(const std::filesystem::path& path);

struct PictureRequest {
    std::string source;
    std::optional<PixelSize> size;  // device pixels the picture is drawn at; none = full size

    // 64-bit key of the source and the size: equal requests give equal keys.
    std::uint64_t key() const;
    friend bool operator==(const PictureRequest&, const PictureRequest&) = default;
};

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
    virtual PictureLoad load(const PictureRequest& request, Window& window, App& app) = 0;
};

}  // namespace ui
