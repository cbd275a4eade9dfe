// Reading a picture file: a screenshot, a picture found in the screenshots
// folder, a thumbnail. Any of them may have been replaced by a link, a FIFO,
// a huge file or a file whose header lies about its size.
//
//   ui::PictureRules rules;
//   rules.check = ui::refuse_pictures_over(512ull << 20);   // "the picture is too large (WxH)"
//   QImage image = TRY(ui::read_picture(path, rules));      // upright, RGBA8888
//   std::optional<ui::PixelSize> size = TRY(ui::read_picture_size(path, rules));
//
// The file is opened with `open_picture_file` (a regular file, never through a
// link, a FIFO refused without blocking). The size its header claims is
// checked before a pixel is decoded, the decoded size again after; both are
// upright, i.e. turned by the picture's EXIF orientation, which the pixels
// are too. Errors carry no path: callers say what they were reading.
#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "framework/picture.h"

namespace ui {

struct PictureRules {
    // Refuses a size with the caller's own words; none accepts any.
    std::function<Result<void>(PixelSize)> check;
    // A file larger than this is refused ("the file is too large"); 0: any size.
    std::uint64_t max_file_bytes = 0;
    // The decoder to try first, for formats without a signature ("tga"); empty: by content.
    std::string format;
    // Decode at the smallest size that still covers this, keeping the
    // proportions, never enlarging (JPEG files are scaled while decoded).
    std::optional<PixelSize> cover;
    QImage::Format pixels = QImage::Format_RGBA8888;
};

// "the picture is too large (WxH)" for more than `max_bytes` of 4-byte pixels.
std::function<Result<void>(PixelSize)> refuse_pictures_over(std::uint64_t max_bytes);

Result<QImage> read_picture(const std::filesystem::path& path, const PictureRules& rules);
// The header alone: the upright size, none when the header does not give it.
Result<std::optional<PixelSize>> read_picture_size(const std::filesystem::path& path,
                                                   const PictureRules& rules);

// The pixels of an RGBA8888 picture, rows packed without padding.
std::vector<std::uint8_t> packed_rgba(const QImage& rgba);

}  // namespace ui
