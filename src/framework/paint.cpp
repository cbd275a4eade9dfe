#include "framework/paint.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "framework/layout.h"
#include "framework/picture.h"
#include "framework/text.h"
#include "framework/text_internal.h"

namespace ui {

namespace {

QColor qcolor(Color c) { return QColor(c.r, c.g, c.b, c.a); }
QRectF qrect(Rect r) { return QRectF(r.x, r.y, r.width, r.height); }

float fit_radius(float radius, Rect r) { return std::max(0.0f, std::min({radius, r.width / 2, r.height / 2})); }

QPainterPath rounded_path(Rect r, float radius) {
    QPainterPath path;
    float rr = fit_radius(radius, r);
    if (rr > 0) path.addRoundedRect(qrect(r), rr, rr);
    else path.addRect(qrect(r));
    return path;
}

Rect inset(Rect r, const Edges& e) {
    return {r.x + e.left, r.y + e.top, std::max(0.0f, r.width - e.horizontal()), std::max(0.0f, r.height - e.vertical())};
}

void paint_box(QPainter& p, const Style& s, Rect r) {
    bool has_border = s.border_color.a > 0 &&
                      (s.border_widths.top > 0 || s.border_widths.right > 0 || s.border_widths.bottom > 0 || s.border_widths.left > 0);
    if (s.background.a == 0 && !has_border) return;
    float radius = fit_radius(s.corner_radius, r);
    if (s.background.a > 0) {
        if (radius <= 0) {
            p.fillRect(qrect(r), qcolor(s.background));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(qcolor(s.background));
            p.drawRoundedRect(qrect(r), radius, radius);
        }
    }
    if (has_border) {
        Rect in = inset(r, s.border_widths);
        float widest = std::max({s.border_widths.top, s.border_widths.right, s.border_widths.bottom, s.border_widths.left});
        QPainterPath ring = rounded_path(r, radius);
        ring.addPath(rounded_path(in, std::max(0.0f, radius - widest)));
        ring.setFillRule(Qt::OddEvenFill);
        p.fillPath(ring, qcolor(s.border_color));
    }
}

void paint_picture(QPainter& p, const Picture& pic, ObjectFit fit, Rect box) {
    if (pic.empty() || box.empty()) return;
    float pw = static_cast<float>(pic.width()), ph = static_cast<float>(pic.height());
    QRectF src(0, 0, pw, ph);
    Rect dest = box;
    if (fit == ObjectFit::Contain) {
        float scale = std::min(box.width / pw, box.height / ph);
        dest = {box.x + (box.width - pw * scale) / 2, box.y + (box.height - ph * scale) / 2, pw * scale, ph * scale};
    } else if (fit == ObjectFit::Cover) {
        float scale = std::max(box.width / pw, box.height / ph);
        float sw = box.width / scale, sh = box.height / scale;
        src = QRectF((pw - sw) / 2, (ph - sh) / 2, sw, sh);
    }
    p.drawImage(qrect(dest), pic.image(), src);
}

struct FramePainter {
    const Frame& frame;
    QPainter& p;
    Window* window;
    App* app;
    std::vector<int> deferred;

