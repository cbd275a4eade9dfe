/*
 * Paints a laid-out Frame with a QPainter. FramePainter walks the node list depth-first and, for
 * each element, paints its shadows, box and content, then its children inside any clip the element
 * sets; deferred elements are set aside and painted afterwards on top, sorted by priority. Box
 * shapes take several fast paths: thread_local caches of outlines built at the origin,
 * device-pixel sprites of rounded boxes, blurred shadow pictures, and fills cut into bands so each
 * stays below Qt's threaded-fill size. Next to Qt's own clip, a DeviceClip in device pixels is
 * tracked while it can still be described exactly (a rectangle, or one rounded rectangle); once it
 * cannot, it becomes nullopt and per-pixel paths such as fill_convex_polygon fall back to
 * QPainter. Painter, given to canvas elements, wraps the same helpers and keeps the device clip in
 * step with its save/restore stack.
 */
#include "framework/paint.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "framework/convex_fill_internal.h"
#include "framework/layout.h"
#include "framework/picture.h"
#include "framework/picture_internal.h"
#include "framework/text.h"
#include "framework/text_internal.h"

namespace ui {

namespace {

QColor qcolor(Color c) { return QColor(c.r, c.g, c.b, c.a); }
QRectF qrect(Rect r) { return QRectF(r.x, r.y, r.width, r.height); }

// Qt's raster engine hands solid fills taller than ~96 rows to its thread
// pool; for the many mid-sized boxes of a frame the hand-off costs far more
// than the fill, so tall fills go in bands below that size.
void fill_rect(QPainter& p, const QRectF& r, const QColor& c) {
    // The scale is the device transform's vertical factor, kept above zero so the division cannot
    // fail; a band is 64 device rows in logical units, so at scale 2 it is 32 logical pixels.
    double scale = std::max(1e-3, p.deviceTransform().m22());
    double band = 64.0 / scale;
    // Fills of up to 90 device rows go straight to Qt; a 200-row fill at scale 1 becomes bands of
    // 64, 64, 64 and 8 rows.
    if (r.height() * scale <= 90) {
        p.fillRect(r, c);
        return;
    }
    // The last band is cut to what remains, so no band crosses r.bottom().
    for (double y = r.top(); y < r.bottom(); y += band)
        p.fillRect(QRectF(r.left(), y, r.width(), std::min(band, r.bottom() - y)), c);
}

// Where a rectangle clips in device pixels: Qt rounds the mapped corners to
// whole pixels when it clips to a rectangle under scales and translations.
std::optional<IRect> device_clip_rect(const QTransform& to_device, Rect r) {
    // Under a rotation or shear the clip is no longer an axis-aligned rectangle in device pixels,
    // so only translations and scales are described.
    if (to_device.type() > QTransform::TxScale) return std::nullopt;
    QPointF a = to_device.map(QPointF(r.x, r.y)), b = to_device.map(QPointF(r.right(), r.bottom()));
    constexpr double far = 1e9;
    // The negated test also rejects NaN and infinities, as well as values too large to convert to
    // int in toPoint.
    for (double v : {a.x(), a.y(), b.x(), b.y()})
        if (!(std::fabs(v) < far)) return std::nullopt;
    // toPoint rounds each corner to the nearest pixel; min/max keep the rectangle well formed when
    // a negative scale swaps the corners.
    QPoint p = a.toPoint(), q = b.toPoint();
    int left = std::min(p.x(), q.x()), top = std::min(p.y(), q.y());
    return IRect{left, top, std::max(p.x(), q.x()) - left, std::max(p.y(), q.y()) - top};
}

IRect intersect(IRect a, IRect b) {
    // When the rectangles do not overlap, the result keeps the intersection's corner with zero
    // width or height rather than negative sizes.
    int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// A rectangle clip added to what clips already.
std::optional<DeviceClip> narrowed(std::optional<DeviceClip> clip, const QTransform& to_device, Rect r) {
    // Once the device clip is unknown (nullopt) it stays unknown for every clip nested inside it;
    // a transform beyond scaling makes it unknown too.
    if (!clip || to_device.type() > QTransform::TxScale) return std::nullopt;
    // With a rounded clip in force, a further rectangle only tightens the fractional soft edges;
    // the bands of the rounded shape are left as they are.
    if (clip->rounded) {
        QRectF d = to_device.mapRect(QRectF(r.x, r.y, r.width, r.height));
        clip->soft_left = std::max(clip->soft_left, static_cast<float>(d.left()));
        clip->soft_top = std::max(clip->soft_top, static_cast<float>(d.top()));
        clip->soft_right = std::min(clip->soft_right, static_cast<float>(d.right()));
        clip->soft_bottom = std::min(clip->soft_bottom, static_cast<float>(d.bottom()));
        return clip;
    }
    // With rectangles only, the new one is rounded to device pixels the way Qt does it, then
    // intersected with the current rectangle.
    std::optional<IRect> rect = device_clip_rect(to_device, r);
    if (!rect) return std::nullopt;
    clip->rect = intersect(clip->rect, *rect);
    return clip;
}

// A rounded clip added to what clips already; one is followed, not two.
std::optional<DeviceClip> rounded(std::optional<DeviceClip> clip, const QTransform& to_device, Rect r,
                                  float radius) {
    // A DeviceClip describes at most one rounded rectangle, so a second rounded clip, or one under
    // a rotation or shear, makes the clip unknown.
    if (!clip || clip->rounded || to_device.type() > QTransform::TxScale) return std::nullopt;
    QRectF d = to_device.mapRect(QRectF(r.x, r.y, r.width, r.height));
    // The radius is cut to half the shorter side: 12 on a 20×40 rectangle becomes 10.
    float fitted = std::max(0.0f, std::min({radius, r.width / 2, r.height / 2}));
    // rx and ry are the corner radius in device pixels along each axis, which differ under a
    // non-uniform scale.
    double rx = fitted * std::fabs(to_device.m11()), ry = fitted * std::fabs(to_device.m22());
    constexpr double far = 1e9;
    for (double v : {d.left(), d.top(), d.right(), d.bottom()})
        if (!(std::fabs(v) < far)) return std::nullopt;
    // Each band rounds inward (ceil at its start, floor at its end), so it holds only whole pixels
    // that lie fully inside its strip.
    auto band = [](double left, double top, double right, double bottom) {
        int l = static_cast<int>(std::ceil(left)), t = static_cast<int>(std::ceil(top));
        int w = static_cast<int>(std::floor(right)) - l, h = static_cast<int>(std::floor(bottom)) - t;
        return IRect{l, t, std::max(0, w), std::max(0, h)};
    };
    clip->rounded = true;
    clip->soft_left = static_cast<float>(d.left());
    clip->soft_top = static_cast<float>(d.top());
    clip->soft_right = static_cast<float>(d.right());
    clip->soft_bottom = static_cast<float>(d.bottom());
    // The wide band is the full-height strip between the left and right arcs and the tall band the
    // full-width strip between the top and bottom arcs; pixels inside either are not touched by
    // the curved corners.
    clip->wide_band = band(d.left() + rx, d.top(), d.right() - rx, d.bottom());
    clip->tall_band = band(d.left(), d.top() + ry, d.right(), d.bottom() - ry);
    return clip;
}

bool inside(IRect a, IRect b) {
    // Containment includes shared edges: a rectangle is inside itself.
    return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
}

QImage* raster_image(const QPainter& p) {
    // Direct pixel access is possible only when a raster engine paints into a QImage; any other
    // engine or device gives null.
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    return static_cast<QImage*>(device);
}

// The clip a painter starts with when nothing has clipped it yet: its image,
// cut to the system clip (a widget's paint region) when that is one rectangle.
std::optional<DeviceClip> unclipped_device_clip(const QPainter& p) {
    const QImage* image = raster_image(p);
    // Without a raster image there is no pixel buffer to describe, so the clip is unknown from the
    // start.
    if (!image) return std::nullopt;
    DeviceClip clip;
    clip.rect = {0, 0, image->width(), image->height()};
    QRegion system = p.paintEngine()->systemClip();
    // An empty system clip puts no limit on painting, so the whole image is the clip.
    if (system.isEmpty()) return clip;
    // A region made of several rectangles cannot be one IRect, so the clip is unknown.
    if (system.rectCount() != 1) return std::nullopt;
    QRect r = system.boundingRect();
    clip.rect = intersect(clip.rect, {r.x(), r.y(), r.width(), r.height()});
    return clip;
}

// The pixels a fill may write itself: a premultiplied or opaque 32-bit image
// under no more than scales and translations, fully opaque, blended over.
std::optional<PixelTarget> pixel_target(const QPainter& p, const std::optional<DeviceClip>& clip) {
    // Each condition is one the direct pixel writer does not reproduce: partial opacity, other
    // composition modes, and rotation or shear.
    if (!clip || p.opacity() < 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        p.deviceTransform().type() > QTransform::TxScale)
        return std::nullopt;
    QImage* image = raster_image(p);
    if (!image) return std::nullopt;
    QImage::Format format = image->format();
    // Only these two formats are accepted, both 32 bits per pixel; RGB32 is marked opaque below.
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) return std::nullopt;
    PixelTarget target;
    // constBits: the image is the painter's own buffer, and a detach would
    // move it away from the engine writing into it.
    target.pixels = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image->constBits()));
    // Stride is counted in 32-bit pixels rather than bytes.
    target.stride = image->bytesPerLine() / 4;
    target.clip = intersect(clip->rect, {0, 0, image->width(), image->height()});
    target.opaque = format == QImage::Format_RGB32;
    // For a rounded clip, the soft edges are cut to the integer clip; when nothing is left, the
    // target comes back with an empty clip, so the fill writes no pixels instead of falling back
    // to QPainter.
    if (clip->rounded) {
        float l = std::max(clip->soft_left, float(target.clip.x)),
              t = std::max(clip->soft_top, float(target.clip.y));
        float r = std::min(clip->soft_right, float(target.clip.x + target.clip.width));
        float b = std::min(clip->soft_bottom, float(target.clip.y + target.clip.height));
        if (!(r > l && b > t)) {
            target.clip = {};
            return target;
        }
        // The hull is the smallest block of whole pixels that covers the fractional soft
        // rectangle.
        int hl = static_cast<int>(std::floor(l)), ht = static_cast<int>(std::floor(t));
        IRect hull{hl, ht, static_cast<int>(std::ceil(r)) - hl, static_cast<int>(std::ceil(b)) - ht};
        // Elsewhere the rounded clip's own edge pixels are partly covered.
        if (!inside(hull, clip->wide_band) && !inside(hull, clip->tall_band)) return std::nullopt;
        // Past this point the only partly covered pixels left are those at the fractional soft
        // edges, which the target carries.
        target.clip = hull;
        target.soft = true;
        target.soft_left = l;
        target.soft_top = t;
        target.soft_right = r;
        target.soft_bottom = b;
    }
    return target;
}

