// Painting a window at a fractional scale, and where a colour landed.
//
//   QImage image = test_support::paint_at_scale(window, 1.5f);
//   auto found = test_support::where_painted(image, ui::rgb(0x30a46c));   // device pixels
//   EXPECT_EQ(test_support::scales_off_slot(window, slot, colour, {1, 1.5f, 2}), std::vector<float>{});
//
// Headless windows paint at scale 1; a monitor at 150 % paints each logical
// pixel as 1.5 device pixels, which is where small boxes go astray.
#pragma once

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "framework/geometry.h"
#include "framework/window.h"

namespace test_support {

inline QImage paint_at_scale(ui::Window& window, float scale) {
    ui::Size s = window.size();
    QImage image(ui::saturate_round(s.width * scale), ui::saturate_round(s.height * scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    window.paint(painter);
    painter.end();
    return image;
}

struct DeviceBox {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// The bounding box of the pixels painted exactly in `colour` (opaque); none
// when no pixel has it.
inline std::optional<DeviceBox> where_painted(const QImage& image, ui::Color colour) {
    const QRgb want = qRgb(colour.r, colour.g, colour.b);
    std::optional<DeviceBox> box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != want) continue;
            if (!box) box = DeviceBox{x, y, x + 1, y + 1};
            box->left = std::min(box->left, x), box->top = std::min(box->top, y);
            box->right = std::max(box->right, x + 1), box->bottom = std::max(box->bottom, y + 1);
        }
    return box;
}

// Whether the painted box lies inside the logical rectangle at that scale
// (one device pixel of slack for anti-aliasing) and covers its centre.
inline bool painted_in(const std::optional<DeviceBox>& box, ui::Rect logical, float scale) {
    if (!box) return false;
    double l = logical.x * scale, t = logical.y * scale, r = logical.right() * scale,
           b = logical.bottom() * scale;
    double cx = (l + r) / 2, cy = (t + b) / 2;
    return box->left >= l - 1 && box->top >= t - 1 && box->right <= r + 1 && box->bottom <= b + 1 &&
           box->left <= cx && cx <= box->right && box->top <= cy && cy <= box->bottom;
}

// The scales at which `colour` is not painted in the logical `slot`.
inline std::vector<float> scales_off_slot(ui::Window& window, ui::Rect slot, ui::Color colour,
                                          std::initializer_list<float> scales) {
    std::vector<float> off;
    for (float scale : scales)
        if (!painted_in(where_painted(paint_at_scale(window, scale), colour), slot, scale))
            off.push_back(scale);
    return off;
}

}  // namespace test_support
