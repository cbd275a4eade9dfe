// The History page's grid: the column, its rows of thumbnail cells (only the
// rows on screen are built), the cell labels and time labels.
#include "main_window/history_page.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/time_format.h"
#include "base/utf8.h"
#include "framework/window.h"
#include "library/thumbnail.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace main_window {

namespace {

using ui::rgb;
using ui::rgba;

// The last millisecond of 9999-12-31 UTC: later ids have no calendar date here.
constexpr std::uint64_t LAST_LABELLED_MS = 253402300799999ULL;

// Only year, month and day are compared, so the time of day and the DST flag do not matter.
bool same_day(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

// ringed draws the accent border, ticked draws the check badge, and current gives the raised
// background. The caller decides which of these apply.
ui::Element grid_cell(HistoryPage* page, const GridCell& cell, bool ringed, bool ticked, bool current,
                      const std::string& time_label) {
    const theme::Theme& t = theme::current();
    auto box = ui::div().relative().w_full().flex_1().rounded(7).overflow_hidden().bg(rgb(t.well));
    // Without a thumbnail, the cell shows the empty well colour.
    if (cell.has_thumbnail)
        box.child(ui::picture(page->thumbnails, library::thumbnail_path(cell.id).string())
                      .size_full()
                      .fit(ui::ObjectFit::Contain)
                      // Decoded at tile size: a 480 x 300 thumbnail drawn 150 px wide.
                      .decode_size(GRID_COLUMN_PITCH, GRID_CELL_HEIGHT));
    if (ticked)
        box.child(ui::div()
                      .absolute()
                      .top(5)
                      .right(5)
                      .wh(18, 18)
                      .rounded_full()
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .bg(rgb(t.accent))
                      .child(ui::text("\u2713").size(11).color(rgb(t.panel))));
    auto label_line = ui::div().flex_row().items_center().gap(6).child(ui::div().flex_1().child(
        ui::text(cell.label).size(12).line_height(15).color(rgb(t.text)).truncate()));
    // A green dot marks a capture that has a link.
    if (cell.has_link) label_line.child(kit::dot(t.success));

    const CaptureId id = cell.id;
    // A left click goes to click_cell with its modifiers; a right press goes to context_click with
    // its position.
    auto element =
        ui::div()
            .id(fmt::format("history-cell-{}", id))
            .flex_col()
            .flex_1()
            .h(GRID_CELL_HEIGHT)
            .p(6)
            .gap(5)
            .rounded(10)
            .border(1, ringed ? rgb(t.accent) : rgba(t.panel_border))
            .cursor(ui::Cursor::Pointer)
            .bg(rgb(current ? t.raised : t.panel))
            .on_click(page_listener(page, [id](HistoryPage& p, const ui::MouseEvent& e, ui::Window&,
                                               ui::App& app) { p.click_cell(id, e.modifiers, app); }))
            .on_mouse_down(ui::MouseButton::Right,
                           page_listener(page, [id](HistoryPage& p, const ui::MouseEvent& e, ui::Window&,
                                                    ui::App& app) { p.context_click(id, e.position, app); }))
            .child(std::move(box))
            .child(std::move(label_line))
            .child(ui::text(time_label).size(11).line_height(14).color(rgb(t.text_muted)).truncate());
    return kit::pressed_style(kit::raised_hover_style(std::move(element)));
}

}  // namespace

// The recorded app name is preferred. Otherwise the file's stem is made valid UTF-8, so "/x/shot
// 12.png" with no app shows "shot 12".
std::string display_path(const library::Entry& entry) {
    if (!entry.app.empty()) return entry.app;
    const std::string stem = std::filesystem::path(entry.path).stem().native();
    return base::to_valid_utf8(stem);
}

// The id is read as milliseconds since the epoch, in local time. With now at 2 Jan 10:00, a
// capture at 1 Jan 23:15 gives "Yesterday 23:15". One from earlier in the same year gives "Mar 5,
// 14:02", and one from another year also shows the year.
std::string capture_time_label(CaptureId id, std::chrono::system_clock::time_point now) {
    if (id > LAST_LABELLED_MS) return {};
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(id));
    const std::tm local = base::local_tm(when);
    const std::tm today = base::local_tm(now);
    std::tm yesterday = today;
    // The day is stepped back by one and tm_isdst is set to -1 so mktime works out DST itself.
    // mktime then normalises the date, including across month and year ends.
    yesterday.tm_mday -= 1;
    yesterday.tm_isdst = -1;
    std::mktime(&yesterday);  // 1 January's day before is 31 December
    const char* pattern = same_day(local, today)           ? "Today %H:%M"
                          : same_day(local, yesterday)     ? "Yesterday %H:%M"
                          : local.tm_year == today.tm_year ? "%b %-d, %H:%M"
                                                           : "%b %-d %Y, %H:%M";
    return base::format_tm(local, 0, pattern);
}