float fit_radius(float radius, Rect r) {
    // A radius larger than half either side is cut so the corners meet, and a negative one becomes
    // zero.
    return std::max(0.0f, std::min({radius, r.width / 2, r.height / 2}));
}

QPainterPath rounded_path(Rect r, float radius) {
    QPainterPath path;
    float rr = fit_radius(radius, r);
    // A zero radius gives a plain rectangle rather than a rounded one with zero corners.
    if (rr > 0)
        path.addRoundedRect(qrect(r), rr, rr);
    else
        path.addRect(qrect(r));
    return path;
}

Rect inset(Rect r, const Edges& e) {
    // Sizes never go below zero, but the position still moves by the left and top insets when the
    // size collapses.
    return {r.x + e.left, r.y + e.top, std::max(0.0f, r.width - e.horizontal()),
            std::max(0.0f, r.height - e.vertical())};
}

// Most boxes of a frame repeat the sizes of the last one, so their outlines
// are kept, built at the origin, and filled where they are needed.
struct ShapeKey {
    // Sizes are compared as exact floats, so boxes that differ by a fraction of a pixel get
    // entries of their own.
    float w, h, radius, border;
    bool operator==(const ShapeKey&) const = default;
};
struct ShapeKeyHash {
    std::size_t operator()(const ShapeKey& k) const {
        // The hash mixes the bit patterns of the four floats, each multiplied by its own constant.
        auto bits = [](float f) {
            std::uint32_t u;
            std::memcpy(&u, &f, 4);
            return static_cast<std::size_t>(u);
        };
        return bits(k.w) * 0x9e3779b1u ^ bits(k.h) * 0x85ebca6bu ^ bits(k.radius) * 0xc2b2ae35u ^
               bits(k.border);
    }
};

// Paths are built at the origin, so one entry serves a box of that shape wherever it sits;
// thread_local gives each painting thread its own cache.
const QPainterPath& cached_shape(float w, float h, float radius, float border) {
    static thread_local std::unordered_map<ShapeKey, QPainterPath, ShapeKeyHash> shapes;
    ShapeKey key{w, h, radius, border};
    // The returned reference must be used before the next call, since a later call may clear the
    // map.
    if (auto it = shapes.find(key); it != shapes.end()) return it->second;
    // Past 4096 entries the whole cache is dropped rather than single entries evicted.
    if (shapes.size() > 4096) shapes.clear();
    Rect r{0, 0, w, h};
    QPainterPath path = rounded_path(r, radius);
    // A border adds the inner rectangle, its radius reduced by the border width, and the odd-even
    // rule leaves only the ring between them: radius 8 and border 2 give an inner radius of 6.
    if (border > 0) {
        path.addPath(
            rounded_path(inset(r, {border, border, border, border}), std::max(0.0f, radius - border)));
        path.setFillRule(Qt::OddEvenFill);
    }
    return shapes.emplace(key, std::move(path)).first->second;
}

