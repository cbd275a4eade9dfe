// Moving through the History page's grid and picking captures: focus moves
// by one or by a row, clicks with Shift and Ctrl, pick all, the right click,
// and the page's keys with typing to search.
#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "framework/window.h"
#include "main_window/history_page.h"
#include "ui/text_input.h"

namespace main_window {

namespace {

const library::History& history_of(ui::App& app) { return app.global_or_default<library::History>(); }

// Ctrl in a shortcut or a click is the Control key or the Windows key.
bool ctrl_held(const ui::Modifiers& m) { return m.ctrl || m.super; }

}  // namespace

// Both ends must be visible; then every capture between them in view order is picked, whichever
// end comes first, so ends at positions 5 and 2 give the four ids at 2 to 5. If either end is
// hidden, only b is returned.
std::set<CaptureId> HistoryPage::pick_range(const library::History& history, CaptureId a, CaptureId b) const {
    auto pa = view_position(history, a);
    auto pb = view_position(history, b);
    if (!pa || !pb) return {b};
    auto ids = ids_in_view_order_inclusive(history, std::min(*pa, *pb), std::max(*pa, *pb));
    return {ids.begin(), ids.end()};
}

// delta is ±1 for left and right or ±columns for up and down, and the target is a view position,
// so hidden captures are skipped.
void HistoryPage::move_focus(std::int64_t delta, bool extend, ui::App& app) {
    refilter(app);
    const library::History& history = history_of(app);
    auto current = current_capture(history);
    if (!current) return;
    auto position = view_position(history, *current);
    if (!position) return;
    const auto p = static_cast<std::int64_t>(*position);
    const auto n = static_cast<std::int64_t>(visible_count(history));
    const auto cols = static_cast<std::int64_t>(columns);
    std::int64_t target = p + delta;
    // Up from the first row, or left from position 0, does nothing.
    if (target < 0) return;
    if (target >= n) {
        // Down from the row above the last one lands on the last capture; every other move past the end stops.
        if (delta != cols || (n - 1) / cols <= p / cols) return;
        target = n - 1;
    }
    const library::Entry* entry = entry_at(history, static_cast<std::size_t>(target));
    if (!entry) return;
    const CaptureId to = entry->id;
    if (extend) {
        // Shift-moves keep one anchor, so the picks are always the range from it to the new focus,
        // and they replace earlier picks.
        if (!anchor) anchor = current;
        picked = pick_range(history, *anchor, to);
    } else {
        // A plain move drops all picks and disarms the pending upload confirmation.
        picked.clear();
        upload_confirm.reset();
        anchor = to;
    }
    // The next render scrolls the grid to it once.
    scroll_to = to;
    focus_capture(to, app);
}

void HistoryPage::click_cell(CaptureId id, ui::Modifiers modifiers, ui::App& app) {
    refilter(app);
    const library::History& history = history_of(app);
    const bool ctrl = ctrl_held(modifiers);
    if (modifiers.shift) {
        // Shift ranges start at the anchor, else at the current capture, else at the clicked cell;
        // the anchor is then kept, so repeated Shift clicks pivot on the same start.
        const CaptureId from = anchor ? *anchor : current_capture(history).value_or(id);
        std::set<CaptureId> range = pick_range(history, from, id);
        // With Ctrl the range is added to the picks; without Ctrl it replaces them.
        if (ctrl)
            picked.insert(range.begin(), range.end());
        else
            picked = std::move(range);
        anchor = from;
    } else if (ctrl) {
        // A first Ctrl click also picks the current capture, so it gives two picks, not one.
        if (picked.empty())
            if (auto current = current_capture(history)) picked.insert(*current);
        // erase returns 0 when the id was not picked, so this line toggles it.
        if (!picked.erase(id)) picked.insert(id);
        anchor = id;
    } else {
        picked.clear();
        upload_confirm.reset();
        anchor = id;
    }
    close_menu();
    focus_capture(id, app);
}

void HistoryPage::pick_all(ui::App& app) {
    refilter(app);
    const library::History& history = history_of(app);
    auto ids = ids_in_view_order(history, 0, visible_count(history));
    // Replacing the set drops any picks the filter hides.
    picked = std::set<CaptureId>(ids.begin(), ids.end());
    close_menu();
    app.notify(*this);
}

void HistoryPage::context_click(CaptureId id, ui::Point at, ui::App& app) {
    // A right click on one of several picks acts on all of them.
    if (!(picked.size() >= 2 && picked.contains(id))) {
        picked.clear();
        upload_confirm.reset();
        anchor = id;
    }
    // Focus moves only when the capture is not already the one shown at the last render.
    if (shown != id) focus_capture(id, app);
    capture_menu = CaptureMenu{id, at};
    // A new menu opens with its delete step unarmed.
    delete_armed.reset();
    app.notify(*this);
}

// Picks the filter hides are left out, and the rest come oldest first.
std::vector<library::Entry> HistoryPage::picked_entries(ui::App& app) {
    refilter(app);
    return picked_visible_entries(history_of(app));
}

namespace {

// Typed text that starts a search: something visible, no control characters.
bool typable(std::string_view text) {
    bool visible = false, control = false;
    base::decode_utf8(text, [&](char32_t c) {
        // C0 controls and DEL through the C1 range count as control, and one non-white-space
        // character makes the text visible, so " a" qualifies while a lone space or a tab does
        // not.
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) control = true;
        if (!base::is_white_space(c)) visible = true;
    });
    return visible && !control;
}

}  // namespace

