// The History page's frame, drawn every frame: grid geometry, the pending
// scroll, the shown capture's bookkeeping, then one of three states (no
// captures, nothing matches, browsing) under the header with the search box,
// the four filter chips and the count.
#include <utility>

#include <fmt/format.h>

#include "framework/window.h"
#include "main_window/history_page.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace main_window {

namespace {

using ui::rgb;
using ui::rgba;

constexpr std::string_view EMPTY_HISTORY_TEXT = "Your screenshots will show up here.";
constexpr std::string_view NOTHING_MATCHES_TEXT = "Nothing matches.";

}  // namespace

// Filtered takes precedence even when every capture matches, which gives "1,234 of 1,234";
// unfiltered, a total of one is singular and any other total, zero included, takes the plural.
std::string history_count_text(std::size_t visible, std::size_t total, bool filtered) {
    if (filtered) return fmt::format("{} of {}", format_count(visible), format_count(total));
    if (total == 1) return "1 capture";
    return fmt::format("{} captures", format_count(total));
}

// The steps run in a fixed order: columns must be set before any view position is turned into a
// row, and refilter must run before positions are read, because the scroll, the current capture
// and the count all depend on `visible`.
ui::Element HistoryPage::render(ui::Window& window, ui::App& app) {
    const theme::Theme& t = theme::current();
    const ui::Size area = window.size();

    // 1. Grid geometry: enough thumbnails cached for two screens of tiles.
    columns = grid_columns(area.width);
    // For example, a height of 790 gives ceil(790 / 158) + 1 = 6 rows, so with 3 columns the
    // thumbnail cache is made to hold at least 18 images.
    thumbnails->ensure_capacity(grid_tiles(area.height, columns));
    // 2, 3.
    refilter(app);
    const library::History& history = app.global_or_default<library::History>();

    // 4. A scroll request is served once, or dropped when the filter hides it.
    if (auto request = std::exchange(scroll_to, std::nullopt))
        if (auto position = view_position(history, *request))
            grid_scroll.scroll_to_item_centered(*position / columns);

    // 5. The current capture; a zoom belongs to the capture it was made on,
    // and a capture menu to its capture.
    const std::optional<CaptureId> current = current_capture(history);
    // Comparing the optionals also resets the zoom when the viewer had no capture before, so a
    // zoom never carries over from one capture to another.
    if (!current || shown != current) zoom.reset();
    shown = current;
    // delete_armed only has meaning while its menu is open, so it is disarmed along with the menu.
    if (capture_menu && capture_menu->id != current) {
        capture_menu.reset();
        delete_armed.reset();
    }

    // Every key of the page reaches key_down through this root listener.
    auto root = ui::div()
                    .id("history-page")
                    .flex_col()
                    .flex_1()
                    .on_key_down(ui::view_listener(this, &HistoryPage::key_down));
    // focus_handle is where Enter and Escape in the search box send focus back.
    auto body = ui::div().id("history-body").track_focus(focus_handle).flex_row().flex_1();

    // With no captures at all the page shows only the hint, with no header, search box or chips.
    if (history.entries.empty()) {
        body.items_center().justify_center().child(kit::hint(std::string(EMPTY_HISTORY_TEXT)));
        return std::move(root).child(std::move(body));
    }

    // The header.
    const bool filtered = filter.is_active();
    auto filter_row =
        ui::div()
            .id("history-filters")
            .flex_row()
            .flex_wrap()
            .flex_1()
            .items_center()
            .gap(8)
            .child(ui::div().id("history-search").flex_1().min_w(140).max_w(240).child(ui::view(search)))
            .child(render_filter_chip(FilterKind::Date, date_filter_label(filter.date),
                                      filter.date.kind != DateFilter::AnyDate, window, app))
            .child(render_filter_chip(FilterKind::TimeOfDay,
                                      std::string(time_of_day_label(filter.time_of_day)),
                                      filter.time_of_day != TimeOfDay::Any, window, app))
            .child(render_filter_chip(FilterKind::App, app_filter_label(filter.app), filter.app.has_value(),
                                      window, app))
            .child(render_filter_chip(FilterKind::Upload, std::string(upload_filter_label(filter.upload)),
                                      filter.upload != UploadFilter::Any, window, app));
    // One listener serves both the header's Clear button and the Clear filters button of the
    // nothing-matches state.
    auto clear_click = page_listener(
        this, [](HistoryPage& p, const ui::MouseEvent&, ui::Window&, ui::App& app) { p.clear_filters(app); });
    auto count_group =
        ui::div()
            .id("history-count-group")
            .flex_row()
            .shrink_0()
            .items_center()
            .gap(8)
            .child(kit::muted(history_count_text(visible_count(history), history.entries.size(), filtered))
                       .id("history-count"));
    if (filtered) count_group.child(kit::button("clear-filters", "Clear", clear_click));
    auto header = ui::div()
                      .id("history-header")
                      .flex_row()
                      .shrink_0()
                      .items_center()
                      .gap(12)
                      .py(10)
                      .px(14)
                      .border_b(1)
                      .border_color(rgba(t.divider))
                      .child(std::move(filter_row))
                      .child(std::move(count_group));
    root.child(std::move(header));

    // Captures exist but none is current, which happens when the filter leaves nothing visible;
    // the header stays so the filters can still be changed.
    if (!current) {
        body.flex_col()
            .items_center()
            .justify_center()
            .gap(12)
            .child(kit::hint(std::string(NOTHING_MATCHES_TEXT)))
            .child(kit::button("clear-filters-here", "Clear filters", std::move(clear_click)));
        return std::move(root).child(std::move(body));
    }

    // If the id has no entry, the grid is still drawn but the viewer and the capture menu are left
    // out.
    const library::Entry* entry = history.entry_for_id(*current);
    body.child(render_grid(history, grid_width(area.width), window, app));
    if (entry) {
        body.child(render_viewer(*entry, window, app));
        // The menu is a child of the body only while it is open, and it reads the same entry as
        // the viewer.
        if (capture_menu) body.child(render_capture_menu(*entry, window, app));
    }
    return std::move(root).child(std::move(body));
}

}  // namespace main_window
