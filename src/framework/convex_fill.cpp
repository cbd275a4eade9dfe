#include "framework/convex_fill_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ui {

namespace {

struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
    double dxdy;
    float dir;  // +1 where the outline runs down the image, -1 where it runs up
};

// Area deltas of one row: a pixel's coverage is the running sum of the cells
// up to its own. What lies left of the clip lands in the first cell; the cell
// after the last column takes what spills past it and is never painted.
struct RowCells {
    float* cells = nullptr;
    int left = 0, columns = 0;
    // The cells each edge piece touched, first and last, in the order added.
    std::array<std::pair<int, int>, max_convex_corners> touched;
    std::size_t pieces = 0;

    // The part of an edge inside this row, from x `xa` to `xb`, `d` high
    // (signed by direction): each pixel it crosses gets the area to its right.
    void add_piece(double xa, double xb, float d) {
        double l = std::min(xa, xb), r = std::max(xa, xb);
        const double right = left + columns;
        if (r <= left) {
            cells[0] += d;
            touched[pieces++] = {0, 0};
            return;
        }
        if (l >= right) return;
        const double width = r - l;
        // Height per pixel of x: the same along the whole piece.
        const double rise = width > 0 ? d / width : 0;
        // The cell of column c, counted from the clip's left edge.
        auto at = [&](int c) -> float& { return cells[c - left]; };
        int first_cell = 0;
        if (l < left) {
            cells[0] += static_cast<float>(rise * (left - l));
            l = left;
        } else {
            first_cell = static_cast<int>(l) - left;
        }
        r = std::min(r, right);
        // l and r lie in the clip, never left of 0: truncation floors.
        const int first = static_cast<int>(l);
        int end = static_cast<int>(r);
        end += r > end;
        end = std::max(first + 1, end);
        if (end == first + 1) {
            const float part = width > 0 ? static_cast<float>(rise * (r - l)) : d;
            const float mid = static_cast<float>((l + r) / 2 - first);
            at(first) += part * (1 - mid);
            at(first + 1) += part * mid;
        } else {
            // A part cell at each end, whole cells between them.
            const float head = static_cast<float>(first + 1 - l), tail = static_cast<float>(r - (end - 1));
            const auto per_cell = static_cast<float>(rise);
            at(first) += per_cell * head * head / 2;
            at(first + 1) += per_cell * head * (1 - head / 2);
            for (int c = first + 1; c < end - 1; ++c) {
                at(c) += per_cell / 2;
                at(c + 1) += per_cell / 2;
            }
            at(end - 1) += per_cell * tail * (1 - tail / 2);
            at(end) += per_cell * tail * tail / 2;
        }
        touched[pieces++] = {std::min(first_cell, first - left), end - left};
    }
};

// Each 8-bit channel of a premultiplied pixel times a / 255, rounded; two
// channels at a time.
std::uint32_t byte_mul(std::uint32_t x, std::uint32_t a) {
    // The four channels spread into 16-bit lanes: one multiply for all.
    std::uint64_t lanes = (x & 0xff00ffu) | (std::uint64_t(x & 0xff00ff00u) << 24);
    lanes *= a;
    lanes = (lanes + ((lanes >> 8) & 0x00ff00ff00ff00ffull) + 0x0080008000800080ull) >> 8;
    lanes &= 0x00ff00ff00ff00ffull;
    return static_cast<std::uint32_t>(lanes | (lanes >> 24));
}

std::uint32_t alpha_of(float coverage) {
    return static_cast<std::uint32_t>(std::min(coverage, 1.0f) * 255.0f + 0.5f);
}

// How much of the pixel at `at` lies between lo and hi, along one axis.
float share(double lo, double hi, int at) {
    return static_cast<float>(std::clamp(std::min(hi, at + 1.0) - std::max(lo, double(at)), 0.0, 1.0));
}

