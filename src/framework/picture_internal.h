// Framework-internal side of pictures: the Qt image behind a Picture.
#pragma once

#include <QImage>
#include <QPainter>

#include <mutex>
#include <optional>
#include <vector>

#include "base/big_buffer.h"
#include "base/fork_join.h"
#include "framework/picture.h"

namespace ui {

struct Picture::Data {
    QImage image;  // ARGB32 premultiplied
    // Smoothed half, quarter, ... size copies, made when first drawn that small.
    mutable std::mutex levels_mutex;
    mutable std::vector<QImage> levels;
};

Result<Picture> picture_from_image(const QImage& image);
const QImage& picture_image(const Picture& picture);
// The copy to draw `picture` from at `device_width` × `device_height` device
// pixels: the smallest smoothed level still at least that large, so the
// final scale is less than 2 (bilinear filtering does not alias below that).
const QImage& picture_image_for(const Picture& picture, double device_width, double device_height);

// Fork-join threads for work on one large picture (fork_join.h).
base::ForkJoinPool& picture_pool();

// An image over a block of its own, which goes back when the last copy of the
// image is gone; a null image (the block freed) when Qt cannot make one.
QImage image_over(base::BigBytes block, int width, int height, qsizetype bytes_per_line, QImage::Format format);

// Half the size of a premultiplied ARGB32 (or RGB32) picture, rounded down,
// each pixel the mean of the two by two it covers; the rows are shared out
// over several cores, and a large copy lives in a kept block (big_buffer.h).
// None for another format.
std::optional<QImage> half_size(const QImage& image);

// Draws a picture made in device pixels with its top-left at `at` in device
// pixels. The painter scales for the device's pixel ratio beneath its world
// transform, so an identity world transform would place and size the picture
// that ratio too large.
inline void draw_device_image(QPainter& p, QPointF at, const QImage& image) {
    const double ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    p.save();
    p.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    p.drawImage(at, image);
    p.restore();
}

}  // namespace ui