void fill_cached(QPainter& p, Rect r, float radius, float border, const QColor& c) {
    const QPainterPath& path = cached_shape(r.width, r.height, radius, border);
    // Translating there and back moves the origin-built path into place without a full
    // save/restore.
    p.translate(r.x, r.y);
    p.fillPath(path, c);
    p.translate(-r.x, -r.y);
}

// Rounded shapes taller than the thread-pool threshold are painted as a top
// cap, a straight middle and a bottom cap, split on device-pixel rows so the
// pieces meet exactly; each piece stays short enough to be blended in place.
constexpr double tall_rows = 90;

struct Split {
    // Both cuts lie on whole device rows, so the caps and the middle band meet without a seam or
    // an overlap.
    double top, bottom;  // logical y of the two device-row-aligned cuts
};

std::optional<Split> split_rows(QPainter& p, Rect r, float radius) {
    double scale = std::max(1e-3, p.deviceTransform().m22());
    double dy = p.deviceTransform().dy();
    // Short shapes go through one cached path, and square corners need no caps because fill_rect
    // bands them itself.
    if (r.height * scale <= tall_rows || radius <= 0) return std::nullopt;
    // Each cut is moved to a device row outside the arcs: at scale 2 with no translation, r.y 10.3
    // and radius 8 give ceil(36.6) = 37 device rows, so top is 18.5.
    double top = (std::ceil((r.y + radius) * scale + dy) - dy) / scale;
    double bottom = (std::floor((r.bottom() - radius) * scale + dy) - dy) / scale;
    // A straight middle under one device row is not worth splitting.
    if (bottom - top < 1 / scale) return std::nullopt;
    return Split{top, bottom};
}

// The part of a rounded rectangle between y0 and y1, where the straight
// sides run from the end of the top arcs to the start of the bottom ones.
QPainterPath rounded_part(Rect r, float radius, double y0, double y1) {
    QPainterPath path;
    // The radius is cut to half the shorter side again, as fit_radius does.
    double rad = std::max(0.0f, std::min({radius, r.width / 2, r.height / 2}));
    double x = r.x, y = r.y, w = r.width, h = r.height;
    // A cut at or above the end of the top arcs means the top cap; the path runs up the left side,
    // over both top arcs, and down the right side to y1, and closeSubpath joins it straight
    // across.
    if (y0 <= y + rad) {  // top cap
        path.moveTo(x, y1);
        path.lineTo(x, y + rad);
        path.arcTo(QRectF(x, y, 2 * rad, 2 * rad), 180, -90);
        path.lineTo(x + w - rad, y);
        path.arcTo(QRectF(x + w - 2 * rad, y, 2 * rad, 2 * rad), 90, -90);
        path.lineTo(x + w, y1);
    } else {  // bottom cap
        // The bottom cap runs the other way: down the right side from y0, under both bottom arcs,
        // and back up the left side to y0.
        path.moveTo(x + w, y0);
        path.lineTo(x + w, y + h - rad);
        path.arcTo(QRectF(x + w - 2 * rad, y + h - 2 * rad, 2 * rad, 2 * rad), 0, -90);
        path.lineTo(x + rad, y + h);
        path.arcTo(QRectF(x, y + h - 2 * rad, 2 * rad, 2 * rad), 270, -90);
        path.lineTo(x, y0);
    }
    path.closeSubpath();
    return path;
}

void fill_rounded(QPainter& p, Rect r, float radius, const QColor& c) {
    // Tall rounded fills become three pieces, a top cap, a banded straight middle and a bottom
    // cap; anything else is filled with one cached path.
    auto split = split_rows(p, r, radius);
    if (!split) {
        fill_cached(p, r, radius, 0, c);
        return;
    }
    p.fillPath(rounded_part(r, radius, r.y, split->top), c);
    fill_rect(p, QRectF(r.x, split->top, r.width, split->bottom - split->top), c);
    p.fillPath(rounded_part(r, radius, split->bottom, r.bottom()), c);
}

// A border of equal widths around a rounded rectangle.
void fill_ring(QPainter& p, Rect r, float radius, float width, const QColor& c) {
    // The inner rectangle and its radius are what the ring leaves open; a border at least as wide
    // as the radius leaves the inner corners square.
    Rect in = inset(r, {width, width, width, width});
    float inner_radius = std::max(0.0f, radius - width);
    // The cuts are placed past whichever is larger, the arc or the border, so the middle holds
    // only straight side strips.
    auto split = split_rows(p, r, std::max(radius, width));
    // When the border fills the whole box the inner rectangle is empty, and the cached path with
    // its border handles that shape.
    if (!split || in.empty()) {
        fill_cached(p, r, radius, width, c);
        return;
    }
    // Each cap is the outer cap with the matching inner piece cut out by the odd-even rule; the
    // inner piece runs from in.y to split->top for the top cap, or from split->bottom to
    // in.bottom() for the bottom one.
    auto cap = [&](double y0, double y1) {
        QPainterPath outer = rounded_part(r, radius, y0, y1);
        if (inner_radius > 0) {
            outer.addPath(rounded_part(in, inner_radius, y0 < in.y + inner_radius ? in.y : split->bottom,
                                       y0 < in.y + inner_radius ? split->top : in.bottom()));
        } else {
            // Square inner corners: the inner hole is a plain rectangle cut to the cap's rows, and
            // it is left out when it does not reach them.
            double iy0 = std::max<double>(y0, in.y), iy1 = std::min<double>(y1, in.bottom());
            if (iy1 > iy0) outer.addRect(QRectF(in.x, iy0, in.width, iy1 - iy0));
        }
        outer.setFillRule(Qt::OddEvenFill);
        p.fillPath(outer, c);
    };
    cap(r.y, split->top);
    // Between the cuts the ring is just the two side strips, each the border width wide, filled in
    // bands.
    fill_rect(p, QRectF(r.x, split->top, width, split->bottom - split->top), c);
    fill_rect(p, QRectF(r.right() - width, split->top, width, split->bottom - split->top), c);
    cap(split->bottom, r.bottom());
}

// Declared here because sprite() rasterises boxes with it before its definition.
void paint_box_shapes(QPainter& p, const Style& s, Rect r, bool has_border);

