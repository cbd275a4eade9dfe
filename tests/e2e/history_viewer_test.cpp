// The History page's viewer in the real program, on captures it made itself
// of a screen painted with a known picture: a double click zooms to one
// picture pixel per screen pixel and back, a drag pans up to the picture's
// edges, a search marks the recognised word where it stands, "Copy images"
// pastes the picks one after another, a capture whose file is gone shows its
// thumbnail, and the capture menu keeps inside the window.
//
// The painted screen tells where each pixel came from: outside the cards, a
// pixel's colour encodes its own screen position, so a pixel of the viewer
// says which picture pixel it shows.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/offscreen_gui.h"
#include "ui/theme.h"

// Xlib last: it defines None, Bool and Status as macros.
#include "e2e/harness.h"
#include "e2e/main_window.h"
#include "e2e/paste_target.h"
#include "e2e/road.h"
#include "e2e/root_picture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int SCREEN_W = 1920, SCREEN_H = 1080;

// A rectangle of the screen that is captured, drawn with a green frame so the
// capture's edges can be found wherever the viewer puts it.
struct Shot {
    int x, y, width, height;
};
constexpr int FRAME = 10;
constexpr std::uint32_t FRAME_RGB = 0x00FF00;

// Larger than the viewer's picture area both ways: fitted smaller, pannable at 100 %.
constexpr Shot WIDE{80, 60, 1000, 700};
// A white card with two large words for the recogniser.
constexpr Shot CARD{1180, 100, 640, 300};
constexpr std::string_view CARD_WORD = "MARIGOLD", CARD_OTHER_WORD = "LANTERN";
// Smaller than the picture area: shown at its own size.
constexpr Shot SMALL{1200, 480, 480, 300};
constexpr Shot TRIO[3] = {{80, 800, 300, 200}, {420, 820, 260, 180}, {720, 780, 320, 240}};

// The screen's own position, as a colour: R and G the low bytes of x and y,
// B their high bits.
std::uint32_t position_rgb(int x, int y) {
    return static_cast<std::uint32_t>(((x & 0xff) << 16) | ((y & 0xff) << 8) | ((x >> 8) << 4) | (y >> 8));
}
int position_x(std::uint32_t rgb) {
    return static_cast<int>(((rgb >> 16) & 0xff) + 256 * ((rgb & 0xff) >> 4));
}
int position_y(std::uint32_t rgb) { return static_cast<int>(((rgb >> 8) & 0xff) + 256 * (rgb & 0x0f)); }

bool near_rgb(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        int ca = static_cast<int>((a >> shift) & 0xff), cb = static_cast<int>((b >> shift) & 0xff);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}
bool is_frame(std::uint32_t rgb) { return near_rgb(rgb, FRAME_RGB, 70); }

// A screen rectangle, right and bottom exclusive.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    int centre_x() const { return (left + right) / 2; }
    int centre_y() const { return (top + bottom) / 2; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.left << ", " << b.top << ") to (" << b.right << ", " << b.bottom << ")";
}

bool near_box(const Box& a, const Box& b, int tolerance) {
    return std::abs(a.left - b.left) <= tolerance && std::abs(a.top - b.top) <= tolerance &&
           std::abs(a.right - b.right) <= tolerance && std::abs(a.bottom - b.bottom) <= tolerance;
}

