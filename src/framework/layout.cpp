/*
 * Lays out an element tree into a flat Frame. build mirrors the elements in a Box tree that
 * carries inherited text styles and stable keys, and Engine::compute sizes and places the boxes
 * with a flexbox-like algorithm, using memoized measuring calls and then one performing pass that
 * sets each child's rect relative to its parent. flatten writes the boxes as LaidOut nodes in
 * preorder, with absolute bounds, clip rects and subtree ends. Floating layers are moved once all
 * bounds are known and the tree is flattened again, and paint_order_of fixes the order used for
 * painting and hit testing.
 */
#include "framework/layout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "framework/layout_internal.h"
#include "framework/scroll_internal.h"
#include "framework/text_internal.h"

namespace ui {

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

using Opt = std::optional<float>;

// The layout-time mirror of one Element: kids[i] always mirrors el->children[i], and everything
// here lives only for one lay_out_tree call.
struct Box {
    Element* el = nullptr;
    std::vector<Box> kids;
    TextStyle ts;
    ElementKey key = 0;
    Opt pct_w, pct_h;  // percentage bases: the parent's content box, when definite
    Rect rect;         // relative to the parent's border box
    bool deferred = false;
    int ignore_axis = 0;       // 1: width, 2: height — measuring the content-based minimum
    Opt natural_w, natural_h;  // texts: the size on unbroken lines, measured once per frame

    // One cached measurement: the known sizes and available space that were asked for, and the
    // border-box size that came back.
    struct Memo {
        Opt kw, kh;
        float aw, ah;
        Size out;
    };
    // A ring of three: memo_next is the entry overwritten next and memo_count how many hold
    // results, so after four stores memo_next is 1 and the first entry was replaced.
    Memo memo[3];
    int memo_count = 0, memo_next = 0;
};

// The minimum wins when it exceeds the maximum, because max is applied last: clampf(5, 10, 8)
// gives 10.
float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// Absolute and deferred children take no part in flex lines; flex places them with place_absolute
// after the in-flow items.
bool in_flow(const Element& e) {
    return e.style.position != Position::Absolute && e.kind != ElementKind::Deferred;
}

// Holds only per-layout settings; all sizing state lives in the Boxes, so one Engine serves one
// tree.
struct Engine {
    const RowExpander* expand_rows = nullptr;
    Size viewport;

    // Each child's text style is its own style applied over the parent's result, so a setting made
    // high up reaches every descendant that does not override it.
    void build(Box& box, Element& el, const TextStyle& inherited, ElementKey key) {
        box.el = &el;
        box.ts = el.style.text.apply(inherited);
        box.key = key;
        box.kids.resize(el.children.size());
        for (std::size_t i = 0; i < el.children.size(); ++i)
            build(box.kids[i], el.children[i], box.ts, child_key(box.key, el.children[i], i));
    }

    // Padding plus border on each side: the content box is the border box minus these, and no box
    // is made smaller than them.
    static Edges frame_edges(const Style& s) {
        return {s.padding.top + s.border_widths.top, s.padding.right + s.border_widths.right,
                s.padding.bottom + s.border_widths.bottom, s.padding.left + s.border_widths.left};
    }

    // Whatever resolve leaves empty counts as no minimum (0) or no maximum (infinity).
    static float min_of(const Length& l, Opt basis) { return l.resolve(basis).value_or(0); }
    static float max_of(const Length& l, Opt basis) { return l.resolve(basis).value_or(inf); }

    // Border-box size of `box` given known sizes and the space available.
    // With `perform`, also places its children (kids' rect).
    Size compute(Box& box, Opt kw, Opt kh, float aw, float ah, bool perform) {
        // Only measuring calls read the memo; a performing call always recomputes because it must
        // place the children, though its result is still stored for later measurements.
        if (!perform) {
            for (int i = 0; i < box.memo_count; ++i) {
                auto& m = box.memo[i];
                // The four inputs must match exactly, floats included, so the same box asked with
                // another available width is measured again.
                if (m.kw == kw && m.kh == kh && m.aw == aw && m.ah == ah) return m.out;
            }
        }
        Size out = compute_uncached(box, kw, kh, aw, ah, perform);
        auto& m = box.memo[box.memo_next];
        m = {kw, kh, aw, ah, out};
        box.memo_next = (box.memo_next + 1) % 3;
        box.memo_count = std::min(box.memo_count + 1, 3);
        return out;
    }

    // A text given at least its unbroken width lays out as unbroken lines, so
    // most measurements of a frame are answered without a lookup.
    static Size measure(Box& box, float limit) {
        // The unbroken size is measured lazily, at most once per Box, and Boxes are built anew on
        // each layout.
        if (!box.natural_w) {
            Size natural = measure_text(box.el->text, box.ts, std::nullopt);
            box.natural_w = natural.width;
            box.natural_h = natural.height;
        }
        // Text that does not wrap, or whose limit already fits its unbroken lines, reuses the
        // cached size: natural width 120 with limit 200 makes no further measure_text call.
        if (box.ts.overflow != TextOverflow::Wrap || limit >= *box.natural_w)
            return {*box.natural_w, *box.natural_h};
        return measure_text(box.el->text, box.ts, limit);
    }

