#include "framework/picture_file.h"

#include <turbojpeg.h>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/big_buffer.h"
#include "framework/png_decode.h"

namespace ui {

namespace {

// Qt's own cap on what a decoder may allocate is one number for the whole
// process. Each caller's rules check the size first, so Qt's cap only counts
// when a header gives no size: it is set once, to the largest picture any
// caller takes (the framework's `max_picture_bytes`), rather than by each
// reader in turn, which would race and leave whichever came last.
void set_qt_allocation_limit() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(static_cast<int>(max_picture_bytes >> 20)); });
}

// The size `width` × `height` takes when scaled to cover `box` keeping its
// proportions, never enlarged.
PixelSize cover_size(int width, int height, PixelSize box) {
    double scale = std::max(static_cast<double>(box.width) / width, static_cast<double>(box.height) / height);
    if (scale >= 1) return {width, height};
    return {std::max(1, static_cast<int>(std::ceil(width * scale - 1e-6))),
            std::max(1, static_cast<int>(std::ceil(height * scale - 1e-6)))};
}

QImage smooth_scaled(const QImage& image, PixelSize size) {
    if (image.width() == size.width && image.height() == size.height) return image;
    return image.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool turned(QImageIOHandler::Transformations t) { return t & QImageIOHandler::TransformationRotate90; }

// The picture as it is meant to be seen: mirrored, then turned a quarter
// clockwise, the way Qt applies an orientation.
QImage upright(QImage image, QImageIOHandler::Transformations t) {
    const bool mirror = t & QImageIOHandler::TransformationMirror,
               flip = t & QImageIOHandler::TransformationFlip;
    if (mirror || flip) image = image.mirrored(mirror, flip);
    if (turned(t)) image = image.transformed(QTransform().rotate(90));
    return image;
}

// The file opened and its header read; `reader` stays on the file.
struct Header {
    std::unique_ptr<QFile> file;
    std::unique_ptr<QImageReader> reader;
    QImageIOHandler::Transformations orientation;
    std::optional<PixelSize> size;  // upright, as the header claims
    bool jpeg = false;
    bool png = false;  // one `decode_png` reads itself
};

Result<Header> read_header(const std::filesystem::path& path, const PictureRules& rules) {
    set_qt_allocation_limit();
    Header h;
    h.file = TRY(open_picture_file(path));
    if (rules.max_file_bytes && static_cast<std::uint64_t>(h.file->size()) > rules.max_file_bytes)
        return base::fail("the file is too large");
    const QByteArray head = h.file->peek(PNG_HEAD_BYTES);
    h.jpeg = head.startsWith(QByteArray("\xFF\xD8\xFF", 3));
    h.png = png_reads_directly({reinterpret_cast<const std::uint8_t*>(head.constData()),
                                static_cast<std::size_t>(head.size())});
    h.reader = std::make_unique<QImageReader>(h.file.get(), QByteArray::fromStdString(rules.format));
    h.reader->setAutoTransform(true);
    h.orientation = h.reader->transformation();
    QSize size = h.reader->size();
    if (size.isValid()) {
        if (turned(h.orientation)) size.transpose();
        h.size = PixelSize{size.width(), size.height()};
        if (rules.check) TRY(rules.check(*h.size));
    }
    return h;
}

// libjpeg-turbo decodes straight to a fraction of the size (1/2, 1/4, 1/8...)
// at a fraction of the cost; the rest of the way is a smooth scale. None for
// what it cannot turn into BGRA (CMYK): Qt reads those.
// `turn`: the picture is turned a quarter when shown, so its upright size
// is the header's the other way round.
Result<std::optional<QImage>> decode_jpeg(const QByteArray& bytes, std::optional<PixelSize> cover,
                                          const PictureRules& rules, bool turn) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return base::fail("could not start the JPEG decoder");
    struct Destroyer {
        tjhandle h;
        ~Destroyer() { tjDestroy(h); }
    } destroyer{handle};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto length = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, data, length, &width, &height, &subsampling, &colorspace) != 0)
        return base::fail(std::string("not a readable JPEG: ") + tjGetErrorStr2(handle));
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return std::optional<QImage>();
    if (width <= 0 || height <= 0) return base::fail("picture has no pixels");
    // Qt may not have read the header this far: the size is checked here too.
    if (rules.check) TRY(rules.check(turn ? PixelSize{height, width} : PixelSize{width, height}));
    PixelSize want = cover ? cover_size(width, height, *cover) : PixelSize{width, height};
    int out_w = width, out_h = height;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
        int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
        if (w >= want.width && h >= want.height &&
            static_cast<long long>(w) * h < static_cast<long long>(out_w) * out_h) {
            out_w = w;
            out_h = h;
        }
    }
    // Opaque B, G, R, A pixels are already premultiplied: no conversion afterwards.
    QImage image(out_w, out_h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return base::fail("out of memory for a picture");
    if (tjDecompress2(handle, data, length, image.bits(), out_w, static_cast<int>(image.bytesPerLine()),
                      out_h, TJPF_BGRA, TJFLAG_ACCURATEDCT) != 0 &&
        tjGetErrorCode(handle) == TJERR_FATAL)
        return base::fail(std::string("could not decode the JPEG: ") + tjGetErrorStr2(handle));
    return std::optional<QImage>(smooth_scaled(image, want));
}