// Rounded boxes are drawn once into a picture and then copied: Qt's own
// rasterisation of the shape, kept per size, colours and sub-pixel offset (in
// eighths of a pixel). A box taller than a sprite keeps only its top and
// bottom caps as pictures; the straight middle between them is filled.
// Short enough to stay under Qt's threaded-fill threshold when copied.
constexpr double sprite_max_width = 512, sprite_max_height = 64;

// Every value that changes the sprite's pixels is part of the key, so equal keys can share one
// picture.
struct SpriteKey {
    std::uint32_t w, h;          // device pixels of the picture
    std::uint8_t fx, fy;         // offset of the box in it, eighths of a pixel
    float box_w, box_h, radius;  // the box in device pixels
    Edges border;
    Color bg, border_color;
    std::uint32_t row0 = 0;  // first row of the box's picture this sprite holds
    Rect clip;               // a rounded clip, relative to the box, device pixels (radius 0: none)
    float clip_radius = 0;
    bool operator==(const SpriteKey&) const = default;
};
struct SpriteKeyHash {
    std::size_t operator()(const SpriteKey& k) const {
        // Each field is folded into h by an xor followed by a multiply, in a fixed order.
        std::size_t h = 1469598103934665603ull;
        auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        auto bits = [](float f) {
            std::uint32_t u;
            std::memcpy(&u, &f, 4);
            return u;
        };
        auto color = [](Color c) {
            return std::uint64_t(c.r) << 24 | std::uint64_t(c.g) << 16 | std::uint64_t(c.b) << 8 | c.a;
        };
        mix(k.w);
        mix(k.h);
        mix(k.fx * 8u + k.fy);
        mix(bits(k.box_w));
        mix(bits(k.box_h));
        mix(bits(k.radius));
        mix(bits(k.border.top) ^ bits(k.border.right) * 3u ^ bits(k.border.bottom) * 5u ^
            bits(k.border.left) * 7u);
        mix(color(k.bg) << 32 | color(k.border_color));
        mix(k.row0);
        mix(bits(k.clip.x) ^ bits(k.clip.y) * 3u ^ bits(k.clip.width) * 5u ^ bits(k.clip.height) * 7u ^
            bits(k.clip_radius) * 11u);
        return h;
    }
};

const QImage& sprite(const Style& s, SpriteKey key, bool has_border) {
    // Sprites are cached per thread like the other shape caches and dropped all at once past 2048
    // entries.
    static thread_local std::unordered_map<SpriteKey, QImage, SpriteKeyHash> sprites;
    auto it = sprites.find(key);
    if (it != sprites.end()) return it->second;
    if (sprites.size() > 2048) sprites.clear();
    // The picture starts fully transparent, so copying it with source-over leaves the pixels
    // around the shape unchanged.
    QImage image(static_cast<int>(key.w), static_cast<int>(key.h), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter sp(&image);
        sp.setRenderHint(QPainter::Antialiasing, true);
        Style device = s;
        // The sprite's painter has no transform, so the radius and border widths come from the
        // key, already in device pixels.
        device.corner_radius = key.radius;
        device.border_widths = key.border;
        // The box sits at its sub-pixel offset; subtracting row0 moves it up, so a bottom-cap
        // sprite holds the box's rows from row0 on.
        Rect box{key.fx / 8.0f, key.fy / 8.0f - static_cast<float>(key.row0), key.box_w, key.box_h};
        if (key.clip_radius > 0)
            sp.setClipPath(rounded_path(key.clip.translated(box.x, box.y), key.clip_radius));
        paint_box_shapes(sp, device, box, has_border);
    }
    return sprites.emplace(key, std::move(image)).first->second;
}

// A rounded clip of an ancestor, applied to the shapes of plain boxes below
// it while they are drawn into their sprites (cheaper than a clip path).
struct RoundClip {
    Rect rect;
    float radius;
};

// Returns false when a sprite cannot stand for the box; the caller then paints the shape with Qt.
bool paint_box_sprite(QPainter& p, const Style& s, Rect r, bool has_border, const RoundClip* clip) {
    const QTransform& t = p.deviceTransform();
    // Sprites need a uniform positive scale with no rotation or shear.
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0) return false;
    double scale = t.m11();
    double dx = r.x * scale + t.dx(), dy = r.y * scale + t.dy();
    double dw = r.width * scale, dh = r.height * scale;
    // Boxes wider than 512 device pixels, or under half a device pixel either way, are not
    // sprited.
    if (dw > sprite_max_width || dw < 0.5 || dh < 0.5) return false;
    // The fractional offset is rounded to eighths of a pixel: dx 10.97 gives 7.76 eighths, which
    // rounds to 8, so fx becomes 0 and ix moves to 11.
    double ix = std::floor(dx), iy = std::floor(dy);
    auto fx = static_cast<std::uint8_t>(std::lround((dx - ix) * 8) & 7),
         fy = static_cast<std::uint8_t>(std::lround((dy - iy) * 8) & 7);
    if (std::lround((dx - ix) * 8) == 8) ix += 1;
    if (std::lround((dy - iy) * 8) == 8) iy += 1;
    // The radius is fitted to the box in logical pixels first, then scaled to device pixels.
    float radius = static_cast<float>(fit_radius(s.corner_radius, r) * scale);
    // The picture covers the box and its offset: dw 100 with fx 3 gives ceil(100.375) = 101
    // pixels.
    SpriteKey key{static_cast<std::uint32_t>(std::ceil(dw + fx / 8.0)),
                  static_cast<std::uint32_t>(std::ceil(dh + fy / 8.0)),
                  fx,
                  fy,
                  static_cast<float>(dw),
                  static_cast<float>(dh),
                  radius,
                  {},
                  s.background,
                  has_border ? s.border_color : Color{}};
    // The border colour enters the key only when a border is painted, so borderless boxes that
    // differ only in an unused border colour share a sprite.
    if (has_border)
        key.border = {s.border_widths.top * static_cast<float>(scale),
                      s.border_widths.right * static_cast<float>(scale),
                      s.border_widths.bottom * static_cast<float>(scale),
                      s.border_widths.left * static_cast<float>(scale)};
    if (clip) {
        key.clip = {static_cast<float>((clip->rect.x - r.x) * scale),
                    static_cast<float>((clip->rect.y - r.y) * scale),
                    static_cast<float>(clip->rect.width * scale),
                    static_cast<float>(clip->rect.height * scale)};
        key.clip_radius = static_cast<float>(clip->radius * scale);
    }
    std::uint32_t rows = key.h;
    // The caps end on whole device rows past the arcs and the top/bottom borders.
    auto top_rows = static_cast<std::uint32_t>(std::ceil(fy / 8.0 + std::max(radius, key.border.top)));
    auto bottom_row = static_cast<std::uint32_t>(
        std::max(0.0, std::floor(fy / 8.0 + dh - std::max(radius, key.border.bottom))));
    bool tall = rows > sprite_max_height;
    // A tall box is not sprited when it is clipped, when either cap would exceed 64 rows, or when
    // the caps would meet.
    if (tall && (clip || top_rows > sprite_max_height || bottom_row <= top_rows ||
                 rows - bottom_row > sprite_max_height))
        return false;
    // Sprites are in device pixels, placed as draw_device_image does.
    const double ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    p.save();
    // The world transform is replaced by the inverse of the device pixel ratio, so image
    // coordinates are device pixels and ix, iy land on whole pixels.
    p.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    if (!tall) {
        p.drawImage(QPointF(ix, iy), sprite(s, key, has_border));
        p.restore();
        return true;
    }
    // Both cap sprites share the rest of the key: the top one keeps the first top_rows rows, and
    // the bottom one starts at bottom_row and runs to the end of the picture.
    SpriteKey top = key, bottom = key;
    top.h = top_rows;
    bottom.row0 = bottom_row;
    bottom.h = rows - bottom_row;
    p.drawImage(QPointF(ix, iy), sprite(s, top, has_border));
    p.drawImage(QPointF(ix, iy + bottom_row), sprite(s, bottom, has_border));
    // The straight middle: the background under the whole width, then the side borders over it.
    double left = ix + fx / 8.0, width = dw, y0 = iy + top_rows, rows_mid = bottom_row - top_rows;
    if (s.background.a > 0) fill_rect(p, QRectF(left, y0, width, rows_mid), qcolor(s.background));
    if (has_border) {
        QColor bc = qcolor(s.border_color);
        if (key.border.left > 0) fill_rect(p, QRectF(left, y0, key.border.left, rows_mid), bc);
        if (key.border.right > 0)
            fill_rect(p, QRectF(left + width - key.border.right, y0, key.border.right, rows_mid), bc);
    }
    p.restore();
    return true;
}