// The middle value, or a value no test expects when there is none.
int median(std::vector<int> values) {
    if (values.empty()) return -100000;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// One capture as the history file records it.
struct Capture {
    std::uint64_t id = 0;
    fs::path path;
    int width = 0, height = 0;
};

const theme::Theme& razozo() {
    for (const theme::Theme& t : theme::themes)
        if (t.key == "razozo") return t;
    return theme::themes[0];
}

class HistoryViewer : public e2e::Road {
protected:
    // The painted screen, the program on it, and one capture of each shot, oldest first.
    void start_with(const std::vector<Shot>& shots) {
        open_display();
        ASSERT_TRUE(paint_screen());
        // One theme, so the test knows the colours; no animations, so every frame is final.
        write_settings(R"({"animations": false, "theme": "razozo"})");
        ASSERT_NO_FATAL_FAILURE(start_app());
        for (std::size_t i = 0; i < shots.size(); ++i) {
            const Shot& s = shots[i];
            ASSERT_NO_FATAL_FAILURE(press_hotkey());
            ASSERT_NO_FATAL_FAILURE(drag(s.x, s.y, s.x + s.width, s.y + s.height));
            ASSERT_NO_FATAL_FAILURE(wait_delivered(static_cast<int>(i) + 1));
        }
        captures = read_history();
        ASSERT_EQ(captures.size(), shots.size()) << e2e::Program::slurp(home.path() / "history.jsonl");
        for (std::size_t i = 0; i < shots.size(); ++i) {
            ASSERT_EQ(captures[i].width, shots[i].width) << "capture " << i;
            ASSERT_EQ(captures[i].height, shots[i].height) << "capture " << i;
        }
    }

    // A second start shows the running copy's window, on the History page.
    void open_window() {
        e2e::Program second({e2e::binary().string()}, home.env(*x));
        ASSERT_EQ(second.wait_exit(30s), 0) << second.err();
        window_id = e2e::wait_main_window(env());
        ASSERT_FALSE(window_id.empty()) << home.log();
        auto g = e2e::window_geometry(env(), window_id);
        ASSERT_TRUE(g);
        window = *g;
        // Keys typed before the window holds the focus would go elsewhere.
        ASSERT_TRUE(
            e2e::wait_until([&] { return xdo({"getwindowfocus"}).out == window_id + "\n"; }, 30s, 100ms))
            << "the window " << window_id << " never took the focus";
        e2e::Region c = e2e::viewer_column(window.width, window.height);
        column = {window.x + c.x, window.y + c.y, window.x + c.x + c.width, window.y + c.y + c.height};
    }

    e2e::Env env() const { return {{"DISPLAY", x->display()}}; }

    bool paint_screen() {
        test_support::ensure_offscreen_gui("test_e2e");
        QImage image(SCREEN_W, SCREEN_H, QImage::Format_RGB32);
        for (int y = 0; y < SCREEN_H; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < SCREEN_W; ++x) row[x] = 0xff000000u | position_rgb(x, y);
        }
        QPainter p(&image);
        p.fillRect(CARD.x, CARD.y, CARD.width, CARD.height, Qt::white);
        QFont font("DejaVu Sans");
        font.setPixelSize(48);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(CARD.x + 60, CARD.y + 120, QString::fromUtf8(CARD_WORD.data(), CARD_WORD.size()));
        p.drawText(CARD.x + 60, CARD.y + 220,
                   QString::fromUtf8(CARD_OTHER_WORD.data(), CARD_OTHER_WORD.size()));
        const QColor frame(QRgb(0xff000000u | FRAME_RGB));
        for (const Shot& s : {WIDE, CARD, SMALL, TRIO[0], TRIO[1], TRIO[2]}) {
            p.fillRect(s.x, s.y, s.width, FRAME, frame);
            p.fillRect(s.x, s.y + s.height - FRAME, s.width, FRAME, frame);
            p.fillRect(s.x, s.y, FRAME, s.height, frame);
            p.fillRect(s.x + s.width - FRAME, s.y, FRAME, s.height, frame);
        }
        p.end();
        std::vector<std::uint32_t> xrgb(static_cast<std::size_t>(SCREEN_W) * SCREEN_H);
        for (int y = 0; y < SCREEN_H; ++y) {
            auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < SCREEN_W; ++x)
                xrgb[static_cast<std::size_t>(y) * SCREEN_W + x] = row[x] & 0xffffff;
        }
        return e2e::paint_root(x->display(), xrgb, SCREEN_W, SCREEN_H);
    }

    std::vector<Capture> read_history() {
        std::vector<Capture> out;
        std::istringstream lines(e2e::Program::slurp(home.path() / "history.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_object() || !j.contains("path")) continue;
            out.push_back({j["id"].get<std::uint64_t>(), j["path"].get<std::string>(), j["width"].get<int>(),
                           j["height"].get<int>()});
        }
        return out;
    }

    // ---- The screen as the user sees it

    // 0xRRGGBB, or a value no colour test accepts outside the screen.
    std::uint32_t pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= SCREEN_W || y >= SCREEN_H) return 0xff000000u;
        return screen_pixel(x, y);
    }

    // The box of the pixels inside `within` that `match` accepts; none when there are none.
    std::optional<Box> find(const Box& within, const std::function<bool(std::uint32_t)>& match) const {
        std::optional<Box> found;
        for (int y = std::max(within.top, 0); y < std::min(within.bottom, SCREEN_H); ++y)
            for (int x = std::max(within.left, 0); x < std::min(within.right, SCREEN_W); ++x) {
                if (!match(pixel(x, y))) continue;
                if (!found) found = Box{x, y, x + 1, y + 1};
                found->left = std::min(found->left, x), found->right = std::max(found->right, x + 1);
                found->top = std::min(found->top, y), found->bottom = std::max(found->bottom, y + 1);
            }
        return found;
    }

    // Where the viewer shows the capture now: the box of its green frame.
    std::optional<Box> shown_picture() const { return find(column, is_frame); }

    // Waits until the viewer shows a capture of at least `min_width` pixels
    // inside its painted picture area, the same in two grabs in a row; its
    // box. Until the window's first frame, the screen under it shows through,
    // green frames and all.
    std::optional<Box> wait_picture(int min_width) {
        std::optional<Box> found, before;
        bool shown = e2e::wait_until(
            [&] {
                grab_screen();
                before = std::exchange(found, shown_picture());
                if (!found || found->width() < min_width) return false;
                const Box area = picture_area(*found);
                bool in_area = (found->top - area.top >= 8 && area.bottom - found->bottom >= 8) ||
                               (found->left - area.left >= 8 && area.right - found->right >= 8);
                return in_area && before && near_box(*before, *found, 0);
            },
            30s, 100ms);
        return shown ? found : std::nullopt;
    }

    // How far the area's own colour reaches from the picture's edge at (x, y)
    // in the direction (dx, dy); the edge's own pixels may be blended.
    int well_reach(int x, int y, int dx, int dy) const {
        const std::uint32_t well = razozo().well;
        int i = 0;
        while (i < 3 && !near_rgb(pixel(x + i * dx, y + i * dy), well, 2)) ++i;
        if (i == 3) return 0;
        while (i < 800 && near_rgb(pixel(x + i * dx, y + i * dy), well, 2)) ++i;
        return i;
    }

    // The viewer's picture area, found around a fitted picture: the area's
    // colour shows beside it along one axis, and the picture touches the
    // area's edges along the other (or shows around it on both, when smaller).
    Box picture_area(const Box& p) const {
        return {p.left - well_reach(p.left - 1, p.centre_y(), -1, 0),
                p.top - well_reach(p.centre_x(), p.top - 1, 0, -1),
                p.right + well_reach(p.right, p.centre_y(), 1, 0),
                p.bottom + well_reach(p.centre_x(), p.bottom, 0, 1)};
    }

    // Screen pixels per picture pixel cannot be read directly: this is the
    // other way round, picture pixels per screen pixel, along a row and a
    // column through (x, y), from positions `span` screen pixels apart.
    std::pair<double, double> picture_step(int x, int y) const {
        constexpr int span = 20;
        std::vector<int> dx, dy;
        for (int i = -40; i < 40; ++i) {
            dx.push_back(position_x(pixel(x + i + span, y)) - position_x(pixel(x + i, y)));
            dy.push_back(position_y(pixel(x, y + i + span)) - position_y(pixel(x, y + i)));
        }
        return {median(dx) / double(span), median(dy) / double(span)};
    }

    // The screen position the viewer pixel at (x, y) came from, read from
    // pixels `from` to `to` along the row (dx) or column (dy), each taken back
    // by `step` picture pixels a screen pixel: single pixels may be blended.
    int source_x(int x, int y, int dx, int from = 0, int to = 30, double step = 1) const {
        std::vector<int> v;
        for (int i = from; i < to; ++i)
            v.push_back(position_x(pixel(x + i * dx, y)) - static_cast<int>(std::lround(i * dx * step)));
        return median(v);
    }
    int source_y(int x, int y, int dy, int from = 0, int to = 30, double step = 1) const {
        std::vector<int> v;
        for (int i = from; i < to; ++i)
            v.push_back(position_y(pixel(x, y + i * dy)) - static_cast<int>(std::lround(i * dy * step)));
        return median(v);
    }

    // What OCR reads in a part of the screen that lies inside the window.
    std::string read_text(const Box& b) const {
        return e2e::window_text(x->display(), window_id,
                                e2e::Region{b.left - window.x, b.top - window.y, b.width(), b.height()});
    }
    // Waits until OCR reads `needle` there; false with the last text read in `last`.
    bool wait_text(const Box& b, std::string_view needle, std::string& last,
                   std::chrono::milliseconds timeout = 120s) {
        return e2e::wait_until(
            [&] {
                last = read_text(b);
                return last.find(needle) != std::string::npos;
            },
            timeout, 200ms);
    }
    // The zoom control in the picture area's bottom-right corner, read
    // inside its own panel: OCR gets lost in a colourful picture around it.
    std::string zoom_label(const Box& area) {
        grab_screen();
        const std::uint32_t popup = razozo().popup;
        auto panel = find({area.right - 200, area.bottom - 60, area.right, area.bottom},
                          [&](std::uint32_t rgb) { return near_rgb(rgb, popup, 1); });
        if (!panel || panel->width() < 20 || panel->height() < 12) return "";
        return read_text({panel->left + 3, panel->top + 3, panel->right - 3, panel->bottom - 3});
    }
    bool wait_zoom_label(const Box& area, std::string_view needle, std::string& last) {
        return e2e::wait_until(
            [&] {
                last = zoom_label(area);
                return last.find(needle) != std::string::npos;
            },
            120s, 200ms);
    }

    void move_to(int sx, int sy) {
        ASSERT_EQ(xdo({"mousemove", std::to_string(sx), std::to_string(sy)}).status, 0);
    }
    void double_click(int sx, int sy) {
        ASSERT_EQ(xdo({"mousemove", std::to_string(sx), std::to_string(sy), "click", "--repeat", "2",
                       "--delay", "60", "1"})
                      .status,
                  0);
    }
    // A left-button drag in small steps, as a hand moves.
    void drag_steps(int x0, int y0, int x1, int y1) {
        ASSERT_EQ(xdo({"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1"}).status, 0);
        for (int i = 1; i <= 10; ++i)
            ASSERT_EQ(xdo({"mousemove", std::to_string(x0 + (x1 - x0) * i / 10),
                           std::to_string(y0 + (y1 - y0) * i / 10)})
                          .status,
                      0);
        ASSERT_EQ(xdo({"mouseup", "1"}).status, 0);
    }

    // The picture the clipboard offers, as a paste would get it.
    std::vector<std::uint8_t> offered_png() {
        std::string out = clipboard("image/png").out;
        return {out.begin(), out.end()};
    }
    // Which capture's file holds exactly these bytes, for messages.
    std::string which_capture(const std::vector<std::uint8_t>& bytes) const {
        for (std::size_t i = 0; i < captures.size(); ++i)
            if (bytes == e2e::read_bytes(captures[i].path)) return "capture " + std::to_string(i + 1);
        return bytes.empty() ? "nothing" : std::to_string(bytes.size()) + " bytes of no capture";
    }

    std::vector<Capture> captures;
    std::string window_id;
    e2e::Geometry window;
    Box column;
};

