/*
 * Builds `Picture` values from raw BGRA buffers, from QImages and from picture files, always
 * storing a premultiplied ARGB32 QImage in a shared `Picture::Data`. `check_size` caps every size
 * before pixels are allocated, and file decoding hands that same check to `read_picture` through
 * `PictureRules`. When drawing, `picture_image_for` picks a smaller copy from a chain of halved
 * levels that it builds lazily under the picture's mutex. `PictureRequest::key` hashes requests
 * for caches, and `open_picture_file` wraps a descriptor from `base::open_home_file` in a QFile.
 */
#include "framework/picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/picture_file.h"
#include "framework/picture_internal.h"

#include "base/home_file.h"

namespace ui {

namespace {

Result<void> check_size(long long width, long long height) {
    if (width <= 0 || height <= 0) return base::fail("picture has no pixels");
    if (width > max_picture_side || height > max_picture_side)
        return base::fail("picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                          ")");
    // The product is taken in 64 bits so it cannot overflow: 32767 × 32767 passes the side test,
    // but 32767 × 32767 × 4 ≈ 4.29e9 bytes exceeds 1 << 30 and is refused.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > max_picture_bytes)
        return base::fail("picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                          ")");
    return {};
}

Picture make_picture(QImage image) {
    auto data = std::make_shared<Picture::Data>();
    data->image = std::move(image);
    return Picture(std::move(data));
}

}  // namespace

Result<Picture> Picture::from_bgra(std::span<const std::uint8_t> pixels, int width, int height, int stride) {
    TRY(check_size(width, height));
    std::size_t row = static_cast<std::size_t>(width) * 4;
    std::size_t step = stride > 0 ? static_cast<std::size_t>(stride) : row;
    if (step < row) return base::fail("picture stride is shorter than a row");
    // The last row needs only `row` bytes, not a full stride. For width 10, stride 48 and height 3
    // that is 48 × 2 + 40 = 136 bytes. `check_size` guarantees height ≥ 1, so `height - 1` cannot
    // go negative.
    if (pixels.size() < step * static_cast<std::size_t>(height - 1) + row)
        return base::fail("picture data is shorter than its size");
    QImage image(width, height, QImage::Format_ARGB32);  // B, G, R, A in memory on little-endian
    if (image.isNull()) return base::fail("out of memory for a picture");
    // Rows are copied one at a time because the QImage's own bytes per line may differ from the
    // caller's stride.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + step * static_cast<std::size_t>(y), row);
    return make_picture(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

Result<Picture> Picture::wrap_opaque_bgra(std::shared_ptr<void> owner, const std::uint8_t* pixels, int width,
                                          int height, int stride) {
    TRY(check_size(width, height));
    if (!pixels) return base::fail("picture has no pixels");
    int step = stride > 0 ? stride : width * 4;
    if (step < width * 4) return base::fail("picture stride is shorter than a row");
    // Opaque pixels are already valid premultiplied ARGB32.
    auto* keep = new std::shared_ptr<void>(std::move(owner));
    // The owner is moved into a heap-allocated shared_ptr passed as the cleanup argument. Qt runs
    // the cleanup when the last QImage sharing these pixels goes, so the owner outlives every copy
    // of the picture.
    QImage image(
        pixels, width, height, step, QImage::Format_ARGB32_Premultiplied,
        [](void* kept) { delete static_cast<std::shared_ptr<void>*>(kept); }, keep);
    if (image.isNull()) {  // a null image never calls its cleanup
        delete keep;
        return base::fail("picture has no pixels");
    }
    return make_picture(std::move(image));
}

int Picture::width() const { return data_ ? data_->image.width() : 0; }
int Picture::height() const { return data_ ? data_->image.height() : 0; }

Result<Picture> picture_from_image(const QImage& image) {
    if (image.isNull()) return base::fail("picture has no pixels");
    TRY(check_size(image.width(), image.height()));
    return make_picture(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

const QImage& picture_image(const Picture& picture) {
    static const QImage empty;
    return picture.data() ? picture.data()->image : empty;
}

const QImage& picture_image_for(const Picture& picture, double device_width, double device_height) {
    const auto& data = picture.data();
    if (!data) return picture_image(picture);
    const QImage* best = &data->image;
    // The picture returns a level only when it is less than twice the device size. For a 4000-wide
    // image drawn 900 wide, 1800 < 4000 moves to the 2000 level, 1800 < 2000 moves to the 1000
    // level, and 1800 > 1000 returns the 1000-wide level. Because the previous level was at least
    // twice the device size, the chosen level is never smaller than the device.
    if (device_width * 2 > best->width() || device_height * 2 > best->height()) return *best;
    std::lock_guard lock(data->levels_mutex);
    for (std::size_t i = 0;; ++i) {
        if (i == data->levels.size()) {
            int w = std::max(1, best->width() / 2), h = std::max(1, best->height() / 2);
            // Halving a 1 × 1 level changes nothing, so the chain ends there.
            if (w == best->width() && h == best->height()) return *best;
            // If `half_size` gives nothing, Qt's smooth scale makes the level instead.
            std::optional<QImage> half = half_size(*best);
            data->levels.push_back(half ? std::move(*half)
                                        : best->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        best = &data->levels[i];
        if (device_width * 2 > best->width() || device_height * 2 > best->height()) return *best;
    }
}

void prepare_picture_levels(const Picture& picture, PixelSize device_size) {
    (void)picture_image_for(picture, device_size.width, device_size.height);
}

Result<Picture> decode_picture_file(const std::filesystem::path& path, std::optional<PixelSize> cover) {
    PictureRules rules;
    rules.check = [](PixelSize size) { return check_size(size.width, size.height); };
    rules.max_file_bytes = max_picture_file_bytes;
    // A cover box with a zero or negative side is ignored, and the file decodes at full size.
    if (cover && cover->width > 0 && cover->height > 0) rules.cover = cover;
    rules.pixels = QImage::Format_ARGB32_Premultiplied;
    auto image = read_picture(path, rules);
    if (!image) return base::fail("could not read " + path.string() + ": " + image.error().to_string());
    return make_picture(std::move(*image));
}

Result<RgbaPixels> decode_picture_file_rgba(const std::filesystem::path& path) {
    PictureRules rules;
    rules.check = [](PixelSize size) { return check_size(size.width, size.height); };
    rules.max_file_bytes = max_picture_file_bytes;
    rules.pixels = QImage::Format_RGBA8888;
    auto image = read_picture(path, rules);
    if (!image) return base::fail("could not read " + path.string() + ": " + image.error().to_string());
    RgbaPixels out;
    out.width = image->width();
    out.height = image->height();
    out.bytes = packed_rgba(*image);
    return out;
}

std::uint64_t PictureRequest::key() const {
    // FNV-1a over the source, then the size.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (char c : source) mix(static_cast<std::uint8_t>(c));
    // Mixing a presence byte makes a request with no size hash differently from one sized 0 × 0.
    mix(size ? 1 : 0);
    if (size)
        for (int v : {size->width, size->height})
            for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(static_cast<unsigned>(v) >> (8 * i)));
    return h;
}

Result<std::unique_ptr<QFile>> open_picture_file(const std::filesystem::path& path) {
    int fd = TRY(base::open_home_file(path, O_RDONLY, 0, base::Owner::Any));
    auto file = std::make_unique<QFile>();
    // If open fails, the QFile has not taken the descriptor, so it is closed here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return base::fail(file->errorString().toStdString());
    }
    return file;
}

}  // namespace ui
