// The History page's right-click menu: the rows that fit its capture, or the
// four actions on the picks, in a floating layer at the pointer.
#include "main_window/capture_menu.h"

#include <fmt/format.h>

#include <utility>

#include "framework/system.h"
#include "library/upload_history.h"
#include "main_window/history_page.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace main_window {

namespace {

using ui::rgb;
using ui::rgba;

// Row ids, also passed to menu_row as the row's index; the order the rows appear in is set by
// capture_menu_rows, not by these numbers.
constexpr std::size_t COPY_IMAGE = 0, COPY_LINK = 1, UPLOAD = 2, OPEN = 3, OPEN_FOLDER = 4, DELETE_UPLOAD = 5,
                      DRAW = 6, COPY_TEXT = 7;

// A copy of the current settings, or the defaults when none are set; each action calls it at click
// time, not when the menu is drawn.
config::Settings settings_copy(ui::App& app) { return app.global_or_default<config::Settings>(); }

}  // namespace

// A file that is known to be missing hides every row that needs the file. Example: a present file
// with no text, link or delete code gives Copy image, Draw on it, Upload, Open and Open folder; a
// missing file with a link and a delete code gives only Copy link and the delete row.
std::vector<CaptureMenuRow> capture_menu_rows(const CaptureMenuFacts& f) {
    std::vector<CaptureMenuRow> rows;
    const bool file = !f.file_missing;
    if (file) rows.push_back({COPY_IMAGE, "Copy image"});
    if (f.has_text) rows.push_back({COPY_TEXT, "Copy text"});
    if (file) rows.push_back({DRAW, "Draw on it"});
    // Hidden while an upload is running or once the capture has a link, so it cannot be uploaded
    // twice.
    if (file && !f.has_link && !f.uploading) rows.push_back({UPLOAD, "Upload"});
    if (f.has_link) rows.push_back({COPY_LINK, "Copy link"});
    if (file) rows.push_back({OPEN, "Open"});
    if (file) rows.push_back({OPEN_FOLDER, "Open folder"});
    // Hidden while a take-down runs; once armed, the same row carries the warning label for the
    // second press.
    if (f.has_delete_code && !f.taking_down)
        rows.push_back(
            {DELETE_UPLOAD, f.delete_armed ? "Again: it stops working for everyone" : "Delete from Imgur"});
    return rows;
}

namespace {

// What a row does, with copies of what it acts on taken when the menu was drawn.
std::function<void(HistoryPage&, ui::App&)> row_action(std::size_t index, const library::Entry& entry,
                                                       const std::string& text) {
    switch (index) {
        case COPY_IMAGE:
            return [path = entry.path](HistoryPage& p, ui::App& app) {
                p.close_menu();
                p.copy_image(path, app);
            };
        case COPY_TEXT:
            return [text](HistoryPage& p, ui::App& app) {
                p.close_menu();
                // An injected copy_text replaces the system clipboard, as tests need.
                if (p.services.copy_text)
                    p.services.copy_text(text);
                else
                    ui::write_clipboard_text(text);
                p.flash("Text copied", app);
            };
        case DRAW:
            return [id = entry.id](HistoryPage& p, ui::App& app) { p.draw_on(id, app); };
        case UPLOAD:
            return [entry](HistoryPage& p, ui::App& app) {
                p.close_menu();
                if (p.services.start_history_upload)
                    p.services.start_history_upload(app, entry, settings_copy(app));
                else
                    library::start_history_upload(app, entry, settings_copy(app));
                // Asks for a redraw so the row can reflect the new uploading mark.
                app.notify(p);
            };
        case COPY_LINK:
            return [link = entry.url.value_or("")](HistoryPage& p, ui::App& app) {
                p.close_menu();
                p.copy_link(link, app);
            };
        case OPEN:
        case OPEN_FOLDER:
            return [index, path = entry.path](HistoryPage& p, ui::App& app) {
                p.close_menu();
                // Either service may be empty; the menu still closes and nothing is opened.
                const auto& hand_over =
                    index == OPEN ? p.services.open_picture : p.services.show_picture_in_folder;
                if (hand_over) hand_over(path);
                app.notify(p);
            };
        case DELETE_UPLOAD:
            return [entry](HistoryPage& p, ui::App& app) {
                // A take-down breaks the link everywhere it was shared: the first press only arms it.
                if (p.delete_armed == entry.id) {
                    p.close_menu();
                    bool started = p.services.start_takedown
                                       ? p.services.start_takedown(app, entry, settings_copy(app))
                                       : library::start_takedown_from_history(app, entry, settings_copy(app));
                    // No flash when the start was refused, such as a capture that is already being
                    // taken down.
                    if (started) p.flash("Asking Imgur to delete it...", app);
                } else {
                    p.delete_armed = entry.id;
                }
                app.notify(p);
            };
    }
    // Indices outside the switch get an empty function.
    return {};
}

}  // namespace