TEST_F(HistoryViewer, DoubleClickZoomsToOnePixelPerPixelAndADragPansToTheEdges) {
    ASSERT_NO_FATAL_FAILURE(start_with({WIDE}));
    ASSERT_NO_FATAL_FAILURE(open_window());
    std::optional<Box> fitted = wait_picture(200);
    ASSERT_TRUE(fitted) << "no capture in the viewer; " << home.log();
    const Box area = picture_area(*fitted);
    // The capture is larger than the area both ways: it is fitted inside, smaller.
    const double fit = std::min(area.width() / double(WIDE.width), area.height() / double(WIDE.height));
    ASSERT_LT(fit, 0.95) << "area " << area;
    EXPECT_NEAR(fitted->width(), WIDE.width * fit, 3) << "fitted " << *fitted << " in " << area;
    EXPECT_NEAR(fitted->height(), WIDE.height * fit, 3) << "fitted " << *fitted << " in " << area;
    auto [fit_step_x, fit_step_y] = picture_step(area.centre_x(), area.centre_y());
    EXPECT_NEAR(fit_step_x, 1 / fit, 0.15) << "picture pixels per screen pixel across, fitted";
    EXPECT_NEAR(fit_step_y, 1 / fit, 0.15) << "picture pixels per screen pixel down, fitted";
    const int under_x = source_x(area.centre_x(), area.centre_y(), 1, -7, 8, fit_step_x);
    const int under_y = source_y(area.centre_x(), area.centre_y(), 1, -7, 8, fit_step_y);
    std::string label;
    EXPECT_TRUE(wait_zoom_label(area, "%", label)) << "no zoom label: " << label;
    EXPECT_EQ(label.find("100%"), std::string::npos) << label;

    // 100 %: neighbouring screen pixels show neighbouring picture pixels, and
    // the picture point under the pointer stays there.
    ASSERT_NO_FATAL_FAILURE(double_click(area.centre_x(), area.centre_y()));
    std::pair<double, double> step;
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            grab_screen();
            step = picture_step(area.centre_x(), area.centre_y());
            return step.first == 1 && step.second == 1;
        },
        30s, 100ms))
        << "picture pixels per screen pixel after the double click: " << step.first << " x " << step.second;
    EXPECT_NEAR(source_x(area.centre_x(), area.centre_y(), 1, -7, 8), under_x, 3)
        << "the point under the pointer";
    EXPECT_NEAR(source_y(area.centre_x(), area.centre_y(), 1, -7, 8), under_y, 3)
        << "the point under the pointer";
    EXPECT_TRUE(wait_zoom_label(area, "100%", label)) << "zoom label at 100 %: " << label;

    // A drag far past the bottom-right corner of the screen brings the
    // picture's top-left corner to the area's, with no empty band between.
    const int inset = 14;  // past the frame and the area's rounded corners
    // Each press lands away from the one before: presses on one spot in
    // quick succession count as a double or triple click.
    ASSERT_NO_FATAL_FAILURE(
        drag_steps(area.centre_x() - 40, area.centre_y() - 30, SCREEN_W - 1, SCREEN_H - 1));
    int seen_x = 0, seen_y = 0;
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            grab_screen();
            seen_x = source_x(area.left + inset, area.centre_y(), 1) - inset;
            seen_y = source_y(area.centre_x(), area.top + inset, 1) - inset;
            return std::abs(seen_x - WIDE.x) <= 1 && std::abs(seen_y - WIDE.y) <= 1;
        },
        30s, 100ms))
        << "the area's top-left shows the screen's (" << seen_x << ", " << seen_y
        << "), the capture starts at (" << WIDE.x << ", " << WIDE.y << ")";
    EXPECT_TRUE(is_frame(pixel(area.left + 2, area.centre_y()))) << "the frame at the area's left edge";
    EXPECT_TRUE(is_frame(pixel(area.centre_x(), area.top + 2))) << "the frame at the area's top edge";

    // And past the top-left corner of the screen, the picture's bottom-right corner.
    ASSERT_NO_FATAL_FAILURE(drag_steps(area.centre_x() + 40, area.centre_y() + 30, 0, 0));
    const int last_x = WIDE.x + WIDE.width - 1, last_y = WIDE.y + WIDE.height - 1;
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            grab_screen();
            seen_x = source_x(area.right - 1 - inset, area.centre_y(), -1) + inset;
            seen_y = source_y(area.centre_x(), area.bottom - 1 - inset, -1) + inset;
            return std::abs(seen_x - last_x) <= 1 && std::abs(seen_y - last_y) <= 1;
        },
        30s, 100ms))
        << "the area's bottom-right shows the screen's (" << seen_x << ", " << seen_y
        << "), the capture ends at (" << last_x << ", " << last_y << ")";
    EXPECT_TRUE(is_frame(pixel(area.right - 3, area.centre_y()))) << "the frame at the area's right edge";
    EXPECT_TRUE(is_frame(pixel(area.centre_x(), area.bottom - 3))) << "the frame at the area's bottom edge";

    // A second double click fits the picture again, where it was.
    ASSERT_NO_FATAL_FAILURE(double_click(area.centre_x(), area.centre_y()));
    std::optional<Box> refitted;
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            grab_screen();
            refitted = shown_picture();
            return refitted && near_box(*refitted, *fitted, 1);
        },
        30s, 100ms))
        << "fitted at first " << *fitted << ", after the second double click "
        << (refitted ? *refitted : Box{});
    step = picture_step(area.centre_x(), area.centre_y());
    EXPECT_NEAR(step.first, fit_step_x, 0.1) << "picture pixels per screen pixel across, fitted again";
    EXPECT_NEAR(step.second, fit_step_y, 0.1) << "picture pixels per screen pixel down, fitted again";
}