    // Settles the box's own width and height: sizes known from the parent win, otherwise the style
    // sizes are used, clamped into min and max but never below the frame edges; then the element
    // kind decides the rest.
    Size compute_uncached(Box& box, Opt kw, Opt kh, float aw, float ah, bool perform) {
        const Style& s = box.el->style;
        Edges fe = frame_edges(s);
        float min_w = min_of(s.min_width, box.pct_w), max_w = max_of(s.max_width, box.pct_w);
        float min_h = min_of(s.min_height, box.pct_h), max_h = max_of(s.max_height, box.pct_h);
        // ignore_axis hides the style size on that axis so min_content_main measures the content
        // alone.
        Opt w = kw ? kw : box.ignore_axis == 1 ? std::nullopt : s.width.resolve(box.pct_w);
        Opt h = kh ? kh : box.ignore_axis == 2 ? std::nullopt : s.height.resolve(box.pct_h);
        // A known size from the parent is taken as it stands; only a size taken from the style is
        // clamped here.
        if (w && !kw) w = clampf(*w, std::max(min_w, fe.horizontal()), max_w);
        if (h && !kh) h = clampf(*h, std::max(min_h, fe.vertical()), max_h);

        switch (box.el->kind) {
            case ElementKind::Text: {
                if (!w) {
                    // With no width, the text wraps against the available width clamped into its
                    // min and max, less padding and borders.
                    float limit = std::max(0.0f, clampf(aw, min_w, max_w) - fe.horizontal());
                    Size m = measure(box, limit);
                    w = clampf(m.width + fe.horizontal(), std::max(min_w, fe.horizontal()), max_w);
                    // Laid out at its own width the text breaks the same way: reuse the height.
                    if (!h && *w - fe.horizontal() >= m.width && m.width <= limit)
                        h = clampf(m.height + fe.vertical(), std::max(min_h, fe.vertical()), max_h);
                }
                // A height still unknown is measured at the final content width, so a width fixed
                // by the parent decides the line breaks.
                if (!h) {
                    Size m = measure(box, std::max(0.0f, *w - fe.horizontal()));
                    h = clampf(m.height + fe.vertical(), std::max(min_h, fe.vertical()), max_h);
                }
                return {*w, *h};
            }
            // The intrinsic size is the picture's pixel size, 0 by 0 without one; given one side,
            // the other keeps the aspect ratio: a 200 by 100 picture given width 100, with no
            // frame, gets height 50.
            case ElementKind::Picture: {
                float pw = 0, ph = 0;
                if (box.el->payload && !box.el->payload->picture.empty()) {
                    pw = static_cast<float>(box.el->payload->picture.width());
                    ph = static_cast<float>(box.el->payload->picture.height());
                }
                if (!w && !h) {
                    w = clampf(pw + fe.horizontal(), min_w, max_w);
                    h = clampf(ph + fe.vertical(), min_h, max_h);
                } else if (!w) {
                    w = clampf(ph > 0 ? (*h - fe.vertical()) * pw / ph + fe.horizontal() : fe.horizontal(),
                               min_w, max_w);
                } else if (!h) {
                    h = clampf(pw > 0 ? (*w - fe.horizontal()) * ph / pw + fe.vertical() : fe.vertical(),
                               min_h, max_h);
                }
                return {*w, *h};
            }
            // A canvas has no content size: without style sizes it is just its padding and
            // borders, within min and max.
            case ElementKind::Canvas:
                return {w.value_or(clampf(fe.horizontal(), min_w, max_w)),
                        h.value_or(clampf(fe.vertical(), min_h, max_h))};
            // A list sizes like a canvas; its rows are made only by place_list on a performing
            // pass, so measuring never expands rows.
            case ElementKind::List: {
                Size size{w.value_or(clampf(fe.horizontal(), min_w, max_w)),
                          h.value_or(clampf(fe.vertical(), min_h, max_h))};
                if (perform) place_list(box, size);
                return size;
            }
            default:
                // Every other kind is laid out as a flex container.
                return flex(box, w, h, aw, ah, perform, min_w, max_w, min_h, max_h);
        }
    }

    // One in-flow child during a flex pass: basis and hypo are main-axis sizes without margins,
    // and target is the result after flexing.
    struct Item {
        Box* box;
        float basis = 0;  // inner main base size
        float hypo = 0;   // clamped base size
        float min_main = 0, max_main = inf;
        bool auto_min = false;
        float target = 0;  // resolved main size (border box)
        float cross = 0;   // border-box cross size
        float margin_main = 0, margin_cross = 0;
        bool frozen = false;
        bool stretch = false;
        Align align = Align::Stretch;
        Opt cross_known;
    };

    // Per-depth scratch lists, kept between frames so a layout allocates
    // nothing for them once warm (a deque keeps outer depths' lists in place).
    struct Scratch {
        std::vector<Item> items;
        std::vector<std::pair<std::size_t, std::size_t>> lines;
        std::vector<float> line_cross;
    };
    // Each nested flex call takes the next depth's Scratch and gives the depth back when the scope
    // ends, so the depths unwind in the same order as the recursion.
    struct ScratchScope {
        ScratchScope() {
            static thread_local std::deque<Scratch> pool;
            static thread_local std::size_t depth_in_use = 0;
            depth = &depth_in_use;
            // A level is appended only the first time layout reaches that depth; later uses clear
            // the lists but keep their capacity.
            if (pool.size() <= depth_in_use) pool.emplace_back();
            scratch = &pool[depth_in_use++];
            scratch->items.clear();
            scratch->lines.clear();
            scratch->line_cross.clear();
        }
        ~ScratchScope() { --*depth; }
        Scratch* scratch;
        std::size_t* depth;
    };

