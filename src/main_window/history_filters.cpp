// The History page's filter chips and their popup, and the operations that
// change the filter: a row chosen, filters cleared, the search box edited.
#include <fmt/format.h>

#include <utility>

#include "framework/window.h"
#include "main_window/history_page.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace main_window {

namespace {

using ui::rgb;
using ui::rgba;

// This builds element ids such as "filter-3" or "filter-row-0", one per index.
std::string indexed_id(std::string_view name, std::size_t index) { return fmt::format("{}-{}", name, index); }

}  // namespace

// The scroll handle comes from the caller, and the filter popup passes the one stored in
// filter_menu.
ui::Element menu_panel(const std::string& id, ui::ScrollHandle scroll) {
    const theme::Theme& t = theme::current();
    return ui::div()
        .id(id)
        .flex_col()
        .min_w(200)
        .max_w(340)
        .max_h(340)
        .scroll_y(std::move(scroll))
        .p(5)
        .rounded(10)
        .border(1, rgba(t.popup_border))
        .bg(rgb(t.popup));
}

// Rows get the row hover and pressed styles; the id is the name plus the row's index.
ui::Element menu_row(const std::string& name, std::size_t index) {
    const theme::Theme& t = theme::current();
    auto row = ui::div()
                   .id(indexed_id(name, index))
                   .flex_row()
                   .items_center()
                   .gap(16)
                   .py(6)
                   .px(10)
                   .rounded(6)
                   .cursor(ui::Cursor::Pointer)
                   .shrink_0()
                   .size(12.5f)
                   .line_height(17)
                   .color(rgb(t.text_secondary));
    return kit::pressed_style(kit::row_hover_style(std::move(row)));
}

// A chip is highlighted while its filter is set or its popup is open. Only the chip whose kind
// matches filter_menu carries the popup.
ui::Element HistoryPage::render_filter_chip(FilterKind kind, const std::string& label, bool set, ui::Window&,
                                            ui::App&) {
    const theme::Theme& t = theme::current();
    // The kind's numeric value keeps the ids of the chip, holder and popup distinct per filter.
    const auto number = static_cast<std::size_t>(kind);
    const bool open = filter_menu && filter_menu->kind == kind;
    const bool highlighted = set || open;

    auto chip =
        ui::div()
            .id(indexed_id("filter", number))
            .flex_row()
            .items_center()
            .gap(7)
            .py(5)
            .px(12)
            .rounded(999)
            .border(1, rgba(highlighted ? t.raised_border : t.control_border))
            .bg(highlighted ? rgb(t.raised) : rgba(t.control))
            .cursor(ui::Cursor::Pointer)
            .size(12.5f)
            .line_height(17)
            .color(rgb(set ? t.text : t.text_secondary))
            .on_mouse_down(
                ui::MouseButton::Left,
                page_listener(this, [kind](HistoryPage& p, const ui::MouseEvent& event, ui::Window&,
                                           ui::App& app) { p.open_filter_menu(kind, event.position, app); }))
            .child(ui::div().max_w(170).overflow_hidden().child(ui::text(label).no_wrap()))
            .child(ui::text("\u25BC").size(7.5f).color(rgb(t.text_faint)));
    chip = kit::pressed_style(kit::control_hover_style(std::move(chip)));
    auto holder = ui::div().id(indexed_id("filter-chip", number)).shrink_0().child(std::move(chip));
    if (!open) return holder;

    // Any press outside closes the popup; a left one is remembered, so that
    // the same press landing on this chip does not open it again.
    auto panel = menu_panel("filter-menu", filter_menu->scroll)
                     .on_mouse_down_out(page_listener(
                         this, [](HistoryPage& p, const ui::MouseEvent& event, ui::Window&, ui::App& app) {
                             if (!p.filter_menu) return;
                             const FilterKind closed = p.filter_menu->kind;
                             p.filter_menu.reset();
                             // Only a left press is remembered. A right press clears the memo, so
                             // nothing is suppressed afterwards.
                             p.filter_memo = event.button == ui::MouseButton::Left
                                                 ? FilterMemo{closed, event.position}
                                                 : FilterMemo{};
                             app.notify(p);
                         }));
    // The rows come from the items built when the popup opened. The one matching the current
    // filter is shaded and drawn in the full text colour.
    for (std::size_t i = 0; i < filter_menu->items.size(); ++i) {
        const FilterMenuItem& item = filter_menu->items[i];
        auto row = menu_row("filter-row", i)
                       .on_click(page_listener(
                           this, [choice = item.choice](HistoryPage& p, const ui::MouseEvent&, ui::Window&,
                                                        ui::App& app) { p.choose_filter(choice, app); }));
        if (choice_selected(item.choice, filter)) row.bg(rgba(t.control_border)).color(rgb(t.text));
        row.child(ui::div().flex_1().overflow_hidden().child(ui::text(item.label).no_wrap()));
        if (!item.detail.empty())
            row.child(ui::text(item.detail).size(11.5f).no_wrap().shrink_0().color(rgb(t.text_faint)));
        panel.child(std::move(row));
    }
    // The popup floats below the chip's bottom-left corner, 6 px down, with priority 1.
    auto popup = kit::appear(indexed_id("filter-menu-open", number), std::move(panel));
    return std::move(holder).child(
        ui::floating(std::move(popup)).anchor(ui::Corner::BottomLeft).offset({0, 6}).priority(1));
}