TEST_F(HistoryViewer, SearchMarksTheRecognisedWordWhereItStands) {
    ASSERT_NO_FATAL_FAILURE(start_with({CARD}));
    // The recogniser writes the word boxes once it has read the capture.
    const fs::path words_file = home.path() / "text" / (std::to_string(captures[0].id) + ".json");
    ASSERT_TRUE(e2e::wait_until([&] { return fs::exists(words_file); }, 120s, 100ms))
        << "no word file " << words_file << "; " << home.log();
    std::optional<Box> word;  // in picture pixels
    std::string words_text;
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            words_text = e2e::Program::slurp(words_file);
            auto words = nlohmann::json::parse(words_text, nullptr, false);
            if (!words.is_array()) return false;
            for (const auto& w : words)
                if (w.is_array() && w.size() == 5 && w[4].is_string() &&
                    w[4].get<std::string>() == CARD_WORD) {
                    auto at = [&](int i) { return static_cast<int>(std::lround(w[i].get<double>())); };
                    word = Box{at(0), at(1), at(0) + at(2), at(1) + at(3)};
                }
            return word.has_value();
        },
        10s))
        << CARD_WORD << " not among the words read: " << words_text;

    ASSERT_NO_FATAL_FAILURE(open_window());
    std::optional<Box> fitted = wait_picture(200);
    ASSERT_TRUE(fitted) << "no capture in the viewer; " << home.log();
    // Typed on the page, the letters go to the search box.
    ASSERT_NO_FATAL_FAILURE(move_to(fitted->centre_x(), fitted->centre_y()));
    ASSERT_EQ(xdo({"type", "--delay", "30", "marigold"}).status, 0);

    // The box stands 3 pixels around the word's place on screen, in the accent colour.
    const double k = fitted->width() / double(CARD.width);
    const Box want{fitted->left + int(std::lround(word->left * k)) - 3,
                   fitted->top + int(std::lround(word->top * k)) - 3,
                   fitted->left + int(std::lround(word->right * k)) + 3,
                   fitted->top + int(std::lround(word->bottom * k)) + 3};
    const std::uint32_t accent = razozo().accent;
    const Box around{fitted->left - 8, fitted->top - 8, fitted->right + 8, fitted->bottom + 8};
    std::optional<Box> marked;
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            grab_screen();
            marked = find(around, [&](std::uint32_t rgb) { return near_rgb(rgb, accent, 12); });
            return marked && near_box(*marked, want, 2);
        },
        30s, 100ms))
        << "the word " << *word << " of the picture fitted at " << *fitted << " should be marked at " << want
        << ", the accent colour is at " << (marked ? *marked : Box{});
}