// This covers positions [first, end). Positions with no entry are skipped, so the last row can be
// short.
std::vector<GridCell> row_cells(const HistoryPage& page, const library::History& history, std::size_t first,
                                std::size_t end) {
    std::vector<GridCell> cells;
    // The guard keeps end < first from reserving a huge wrapped size.
    cells.reserve(end > first ? end - first : 0);
    for (std::size_t position = first; position < end; ++position) {
        const library::Entry* entry = page.entry_at(history, position);
        if (!entry) continue;
        cells.push_back(GridCell{display_path(*entry), entry->id, entry->url.has_value(),
                                 history.thumbnails.contains(entry->id)});
    }
    return cells;
}

// Row r covers positions r*columns to (r+1)*columns; with 4 columns, row 2 is positions 8 to 11.
ui::Element HistoryPage::render_row(const library::History& history, std::size_t row,
                                    std::optional<CaptureId> current,
                                    std::chrono::system_clock::time_point now, ui::Window&, ui::App&) {
    const auto cells = row_cells(*this, history, row * columns, (row + 1) * columns);
    // With two or more picks, the ring marks the picks. A single pick is not pick mode, so the
    // ring marks the current capture.
    const bool picked_mode = picked.size() >= 2;
    auto element = ui::div().flex_row().w_full().h(GRID_ROW_HEIGHT).px(14).gap(10);
    for (const GridCell& cell : cells) {
        const bool in_picks = picked_mode && picked.contains(cell.id);
        const bool is_current = current == cell.id;
        element.child(grid_cell(this, cell, picked_mode ? in_picks : is_current, in_picks, is_current,
                                capture_time_label(cell.id, now)));
    }
    // Spacers keep the cells of a short last row as wide as a full row's.
    for (std::size_t i = cells.size(); i < columns; ++i) element.child(ui::div().flex_1());
    return element;
}

// One clock reading and one current capture are shared by every row built in this call, so their
// labels and highlights agree.
std::vector<ui::Element> HistoryPage::render_rows(std::size_t first, std::size_t end, ui::Window& window,
                                                  ui::App& app) {
    const library::History& history = app.global_or_default<library::History>();
    const auto now = std::chrono::system_clock::now();
    const auto current = current_capture(history);
    std::vector<ui::Element> rows;
    rows.reserve(end > first ? end - first : 0);
    for (std::size_t row = first; row < end; ++row)
        rows.push_back(render_row(history, row, current, now, window, app));
    return rows;
}

// The row count rounds up: 10 entries in 4 columns make 3 rows.
ui::Element HistoryPage::render_grid(const library::History& history, float width, ui::Window&, ui::App&) {
    const std::size_t count = visible_count(history);
    const std::size_t rows = (count + columns - 1) / columns;
    auto weak = ui::Entity<HistoryPage>::from_view(this)->downgrade();
    // Rows are built later in the frame, when the list knows which are on screen.
    ui::RowRenderer renderer = [weak](std::size_t first, std::size_t end, ui::Window& window, ui::App& app) {
        std::vector<ui::Element> built;
        // If the page is gone, the list gets no rows.
        if (auto page = weak.upgrade())
            app.update(*page,
                       [&](HistoryPage& p, ui::App& app) { built = p.render_rows(first, end, window, app); });
        return built;
    };
    return ui::div()
        .id("history-grid-column")
        .w(width)
        .shrink_0()
        .h_full()
        .pt(14)
        .child(ui::list("history-grid", grid_scroll, rows, GRID_ROW_HEIGHT, std::move(renderer)).size_full());
}

}  // namespace main_window