// Four corners on the bounds, each side level or upright.
bool is_level_rectangle(std::span<const QPointF> corners, double min_x, double max_x, double min_y,
                        double max_y) {
    if (corners.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const QPointF a = corners[i], b = corners[(i + 1) % 4];
        if ((a.x() != min_x && a.x() != max_x) || (a.y() != min_y && a.y() != max_y)) return false;
        if ((a.x() == b.x()) == (a.y() == b.y())) return false;
    }
    return true;
}

}  // namespace

void blend_convex_polygon(const PixelTarget& target, std::span<const QPointF> corners, QRgb colour) {
    const IRect& clip = target.clip;
    if (corners.size() < 3 || corners.size() > max_convex_corners || clip.width <= 0 || clip.height <= 0 ||
        qAlpha(colour) == 0)
        return;
    double min_x = corners[0].x(), max_x = min_x, min_y = corners[0].y(), max_y = min_y;
    for (const QPointF& p : corners) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return;
        min_x = std::min(min_x, p.x());
        max_x = std::max(max_x, p.x());
        min_y = std::min(min_y, p.y());
        max_y = std::max(max_y, p.y());
    }
    // The pixels the polygon's bounds reach, inside the clip; clamped as
    // doubles first so far-off corners cannot overflow an int.
    auto column = [&](double x) {
        return static_cast<int>(std::clamp(x, double(clip.x), double(clip.x) + clip.width));
    };
    auto row = [&](double y) {
        return static_cast<int>(std::clamp(y, double(clip.y), double(clip.y) + clip.height));
    };
    const int x_lo = column(std::floor(min_x)), x_hi = column(std::ceil(max_x));
    const int y_lo = row(std::floor(min_y)), y_hi = row(std::ceil(max_y));
    if (x_lo >= x_hi || y_lo >= y_hi) return;

    std::array<Edge, max_convex_corners> edges;
    std::size_t count = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        QPointF a = corners[i], b = corners[(i + 1) % corners.size()];
        if (a.y() == b.y()) continue;  // a level edge covers no height
        Edge e;
        e.dir = a.y() < b.y() ? 1.0f : -1.0f;
        if (b.y() < a.y()) std::swap(a, b);
        e.x0 = a.x();
        e.y0 = a.y();
        e.x1 = b.x();
        e.y1 = b.y();
        e.dxdy = (e.x1 - e.x0) / (e.y1 - e.y0);
        edges[count++] = e;
    }

    // Kept zeroed between uses: the sweep clears what a row touched.
    thread_local std::vector<float> cells;
    const int columns = x_hi - x_lo;
    if (cells.size() < static_cast<std::size_t>(columns) + 1)
        cells.resize(static_cast<std::size_t>(columns) + 1);

    const std::uint32_t alpha_bits = target.opaque ? 0xff000000u : 0;
    const bool solid = qAlpha(colour) == 255;
    auto blend = [&](std::uint32_t& pixel, std::uint32_t alpha) {
        const std::uint32_t src = alpha == 255 ? colour : byte_mul(colour, alpha);
        pixel = (src + byte_mul(pixel, 255 - qAlpha(src))) | alpha_bits;
    };
    // A run of pixels between the edges, all covered alike.
    auto blend_run = [&](std::uint32_t* from, std::uint32_t* to, std::uint32_t alpha) {
        if (alpha == 0) return;
        if (alpha == 255 && solid) {
            std::fill(from, to, colour | alpha_bits);
            return;
        }
        for (; from < to; ++from) blend(*from, alpha);
    };
    // Soft clip edges take their share of the first and last columns' and of
    // each row's coverage.
    const int first_column = target.clip.x, last_column = target.clip.x + target.clip.width - 1;
    const float left_share = target.soft ? share(target.soft_left, target.soft_right, first_column) : 1;
    const float right_share = target.soft ? share(target.soft_left, target.soft_right, last_column) : 1;
    auto row_share = [&](int y) {
        return target.soft ? share(target.soft_top, target.soft_bottom, y) : 1.0f;
    };
    // Pixels by index from x_lo in `line`, with their coverage.
    auto blend_pixel = [&](std::uint32_t* line, int i, float coverage) {
        if (target.soft) {
            if (x_lo + i == first_column) coverage *= left_share;
            if (x_lo + i == last_column) coverage *= right_share;
        }
        if (std::uint32_t alpha = alpha_of(coverage)) blend(line[i], alpha);
    };
    auto blend_pixels = [&](std::uint32_t* line, int from, int to, float coverage) {
        if (from >= to) return;
        if (target.soft) {
            if (x_lo + from == first_column) blend_pixel(line, from++, coverage);
            if (from < to && x_lo + to - 1 == last_column) blend_pixel(line, --to, coverage);
        }
        blend_run(line + from, line + to, alpha_of(coverage));
    };
    if (is_level_rectangle(corners, min_x, max_x, min_y, max_y)) {
        // Coverage is the product of the pixel's share of the rectangle's
        // width and of its height: a part pixel at each end of a row, a run
        // between them.
        const float first_share = share(min_x, max_x, x_lo), last_share = share(min_x, max_x, x_hi - 1);
        for (int y = y_lo; y < y_hi; ++y) {
            const float height = share(min_y, max_y, y) * row_share(y);
            std::uint32_t* line = target.pixels + std::ptrdiff_t(y) * target.stride + x_lo;
            blend_pixel(line, 0, first_share * height);
            if (columns == 1) continue;
            blend_pixels(line, 1, columns - 1, height);
            blend_pixel(line, columns - 1, last_share * height);
        }
        return;
    }

    RowCells row_cells;
    row_cells.cells = cells.data();
    row_cells.left = x_lo;
    row_cells.columns = columns;
    for (int y = y_lo; y < y_hi; ++y) {
        row_cells.pieces = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const Edge& e = edges[k];
            if (e.y1 <= y || e.y0 >= y + 1) continue;
            double ya = std::max(e.y0, double(y)), yb = std::min(e.y1, y + 1.0);
            double xa = ya == e.y0 ? e.x0 : e.x0 + (ya - e.y0) * e.dxdy;
            double xb = yb == e.y1 ? e.x1 : e.x0 + (yb - e.y0) * e.dxdy;
            row_cells.add_piece(xa, xb, static_cast<float>(yb - ya) * e.dir);
        }
        if (row_cells.pieces == 0) continue;
        auto* touched = row_cells.touched.data();
        for (std::size_t k = 1; k < row_cells.pieces; ++k)  // two or three, mostly
            for (std::size_t j = k; j > 0 && touched[j] < touched[j - 1]; --j)
                std::swap(touched[j], touched[j - 1]);
        std::uint32_t* line = target.pixels + std::ptrdiff_t(y) * target.stride + x_lo;
        // A slanted stroke's next row lies about here; asked for now, its
        // pixels are in the cache by the time that row is blended.
        if (y + 1 < y_hi) __builtin_prefetch(line + target.stride + touched[0].first, 1);
        // Cell by cell where edges pass, whole runs between them.
        const float height = row_share(y);
        float sum = 0;
        int next = touched[0].first;
        for (std::size_t k = 0; k < row_cells.pieces; ++k) {
            auto [first, last] = touched[k];
            if (first > next) {
                blend_pixels(line, next, first, std::min(std::fabs(sum), 1.0f) * height);
                next = first;
            }
            for (; next <= last; ++next) {
                sum += cells[static_cast<std::size_t>(next)];
                cells[static_cast<std::size_t>(next)] = 0;
                if (next == columns) break;
                blend_pixel(line, next, std::min(std::fabs(sum), 1.0f) * height);
            }
        }
        // Past the last cell an edge touched the coverage holds: up to the
        // clip's edge when the polygon's far side lies beyond it.
        if (next < columns) blend_pixels(line, next, columns, std::min(std::fabs(sum), 1.0f) * height);
    }
}

}  // namespace ui