TEST_F(HistoryViewer, CopyImagesOfAllPicksPastesThemOldestFirst) {
    ASSERT_NO_FATAL_FAILURE(start_with({TRIO[0], TRIO[1], TRIO[2]}));
    ASSERT_NO_FATAL_FAILURE(open_window());
    std::optional<Box> shown = wait_picture(100);
    ASSERT_TRUE(shown) << "no capture in the viewer; " << home.log();
    ASSERT_NO_FATAL_FAILURE(move_to(shown->centre_x(), shown->centre_y()));
    ASSERT_EQ(xdo({"key", "ctrl+a"}).status, 0);
    // With every capture picked, the bar under the viewer offers the actions on the picks.
    const e2e::Region bar_region{column.left - window.x, column.bottom - 110 - window.y, column.width(), 110};
    auto copy = e2e::wait_word(x->display(), window_id, "images", bar_region, 120s);
    ASSERT_TRUE(copy) << "no \"Copy 3 images\" after Ctrl+A: "
                      << e2e::window_text(x->display(), window_id, bar_region);
    e2e::click_in_window(env(), window_id, copy->x + copy->width / 2, copy->y + copy->height / 2);
    ASSERT_TRUE(home.wait_for_log("copying 3 captures to paste one after another")) << home.log();

    e2e::PasteTarget target(x->display());
    ASSERT_TRUE(target.ready());
    for (int n = 1; n <= 3; ++n) {
        const std::vector<std::uint8_t> want = e2e::read_bytes(captures[n - 1].path);
        ASSERT_FALSE(want.empty()) << captures[n - 1].path;
        // The queue has moved on to this picture before the next paste.
        ASSERT_TRUE(e2e::wait_until([&] { return offered_png() == want; }, 30s, 50ms))
            << "before paste " << n << " the clipboard offers " << which_capture(offered_png());
        ASSERT_EQ(xdo({"key", "ctrl+v"}).status, 0);
        const std::vector<std::uint8_t> got = target.pasted(n, 30s);
        EXPECT_TRUE(got == want) << "paste " << n << " got " << which_capture(got);
    }
    EXPECT_TRUE(home.wait_for_log("pasted all 3 captures in the paste queue")) << home.log();
}

