#include "framework/picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstring>

#include "base/home_file.h"

namespace ui {

namespace {

Result<void> check_size(long long width, long long height) {
    if (width <= 0 || height <= 0) return base::fail("picture has no pixels");
    if (width > max_picture_side || height > max_picture_side)
        return base::fail("picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > max_picture_bytes)
        return base::fail("picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    return {};
}

}  // namespace

Result<Picture> Picture::from_bgra(std::span<const std::uint8_t> pixels, int width, int height, int stride) {
    TRY(check_size(width, height));
    std::size_t row = static_cast<std::size_t>(width) * 4;
    std::size_t step = stride > 0 ? static_cast<std::size_t>(stride) : row;
    if (step < row) return base::fail("picture stride is shorter than a row");
    if (pixels.size() < step * static_cast<std::size_t>(height - 1) + row) return base::fail("picture data is shorter than its size");
    QImage image(width, height, QImage::Format_ARGB32);  // B, G, R, A in memory on little-endian
    if (image.isNull()) return base::fail("out of memory for a picture");
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + step * static_cast<std::size_t>(y), row);
    Picture p;
    p.image_ = std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return p;
}

Result<Picture> Picture::from_image(const QImage& image) {
    if (image.isNull()) return base::fail("picture has no pixels");
    TRY(check_size(image.width(), image.height()));
    Picture p;
    p.image_ = std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return p;
}

int Picture::width() const { return image_ ? image_->width() : 0; }
int Picture::height() const { return image_ ? image_->height() : 0; }
const QImage& Picture::image() const {
    static const QImage empty;
    return image_ ? *image_ : empty;
}

Result<std::unique_ptr<QFile>> open_picture_file(const std::filesystem::path& path) {
    int fd = TRY(base::open_home_file(path, O_RDONLY, 0, base::Owner::Any));
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return base::fail(file->errorString().toStdString());
    }
    return file;
}

Result<Picture> decode_picture_file(const std::filesystem::path& path) {
    auto file = TRY(open_picture_file(path).context("reading " + path.string()));
    QImageReader reader(file.get());
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid()) TRY(check_size(size.width(), size.height()).context("reading " + path.string()));
    QImage image = reader.read();
    if (image.isNull()) return base::fail("could not read " + path.string() + ": " + reader.errorString().toStdString());
    return Picture::from_image(image);
}

}  // namespace ui
