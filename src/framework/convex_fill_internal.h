// Framework-internal: anti-aliased convex polygons blended straight into the
// pixels of a raster image. Qt's rasteriser spends most of its time on the
// one-pixel spans along the edges of thin slanted shapes (a drawing's
// strokes); here each row's coverage is summed once and blended in place.
#pragma once

#include <QPointF>
#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/geometry.h"

namespace ui {

// 32-bit pixels, premultiplied ARGB, and the part of them painting may change.
struct PixelTarget {
    std::uint32_t* pixels = nullptr;
    std::ptrdiff_t stride = 0;  // pixels from one row to the next
    IRect clip;                 // device pixels, inside the image
    bool opaque = false;        // the format has no alpha channel: it stays 0xFF
    // Clip edges that take only part of their pixels, by each pixel's share;
    // `clip` holds the pixels they reach.
    bool soft = false;
    float soft_left = 0, soft_top = 0, soft_right = 0, soft_bottom = 0;
};

constexpr std::size_t max_convex_corners = 16;

// Blends `colour` (premultiplied ARGB) over each pixel of `target.clip` by
// the exact area the pixel shares with the convex polygon whose corners, in
// device pixels, go round it in either direction. More than
// `max_convex_corners` corners paint nothing.
void blend_convex_polygon(const PixelTarget& target, std::span<const QPointF> corners, QRgb colour);

}  // namespace ui