TEST_F(HistoryViewer, ACaptureWhoseFileIsGoneShowsItsThumbnail) {
    ASSERT_NO_FATAL_FAILURE(start_with({SMALL}));
    ASSERT_TRUE(fs::remove(captures[0].path)) << captures[0].path;
    ASSERT_NO_FATAL_FAILURE(open_window());
    std::string last;
    const Box lines{column.left, column.bottom - 160, column.right, column.bottom};
    EXPECT_TRUE(wait_text(lines, "The original file is gone. This is its thumbnail.", last))
        << "read under the viewer:\n"
        << last;
    // The thumbnail stands where the picture would: smaller than the area, at its own size, centred.
    std::optional<Box> shown = wait_picture(100);
    ASSERT_TRUE(shown) << "no thumbnail in the viewer";
    const Box area = picture_area(*shown);
    const Box want{area.centre_x() - SMALL.width / 2, area.centre_y() - SMALL.height / 2,
                   area.centre_x() - SMALL.width / 2 + SMALL.width,
                   area.centre_y() - SMALL.height / 2 + SMALL.height};
    EXPECT_TRUE(near_box(*shown, want, 2))
        << "the thumbnail at " << *shown << ", centred in " << area << " at " << want;
    EXPECT_EQ(zoom_label(area), "") << "no zoom control for a capture without its file";
}