// The whole file, read once: a large one into a kept block (big_buffer.h)
// rather than through readAll's growing copies.
struct FileBytes {
    base::BigBytes big;
    std::vector<std::uint8_t> small;
    std::size_t size = 0;
    std::span<std::uint8_t> span() { return {big ? big.get() : small.data(), size}; }
};

Result<FileBytes> read_whole(QFile& file) {
    constexpr std::size_t KEPT_FROM_BYTES = std::size_t{4} << 20;
    const auto expected = static_cast<std::size_t>(std::max<qint64>(0, file.size()));
    FileBytes bytes;
    try {
        if (expected >= KEPT_FROM_BYTES)
            bytes.big = base::big_bytes(expected);
        else
            bytes.small.resize(expected);
    } catch (const std::bad_alloc&) {
        return base::fail("out of memory for a picture");
    }
    std::uint8_t* to = bytes.big ? bytes.big.get() : bytes.small.data();
    while (bytes.size < expected) {  // a file cut meanwhile reads short; the decoder says so
        qint64 got = file.read(reinterpret_cast<char*>(to + bytes.size), static_cast<qint64>(expected - bytes.size));
        if (got < 0) return base::fail(file.errorString().toStdString());
        if (got == 0) break;
        bytes.size += static_cast<std::size_t>(got);
    }
    return bytes;
}

// The PNG files this program writes, read without Qt (png_decode.h); none
// for the PNG files Qt reads.
Result<std::optional<QImage>> decode_png_file(QFile& file, const Header& h, const PictureRules& rules) {
    FileBytes bytes = TRY(read_whole(file));
    // The rules are about the upright picture; the decoder sees the stored one.
    auto check = [&](PixelSize stored) -> Result<void> {
        if (!rules.check) return {};
        return rules.check(turned(h.orientation) ? PixelSize{stored.height, stored.width} : stored);
    };
    auto image = TRY(decode_png(bytes.span(), rules.pixels, check));
    if (!image) return image;
    return std::optional<QImage>(upright(std::move(*image), h.orientation));
}

Result<QImage> decode(Header& h, const PictureRules& rules) {
    // The decoders of our own want the whole file in memory: only a file of a
    // size a picture has; a larger one streams through Qt.
    if ((h.jpeg || h.png) && static_cast<std::uint64_t>(h.file->size()) <= max_picture_file_bytes) {
        if (!h.file->seek(0)) return base::fail(h.file->errorString().toStdString());
        std::optional<QImage> image;
        if (h.jpeg) {
            QByteArray bytes = h.file->readAll();
            std::optional<PixelSize> box = rules.cover;
            if (box && turned(h.orientation)) box = PixelSize{box->height, box->width};
            image = TRY(decode_jpeg(bytes, box, rules, turned(h.orientation)));
            if (image) return upright(std::move(*image), h.orientation);
        } else {
            image = TRY(decode_png_file(*h.file, h, rules));
            if (image) {
                if (rules.cover) *image = smooth_scaled(*image, cover_size(image->width(), image->height(), *rules.cover));
                return std::move(*image);
            }
        }
        h.file->seek(0);
        h.reader = std::make_unique<QImageReader>(h.file.get(), QByteArray::fromStdString(rules.format));
        h.reader->setAutoTransform(true);
    }
    QImage image;
    if (!h.reader->read(&image)) return base::fail(h.reader->errorString().toStdString());
    if (image.isNull()) return base::fail("the picture is empty");
    if (rules.check) TRY(rules.check(PixelSize{image.width(), image.height()}));
    if (rules.cover) image = smooth_scaled(image, cover_size(image.width(), image.height(), *rules.cover));
    return image;
}

}  // namespace

std::function<Result<void>(PixelSize)> refuse_pictures_over(std::uint64_t max_bytes) {
    return [max_bytes](PixelSize size) -> Result<void> {
        if (static_cast<long double>(size.width) * size.height * 4 > static_cast<long double>(max_bytes))
            return base::fail(fmt::format("the picture is too large ({}x{})", size.width, size.height));
        return {};
    };
}

Result<QImage> read_picture(const std::filesystem::path& path, const PictureRules& rules) {
    Header h = TRY(read_header(path, rules));
    QImage image = TRY(decode(h, rules));
    if (image.format() != rules.pixels) image = image.convertToFormat(rules.pixels);
    if (image.isNull()) return base::fail("out of memory");
    return image;
}

Result<std::optional<PixelSize>> read_picture_size(const std::filesystem::path& path,
                                                   const PictureRules& rules) {
    Header h = TRY(read_header(path, rules));
    return h.size;
}

std::vector<std::uint8_t> packed_rgba(const QImage& rgba) {
    const std::size_t row = static_cast<std::size_t>(rgba.width()) * 4;
    std::vector<std::uint8_t> bytes(row * static_cast<std::size_t>(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(bytes.data() + row * static_cast<std::size_t>(y), rgba.constScanLine(y), row);
    return bytes;
}

}  // namespace ui