    // Sizes a flex container: collect in-flow items with base sizes, break them into lines when
    // wrapping, flex each line on the main axis, measure cross sizes, derive the container's own
    // size, and on a performing pass place the items, the absolute children and the scroll offset.
    Size flex(Box& box, Opt w, Opt h, float aw, float ah, bool perform, float min_w, float max_w, float min_h,
              float max_h) {
        ScratchScope scope;
        const Style& s = box.el->style;
        Edges fe = frame_edges(s);
        bool row = s.direction == Direction::Row;
        Opt inner_w = w ? Opt(std::max(0.0f, *w - fe.horizontal())) : std::nullopt;
        Opt inner_h = h ? Opt(std::max(0.0f, *h - fe.vertical())) : std::nullopt;
        // Without a definite size the children may use the available space, capped by the maximum,
        // less the frame.
        float avail_inner_w = inner_w ? *inner_w : std::max(0.0f, std::min(aw, max_w) - fe.horizontal());
        float avail_inner_h = inner_h ? *inner_h : std::max(0.0f, std::min(ah, max_h) - fe.vertical());

        Opt inner_main = row ? inner_w : inner_h;
        Opt inner_cross = row ? inner_h : inner_w;
        float avail_main = row ? avail_inner_w : avail_inner_h;
        // The scrolling box measures its content without a height limit.
        bool scrolls = box.el->interactivity && box.el->interactivity->scroll;
        // Only a scrolling column lifts its main-axis limit; a scrolling row keeps it.
        if (scrolls && !row) {
            inner_main.reset();
            avail_main = inf;
        }
        float avail_cross = row ? avail_inner_h : avail_inner_w;
        float gap_main = row ? s.gap_x : s.gap_y;
        float gap_cross = row ? s.gap_y : s.gap_x;

        std::vector<Item>& items = scope.scratch->items;
        for (Box& kid : box.kids) {
            // Every child, in flow or not, takes this box's content size as its percentage basis,
            // or none while that size is unknown; place_absolute later replaces it for absolute
            // children.
            kid.pct_w = inner_w;
            kid.pct_h = inner_h;
            if (!in_flow(*kid.el)) continue;
            const Style& ks = kid.el->style;
            Item it;
            it.box = &kid;
            it.margin_main = row ? ks.margin.horizontal() : ks.margin.vertical();
            it.margin_cross = row ? ks.margin.vertical() : ks.margin.horizontal();
            it.align = ks.align_self.value_or(s.align_items);
            const Length& cross_len = row ? ks.height : ks.width;
            Opt cross_pct = row ? kid.pct_h : kid.pct_w;
            it.cross_known = cross_len.resolve(cross_pct);
            it.stretch = it.align == Align::Stretch && cross_len.is_auto();
            // A stretched item in a single-line container with a definite cross size gets that
            // size less its margins up front, so its content is measured at the cross size it will
            // end with.
            if (!it.cross_known && it.stretch && inner_cross && !s.wrap)
                it.cross_known = std::max(0.0f, *inner_cross - it.margin_cross);

            const Length& main_len = row ? ks.width : ks.height;
            Opt main_pct = row ? kid.pct_w : kid.pct_h;
            // Base size order: flex-basis, then the main-axis style size, otherwise the content
            // measured with unlimited main space.
            Opt basis = ks.flex_basis.resolve(main_pct);
            if (!basis) basis = main_len.resolve(main_pct);
            if (!basis) basis = measure_main(kid, row, it.cross_known, inf, avail_cross - it.margin_cross);
            it.basis = *basis;
            const Length& min_len = row ? ks.min_width : ks.min_height;
            const Length& max_len = row ? ks.max_width : ks.max_height;
            it.max_main = max_of(max_len, main_pct);
            bool clipped = row ? ks.clip_x : ks.clip_y;
            // Items clipped on the main axis and lists skip the automatic minimum, so they can
            // shrink down to their frame edges.
            if (min_len.is_auto() && !clipped && kid.el->kind != ElementKind::List) {
                it.auto_min = true;
                it.min_main = 0;  // worked out only when the item would shrink below its base
            } else {
                it.min_main = min_of(min_len, main_pct);
            }
            Edges kfe = frame_edges(ks);
            float frame_main = row ? kfe.horizontal() : kfe.vertical();
            // The frame edges floor every item: 8 of padding on each side keeps a row item at
            // least 16 wide.
            it.min_main = std::max(it.min_main, frame_main);
            it.hypo = clampf(it.basis, it.min_main, it.max_main);
            items.push_back(it);
        }

        // Lines
        auto& lines = scope.scratch->lines;
        // A definite inner size sets where lines break; otherwise the available space does.
        float line_limit = inner_main ? *inner_main : avail_main;
        if (!s.wrap || items.empty()) {
            lines.push_back({0, items.size()});
        } else {
            std::size_t start = 0;
            float used = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                float outer = items[i].hypo + items[i].margin_main;
                // The first item of a line is always taken, even if it alone overflows; the 0.001
                // absorbs float rounding. Limit 100, gap 10, outer sizes 40, 40, 40: used goes 40
                // then 90, 140 exceeds 100, so lines are [0,2) and [2,3).
                if (i > start && used + gap_main + outer > line_limit + 0.001f) {
                    lines.push_back({start, i});
                    start = i;
                    used = outer;
                } else {
                    used += (i > start ? gap_main : 0) + outer;
                }
            }
            lines.push_back({start, items.size()});
        }

        // Resolve flexible lengths per line.
        float content_main = 0;
        // A line's target is the definite inner size, or else its used size capped at the
        // available space, so an auto-sized container shrinks its items only when they overflow
        // and never grows them.
        for (auto [a, b] : lines) {
            float used = 0;
            for (std::size_t i = a; i < b; ++i) used += items[i].hypo + items[i].margin_main;
            used += gap_main * static_cast<float>(b > a ? b - a - 1 : 0);
            float target_total;
            if (inner_main)
                target_total = *inner_main;
            else if (used > avail_main)
                target_total = avail_main;
            else
                target_total = used;
            // The gaps are taken off before flexing, so only the items share the space.
            resolve_flexible(items, a, b, target_total - gap_main * static_cast<float>(b > a ? b - a - 1 : 0),
                             row, avail_cross);
            float line_main = gap_main * static_cast<float>(b > a ? b - a - 1 : 0);
            for (std::size_t i = a; i < b; ++i) line_main += items[i].target + items[i].margin_main;
            // The widest line sets the content's main size.
            content_main = std::max(content_main, line_main);
        }