// The memo is used up on every call: its kind is cleared and its position kept. For example, with
// the Date popup open, a left press on the Date chip closes it from outside and stores {Date, p}.
// The same press then reaches here and returns. The next press on the chip opens the popup.
void HistoryPage::open_filter_menu(FilterKind kind, ui::Point at, ui::App& app) {
    const FilterMemo memo = std::exchange(filter_memo, FilterMemo{std::nullopt, filter_memo.at});
    // The press that closed this chip's popup from outside reaches the chip
    // too; it must leave the popup closed.
    if (memo.kind == kind && memo.at.x == at.x && memo.at.y == at.y) return;
    const library::History& history = app.global_or_default<library::History>();
    // The items are computed from the entries at open time. An open popup does not pick up later
    // history changes.
    filter_menu = FilterMenu{kind, filter_menu_items(kind, history.entries), {}};
    app.notify(*this);
}

// Each choice type sets its own field of the filter and leaves the other fields as they were.
void HistoryPage::choose_filter(const FilterChoice& choice, ui::App& app) {
    struct Apply {
        HistoryFilter& filter;
        void operator()(const FilterChoice::Date& c) const { filter.date = c.value; }
        void operator()(const FilterChoice::TimeOfDay& c) const { filter.time_of_day = c.value; }
        void operator()(const FilterChoice::App& c) const { filter.app = c.name; }
        void operator()(const FilterChoice::Upload& c) const { filter.upload = c.value; }
    };
    std::visit(Apply{filter}, choice.kind);
    filter_menu.reset();
    filters_changed(app);
}

// Resetting the filter also empties its search words, so the later change notice from the box sees
// no difference.
void HistoryPage::clear_filters(ui::App& app) {
    filter = HistoryFilter{};
    filter_menu.reset();
    // The box's change notice comes after this update and finds the words
    // already empty.
    app.update(search, [](ui_kit::TextInput& input, ui::App& app) {
        input.clear();
        app.notify(input);
    });
    filters_changed(app);
}

// The text is split into words, and only a change in those words counts as a change to the filter.
void HistoryPage::search_changed(ui::App& app) {
    std::vector<std::string> words = search_words(app.read(search).text());
    // A caret move or an added blank leaves the words, and the picks, alone.
    if (words == filter.words) return;
    filter.words = std::move(words);
    filters_changed(app);
}

// Any filter change drops the day, the picks, the pending upload count, the anchor and the status.
// refilter runs before current_capture because the current capture depends on what is visible.
void HistoryPage::filters_changed(ui::App& app) {
    filtered_day = {};
    picked.clear();
    upload_confirm.reset();
    anchor.reset();
    refilter(app);
    scroll_to = current_capture(app.global_or_default<library::History>());
    status.reset();
    app.notify(*this);
}

}  // namespace main_window
