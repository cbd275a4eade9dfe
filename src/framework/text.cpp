/*
 * Shapes and paints text with QTextLayout against one fixed-resolution off-screen device, with
 * per-thread caches. shape_text_block builds wrapped or unwrapped blocks, which measure_text and
 * paint_text_block share through a cache keyed on text and style. shape_text_line builds single
 * lines with colour runs, kept in a second cache when they have no runs. Both caches are stamped
 * with the frame counter that end_text_frame advances, and entries unused for 32 frames are
 * dropped. paint_text_block draws through a per-block sprite image when the device transform is a
 * uniform scale, else it draws the glyph runs directly.
 */
#include "framework/text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "framework/picture_internal.h"
#include "framework/text_internal.h"

namespace ui {

namespace {

// Text is shaped against a fixed 96-dpi device so a point size maps to the
// pixel size we ask for on every machine; painting reuses the shaped glyphs.
QPaintDevice* shaping_device() {
    // Built on first call and kept for the whole run; every layout and font metric in this file is
    // made against this one image.
    static QImage* device = [] {
        auto* image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image->setDotsPerMeterX(3780);
        image->setDotsPerMeterY(3780);
        return image;
    }();
    return device;
}

QString to_qstring(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Maps every UTF-16 index of the text (0..length) to its UTF-8 byte offset.
std::vector<std::size_t> utf16_to_bytes(std::string_view text) {
    std::vector<std::size_t> map;
    map.reserve(text.size() + 1);
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // Length from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4;
        // any other byte, such as a stray continuation byte, counts as one.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is shortened to the bytes left.
        if (i + len > text.size()) len = text.size() - i;
        map.push_back(i);
        // A four-byte character takes two UTF-16 units, so it gets two entries: "a" followed by
        // one such character gives [0, 1, 5, 5].
        if (len == 4) map.push_back(i + len);  // the second half of a surrogate pair ends the character
        i += len;
    }
    // The entry for index == length, so the map has length + 1 entries; "aé" (é two bytes) gives
    // [0, 1, 3].
    map.push_back(text.size());
    return map;
}

struct BlockKeyView {
    std::string_view text;
    std::string_view family;
    float size, line_height, width;
    int weight;
    bool italic;
    int overflow;
};
// Owning copy stored in the map; it holds the same fields as the view, and every comparison goes
// through view().
struct BlockKey {
    std::string text;
    std::string family;
    float size, line_height, width;
    int weight;
    bool italic;
    int overflow;
    BlockKeyView view() const { return {text, family, size, line_height, width, weight, italic, overflow}; }
};
// Folds a field's hash into a key's.
void mix_hash(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
// Floats compare exactly, so two widths differing by any amount are separate entries.
bool same(const BlockKeyView& a, const BlockKeyView& b) {
    return a.text == b.text && a.family == b.family && a.size == b.size && a.line_height == b.line_height &&
           a.width == b.width && a.weight == b.weight && a.italic == b.italic && a.overflow == b.overflow;
}
// Lookups take a view so finding a shaped text copies nothing.
struct BlockKeyHash {
    using is_transparent = void;
    // The family is mixed in only when set; weight, italic and overflow are packed into a single
    // mixed value.
    std::size_t operator()(const BlockKeyView& k) const {
        std::size_t h = std::hash<std::string_view>{}(k.text);
        if (!k.family.empty()) mix_hash(h, std::hash<std::string_view>{}(k.family));
        mix_hash(h, std::hash<float>{}(k.size));
        mix_hash(h, std::hash<float>{}(k.line_height));
        mix_hash(h, std::hash<float>{}(k.width));
        mix_hash(
            h, static_cast<std::size_t>(k.weight) * 31 + k.italic * 7 + static_cast<std::size_t>(k.overflow));
        return h;
    }
    std::size_t operator()(const BlockKey& k) const { return (*this)(k.view()); }
};
// Keys of the shaped-text caches compare through their views, so a lookup by
// view needs no key built.
template <typename Key>
struct ViewEqual {
    using is_transparent = void;
    using View = decltype(std::declval<const Key&>().view());
    // The two mixed overloads let find() take a view on either side of the comparison.
    bool operator()(const Key& a, const Key& b) const { return same(a.view(), b.view()); }
    bool operator()(const View& a, const Key& b) const { return same(a, b.view()); }
    bool operator()(const Key& a, const View& b) const { return same(a.view(), b); }
};
using BlockKeyEqual = ViewEqual<BlockKey>;

// Shaped blocks, each stamped with the last frame that used it. Layout
// measures a text and paint draws it with the same key, so most texts are
// shaped once and reused for as long as they stay on screen; every 32 frames
// the blocks no frame used in that time are dropped.
struct CachedBlock {
    // Held by shared pointer, so a caller keeps its block alive even after the cache drops the
    // entry.
    std::shared_ptr<const TextBlock> block;
    std::uint64_t used = 0;
};
struct BlockCache {
    std::unordered_map<BlockKey, CachedBlock, BlockKeyHash, BlockKeyEqual> blocks;
    // The clock for both caches; advanced only by end_text_frame.
    std::uint64_t frame = 0;
};
BlockCache& block_cache() {
    // thread_local, so each thread has its own blocks and its own frame counter; end_text_frame
    // must run on the thread that shapes.
    static thread_local BlockCache cache;
    return cache;
}

// Lines shaped in one colour, kept and dropped with the blocks above: a
// canvas that draws the same labels on every frame shapes each of them once.
struct LineKeyView {
    std::string_view text, family;
    float size;
    int weight;
    bool italic;
    // r, g, b and a packed one byte each, high to low, as shape_text_line builds it.
    std::uint32_t color;
};
struct LineKey {
    std::string text, family;
    float size;
    int weight;
    bool italic;
    std::uint32_t color;
    LineKeyView view() const { return {text, family, size, weight, italic, color}; }
};
bool same(const LineKeyView& a, const LineKeyView& b) {
    return a.text == b.text && a.family == b.family && a.size == b.size && a.weight == b.weight &&
           a.italic == b.italic && a.color == b.color;
}
struct LineKeyHash {
    using is_transparent = void;
    std::size_t operator()(const LineKeyView& k) const {
        std::size_t h = std::hash<std::string_view>{}(k.text);
        if (!k.family.empty()) mix_hash(h, std::hash<std::string_view>{}(k.family));
        mix_hash(h, std::hash<float>{}(k.size));
        mix_hash(h, static_cast<std::size_t>(k.weight) * 31 + k.italic * 7 + std::size_t{k.color} * 131);
        return h;
    }
    std::size_t operator()(const LineKey& k) const { return (*this)(k.view()); }
};
using LineKeyEqual = ViewEqual<LineKey>;
struct CachedLine {
    TextLine line;
    std::uint64_t used = 0;
};
std::unordered_map<LineKey, CachedLine, LineKeyHash, LineKeyEqual>& line_cache() {
    static thread_local std::unordered_map<LineKey, CachedLine, LineKeyHash, LineKeyEqual> lines;
    return lines;
}

// Used both as the layout width of unwrapped lines and as the key width, so every unwrapped
// shaping of a text and style shares one entry whatever width was asked for.
constexpr float no_limit = 1e7f;

std::shared_ptr<const TextBlock> make_block(std::string_view text, const TextStyle& style,
                                            float width_limit) {
    auto block = std::make_shared<TextBlock>();
    QFont font = font_for(style);
    block->layout = std::make_unique<QTextLayout>(to_qstring(text), font, shaping_device());
    QTextOption option;
    // A block wraps only when its overflow is Wrap and a real limit was given.
    bool wraps = style.overflow == TextOverflow::Wrap && width_limit < no_limit;
    option.setWrapMode(wraps ? QTextOption::WordWrap : QTextOption::NoWrap);
    block->layout->setTextOption(option);
    block->layout->setCacheEnabled(true);
    float line_height = style.resolved_line_height();
    float width = 0;
    int lines = 0;
    block->layout->beginLayout();
    for (;;) {
        QTextLine line = block->layout->createLine();
        if (!line.isValid()) break;
        if (wraps)
            line.setLineWidth(width_limit);
        else
            line.setLineWidth(no_limit);
        float top =
            static_cast<float>(lines) * line_height + (line_height - static_cast<float>(line.height())) / 2;
        line.setPosition(QPointF(0, top));
        width = std::max(width, static_cast<float>(line.naturalTextWidth()));
        ++lines;
    }
    block->layout->endLayout();
    // An empty text still measures one line tall.
    if (lines == 0) lines = 1;
    // The width is rounded up to 1/64 px: 100.01 becomes ceil(6400.64) / 64 = 100.015625.
    block->size = {std::ceil(width * 64) / 64, static_cast<float>(lines) * line_height};
    return block;
}

}  // namespace

QFont font_for(const TextStyle& style) {
    QFont font;
    if (style.family.empty()) {
        // No family set: this ordered list, so the second serves glyphs or machines the first
        // lacks.
        font.setFamilies({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
    } else {
        font.setFamilies({QString::fromStdString(style.family)});
        // A chosen family alone, with no glyphs borrowed from other fonts.
        font.setStyleStrategy(QFont::NoFontMerging);
    }
    // Pixels to points at 96 dpi: 14 px becomes 10.5 pt, which the shaping device turns back into
    // 14 px; sizes below 1 px are raised to 1.
    font.setPointSizeF(std::max(1.0f, style.size) * 72.0 / 96.0);
    // Clamped to the 1..1000 range Qt's weight accepts.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(style.weight, 1, 1000)));
    font.setItalic(style.italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

std::shared_ptr<const TextBlock> shape_text_block(std::string_view text, const TextStyle& style,
                                                  std::optional<float> max_width) {
    // Only wrapping text uses the given width, raised to 0 when negative; Truncate and NoWrap
    // shape at no_limit.
    float limit = max_width && style.overflow == TextOverflow::Wrap ? std::max(0.0f, *max_width) : no_limit;
    BlockKeyView view{text,  style.family, style.size,   style.resolved_line_height(),
                      limit, style.weight, style.italic, static_cast<int>(style.overflow)};
    auto& cache = block_cache();
    if (auto it = cache.blocks.find(view); it != cache.blocks.end()) {
        // A hit only renews the frame stamp; the block is shared, not copied.
        it->second.used = cache.frame;
        return it->second.block;
    }
    auto block = make_block(text, style, limit);
    // A hard cap between sweeps: past 50000 entries the whole map is emptied, while blocks already
    // handed out live on through their shared pointers.
    if (cache.blocks.size() > 50000) cache.blocks.clear();
    cache.blocks.emplace(BlockKey{std::string(text), style.family, view.size, view.line_height, view.width,
                                  view.weight, view.italic, view.overflow},
                         CachedBlock{block, cache.frame});
    return block;
}

void end_text_frame() {
    auto& cache = block_cache();
    ++cache.frame;
    if (cache.frame % 32 == 0) {
        // Kept when used within the last 32 frames: at frame 64 an entry stamped 31 goes (63 < 64)
        // and one stamped 32 stays.
        std::erase_if(cache.blocks, [&](const auto& kv) { return kv.second.used + 32 < cache.frame; });
        std::erase_if(line_cache(), [&](const auto& kv) { return kv.second.used + 32 < cache.frame; });
    }
}

Size measure_text(std::string_view text, const TextStyle& style, std::optional<float> max_width) {
    // Reads the same cache paint uses, so a text measured and painted with the same key is shaped
    // once.
    return shape_text_block(text, style, max_width)->size;
}

struct TextBlock::Line {
    QList<QGlyphRun> runs;
    float width = 0;
};

struct TextBlock::Sprite {
    QImage image;
    Color color;
    double scale;
    // Together with colour, scale, width, alignment and margin, these fields decide whether the
    // stored image can be reused.
    int fx, fy;   // placement in quarters of a device pixel
    float width;  // the box width (alignment depends on it)
    int align;
    int margin;  // device pixels around the block for overhanging glyphs
};

// A text is drawn glyph by glyph once, into a picture, and then copied while
// it stays on screen looking the same: one copy costs far less than placing
// each glyph again, and most texts of a window do not change between frames.
template <typename Draw>
bool draw_text_sprite(QPainter& painter, const TextBlock& block, const TextStyle& style, Rect bounds,
                      const Draw& draw_lines) {
    const QTransform& t = painter.deviceTransform();
    // Only a uniform positive scale plus translation qualifies; rotation, shear, flips or unequal
    // axes draw directly.
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0) return false;
    double scale = t.m11();
    double dw = block.size.width * scale, dh = block.size.height * scale;
    // Blocks over 1024 × 256 device pixels, or with no width, are not kept as images.
    if (dw > 1024 || dh > 256 || block.size.width <= 0) return false;
    double dx = bounds.x * scale + t.dx(), dy = bounds.y * scale + t.dy();
    double ix = std::floor(dx), iy = std::floor(dy);
    // The position below a whole pixel is kept in quarters, so a moving text re-renders only when
    // that phase changes: dx 10.9 gives fx round(3.6) = 4, which carries to ix 11 and fx 0.
    int fx = static_cast<int>(std::lround((dx - ix) * 4)), fy = static_cast<int>(std::lround((dy - iy) * 4));
    if (fx == 4) {
        ix += 1;
        fx = 0;
    }
    if (fy == 4) {
        iy += 1;
        fy = 0;
    }
    // Room for glyphs that overhang the measured box: size 14 at scale 2 gives ceil(16.8) + 2 = 19
    // device pixels.
    int margin = static_cast<int>(std::ceil(style.size * scale * 0.6)) + 2;
    // Left-aligned text ignores the box width, so its image survives a resize of the box.
    float width = style.align == TextAlign::Left ? 0 : bounds.width;
    auto& s = block.sprite;
    if (!s || s->color != style.color || s->scale != scale || s->fx != fx || s->fy != fy ||
        s->width != width || s->align != static_cast<int>(style.align) || s->margin != margin) {
        // The extra pixel takes the quarter-pixel offset baked in below.
        int w = static_cast<int>(std::ceil(std::max<double>(dw, width * scale))) + 2 * margin + 1;
        int h = static_cast<int>(std::ceil(dh)) + 2 * margin + 1;
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        // If the image cannot be allocated, the caller draws directly.
        if (image.isNull()) return false;
        image.fill(Qt::transparent);
        {
            QPainter sp(&image);
            sp.setRenderHints(painter.renderHints());
            sp.setFont(painter.font());
            // Drawn at the margin plus the quarter-pixel phase, then in logical units through the
            // scale.
            sp.translate(margin + fx / 4.0, margin + fy / 4.0);
            sp.scale(scale, scale);
            draw_lines(sp, QPointF(0, 0));
        }
        s = std::make_shared<TextBlock::Sprite>(TextBlock::Sprite{
            std::move(image), style.color, scale, fx, fy, width, static_cast<int>(style.align), margin});
    }
    // The whole-pixel part of the position goes here; the fraction is already inside the image.
    draw_device_image(painter, QPointF(ix - margin, iy - margin), s->image);
    return true;
}

void paint_text_block(QPainter& painter, std::string_view text, const TextStyle& style, Rect bounds) {
    std::shared_ptr<const TextBlock> block;
    if (style.overflow == TextOverflow::Truncate) {
        block = shape_text_block(text, style, std::nullopt);
        // The 0.01 slack lets a text exactly as wide as its box pass unshortened.
        if (block->size.width > bounds.width + 0.01f) {
            // The shortened block is stored on the full block and rebuilt only when the box width
            // changes.
            if (block->elided_for != bounds.width || !block->elided) {
                QFontMetricsF metrics(font_for(style), shaping_device());
                std::string elided =
                    metrics.elidedText(to_qstring(text), Qt::ElideRight, std::max(0.0f, bounds.width))
                        .toStdString();
                block->elided = shape_text_block(elided, style, std::nullopt);
                block->elided_for = bounds.width;
            }
            block = block->elided;
        }
    } else {
        block = shape_text_block(
            text, style,
            style.overflow == TextOverflow::Wrap ? std::optional<float>(bounds.width + 0.01f) : std::nullopt);
    }
    // Glyph runs are pulled from the layout once per block and reused by every later paint and
    // sprite rebuild.
    if (!block->have_paint_lines) {
        for (int i = 0; i < block->layout->lineCount(); ++i) {
            QTextLine line = block->layout->lineAt(i);
            block->paint_lines.push_back({line.glyphRuns(), static_cast<float>(line.naturalTextWidth())});
        }
        block->have_paint_lines = true;
    }
    // Lines are shifted by their free space: in a box of 200 a line of 120 moves 40 when centred
    // and 80 when right-aligned.
    auto draw_lines = [&](QPainter& p, QPointF origin) {
        p.setPen(QColor(style.color.r, style.color.g, style.color.b, style.color.a));
        for (const TextBlock::Line& line : block->paint_lines) {
            float dx = 0;
            if (style.align != TextAlign::Left) {
                float free = bounds.width - line.width;
                dx = style.align == TextAlign::Center ? free / 2 : free;
            }
            for (const QGlyphRun& run : line.runs) p.drawGlyphRun(origin + QPointF(dx, 0), run);
        }
    };
    // The fallback draws at the box's logical origin through the painter's own transform.
    if (!draw_text_sprite(painter, *block, style, bounds, draw_lines))
        draw_lines(painter, QPointF(bounds.x, bounds.y));
}

// ---- TextLine

struct TextLine::Data {
    std::string text;
    std::unique_ptr<QTextLayout> layout;
    std::vector<std::size_t> u16_to_byte;
    float width = 0, ascent = 0, descent = 0;
    Color color;

    // First UTF-16 index whose byte offset is at or after `byte`; with map [0, 1, 3] byte 2
    // (inside é) gives index 2.
    std::size_t byte_to_u16_ceil(std::size_t byte) const {
        auto it = std::lower_bound(u16_to_byte.begin(), u16_to_byte.end(), byte);
        return static_cast<std::size_t>(it - u16_to_byte.begin());
    }
};

TextLine shape_text_line(std::string_view text, const TextStyle& style, std::span<const TextRun> runs) {
    // The first run's colour is the pen paint_text_line sets; each run's own foreground format
    // colours its range.
    const Color c = runs.empty() ? style.color : runs.front().color;
    const LineKeyView key{
        text,         style.family,
        style.size,   style.weight,
        style.italic, std::uint32_t{c.r} << 24 | std::uint32_t{c.g} << 16 | std::uint32_t{c.b} << 8 | c.a};
    auto& lines = line_cache();
    // Only lines without runs are looked up, since the key holds no runs.
    if (runs.empty())
        if (auto it = lines.find(key); it != lines.end()) {
            it->second.used = block_cache().frame;
            return it->second.line;
        }
    auto data = std::make_shared<TextLine::Data>();
    data->text = std::string(text);
    data->u16_to_byte = utf16_to_bytes(text);
    data->color = runs.empty() ? style.color : runs.front().color;
    data->layout = std::make_unique<QTextLayout>(to_qstring(text), font_for(style), shaping_device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    data->layout->setTextOption(option);
    // Drawn again on later frames: the shaped glyphs stay.
    data->layout->setCacheEnabled(true);
    QList<QTextLayout::FormatRange> formats;
    std::size_t byte = 0;
    for (const TextRun& run : runs) {
        // Run lengths are bytes, laid end to end from 0 and clipped to the text: "héllo" with runs
        // 3 and 3 becomes UTF-16 ranges [0, 2) and [2, 5).
        std::size_t end = std::min(text.size(), byte + run.length);
        if (end > byte) {
            QTextLayout::FormatRange range;
            auto s = data->byte_to_u16_ceil(byte), e = data->byte_to_u16_ceil(end);
            range.start = static_cast<int>(s);
            range.length = static_cast<int>(e - s);
            range.format.setForeground(QColor(run.color.r, run.color.g, run.color.b, run.color.a));
            if (run.underline) range.format.setFontUnderline(true);
            formats.push_back(range);
        }
        byte = end;
    }
    data->layout->setFormats(formats);
    data->layout->beginLayout();
    QTextLine line = data->layout->createLine();
    // If no line is created, width, ascent and descent stay 0.
    if (line.isValid()) {
        line.setLineWidth(no_limit);
        line.setPosition(QPointF(0, 0));
        data->width = static_cast<float>(line.naturalTextWidth());
        data->ascent = static_cast<float>(line.ascent());
        data->descent = static_cast<float>(line.descent());
    }
    data->layout->endLayout();
    TextLine result;
    result.data_ = std::move(data);
    if (runs.empty()) {
        if (lines.size() > 50000) lines.clear();
        // Stamped with the block cache's frame, so end_text_frame sweeps both caches on one clock.
        lines.emplace(LineKey{std::string(text), style.family, key.size, key.weight, key.italic, key.color},
                      CachedLine{result, block_cache().frame});
    }
    return result;
}

// An empty TextLine measures 0 on every metric.
float TextLine::width() const { return data_ ? data_->width : 0; }
float TextLine::ascent() const { return data_ ? data_->ascent : 0; }
float TextLine::descent() const { return data_ ? data_->descent : 0; }
const std::string& TextLine::text() const {
    static const std::string empty;
    return data_ ? data_->text : empty;
}

float TextLine::offset_x(std::size_t byte_index) const {
    if (!data_ || data_->layout->lineCount() == 0) return 0;
    std::size_t u16 = data_->byte_to_u16_ceil(byte_index);
    // The map holds one entry more than the UTF-16 length.
    std::size_t length = data_->u16_to_byte.size() - 1;
    while (u16 < length && !data_->layout->isValidCursorPosition(static_cast<int>(u16))) ++u16;
    if (u16 >= length) return data_->width;
    int pos = static_cast<int>(u16);
    return static_cast<float>(data_->layout->lineAt(0).cursorToX(&pos));
}

std::optional<std::size_t> TextLine::index_at_x(float x) const {
    // Only x within [0, width) hits a character; anything else is nullopt.
    if (!data_ || data_->layout->lineCount() == 0 || x < 0 || x >= data_->width) return std::nullopt;
    // CursorOnCharacter gives the character under x, mapped back to its first byte.
    int u16 = data_->layout->lineAt(0).xToCursor(x, QTextLine::CursorOnCharacter);
    u16 = std::clamp(u16, 0, static_cast<int>(data_->u16_to_byte.size()) - 1);
    return data_->u16_to_byte[static_cast<std::size_t>(u16)];
}

std::size_t TextLine::nearest_index(float x) const {
    if (!data_ || data_->layout->lineCount() == 0) return 0;
    // Right of the text gives the end; negative x is treated as 0.
    if (x >= data_->width) return data_->text.size();
    int u16 = data_->layout->lineAt(0).xToCursor(std::max(0.0f, x), QTextLine::CursorBetweenCharacters);
    u16 = std::clamp(u16, 0, static_cast<int>(data_->u16_to_byte.size()) - 1);
    return data_->u16_to_byte[static_cast<std::size_t>(u16)];
}

void paint_text_line(QPainter& painter, const TextLine& line, Point origin, float line_height) {
    if (!line.data()) return;
    const auto& d = *line.data();
    painter.setPen(QColor(d.color.r, d.color.g, d.color.b, d.color.a));
    // Centres ascent plus descent in the given height: line height 20, ascent 12 and descent 4
    // start the layout 2 below origin.y.
    float top = origin.y + (line_height - (d.ascent + d.descent)) / 2;
    d.layout->draw(&painter, QPointF(origin.x, top));
}

}  // namespace ui