        // Cross sizes
        std::vector<float>& line_cross = scope.scratch->line_cross;
        line_cross.assign(lines.size(), 0);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            for (std::size_t i = lines[l].first; i < lines[l].second; ++i) {
                Item& it = items[i];
                // A known cross size is used directly; any other is measured at the item's flexed
                // main size.
                if (it.cross_known)
                    it.cross = *it.cross_known;
                else
                    it.cross = measure_cross(*it.box, row, it.target, avail_cross - it.margin_cross);
                line_cross[l] = std::max(line_cross[l], it.cross + it.margin_cross);
            }
        }
        // A single line in a container with a definite cross size spans all of it, so stretch and
        // alignment work against the container rather than the tallest item.
        if (lines.size() == 1 && inner_cross) line_cross[0] = *inner_cross;
        float content_cross = 0;
        for (std::size_t l = 0; l < lines.size(); ++l) content_cross += line_cross[l] + (l ? gap_cross : 0);

        float content_w = row ? content_main : content_cross;
        float content_h = row ? content_cross : content_main;
        // A size not given comes from the content plus the frame, clamped into min and max with
        // the frame edges as a floor.
        if (!w) w = clampf(content_w + fe.horizontal(), std::max(min_w, fe.horizontal()), max_w);
        // A scrolling box takes the height it is given; one with a maximum
        // height (a popup list) is as tall as its content up to that maximum.
        const bool content_height = !scrolls || std::isfinite(max_h);
        if (!h)
            h = clampf(content_height ? content_h + fe.vertical() : 0, std::max(min_h, fe.vertical()), max_h);
        // A measuring call ends here, leaving every child's rect untouched.
        if (!perform) return {*w, *h};