void HistoryPage::key_down(const ui::KeyEvent& event, ui::Window& window, ui::App& app) {
    const library::History& history = history_of(app);
    if (history.entries.empty()) return;
    refilter(app);
    const ui::Modifiers& m = event.keystroke.modifiers;
    const std::string& key = event.keystroke.key;
    const bool ctrl = ctrl_held(m);
    const ui::FocusHandle search_focus = app.read(search).focus;
    const bool search_focused = window.is_focused(search_focus);
    const auto arrow_step = static_cast<std::int64_t>(columns);

    // The zoom keys come first so they work while the search box has focus; both "+" and "=" zoom
    // in.
    if (ctrl && (key == "+" || key == "=")) return zoom_in(std::nullopt, window.scale_factor(), app);
    if (ctrl && key == "-") return zoom_out(std::nullopt, window.scale_factor(), app);
    if (ctrl && key == "0") {
        zoom.reset();
        app.notify(*this);
        return;
    }
    // With the search box focused, A and C, with or without Ctrl, are left to the field, so
    // select-all and copy stay text operations there.
    if (key == "a" && search_focused) return;
    if (key == "a" && ctrl) return pick_all(app);
    if (key == "c" && search_focused) return;
    if (key == "c" && ctrl) {
        close_menu();
        // Several picks copy every visible pick; otherwise only the current capture is copied, and
        // it needs a link for Shift or a file not known to be gone.
        if (picked.size() > 1) {
            auto entries = picked_entries(app);
            if (m.shift)
                copy_links(entries, app);
            else
                copy_images(entries, app);
        } else if (m.shift) {
            auto entry = current_entry(history);
            if (entry && entry->url)
                copy_link(*entry->url, app);
            else
                flash("That capture has no link yet", app);
        } else {
            if (auto entry = focused_entry(history))
                copy_image(entry->path, app);
            else
                flash("The original file is gone", app);
        }
        return;
    }
    if (key == "f" && ctrl) {
        filter_menu.reset();
        window.focus(search_focus);
        app.notify(*this);
        return;
    }
    if (key == "up") return move_focus(-arrow_step, m.shift, app);
    if (key == "down") return move_focus(arrow_step, m.shift, app);
    // In the search box, left and right stay with the field.
    if ((key == "left" || key == "right") && search_focused) return;
    if (key == "left") return move_focus(-1, m.shift, app);
    if (key == "right") return move_focus(1, m.shift, app);
    if (key == "enter") {
        if (search_focused) {
            window.focus(focus_handle);
            return;
        }
        close_menu();
        if (auto entry = focused_entry(history)) {
            if (services.open_picture) services.open_picture(entry->path);
        } else {
            flash("The original file is gone", app);
        }
        return;
    }
    // Each press closes one thing, in this order: the capture menu, the filter popup, the picks,
    // the zoom, the search text, and finally focus leaves the search box.
    if (key == "escape") {
        if (capture_menu) {
            capture_menu.reset();
            delete_armed.reset();
        } else if (filter_menu) {
            filter_menu.reset();
        } else if (!picked.empty()) {
            picked.clear();
            upload_confirm.reset();
        } else if (zoom) {
            zoom.reset();
        } else if (!app.read(search).text().empty()) {
            // Clearing the field returns without the page's redraw.
            app.update(search, [](ui_kit::TextInput& field, ui::App&) { field.clear(); });
            return;
        } else {
            if (search_focused) window.focus(focus_handle);
            return;
        }
        app.notify(*this);
        return;
    }

    // A letter typed on the grid starts a search.
    if (search_focused || ctrl || m.alt || !typable(event.text)) return;
    filter_menu.reset();
    window.focus(search_focus);
    // Focus moves first, then the text is typed into the field, and propagation stops so the key
    // goes no further.
    ui_kit::type_into_text_input(app, search, event.text);
    window.stop_propagation();
    app.notify(*this);
}

}  // namespace main_window