ui::Element HistoryPage::render_capture_menu(const library::Entry& entry, ui::Window&, ui::App& app) {
    const theme::Theme& t = theme::current();
    const library::History& history = app.global_or_default<library::History>();
    ui::Element panel = menu_panel("capture-menu").min_w(170);
    // Any press outside the panel closes the menu and disarms a pending delete.
    panel.on_mouse_down_out(
        page_listener(this, [](HistoryPage& p, const ui::MouseEvent&, ui::Window&, ui::App& app) {
            p.capture_menu.reset();
            p.delete_armed.reset();
            app.notify(p);
        }));
    // With two or more picks the menu shows the pick bar's actions on all of them instead of this
    // capture's rows.
    if (picked.size() >= 2) {
        for (auto& [action, label] : render_pick_bar(picked.size()))
            panel.child(menu_row("capture-many-row", static_cast<std::size_t>(action))
                            .child(ui::text(label))
                            .on_click(page_listener(this, [action](HistoryPage& p, const ui::MouseEvent&,
                                                                   ui::Window&, ui::App& app) {
                                p.close_menu();
                                p.act_on_picks(action, app);
                            })));
    } else {
        auto text = history.texts.find(entry.id);
        CaptureMenuFacts facts{
            .file_missing = file_check && file_check->id == entry.id && !file_check->exists,
            .has_text = text != history.texts.end(),
            .has_link = entry.url.has_value(),
            .uploading = history.uploading.contains(entry.id),
            .has_delete_code = entry.delete_code.has_value(),
            .taking_down = history.deleting.contains(entry.id),
            .delete_armed = delete_armed == entry.id,
        };
        // Copied now so the Copy text action keeps the text from when the menu was drawn; empty
        // when there is none.
        const std::string recognised = facts.has_text ? text->second : std::string();
        for (CaptureMenuRow& row : capture_menu_rows(facts)) {
            ui::Element e = menu_row("capture-row", row.index).child(ui::text(row.label));
            // The delete row is set apart by a top border and the warning colour.
            if (row.index == DELETE_UPLOAD)
                e.mt(4).pt(6).border_t(1).border_color(rgba(t.popup_border)).color(rgb(t.warning));
            auto action = row_action(row.index, entry, recognised);
            e.on_click(page_listener(this, [action](HistoryPage& p, const ui::MouseEvent&, ui::Window&,
                                                    ui::App& app) { action(p, app); }));
            panel.child(std::move(e));
        }
    }
    // Rendering needs an open menu; its position comes from there.
    const CaptureMenu& menu = *capture_menu;
    // The key carries the entry id, so opening the menu on another capture plays the appear
    // animation again.
    return ui::floating(kit::appear(fmt::format("capture-menu-open-{}", entry.id), std::move(panel)))
        .at(menu.at)
        .priority(1);
}

}  // namespace main_window