        // Place the in-flow items.
        inner_w = std::max(0.0f, *w - fe.horizontal());
        // Recomputed from the final size, which may have come from the content above.
        inner_h = std::max(0.0f, *h - fe.vertical());
        float main_size = row ? *inner_w : *inner_h;
        // A single line again spans the whole, now final, cross size.
        if (lines.size() == 1) line_cross[0] = row ? *inner_h : *inner_w;
        float cross_pos = 0;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            auto [a, b] = lines[l];
            std::size_t n = b - a;
            float used = gap_main * static_cast<float>(n ? n - 1 : 0);
            for (std::size_t i = a; i < b; ++i) used += items[i].target + items[i].margin_main;
            float free = main_size - used;
            float pos = 0, between = gap_main;
            // Only positive free space is distributed; on overflow items start at 0 and run past
            // the end. SpaceAround with 60 free over 3 items starts at 10 and adds 20 to each gap.
            if (free > 0) {
                switch (s.justify) {
                    case Justify::Start:
                        break;
                    case Justify::Center:
                        pos = free / 2;
                        break;
                    case Justify::End:
                        pos = free;
                        break;
                    case Justify::SpaceBetween:
                        if (n > 1) between += free / static_cast<float>(n - 1);
                        break;
                    case Justify::SpaceAround:
                        pos = free / static_cast<float>(2 * n);
                        between += free / static_cast<float>(n);
                        break;
                }
            }
            for (std::size_t i = a; i < b; ++i) {
                Item& it = items[i];
                const Style& ks = it.box->el->style;
                float cross = it.cross;
                // Stretch applies only when the item still has no definite cross size; it then
                // fills the line's cross size less margins, clamped to its own min and max.
                if (it.stretch &&
                    !(row ? ks.height : ks.width).resolve(row ? it.box->pct_h : it.box->pct_w)) {
                    const Length& mn = row ? ks.min_height : ks.min_width;
                    const Length& mx = row ? ks.max_height : ks.max_width;
                    Opt pct = row ? it.box->pct_h : it.box->pct_w;
                    cross = clampf(line_cross[l] - it.margin_cross, min_of(mn, pct), max_of(mx, pct));
                }
                // Leftover cross space in the line; Center takes half of it as the offset and End
                // all of it.
                float slack = line_cross[l] - cross - it.margin_cross;
                float offset = 0;
                if (it.align == Align::Center)
                    offset = slack / 2;
                else if (it.align == Align::End)
                    offset = slack;
                float mlead = row ? ks.margin.left : ks.margin.top;
                float clead = row ? ks.margin.top : ks.margin.left;
                float kw2 = row ? it.target : cross, kh2 = row ? cross : it.target;
                // Both sizes are fixed here, so this performing call also places the child's own
                // children.
                compute(*it.box, kw2, kh2, kw2, kh2, true);
                float mx = pos + mlead, cy = cross_pos + offset + clead;
                // Rects are relative to this box's border box: frame edges plus the margin offsets
                // along each axis.
                it.box->rect = row ? Rect{fe.left + mx, fe.top + cy, kw2, kh2}
                                   : Rect{fe.left + cy, fe.top + mx, kw2, kh2};
                // Relative offsets are applied after placement, so they shift only this child and
                // never its siblings.
                apply_relative(*it.box);
                pos += it.target + it.margin_main + between;
            }
            cross_pos += line_cross[l] + gap_cross;
        }

        // Absolute children, in the padding box.
        Rect padding_box{s.border_widths.left, s.border_widths.top,
                         std::max(0.0f, *w - s.border_widths.horizontal()),
                         std::max(0.0f, *h - s.border_widths.vertical())};
        // Absolute children are placed after the in-flow ones and do not change the container's
        // size.
        for (Box& kid : box.kids) {
            if (in_flow(*kid.el)) continue;
            place_absolute(kid, padding_box, fe);
        }

        // The inner height is the scroll viewport, and the kids' rects are already final before
        // they are shifted.
        if (scrolls) apply_scroll(box, *box.el->interactivity->scroll, *inner_h, fe);
        return {*w, *h};
    }

    // Measuring helpers: a row's main axis is width, a column's is height, so the known and
    // available sizes swap sides.
    float measure_main(Box& kid, bool row, Opt cross_known, float avail_main, float avail_cross) {
        if (row) return compute(kid, std::nullopt, cross_known, avail_main, avail_cross, false).width;
        return compute(kid, cross_known, std::nullopt, avail_cross, avail_main, false).height;
    }
    float measure_cross(Box& kid, bool row, float main, float avail_cross) {
        if (row) return compute(kid, main, std::nullopt, main, avail_cross, false).height;
        return compute(kid, std::nullopt, main, avail_cross, main, false).width;
    }
    // CSS automatic minimum: the smaller of the content's min-content size
    // and the specified size.
    float min_content_main(Item& it, bool row, float avail_cross) {
        // Truncating text has no content minimum and may shrink to 0.
        Box& kid = *it.box;
        if (kid.el->kind == ElementKind::Text && kid.ts.overflow == TextOverflow::Truncate) return 0;
        // Calls compute_uncached because ignore_axis is not part of the memo key; an available
        // main size of 0 makes text break wherever it can, giving its narrowest size.
        kid.ignore_axis = row ? 1 : 2;
        Size content = row ? compute_uncached(kid, std::nullopt, it.cross_known, 0, avail_cross, false)
                           : compute_uncached(kid, it.cross_known, std::nullopt, avail_cross, 0, false);
        kid.ignore_axis = 0;
        return row ? content.width : content.height;
    }

    // CSS "resolve flexible lengths" for one line; `space` excludes gaps.
    void resolve_flexible(std::vector<Item>& items, std::size_t a, std::size_t b, float space, bool row,
                          float avail_cross) {
        // The line grows when its hypothetical sizes leave room and shrinks otherwise; an exact
        // fit takes the shrinking path with zero free space.
        float used = 0;
        for (std::size_t i = a; i < b; ++i) used += items[i].hypo + items[i].margin_main;
        bool growing = used < space;
        for (std::size_t i = a; i < b; ++i) {
            Item& it = items[i];
            const Style& ks = it.box->el->style;
            float factor = growing ? ks.flex_grow : ks.flex_shrink;
            // Items with a zero factor, or whose clamp already moved them against the direction of
            // flex, are frozen at their hypothetical size.
            it.frozen = factor == 0 || (growing && it.basis > it.hypo) || (!growing && it.basis < it.hypo);
            it.target = it.hypo;
            // The content minimum is computed only for items that may shrink, and is capped at the
            // hypothetical size.
            if (!growing && it.auto_min && !it.frozen) {
                // Automatic minimum: an item does not shrink below its content.
                it.min_main =
                    std::max(it.min_main, std::min(min_content_main(it, row, avail_cross), it.hypo));
            }
        }
        // At most 32 rounds; each round either freezes an item or ends the loop.
        for (int round = 0; round < 32; ++round) {
            float free = space, grow_sum = 0, shrink_sum = 0;
            bool any = false;
            for (std::size_t i = a; i < b; ++i) {
                Item& it = items[i];
                // Free space counts frozen items at their target and unfrozen ones at their base
                // size.
                free -= it.margin_main + (it.frozen ? it.target : it.basis);
                if (!it.frozen) {
                    any = true;
                    grow_sum += it.box->el->style.flex_grow;
                    shrink_sum += it.box->el->style.flex_shrink * it.basis;
                }
            }
            if (!any) break;
            // A grow sum below 1 hands out only that fraction of the free space: a sum of 0.5
            // spreads half.
            if (growing && grow_sum > 0 && grow_sum < 1)
                free = std::min(free, free * grow_sum);  // CSS: fractional sums use part of the space
            float violation = 0;
            for (std::size_t i = a; i < b; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                float size = it.basis;
                if (growing && grow_sum > 0)
                    size += free * it.box->el->style.flex_grow / grow_sum;
                else if (!growing && shrink_sum > 0)
                    size += free * it.box->el->style.flex_shrink * it.basis / shrink_sum;
                float clamped = clampf(size, it.min_main, it.max_main);
                // A positive total means clamping to minimums added size, a negative one that
                // maximums took it away.
                violation += clamped - size;
                it.target = clamped;
            }
            bool done = true;
            for (std::size_t i = a; i < b; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                bool at_min = it.target <= it.min_main + 1e-4f, at_max = it.target >= it.max_main - 1e-4f;
                // With no net violation every item freezes; otherwise only items resting at the
                // bound that pushed the total freeze, and the rest flex again.
                if (std::abs(violation) < 1e-4f)
                    it.frozen = true;
                else if (violation > 0 && at_min)
                    it.frozen = true;
                else if (violation < 0 && at_max)
                    it.frozen = true;
                if (!it.frozen) done = false;
            }
            if (done) break;
        }
        // Final targets are never negative.
        for (std::size_t i = a; i < b; ++i) items[i].target = std::max(0.0f, items[i].target);
    }

    // Left wins over right and top over bottom; percentages resolve against the parent's content
    // box.
    void apply_relative(Box& kid) {
        const Style& ks = kid.el->style;
        if (ks.position != Position::Relative) return;
        if (ks.left)
            kid.rect.x += ks.left->resolve(kid.pct_w).value_or(0);
        else if (ks.right)
            kid.rect.x -= ks.right->resolve(kid.pct_w).value_or(0);
        if (ks.top)
            kid.rect.y += ks.top->resolve(kid.pct_h).value_or(0);
        else if (ks.bottom)
            kid.rect.y -= ks.bottom->resolve(kid.pct_h).value_or(0);
    }

    // Insets and sizes resolve against the parent's padding box; with both insets on an axis and
    // no style size, the child stretches between them.
    void place_absolute(Box& kid, Rect pb, Edges fe) {
        const Style& ks = kid.el->style;
        kid.pct_w = pb.width;
        kid.pct_h = pb.height;
        kid.deferred = kid.el->kind == ElementKind::Deferred;
        auto inset_of = [](const std::optional<Length>& side, float basis) -> Opt {
            return side ? side->resolve(basis) : std::nullopt;
        };
        const Opt l = inset_of(ks.left, pb.width), r = inset_of(ks.right, pb.width);
        const Opt t = inset_of(ks.top, pb.height), bt = inset_of(ks.bottom, pb.height);
        const float dl = l.value_or(0), dr = r.value_or(0), dt = t.value_or(0), db = bt.value_or(0);
        Opt kw = ks.width.resolve(pb.width);
        Opt kh = ks.height.resolve(pb.height);
        // Padding box width 300, left 10, right 20 and no margins give width 270.
        if (!kw && l && r) kw = std::max(0.0f, pb.width - *l - *r - ks.margin.horizontal());
        if (!kh && t && bt) kh = std::max(0.0f, pb.height - *t - *bt - ks.margin.vertical());
        // A floating layer is as large as its content within the window, whatever holds it.
        bool floats = kid.el->payload && kid.el->payload->floating;
        Size size = floats ? compute(kid, kw, kh, viewport.width, viewport.height, false)
                           : compute(kid, kw, kh, pb.width - dl - dr, pb.height - dt - db, false);
        // Measured first, then laid out at exactly the measured size so its children get placed.
        compute(kid, size.width, size.height, size.width, size.height, true);
        float x, y;
        // With no inset on an axis, the child sits at the content-box start plus its margin.
        if (l)
            x = pb.x + *l + ks.margin.left;
        else if (r)
            x = pb.x + pb.width - *r - size.width - ks.margin.right;
        else
            x = fe.left + ks.margin.left;
        if (t)
            y = pb.y + *t + ks.margin.top;
        else if (bt)
            y = pb.y + pb.height - *bt - size.height - ks.margin.bottom;
        else
            y = fe.top + ks.margin.top;
        kid.rect = {x, y, size.width, size.height};
    }

    // Content height runs from the content top to the lowest in-flow child's bottom margin, plus
    // bottom padding; the stored offset is clamped to that range, so content 500, viewport 200 and
    // offset 400 become 300.
    void apply_scroll(Box& box, const ScrollHandle& handle, float viewport, Edges fe) {
        float content = 0;
        for (Box& kid : box.kids)
            if (in_flow(*kid.el))
                content = std::max(content, kid.rect.bottom() + kid.el->style.margin.bottom - fe.top);
        content += box.el->style.padding.bottom;
        auto& st = *handle.state();
        st.viewport = viewport;
        st.content = content;
        st.offset = clampf(st.offset, 0, std::max(0.0f, content - viewport));
        for (Box& kid : box.kids)
            if (in_flow(*kid.el)) kid.rect.y -= st.offset;
    }

    // Virtual list: only the rows visible at the current offset are expanded into child elements,
    // each exactly one row tall.
    void place_list(Box& box, Size size) {
        Element& el = *box.el;
        Payload& d = el.data();
        Edges fe = frame_edges(el.style);
        float viewport = std::max(0.0f, size.height - fe.vertical());
        // A floor of 1 keeps the row range below from dividing by zero.
        float row_h = std::max(1.0f, d.row_height);
        auto& st = *d.list_scroll.state();
        float content = row_h * static_cast<float>(d.row_count);
        st.viewport = viewport;
        st.content = content;
        st.row_height = row_h;
        // A pending jump to a row either centres it or scrolls the least needed: row height 20,
        // viewport 100, offset 0 and row 10 give top 200, below the view, so the offset becomes
        // 120.
        if (st.pending_item) {
            float top = row_h * static_cast<float>(*st.pending_item);
            if (st.pending_centered)
                st.offset = top + row_h / 2 - viewport / 2;
            else if (top < st.offset)
                st.offset = top;
            else if (top + row_h > st.offset + viewport)
                st.offset = top + row_h - viewport;
            st.pending_item.reset();
        }
        st.offset = clampf(st.offset, 0, std::max(0.0f, content - viewport));
        // Offset 120, viewport 100 and row height 20 give rows 6 up to 11, exclusive.
        std::size_t first = std::min<std::size_t>(d.row_count, static_cast<std::size_t>(st.offset / row_h));
        std::size_t end = std::min<std::size_t>(
            d.row_count, static_cast<std::size_t>(std::ceil((st.offset + viewport) / row_h)));
        // Rows are rebuilt on each performing pass and come only from a non-empty expander;
        // without one the list has no children.
        el.children.clear();
        if (expand_rows && *expand_rows && end > first) (*expand_rows)(el, box.key, first, end);
        box.kids.clear();
        box.kids.resize(el.children.size());
        float inner_w = std::max(0.0f, size.width - fe.horizontal());
        for (std::size_t i = 0; i < el.children.size(); ++i) {
            Element& row = el.children[i];
            std::size_t n = first + i;
            // Rows are keyed by their absolute row number, so a row keeps its key as the list
            // scrolls.
            build(box.kids[i], row, box.ts, row_key(box.key, row, n));
            Box& kid = box.kids[i];
            kid.pct_w = inner_w;
            kid.pct_h = row_h;
            compute(kid, inner_w, row_h, inner_w, row_h, true);
            // Each row sits at its absolute position minus the offset, so partly visible rows hang
            // over the edges.
            kid.rect = {fe.left, fe.top + row_h * static_cast<float>(n) - st.offset, inner_w, row_h};
        }
    }
};