    void node(int i, float opacity, bool deferred_pass) {
        const LaidOut& n = frame.nodes[static_cast<std::size_t>(i)];
        const Element& el = *n.element;
        if (el.kind == ElementKind::Deferred && !deferred_pass) {
            deferred.push_back(i);
            return;
        }
        const Style& s = el.style;
        opacity *= std::clamp(s.opacity, 0.0f, 1.0f);
        if (opacity <= 0) return;
        p.setOpacity(opacity);
        Rect b = n.bounds;
        bool visible = !b.intersect(n.clip).empty() || el.kind == ElementKind::Deferred;
        if (visible) {
            paint_box(p, s, b);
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
                    Painter painter(p);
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
        if (clips) {
            Rect in = inset(b, s.border_widths);
            if (in.empty()) return;
            p.save();
            if (s.corner_radius > 0 && s.clip_x && s.clip_y) {
                float widest = std::max({s.border_widths.top, s.border_widths.right, s.border_widths.bottom, s.border_widths.left});
                p.setClipPath(rounded_path(in, std::max(0.0f, fit_radius(s.corner_radius, b) - widest)), Qt::IntersectClip);
            } else {
                Rect limit{s.clip_x ? in.x : -1e7f, s.clip_y ? in.y : -1e7f, s.clip_x ? in.width : 2e7f, s.clip_y ? in.height : 2e7f};
                p.setClipRect(qrect(limit), Qt::IntersectClip);
            }
        }
        for (int c = i + 1; c < n.end; c = frame.nodes[static_cast<std::size_t>(c)].end) node(c, opacity, false);
        if (clips) p.restore();
    }
};

}  // namespace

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
void Path::add_rect(Rect r, float radius) { path_->addPath(rounded_path(r, radius)); }
void Path::add_ellipse(Rect r) { path_->addEllipse(qrect(r)); }
void Path::close() { path_->closeSubpath(); }
const QPainterPath& Path::qpath() const { return *path_; }

void Painter::fill_rect(Rect r, Color c, float radius) {
    if (r.empty() || c.a == 0) return;
    if (fit_radius(radius, r) <= 0) {
        p_.fillRect(qrect(r), qcolor(c));
        return;
    }
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.fillPath(rounded_path(r, radius), qcolor(c));
}

void Painter::stroke_rect(Rect r, Color c, float width, float radius) {
    if (r.empty() || c.a == 0 || width <= 0) return;
    p_.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath ring = rounded_path(r, radius);
    ring.addPath(rounded_path(inset(r, {width, width, width, width}), std::max(0.0f, radius - width)));
    ring.setFillRule(Qt::OddEvenFill);
    p_.fillPath(ring, qcolor(c));
}

void Painter::fill_path(const Path& path, Color c) {
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.fillPath(path.qpath(), qcolor(c));
}

void Painter::stroke_path(const Path& path, Color c, float width) {
    p_.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(qcolor(c), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p_.strokePath(path.qpath(), pen);
}

void Painter::line(Point a, Point b, Color c, float width) {
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.setPen(QPen(qcolor(c), width, Qt::SolidLine, Qt::FlatCap));
    p_.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
}

void Painter::picture(const Picture& pic, Rect dest, std::optional<Rect> source) {
    if (pic.empty() || dest.empty()) return;
    p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QRectF src = source ? qrect(*source) : QRectF(0, 0, pic.width(), pic.height());
    p_.drawImage(qrect(dest), pic.image(), src);
}

void Painter::text_line(const TextLine& line, Point origin, float line_height) {
    paint_text_line(p_, line, origin, line_height);
}

void Painter::push_clip(Rect r) {
    p_.save();
    p_.setClipRect(qrect(r), Qt::IntersectClip);
    ++clips_;
}

void Painter::pop_clip() {
    if (clips_ == 0) return;
    --clips_;
    p_.restore();
}

void paint_frame(const Frame& frame, QPainter& painter, Window* window, App* app) {
    if (frame.nodes.empty()) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    FramePainter fp{frame, painter, window, app, {}};
    fp.node(0, 1.0f, false);
    // Deferred layers go on top, unclipped by their ancestors.
    for (std::size_t k = 0; k < fp.deferred.size(); ++k) {
        int i = fp.deferred[k];
        float opacity = 1;
        for (int a = frame.nodes[static_cast<std::size_t>(i)].parent; a >= 0; a = frame.nodes[static_cast<std::size_t>(a)].parent)
            opacity *= std::clamp(frame.nodes[static_cast<std::size_t>(a)].element->style.opacity, 0.0f, 1.0f);
        painter.save();
        painter.setClipping(false);
        fp.node(i, opacity, true);
        painter.restore();
    }
    painter.setOpacity(1);
}

}  // namespace ui