QBrush gradient_brush(const LinearGradient& g, Rect r) {
    // The angle is in degrees clockwise from straight up: 0 points up and 90 points right.
    constexpr double pi = 3.14159265358979323846;
    double a = g.angle * pi / 180;
    double dx = std::sin(a), dy = -std::cos(a);
    // half is half the length of the gradient line, chosen so opposite corners fall on 0 and 1: at
    // 90 degrees on a 200×100 box it is 100.
    double half = (std::abs(r.width * dx) + std::abs(r.height * dy)) / 2;
    double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
    QLinearGradient q(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
    for (const GradientStop& stop : g.stops)
        q.setColorAt(std::clamp(stop.at, 0.0f, 1.0f), qcolor(stop.color));
    return QBrush(q);
}

// Blurs a premultiplied picture in place with three box passes per axis,
// close to a Gaussian of standard deviation `sigma`.
void blur(QImage& image, double sigma) {
    // A sigma of zero or less leaves the picture unchanged.
    if (sigma <= 0) return;
    // The box radius is chosen so three passes come close to the Gaussian: sigma 4 gives (sqrt(65)
    // − 1) / 2 = 3.53, rounded to 4, a window of 9 pixels.
    int radius = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    int w = image.width(), h = image.height();
    // Each pass copies its row or column into line first, so neighbours are read before they are
    // overwritten in place.
    std::vector<std::uint32_t> line(static_cast<std::size_t>(std::max(w, h)));
    auto pass = [&](std::uint32_t* start, int count, int step) {
        for (int i = 0; i < count; ++i)
            line[static_cast<std::size_t>(i)] = start[static_cast<std::ptrdiff_t>(i) * step];
        int window = 2 * radius + 1;
        std::uint32_t sum[4] = {0, 0, 0, 0};
        auto channel = [](std::uint32_t px, int c) { return (px >> (8 * c)) & 0xffu; };
        // Pixels past the ends count as transparent black, so the shape fades out at the picture's
        // edges; the margin around shadows leaves room for that.
        auto at = [&](int i) { return i < 0 || i >= count ? 0u : line[static_cast<std::size_t>(i)]; };
        // The running sums start over the window centred on the first pixel.
        for (int i = -radius; i <= radius; ++i)
            for (int c = 0; c < 4; ++c) sum[c] += channel(at(i), c);
        for (int i = 0; i < count; ++i) {
            std::uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
                out |=
                    ((sum[c] + static_cast<std::uint32_t>(window / 2)) / static_cast<std::uint32_t>(window))
                    << (8 * c);
            start[static_cast<std::ptrdiff_t>(i) * step] = out;
            for (int c = 0; c < 4; ++c)
                sum[c] = sum[c] + channel(at(i + radius + 1), c) - channel(at(i - radius), c);
        }
    };
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    int stride = static_cast<int>(image.bytesPerLine() / 4);
    // Three rounds of horizontal passes followed by vertical passes.
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) pass(bits + static_cast<std::ptrdiff_t>(y) * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(bits + x, h, stride);
    }
}

// The key holds the shadow's size, radius and sigma in device pixels and its colour, but not its
// position, so the same shadow at other places reuses one picture.
struct ShadowKey {
    int w, h;
    float radius, blur;
    Color color;
    bool operator==(const ShadowKey&) const = default;
};
struct ShadowKeyHash {
    std::size_t operator()(const ShadowKey& k) const {
        // The fields are combined by multiplying by small constants and xor.
        return std::hash<int>{}(k.w) * 31 ^ std::hash<int>{}(k.h) * 17 ^ std::hash<float>{}(k.radius) * 7 ^
               std::hash<float>{}(k.blur) ^
               (std::size_t(k.color.r) << 24 | std::size_t(k.color.g) << 16 | std::size_t(k.color.b) << 8 |
                k.color.a);
    }
};

