// Framework-internal side of pictures: the Qt image behind a Picture.
#pragma once

#include <QImage>

#include <mutex>
#include <vector>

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

}  // namespace ui
