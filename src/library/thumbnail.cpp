/*
 * Makes the JPEG thumbnail of a capture and stores it under the capture's id. thumbnail_size fits
 * the picture within 480 by 300 without enlarging it, scale_thumbnail averages blocks of source
 * pixels down to that size (in bands on a shared pool for large pictures), encode_thumbnail_jpeg
 * compresses with libjpeg-turbo, and save_thumbnail_in writes the bytes aside and renames them
 * into place. thumbnail_ids and list_folder_names work the other way, turning a folder's file
 * names back into ids.
 */
#include "library/thumbnail.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "base/fork_join.h"
#include "base/home_file.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "library/history_file.h"
#include "platform/paths.h"

namespace library {

std::filesystem::path thumbnails_dir() { return library_home() / "thumbnails"; }

std::filesystem::path thumbnail_path(std::uint64_t id) {
    return thumbnails_dir() / fmt::format("{}.jpg", id);
}

namespace {

// A NaN, zero or negative value becomes 0 and is then raised, so a side is at least 1; values
// beyond the unsigned 32-bit range saturate.
std::uint32_t round_side(float value) {
    float r = std::round(value);  // halves away from zero
    std::uint32_t side;
    if (!(r > 0))
        side = 0;
    else if (r >= 4294967295.0f)
        side = std::numeric_limits<std::uint32_t>::max();
    else
        side = static_cast<std::uint32_t>(r);
    return std::max<std::uint32_t>(side, 1);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
    float w = static_cast<float>(width);
    float h = static_cast<float>(height);
    // The smaller of the two fitting scales wins, capped at 1: 1920x1080 gives s = 0.25 and t ≈
    // 0.278, so 480x270; 100x50 gives scales 4.8 and 6, capped to 1, so 100x50. A zero side comes
    // out as 1.
    float s = 480.0f / w;
    float t = 300.0f / h;
    if (!std::isnan(t)) s = std::min(s, t);
    s = std::min(s, 1.0f);
    return {round_side(s * w), round_side(s * h)};
}

RgbaImage scale_thumbnail(RgbaView picture, std::uint32_t width, std::uint32_t height) {
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const std::uint64_t sw = picture.width, sh = picture.height;

    // Block edges: ceil(i * source / target).
    std::vector<std::uint32_t> xs(width + 1), ys(height + 1);
    for (std::uint64_t i = 0; i <= width; ++i)
        xs[i] = static_cast<std::uint32_t>((i * sw + width - 1) / width);
    for (std::uint64_t i = 0; i <= height; ++i)
        ys[i] = static_cast<std::uint32_t>((i * sh + height - 1) / height);

    const std::uint8_t* src = picture.pixels.data();
    const std::size_t stride = sw * 4;
    // Each call owns its sums buffer and writes only output rows first to end, so bands running at
    // once share nothing they write.
    auto scale_rows = [&](std::uint32_t first, std::uint32_t end) {
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 4);
        for (std::uint32_t y = first; y < end; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            for (std::uint32_t row = ys[y]; row < ys[y + 1]; ++row) {
                const std::uint8_t* line = src + row * stride;
                for (std::uint32_t x = 0; x < width; ++x) {
                    std::uint32_t r = 0, g = 0, b = 0, a = 0;
                    for (std::uint32_t col = xs[x]; col < xs[x + 1]; ++col) {
                        const std::uint8_t* p = line + static_cast<std::size_t>(col) * 4;
                        r += p[0];
                        g += p[1];
                        b += p[2];
                        a += p[3];
                    }
                    std::uint32_t* s = &sums[static_cast<std::size_t>(x) * 4];
                    s[0] += r;
                    s[1] += g;
                    s[2] += b;
                    s[3] += a;
                }
            }
            // n is the block's pixel count, rows times columns.
            std::uint64_t rows = ys[y + 1] - ys[y];
            std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint64_t n = rows * (xs[x + 1] - xs[x]);
                for (int c = 0; c < 4; ++c) {
                    std::uint64_t sum = sums[static_cast<std::size_t>(x) * 4 + c];
                    // (2·sum + n) / (2·n) rounds the mean half up: sum 10 over n 4 gives 24 / 8 =
                    // 3 for a mean of 2.5.
                    dst[x * 4 + c] = static_cast<std::uint8_t>((2 * sum + n) / (2 * n));  // halves up
                }
            }
        }
    };
    // A 4K capture's thumbnail reads 33 MB: about 10 ms on one core, in the
    // delivery between the saved file and its "delivered" line.
    if (sw * sh < (std::uint64_t{1} << 20))
        scale_rows(0, height);
    else
        base::shared_fork_join_pool().run_bands(height, 8, [&](std::size_t first, std::size_t end) {
            scale_rows(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end));
        });
    return out;
}