// Shadows are drawn in device pixels into a picture with room for the blur
// around them, blurred once and kept for as long as the same shadow is drawn.
void paint_shadow(QPainter& p, const BoxShadow& shadow, Rect box, float radius) {
    // A fully transparent shadow paints nothing and builds no picture.
    if (shadow.color.a == 0) return;
    const QTransform& t = p.deviceTransform();
    double scale = std::max(1e-3, std::abs(t.m11()));
    // The shape is the box moved by the shadow's offset and grown by the spread on every side:
    // spread 2 on a 100×40 box gives 104×44.
    Rect shape{box.x + shadow.x - shadow.spread, box.y + shadow.y - shadow.spread,
               box.width + 2 * shadow.spread, box.height + 2 * shadow.spread};
    if (shape.empty()) return;
    // Square boxes keep square shadows; a rounded box's radius grows with the spread and never
    // drops below zero.
    float shape_radius = radius > 0 ? std::max(0.0f, radius + shadow.spread) : 0;
    // Sigma is half the blur in device pixels: blur 8 at scale 2 gives sigma 8.
    double sigma = std::max(0.0f, shadow.blur) / 2 * scale;
    // Three sigmas of margin hold nearly all of the blurred edge.
    int margin = static_cast<int>(std::ceil(sigma * 3));
    ShadowKey key{saturate_round(shape.width * scale), saturate_round(shape.height * scale),
                  static_cast<float>(shape_radius * scale), static_cast<float>(sigma), shadow.color};
    // Shadows larger than 4096 device pixels either way are not drawn.
    if (key.w <= 0 || key.h <= 0 || key.w > 4096 || key.h > 4096) return;
    static thread_local std::unordered_map<ShadowKey, QImage, ShadowKeyHash> shadows;
    auto it = shadows.find(key);
    if (it == shadows.end()) {
        if (shadows.size() > 256) shadows.clear();
        QImage image(key.w + 2 * margin, key.h + 2 * margin, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter sp(&image);
            sp.setRenderHint(QPainter::Antialiasing, true);
            sp.fillPath(rounded_path({static_cast<float>(margin), static_cast<float>(margin),
                                      static_cast<float>(key.w), static_cast<float>(key.h)},
                                     key.radius),
                        qcolor(shadow.color));
        }
        blur(image, sigma);
        it = shadows.emplace(key, std::move(image)).first;
    }
    // The picture is placed at the shape's rounded device position, less the margin around it.
    QPointF at = t.map(QPointF(shape.x, shape.y));
    draw_device_image(p, QPointF(std::round(at.x()) - margin, std::round(at.y()) - margin), it->second);
}

void paint_box(QPainter& p, const Style& s, Rect r, const RoundClip* clip = nullptr) {
    // A border counts only with a visible colour and at least one nonzero width.
    bool has_border = s.border_color.a > 0 && (s.border_widths.top > 0 || s.border_widths.right > 0 ||
                                               s.border_widths.bottom > 0 || s.border_widths.left > 0);
    // Shadows are painted in reverse, so the first one listed ends up on top.
    for (auto it = s.shadows.rbegin(); it != s.shadows.rend(); ++it)
        paint_shadow(p, *it, r, fit_radius(s.corner_radius, r));
    // With nothing to fill, only the shadows are painted.
    if (s.background.a == 0 && !has_border && !s.gradient) return;
    // Rounded or clipped boxes try a sprite first; gradients always go through Qt's paths.
    if ((s.corner_radius > 0 || clip) && !s.gradient && paint_box_sprite(p, s, r, has_border, clip)) return;
    // When the sprite cannot be used, the ancestor's rounded clip becomes a real clip path for
    // just this box.
    if (clip) {
        p.save();
        p.setClipPath(rounded_path(clip->rect, clip->radius), Qt::IntersectClip);
        paint_box_shapes(p, s, r, has_border);
        p.restore();
        return;
    }
    paint_box_shapes(p, s, r, has_border);
}

void paint_box_shapes(QPainter& p, const Style& s, Rect r, bool has_border) {
    // Background first, then the gradient over it, then the border over both.
    float radius = fit_radius(s.corner_radius, r);
    if (s.background.a > 0) {
        if (radius <= 0)
            fill_rect(p, qrect(r), qcolor(s.background));
        else
            fill_rounded(p, r, radius, qcolor(s.background));
    }
    if (s.gradient && !s.gradient->stops.empty())
        p.fillPath(rounded_path(r, radius), gradient_brush(*s.gradient, r));
    if (!has_border) return;
    const Edges& b = s.border_widths;
    QColor bc = qcolor(s.border_color);
    // Square corners: the top and bottom bands span the full width, and the side bands fill only
    // the rows between them.
    if (radius <= 0) {
        // Four bands that do not overlap, so a translucent border is even.
        fill_rect(p, QRectF(r.x, r.y, r.width, b.top), bc);
        fill_rect(p, QRectF(r.x, r.bottom() - b.bottom, r.width, b.bottom), bc);
        double mid_top = r.y + b.top, mid_h = std::max(0.0f, r.height - b.top - b.bottom);
        fill_rect(p, QRectF(r.x, mid_top, b.left, mid_h), bc);
        fill_rect(p, QRectF(r.right() - b.right, mid_top, b.right, mid_h), bc);
        return;
    }
    // Equal widths take the ring path with its caps and bands; unequal ones fill one odd-even path
    // whose inner radius is reduced by the widest side.
    if (b.top == b.right && b.top == b.bottom && b.top == b.left) {
        fill_ring(p, r, radius, b.top, bc);
        return;
    }
    Rect in = inset(r, b);
    float widest = std::max({b.top, b.right, b.bottom, b.left});
    QPainterPath ring = rounded_path(r, radius);
    ring.addPath(rounded_path(in, std::max(0.0f, radius - widest)));
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, bc);
}

// Draws the part `src` (picture pixels) of the picture into `dest`, from the
// smoothed level that suits the device size so a large downscale stays clean.
void draw_picture(QPainter& p, const Picture& pic, QRectF dest, QRectF src) {
    // device_w is the number of device pixels the whole picture would span at this scale: half of
    // a 1000-pixel picture (src width 500) drawn 100 logical pixels wide at scale 2 gives 400.
    double scale = std::max(std::abs(p.deviceTransform().m11()), std::abs(p.deviceTransform().m22()));
    double device_w = dest.width() * scale * pic.width() / std::max(1e-6, src.width());
    double device_h = dest.height() * scale * pic.height() / std::max(1e-6, src.height());
    const QImage& image = picture_image_for(pic, device_w, device_h);
    // When the image chosen for that size is not the picture itself, src is rescaled into its
    // pixels.
    if (image.width() != pic.width()) {
        double kx = static_cast<double>(image.width()) / pic.width(),
               ky = static_cast<double>(image.height()) / pic.height();
        src = QRectF(src.x() * kx, src.y() * ky, src.width() * kx, src.height() * ky);
    }
    p.drawImage(dest, image, src);
}

void paint_picture(QPainter& p, const Picture& pic, ObjectFit fit, Rect box) {
    if (pic.empty() || box.empty()) return;
    float pw = static_cast<float>(pic.width()), ph = static_cast<float>(pic.height());
    QRectF src(0, 0, pw, ph);
    Rect dest = box;
    // Contain fits the whole picture inside the box, centred, and ScaleDown does the same but
    // never enlarges it: a 200×100 picture in a 100×100 box gets scale 0.5 and sits 100×50 at y +
    // 25.
    if (fit == ObjectFit::Contain || fit == ObjectFit::ScaleDown) {
        float scale = std::min(box.width / pw, box.height / ph);
        if (fit == ObjectFit::ScaleDown) scale = std::min(scale, 1.0f);
        dest = {box.x + (box.width - pw * scale) / 2, box.y + (box.height - ph * scale) / 2, pw * scale,
                ph * scale};
    } else if (fit == ObjectFit::Cover) {
        float scale = std::max(box.width / pw, box.height / ph);
        float sw = box.width / scale, sh = box.height / scale;
        src = QRectF((pw - sw) / 2, (ph - sh) / 2, sw, sh);
    }
    draw_picture(p, pic, qrect(dest), src);
}