// Appends nodes in preorder, turning parent-relative rects into window coordinates and narrowing
// clip rects down the tree; floating layers are collected with their node index.
void flatten(Frame& frame, Box& box, Point origin, Rect clip, int parent, bool deferred, bool transparent,
             std::vector<std::pair<Box*, int>>& floats) {
    int index = static_cast<int>(frame.nodes.size());
    if (box.el->payload && box.el->payload->floating) floats.emplace_back(&box, index);
    transparent = transparent || (box.el->payload && box.el->payload->pointer_transparent);
    LaidOut node;
    node.element = box.el;
    node.bounds = box.rect.translated(origin.x, origin.y);
    // A deferred subtree's clip resets to the whole viewport, so it is not cut by its ancestors'
    // clipping.
    if (box.deferred) {
        deferred = true;
        clip = {0, 0, frame.viewport.width, frame.viewport.height};
    }
    node.clip = clip;
    node.parent = parent;
    node.key = box.key;
    node.text_style = box.ts;
    node.in_deferred = deferred;
    node.pointer_transparent = transparent;
    const Style& s = box.el->style;
    Rect kid_clip = clip;
    if (s.clip_x || s.clip_y) {
        Rect inner{node.bounds.x + s.border_widths.left, node.bounds.y + s.border_widths.top,
                   node.bounds.width - s.border_widths.horizontal(),
                   node.bounds.height - s.border_widths.vertical()};
        // Only clipped axes narrow; the other axis keeps a huge span.
        Rect limit{s.clip_x ? inner.x : -1e9f, s.clip_y ? inner.y : -1e9f, s.clip_x ? inner.width : 2e9f,
                   s.clip_y ? inner.height : 2e9f};
        kid_clip = kid_clip.intersect(limit);
    }
    frame.nodes.push_back(std::move(node));
    // The index is used rather than a reference because the recursion appends nodes and can
    // reallocate the vector.
    Point o = frame.nodes[static_cast<std::size_t>(index)].bounds.origin();
    for (Box& kid : box.kids) flatten(frame, kid, o, kid_clip, index, deferred, transparent, floats);
    // Set after the children, so a node's subtree is exactly [index, end).
    frame.nodes[static_cast<std::size_t>(index)].end = static_cast<int>(frame.nodes.size());
}