Result<std::vector<std::uint8_t>> encode_thumbnail_jpeg(RgbaView picture) {
    // 65535 is the largest side a JPEG header can record.
    if (picture.width == 0 || picture.height == 0 || picture.width > 65535 || picture.height > 65535)
        return base::fail(fmt::format("cannot encode a {}x{} picture", picture.width, picture.height));
    tjhandle handle = tjInitCompress();
    if (!handle) return base::fail(tjGetErrorStr2(nullptr));
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Full-resolution colour: thumbnails are mostly window content, where
    // halved chroma smears coloured text and thin lines.
    int failed = tjCompress2(handle, picture.pixels.data(), static_cast<int>(picture.width),
                             static_cast<int>(picture.width) * 4, static_cast<int>(picture.height), TJPF_RGBA,
                             &jpeg, &size, TJSAMP_444, THUMBNAIL_JPEG_QUALITY, 0);
    Result<std::vector<std::uint8_t>> result = std::vector<std::uint8_t>{};
    if (failed)
        result = base::fail(tjGetErrorStr2(handle));
    else
        result = std::vector<std::uint8_t>(jpeg, jpeg + size);
    // The library-allocated buffer is copied into the result first, so it and the handle are
    // released on both the success and failure paths.
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

namespace {

Result<void> write_file_replacing(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Written aside and renamed over, so a reader, a second writer of the same
    // id or a crash never sees half a picture.
    auto temp = path.parent_path() / ("." + path.filename().native() + fmt::format(".{}.tmp", ::gettid()));
    int fd = TRY(base::create_fresh_home_file(temp));
    if (auto written = base::write_all(fd, bytes); !written) {
        ::close(fd);
        ::unlink(temp.c_str());
        return written;
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is saved first, as the unlink after it may overwrite it.
        int saved = errno;
        ::unlink(temp.c_str());
        return base::fail_os(saved);
    }
    return {};
}

}  // namespace

Result<void> save_thumbnail_in(const std::filesystem::path& folder, std::uint64_t id, RgbaView picture) {
    // Each step's error is labelled with what was being done when it failed.
    TRY(platform::create_private_dirs(folder).context("creating the thumbnail folder"));
    auto bytes = TRY(encode_thumbnail_jpeg(picture).context("encoding the thumbnail"));
    TRY(write_file_replacing(folder / fmt::format("{}.jpg", id), bytes).context("writing the thumbnail"));
    return {};
}

Result<void> save_thumbnail(std::uint64_t id, RgbaView picture) {
    return save_thumbnail_in(thumbnails_dir(), id, picture);
}

// Only the stem is checked, so any extension passes: "42.jpg" gives 42 and "+7.jpg" gives 7, while
// ".42.jpg.123.tmp", "a.jpg" and a value past the 64-bit range are skipped.
std::unordered_set<std::uint64_t> thumbnail_ids(const std::vector<std::string>& names) {
    std::unordered_set<std::uint64_t> ids;
    for (const auto& name : names) {
        std::string stem = std::filesystem::path(name).stem().native();
        if (!base::is_valid_utf8(stem)) continue;
        std::string_view digits = stem;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        if (digits.empty()) continue;
        std::uint64_t value = 0;
        bool ok = true;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            auto d = static_cast<std::uint64_t>(c - '0');
            // Stops before value * 10 + d could exceed the largest 64-bit value.
            if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                ok = false;
                break;
            }
            value = value * 10 + d;
        }
        if (ok) ids.insert(value);
    }
    return ids;
}

// Only failing to open the folder is an error; an error while iterating ends the listing with the
// names gathered so far.
Result<std::vector<std::string>> list_folder_names(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return base::fail_os(ec.value());
    std::vector<std::string> names;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().native());
    }
    return names;
}

}  // namespace library