// deferred collects the indexes of deferred nodes met in the tree pass; device_clip follows Qt's
// clip in device pixels.
struct FramePainter {
    const Frame& frame;
    QPainter& p;
    Window* window;
    App* app;
    std::vector<int> deferred;
    std::optional<DeviceClip> device_clip;  // while the clip is known

    // Children that are boxes and nothing more: their shapes can take a
    // rounded clip themselves.
    bool plain_children(int i) const {
        // Every descendant must be a Div with no children, no gradient and no shadow; k.end != c +
        // 1 means the node has children.
        const LaidOut& n = frame.nodes[static_cast<std::size_t>(i)];
        for (int c = i + 1; c < n.end; ++c) {
            const LaidOut& k = frame.nodes[static_cast<std::size_t>(c)];
            const Element& e = *k.element;
            if (e.kind != ElementKind::Div || k.end != c + 1 || e.style.gradient || !e.style.shadows.empty())
                return false;
        }
        return true;
    }

    // Opacity multiplies down the tree; round_clip is the rounded clip of a parent whose plain
    // children carry it into their own sprites.
    void node(int i, float opacity, bool deferred_pass, const RoundClip* round_clip = nullptr) {
        const LaidOut& n = frame.nodes[static_cast<std::size_t>(i)];
        const Element& el = *n.element;
        // In the tree pass, a deferred node and its whole subtree are only recorded here.
        if (el.kind == ElementKind::Deferred && !deferred_pass) {
            deferred.push_back(i);
            return;
        }
        const Style& s = el.style;
        opacity *= std::clamp(s.opacity, 0.0f, 1.0f);
        // A zero opacity skips the element and its entire subtree.
        if (opacity <= 0) return;
        p.setOpacity(opacity);
        Rect b = n.bounds;
        // An element outside its clip paints nothing of its own, but its children are still
        // visited; deferred elements are always painted.
        bool visible = !b.intersect(n.clip).empty() || el.kind == ElementKind::Deferred;
        if (visible) {
            paint_box(p, s, b, round_clip);
            Rect content = inset(inset(b, s.border_widths), s.padding);
            switch (el.kind) {
                case ElementKind::Text:
                    paint_text_block(p, el.text, n.text_style, content);
                    break;
                case ElementKind::Picture:
                    if (el.payload) paint_picture(p, el.payload->picture, el.payload->fit, content);
                    break;
                case ElementKind::Canvas:
                    if (el.payload && el.payload->paint && window && app) {
                        p.save();
                        // The canvas gets a Painter that shares the device clip, and the
                        // save/restore keeps its state changes from reaching later elements.
                        Painter painter(p, device_clip);
                        el.payload->paint(painter, PaintContext{b, n.text_style, *window, *app});
                        p.restore();
                        p.setOpacity(opacity);
                    }
                    break;
                default:
                    break;
            }
        }
        bool clips = s.clip_x || s.clip_y;
        std::optional<DeviceClip> outer_clip = device_clip;
        if (clips) {
            // Clipping is to the box inside its borders; an empty one means no child can show, and
            // nothing has changed yet that needs undoing.
            Rect in = inset(b, s.border_widths);
            if (in.empty()) return;
            p.save();
            // A rounded clip is used only when both axes clip; its radius is the fitted radius
            // less the widest border.
            if (s.corner_radius > 0 && s.clip_x && s.clip_y) {
                float widest = std::max({s.border_widths.top, s.border_widths.right, s.border_widths.bottom,
                                         s.border_widths.left});
                RoundClip clip{in, std::max(0.0f, fit_radius(s.corner_radius, b) - widest)};
                // Plain children take the rounded clip into their shapes, so no clip path is set;
                // since they have no descendants, visiting them covers the subtree.
                if (plain_children(i)) {
                    for (int c = i + 1; c < n.end; c = frame.nodes[static_cast<std::size_t>(c)].end)
                        node(c, opacity, false, &clip);
                    p.restore();
                    return;
                }
                p.setClipPath(rounded_path(clip.rect, clip.radius), Qt::IntersectClip);
                device_clip = rounded(device_clip, p.deviceTransform(), clip.rect, clip.radius);
            } else {
                // An axis that does not clip gets a span of ±1e7, so it does not limit painting.
                Rect limit{s.clip_x ? in.x : -1e7f, s.clip_y ? in.y : -1e7f, s.clip_x ? in.width : 2e7f,
                           s.clip_y ? in.height : 2e7f};
                p.setClipRect(qrect(limit), Qt::IntersectClip);
                device_clip = narrowed(device_clip, p.deviceTransform(), limit);
            }
        }
        for (int c = i + 1; c < n.end; c = frame.nodes[static_cast<std::size_t>(c)].end)
            node(c, opacity, false);
        // The Qt clip and the device clip are restored together.
        if (clips) {
            p.restore();
            device_clip = outer_clip;
        }
    }
};

}  // namespace

// Path wraps a QPainterPath; copies copy the whole path.
Path::Path() : path_(std::make_unique<QPainterPath>()) {}
Path::~Path() = default;
Path::Path(const Path& o) : path_(std::make_unique<QPainterPath>(*o.path_)) {}
Path& Path::operator=(const Path& o) {
    *path_ = *o.path_;
    return *this;
}
void Path::move_to(Point p) { path_->moveTo(p.x, p.y); }
void Path::line_to(Point p) { path_->lineTo(p.x, p.y); }
void Path::quad_to(Point c, Point to) { path_->quadTo(c.x, c.y, to.x, to.y); }
void Path::cubic_to(Point c1, Point c2, Point to) { path_->cubicTo(c1.x, c1.y, c2.x, c2.y, to.x, to.y); }
// The radius is fitted to the rectangle, as for boxes.
void Path::add_rect(Rect r, float radius) { path_->addPath(rounded_path(r, radius)); }
void Path::add_ellipse(Rect r) { path_->addEllipse(qrect(r)); }
void Path::close() { path_->closeSubpath(); }

// Empty rectangles and transparent colours draw nothing; the fill uses the same banded and cached
// helpers as boxes.
void Painter::fill_rect(Rect r, Color c, float radius) {
    if (r.empty() || c.a == 0) return;
    p_.setRenderHint(QPainter::Antialiasing, true);
    float rad = fit_radius(radius, r);
    if (rad <= 0)
        ui::fill_rect(p_, qrect(r), qcolor(c));
    else
        fill_rounded(p_, r, rad, qcolor(c));
}