TEST_F(HistoryViewer, MenuNearTheRightEdgeStaysInsideAndAPressOutsideClosesIt) {
    ASSERT_NO_FATAL_FAILURE(start_with({SMALL}));
    ASSERT_NO_FATAL_FAILURE(open_window());
    std::optional<Box> shown = wait_picture(100);
    ASSERT_TRUE(shown) << "no capture in the viewer; " << home.log();
    const Box area = picture_area(*shown);
    // Pressed in the area's last pixels, the menu's 170 pixels cannot open at the pointer.
    const int press_x = area.right - 3, press_y = area.centre_y();
    ASSERT_LT(window.x + window.width - press_x, 170) << "area " << area << " in a window of " << window;
    // Released away from the menu, so no row takes the release.
    ASSERT_EQ(xdo({"mousemove", std::to_string(press_x), std::to_string(press_y), "mousedown", "3",
                   "mousemove", std::to_string(window.x + 100), std::to_string(press_y), "mouseup", "3"})
                  .status,
              0);
    const std::uint32_t popup = razozo().popup;
    auto is_popup = [&](std::uint32_t rgb) { return near_rgb(rgb, popup, 3); };
    // A band of the menu's rows, across the window's right half and past its edge.
    const Box band{window.x + window.width / 2, press_y + 12, SCREEN_W, press_y + 60};
    std::optional<Box> menu;
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            grab_screen();
            menu = find(band, is_popup);
            return menu && menu->width() >= 160;
        },
        30s, 100ms))
        << "no menu after a right press at (" << press_x << ", " << press_y << ")";
    ASSERT_TRUE(menu);
    // The panel's last pixel of its own colour lies inside its 1-pixel border.
    EXPECT_NEAR(menu->right + 1, window.x + window.width - 8, 2)
        << "menu " << *menu << " in a window of " << window;
    EXPECT_LT(menu->left, press_x) << "the menu moved left of the pointer";
    std::string rows =
        read_text({menu->left, press_y, menu->right, std::min(press_y + 300, window.y + window.height)});
    EXPECT_NE(rows.find("Open folder"), std::string::npos) << "the capture menu's rows: " << rows;

    // A press on the picture outside the menu closes it.
    ASSERT_EQ(xdo({"mousemove", std::to_string(area.left + 30), std::to_string(area.top + 30), "click", "1"})
                  .status,
              0);
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            grab_screen();
            menu = find(band, is_popup);
            return !menu;
        },
        30s, 100ms))
        << "the menu is still open at " << (menu ? *menu : Box{});
}

}  // namespace
