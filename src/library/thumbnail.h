// Thumbnails: "thumbnails/{id}.jpg" in the home folder, the capture fitted
// into 480 x 300 without enlarging, RGB JPEG at quality 82.
//
//   auto [w, h] = thumbnail_size(1920, 1080);             // 480 x 270
//   RgbaImage small = scale_thumbnail(picture, w, h);      // box average
//   TRY(save_thumbnail(id, small.view()));
//   auto ids = thumbnail_ids(list_thumbnail_names());      // ids that have one
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "library/history.h"

namespace library {

inline constexpr std::uint32_t THUMBNAIL_MAX_WIDTH = 480;
inline constexpr std::uint32_t THUMBNAIL_MAX_HEIGHT = 300;
inline constexpr int THUMBNAIL_JPEG_QUALITY = 82;

struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // RGBA rows, width * 4 bytes each
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    RgbaView view() const { return {pixels, width, height}; }
};

std::filesystem::path thumbnails_dir();
std::filesystem::path thumbnail_path(std::uint64_t id);

// The fitted size; each side at least 1.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// Downscales by averaging, per channel, the block of source pixels that falls
// on each target pixel (block edges are the exact fractional edges rounded
// up), rounding halves up. Target sides must not exceed the source's, and the
// source must not be empty.
RgbaImage scale_thumbnail(RgbaView picture, std::uint32_t width, std::uint32_t height);

// The picture as a baseline RGB JPEG (alpha dropped).
Result<std::vector<std::uint8_t>> encode_thumbnail_jpeg(RgbaView picture);

// Writes "{id}.jpg" into `folder`, replacing an older one atomically. The
// error carries one of "creating the thumbnail folder", "encoding the
// thumbnail", "writing the thumbnail".
Result<void> save_thumbnail_in(const std::filesystem::path& folder, std::uint64_t id, RgbaView picture);
Result<void> save_thumbnail(std::uint64_t id, RgbaView picture);

// Ids named by a listing of the thumbnails folder: each name without its last
// extension that reads as an unsigned 64-bit decimal (an optional "+").
std::unordered_set<std::uint64_t> thumbnail_ids(const std::vector<std::string>& names);
// The names in the folder; an error when it cannot be listed.
Result<std::vector<std::string>> list_folder_names(const std::filesystem::path& folder);

}  // namespace library
