#include "framework/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <QBuffer>
#include <QImageReader>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/picture_internal.h"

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

Picture make_picture(QImage image) {
    auto data = std::make_shared<Picture::Data>();
    data->image = std::move(image);
    return Picture(std::move(data));
}

// The whole file, when it is a regular file of a sane size. Opened without
// blocking so a FIFO put in a picture's place cannot hang the reader.
Result<std::vector<std::uint8_t>> read_picture_bytes(const std::filesystem::path& path) {
    // Never through a link, and a FIFO in its place is refused without blocking.
    int fd = TRY(base::open_home_file(path, O_RDONLY, 0, base::Owner::Any).context("could not open " + path.string()));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return base::fail("could not read " + path.string() + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return base::fail(path.string() + " is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > max_picture_file_bytes) return base::fail(path.string() + " is too large");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail("could not read " + path.string() + ": " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The size `width` × `height` takes when scaled to cover `box` keeping its
// proportions, never enlarged.
PixelSize cover_size(int width, int height, PixelSize box) {
    double scale = std::max(static_cast<double>(box.width) / width, static_cast<double>(box.height) / height);
    if (scale >= 1) return {width, height};
    return {std::max(1, static_cast<int>(std::ceil(width * scale - 1e-6))), std::max(1, static_cast<int>(std::ceil(height * scale - 1e-6)))};
}

QImage smooth_scaled(const QImage& image, PixelSize size) {
    if (image.width() == size.width && image.height() == size.height) return image;
    return image.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool is_jpeg(const std::vector<std::uint8_t>& bytes) { return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF; }

// libjpeg-turbo decodes straight to a fraction of the size (1/2, 1/4, 1/8...)
// at a fraction of the cost; the rest of the way is a smooth scale.
Result<QImage> decode_jpeg(const std::vector<std::uint8_t>& bytes, std::optional<PixelSize> cover) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return base::fail("could not start the JPEG decoder");
    struct Destroyer {
        tjhandle h;
        ~Destroyer() { tjDestroy(h); }
    } destroyer{handle};
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling, &colorspace) != 0)
        return base::fail(std::string("not a readable JPEG: ") + tjGetErrorStr2(handle));
    TRY(check_size(width, height));
    PixelSize want = cover ? cover_size(width, height, *cover) : PixelSize{width, height};
    int out_w = width, out_h = height;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
        int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
        if (w >= want.width && h >= want.height && static_cast<long long>(w) * h < static_cast<long long>(out_w) * out_h) {
            out_w = w;
            out_h = h;
        }
    }
    // Opaque B, G, R, A pixels are already premultiplied: no conversion afterwards.
    QImage image(out_w, out_h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return base::fail("out of memory for a picture");
    if (tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), image.bits(), out_w,
                      static_cast<int>(image.bytesPerLine()), out_h, TJPF_BGRA, TJFLAG_ACCURATEDCT) != 0 &&
        tjGetErrorCode(handle) == TJERR_FATAL)
        return base::fail(std::string("could not decode the JPEG: ") + tjGetErrorStr2(handle));
    return smooth_scaled(image, want).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

Result<QImage> decode_other(const std::vector<std::uint8_t>& bytes, std::optional<PixelSize> cover,
                            QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid()) TRY(check_size(size.width(), size.height()));
    QImage image = reader.read();
    if (image.isNull()) return base::fail(reader.errorString().toStdString());
    TRY(check_size(image.width(), image.height()));
    if (cover) image = smooth_scaled(image, cover_size(image.width(), image.height(), *cover));
    return image.convertToFormat(format);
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
    return make_picture(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

Result<Picture> Picture::wrap_opaque_bgra(std::shared_ptr<void> owner, const std::uint8_t* pixels, int width, int height, int stride) {
    TRY(check_size(width, height));
    if (!pixels) return base::fail("picture has no pixels");
    int step = stride > 0 ? stride : width * 4;
    if (step < width * 4) return base::fail("picture stride is shorter than a row");
    // Opaque pixels are already valid premultiplied ARGB32.
    auto* keep = new std::shared_ptr<void>(std::move(owner));
    QImage image(pixels, width, height, step, QImage::Format_ARGB32_Premultiplied,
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
    if (device_width * 2 > best->width() || device_height * 2 > best->height()) return *best;
    std::lock_guard lock(data->levels_mutex);
    for (std::size_t i = 0;; ++i) {
        if (i == data->levels.size()) {
            int w = std::max(1, best->width() / 2), h = std::max(1, best->height() / 2);
            if (w == best->width() && h == best->height()) return *best;
            data->levels.push_back(best->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        best = &data->levels[i];
        if (device_width * 2 > best->width() || device_height * 2 > best->height()) return *best;
    }
}

Result<Picture> decode_picture_file(const std::filesystem::path& path, std::optional<PixelSize> cover) {
    if (cover && (cover->width <= 0 || cover->height <= 0)) cover.reset();
    auto bytes = TRY(read_picture_bytes(path));
    auto image = is_jpeg(bytes) ? decode_jpeg(bytes, cover) : decode_other(bytes, cover);
    if (!image) return base::fail("could not read " + path.string() + ": " + image.error().to_string());
    return make_picture(std::move(*image));
}

Result<RgbaPixels> decode_picture_file_rgba(const std::filesystem::path& path) {
    auto bytes = TRY(read_picture_bytes(path));
    // A JPEG is opaque, so its premultiplied pixels convert without loss.
    auto image = is_jpeg(bytes) ? decode_jpeg(bytes, std::nullopt) : decode_other(bytes, std::nullopt, QImage::Format_RGBA8888);
    if (!image) return base::fail("could not read " + path.string() + ": " + image.error().to_string());
    QImage rgba = image->convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return base::fail("out of memory for a picture");
    RgbaPixels out;
    out.width = rgba.width();
    out.height = rgba.height();
    std::size_t row = static_cast<std::size_t>(out.width) * 4;
    out.bytes.resize(row * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) std::memcpy(out.bytes.data() + row * static_cast<std::size_t>(y), rgba.constScanLine(y), row);
    return out;
}

std::uint64_t PictureRequest::key() const {
    // FNV-1a over the source, then the size.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (char c : source) mix(static_cast<std::uint8_t>(c));
    mix(size ? 1 : 0);
    if (size)
        for (int v : {size->width, size->height})
            for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(static_cast<unsigned>(v) >> (8 * i)));
    return h;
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

}  // namespace ui