Point corner_of(Rect r, Corner c) {
    switch (c) {
        case Corner::TopLeft:
            return {r.x, r.y};
        case Corner::TopRight:
            return {r.right(), r.y};
        case Corner::BottomLeft:
            return {r.x, r.bottom()};
        case Corner::BottomRight:
            return {r.right(), r.bottom()};
    }
    return {r.x, r.y};
}

constexpr float floating_margin = 8;

// Where a floating layer's top-left corner goes: at its point or its
// parent's corner, then moved back to stay inside the window by the margin.
Point floating_origin(const Frame& frame, const LaidOut& node) {
    const Payload& d = *node.element->payload;
    // The point is an explicit floating_at, else the parent's anchor corner, else the window
    // origin.
    Point p = d.floating_at ? *d.floating_at
              : node.parent >= 0
                  ? corner_of(frame.nodes[static_cast<std::size_t>(node.parent)].bounds, d.anchor_corner)
                  : Point{};
    Size s = node.bounds.size();
    // Shifts so that the layer's chosen corner, not its top-left, lands on the point.
    if (d.layer_corner == Corner::TopRight || d.layer_corner == Corner::BottomRight) p.x -= s.width;
    if (d.layer_corner == Corner::BottomLeft || d.layer_corner == Corner::BottomRight) p.y -= s.height;
    p.x += d.floating_offset.x;
    p.y += d.floating_offset.y;
    // Viewport width 400, layer width 100 and x 350 give 292; max is taken last, so the margin
    // wins for a layer wider than the window.
    p.x = std::max(floating_margin, std::min(p.x, frame.viewport.width - floating_margin - s.width));
    p.y = std::max(floating_margin, std::min(p.y, frame.viewport.height - floating_margin - s.height));
    return p;
}

// Elements without a payload have priority 0.
int priority_of(const LaidOut& n) { return n.element->payload ? n.element->payload->layer_priority : 0; }

// The painter's order (paint.cpp): the tree with each deferred layer left
// out where it stands, then the layers by priority, each with its subtree.
std::vector<int> paint_order_of(const Frame& frame) {
    std::vector<int> order, layers;
    order.reserve(frame.nodes.size());
    // Siblings are visited by jumping from each to its subtree end; a deferred node other than the
    // pass root is left out and queued as a layer.
    auto walk = [&](auto& self, int i, int pass_root) -> void {
        const LaidOut& n = frame.nodes[static_cast<std::size_t>(i)];
        if (n.element->kind == ElementKind::Deferred && i != pass_root) {
            layers.push_back(i);
            return;
        }
        order.push_back(i);
        for (int c = i + 1; c < n.end; c = frame.nodes[static_cast<std::size_t>(c)].end)
            self(self, c, pass_root);
    };
    if (frame.nodes.empty()) return order;
    walk(walk, 0, 0);
    // A stable sort keeps layers of equal priority in tree order.
    std::stable_sort(layers.begin(), layers.end(), [&](int a, int b) {
        return priority_of(frame.nodes[static_cast<std::size_t>(a)]) <
               priority_of(frame.nodes[static_cast<std::size_t>(b)]);
    });
    // Layers found inside a layer are appended during this loop and walked after the sorted ones,
    // in discovery order; indexing keeps this valid while layers grows.
    for (std::size_t k = 0; k < layers.size(); ++k) walk(walk, layers[k], layers[k]);
    return order;
}

}  // namespace