// The stroke goes through paint_box as a border-only style, so it lies inside r and takes the
// sprite and ring paths.
void Painter::stroke_rect(Rect r, Color c, float width, float radius) {
    if (r.empty() || c.a == 0 || width <= 0) return;
    p_.setRenderHint(QPainter::Antialiasing, true);
    Style s;
    s.border_widths = {width, width, width, width};
    s.border_color = c;
    s.corner_radius = radius;
    paint_box(p_, s, r);
}

void Painter::fill_gradient(Rect r, const LinearGradient& gradient, float radius) {
    if (r.empty() || gradient.stops.empty()) return;
    p_.setRenderHint(QPainter::Antialiasing, true);
    // Gradients are always filled as a path.
    p_.fillPath(rounded_path(r, radius), gradient_brush(gradient, r));
}

void Painter::fill_path(const Path& path, Color c) {
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.fillPath(*path.path_, qcolor(c));
}

// Fewer than three corners, or a transparent colour, draw nothing; corners are copied into a fixed
// array of eight.
void Painter::fill_convex_polygon(std::span<const Point> corners, Color c) {
    if (corners.size() < 3 || c.a == 0) return;
    QPointF points[8];
    if (corners.size() > std::size(points)) return;
    for (std::size_t i = 0; i < corners.size(); ++i) points[i] = QPointF(corners[i].x, corners[i].y);
    // When the pixels can be written directly, the corners are mapped to device pixels and blended
    // with the premultiplied colour; otherwise QPainter fills the polygon.
    if (std::optional<PixelTarget> target = pixel_target(p_, device_clip_)) {
        QTransform to_device = p_.deviceTransform();
        for (std::size_t i = 0; i < corners.size(); ++i) points[i] = to_device.map(points[i]);
        blend_convex_polygon(*target, std::span(points, corners.size()),
                             qPremultiply(qRgba(c.r, c.g, c.b, c.a)));
        return;
    }
    p_.setRenderHint(QPainter::Antialiasing, true);
    // No pen, so the polygon's outline is not stroked and only its inside is filled.
    p_.setPen(Qt::NoPen);
    p_.setBrush(qcolor(c));
    p_.drawConvexPolygon(points, static_cast<int>(corners.size()));
}

void Painter::stroke_path(const Path& path, Color c, float width) {
    p_.setRenderHint(QPainter::Antialiasing, true);
    // Round caps and joins, so open ends and sharp corners stay smooth.
    QPen pen(qcolor(c), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p_.strokePath(*path.path_, pen);
}

void Painter::line(Point a, Point b, Color c, float width) {
    p_.setRenderHint(QPainter::Antialiasing, true);
    // Flat caps, so the line ends exactly at a and b.
    p_.setPen(QPen(qcolor(c), width, Qt::SolidLine, Qt::FlatCap));
    p_.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
}

void Painter::picture(const Picture& pic, Rect dest, std::optional<Rect> source) {
    if (pic.empty() || dest.empty()) return;
    // Smoothing keeps scaled pictures clean.
    p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QRectF src = source ? qrect(*source) : QRectF(0, 0, pic.width(), pic.height());
    draw_picture(p_, pic, qrect(dest), src);
}

void Painter::text_line(const TextLine& line, Point origin, float line_height) {
    paint_text_line(p_, line, origin, line_height);
}

void Painter::save() {
    // saved_clips_ keeps the device clip for each save depth up to its size; deeper saves record
    // none, and restoring to such a depth leaves the clip unknown.
    p_.save();
    if (static_cast<std::size_t>(saves_) < saved_clips_.size())
        saved_clips_[static_cast<std::size_t>(saves_)] = device_clip_;
    ++saves_;
}

void Painter::restore() {
    p_.restore();
    --saves_;
    device_clip_ = static_cast<std::size_t>(saves_) < saved_clips_.size()
                       ? saved_clips_[static_cast<std::size_t>(saves_)]
                       : std::nullopt;
}

void Painter::push_clip(Rect r) {
    // Qt's clip and the device clip are narrowed together; the count lets pop_clip ignore pops
    // with no matching push.
    save();
    p_.setClipRect(qrect(r), Qt::IntersectClip);
    device_clip_ = narrowed(device_clip_, p_.deviceTransform(), r);
    ++clips_;
}

void Painter::pop_clip() {
    if (clips_ == 0) return;
    --clips_;
    restore();
}

void Painter::push_scale(Point origin, float factor) {
    // The scale is about origin: translate there, scale, and translate back.
    save();
    p_.translate(origin.x, origin.y);
    p_.scale(factor, factor);
    p_.translate(-origin.x, -origin.y);
    ++scales_;
}

void Painter::pop_scale() {
    if (scales_ == 0) return;
    --scales_;
    restore();
}

void paint_frame(const Frame& frame, QPainter& painter, Window* window, App* app) {
    // An empty frame paints nothing.
    if (frame.nodes.empty()) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // A clip the caller set may be any shape.
    std::optional<DeviceClip> unclipped = unclipped_device_clip(painter);
    // A clip already set on the painter makes the device clip unknown from the start.
    FramePainter fp{frame, painter, window, app, {}, painter.hasClipping() ? std::nullopt : unclipped};
    // Node 0 is the root; the tree pass paints everything but the deferred subtrees.
    fp.node(0, 1.0f, false);
    // Deferred layers go on top, unclipped by their ancestors, higher priorities
    // last; Frame::paint_order follows the same rule.
    std::stable_sort(fp.deferred.begin(), fp.deferred.end(), [&](int a, int b) {
        auto priority = [&](int i) {
            const auto& payload = frame.nodes[static_cast<std::size_t>(i)].element->payload;
            return payload ? payload->layer_priority : 0;
        };
        return priority(a) < priority(b);
    });
    for (std::size_t k = 0; k < fp.deferred.size(); ++k) {
        int i = fp.deferred[k];
        // The deferred pass starts from scratch, so the opacities of all ancestors are multiplied
        // in again.
        float opacity = 1;
        for (int a = frame.nodes[static_cast<std::size_t>(i)].parent; a >= 0;
             a = frame.nodes[static_cast<std::size_t>(a)].parent)
            opacity *=
                std::clamp(frame.nodes[static_cast<std::size_t>(a)].element->style.opacity, 0.0f, 1.0f);
        painter.save();
        // Each layer is painted with clipping off and the device clip reset to the painter's
        // unclipped one.
        painter.setClipping(false);
        std::optional<DeviceClip> outer_clip = std::exchange(fp.device_clip, unclipped);
        fp.node(i, opacity, true);
        painter.restore();
        fp.device_clip = outer_clip;
    }
    // The painter is left at full opacity for the caller.
    painter.setOpacity(1);
}

}  // namespace ui