// The same text under the same parent always gives the same key, so keys stay stable across
// frames, and the parent's key makes them differ between parents.
ElementKey mix_key(ElementKey key, std::string_view text) {
    // FNV-1a over the text, then a final mix with the parent.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    key ^= h + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2);
    return key;
}

namespace {
// Writes the kind and the index's digits, least significant first: kind '#' and index 12 hash
// "#21".
ElementKey place_key(ElementKey parent, char kind, std::size_t index) {
    char buf[24];
    buf[0] = kind;
    std::size_t n = 1;
    do {
        buf[n++] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index && n < sizeof buf);
    return mix_key(parent, std::string_view(buf, n));
}
}  // namespace

ElementKey child_key(ElementKey parent, const Element& child, std::size_t index) {
    // Unnamed children are keyed by position, named ones by their id alone, so a named element
    // keeps its key when siblings move; siblings sharing an id share a key.
    if (child.element_id.empty()) return place_key(parent, '#', index);
    return mix_key(parent, child.element_id);
}

ElementKey row_key(ElementKey list, const Element& row, std::size_t row_number) {
    // The 'r' prefix keeps row keys apart from positional child keys under the same list.
    if (row.element_id.empty()) return place_key(list, 'r', row_number);
    return mix_key(list, row.element_id);
}

// The root key depends only on the root's id.
ElementKey root_key(const Element& root) { return mix_key(0, root.element_id); }

Frame lay_out_tree(std::shared_ptr<Element> root, Size viewport, const RowExpander& expand_rows) {
    Frame frame;
    frame.viewport = viewport;
    frame.root = std::move(root);
    Engine engine;
    engine.expand_rows = &expand_rows;
    engine.viewport = viewport;
    Box box;
    TextStyle base;
    engine.build(box, *frame.root, base, root_key(*frame.root));
    box.pct_w = viewport.width;
    box.pct_h = viewport.height;
    // The root always takes the whole viewport, whatever its style says.
    engine.compute(box, viewport.width, viewport.height, viewport.width, viewport.height, true);
    box.rect = {0, 0, viewport.width, viewport.height};
    frame.nodes.reserve(256);
    std::vector<std::pair<Box*, int>> floats;
    // The first flatten gives absolute bounds of anchors, which floating_origin needs.
    flatten(frame, box, {0, 0}, {0, 0, viewport.width, viewport.height}, -1, false, false, floats);
    if (!floats.empty()) {
        // Floating layers are placed once everything else is, so one that
        // follows an element lands beside it in this frame, not the next.
        for (auto [layer, index] : floats) {
            const LaidOut& n = frame.nodes[static_cast<std::size_t>(index)];
            Point to = floating_origin(frame, n);
            // Moving the box's rect shifts the layer and, in the second flatten, its whole
            // subtree.
            layer->rect = layer->rect.translated(to.x - n.bounds.x, to.y - n.bounds.y);
        }
        // Flattened again from scratch because moved rects change bounds and clips of all
        // descendants.
        frame.nodes.clear();
        floats.clear();
        flatten(frame, box, {0, 0}, {0, 0, viewport.width, viewport.height}, -1, false, false, floats);
    }
    frame.paint_order = paint_order_of(frame);
    return frame;
}

// Passes no row expander, so lists lay out with no rows.
Frame lay_out(Element root, Size viewport) {
    return lay_out_tree(std::make_shared<Element>(std::move(root)), viewport, RowExpander{});
}

// Returns the first match in preorder, or null.
const LaidOut* Frame::find(std::string_view id) const {
    for (const LaidOut& n : nodes)
        if (n.element->element_id == id) return &n;
    return nullptr;
}

std::vector<const LaidOut*> Frame::find_all(std::string_view id) const {
    std::vector<const LaidOut*> out;
    for (const LaidOut& n : nodes)
        if (n.element->element_id == id) out.push_back(&n);
    return out;
}

// A text node gives its own text; any other joins the texts in its subtree with single spaces, in
// preorder; an unknown id gives an empty string.
std::string Frame::text_of(std::string_view id) const {
    const LaidOut* n = find(id);
    if (!n) return {};
    if (n->element->kind == ElementKind::Text) return n->element->text;
    std::string out;
    auto first = static_cast<std::size_t>(n - nodes.data());
    for (std::size_t i = first + 1; i < static_cast<std::size_t>(n->end); ++i) {
        if (nodes[i].element->kind != ElementKind::Text) continue;
        if (!out.empty()) out += ' ';
        out += nodes[i].element->text;
    }
    return out;
}

std::vector<int> Frame::hit(Point p) const {
    int found = -1;
    // Walks paint order backwards, so the topmost node under the point wins; deferred nodes
    // themselves never match, though their children can.
    for (auto it = paint_order.rbegin(); it != paint_order.rend() && found < 0; ++it) {
        const LaidOut& n = nodes[static_cast<std::size_t>(*it)];
        // A canvas with no listeners or cursor of its own paints over what it
        // covers without taking its pointer (window-wide listener layers).
        bool bare_canvas = n.element->kind == ElementKind::Canvas && !n.element->interactivity &&
                           !n.element->style.has_cursor;
        if (n.element->kind != ElementKind::Deferred && !bare_canvas && !n.pointer_transparent &&
            n.bounds.contains(p) && n.clip.contains(p))
            found = *it;
    }
    std::vector<int> chain;
    // The chain runs from the hit node up to the root and stops after the first node that blocks
    // the pointer; it is empty when nothing was hit.
    for (int i = found; i >= 0; i = nodes[static_cast<std::size_t>(i)].parent) {
        chain.push_back(i);
        const auto& in = nodes[static_cast<std::size_t>(i)].element->interactivity;
        if (in && in->block_pointer) break;
    }
    return chain;
}

}  // namespace ui
