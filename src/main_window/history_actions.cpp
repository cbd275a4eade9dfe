// The History page's actions on one capture or on the picks, the status line
// that reports them, and the action bar under the viewer.
#include "main_window/history_page.h"

#include <fmt/format.h>

#include <utility>

#include "base/log.h"
#include "capture/delivery.h"
#include "capture/paste_queue.h"
#include "framework/system.h"
#include "library/upload_history.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace main_window {

namespace {

const library::History& history_of(ui::App& app) { return app.global_or_default<library::History>(); }

config::Settings settings_copy(ui::App& app) { return app.global_or_default<config::Settings>(); }

// Uploading more than this many at once asks for a second press.
constexpr std::size_t UPLOAD_WITHOUT_ASKING = 10;

}  // namespace

// The status text stays for STATUS_SHOWN_FOR and is cleared only if no later flash has bumped
// status_generation. For example, message A is flashed at t=0 and B at t=1: A's timer sees the
// generation has moved from 1 to 2 and leaves B alone, and B is cleared at t=1+STATUS_SHOWN_FOR.
void HistoryPage::flash(std::string text, ui::App& app) {
    status = std::move(text);
    const std::uint64_t generation = ++status_generation;
    app.notify(*this);
    // The timer holds only a weak handle, so if the page is gone when it fires, it does nothing.
    auto weak = ui::Entity<HistoryPage>::from_view(this)->downgrade();
    app.after(STATUS_SHOWN_FOR, [weak, generation](ui::App& app) {
        auto page = weak.upgrade();
        if (!page) return;
        app.update(*page, [generation](HistoryPage& p, ui::App& app) {
            // A newer message keeps its own full time.
            if (p.status_generation != generation) return;
            p.status.reset();
            app.notify(p);
        });
    });
}

// Closing the menu also disarms a pending "Delete from Imgur", so the confirming second press has
// to come within the same opening of the menu.
void HistoryPage::close_menu() {
    filter_menu.reset();
    capture_menu.reset();
    delete_armed.reset();
}

// This is the default copy job, used when HistoryServices has no copy_picture; it runs off the UI
// thread via app.background.
Result<void> copy_image_job(const std::filesystem::path& path) { return capture::copy_saved_picture(path); }

// The copy runs in the background and its result comes back to the callback on the app. The path
// is captured by value, so the job does not depend on the page staying alive.
void HistoryPage::copy_image(const std::filesystem::path& path, ui::App& app) {
    auto weak = ui::Entity<HistoryPage>::from_view(this)->downgrade();
    auto copy = services.copy_picture ? services.copy_picture : copy_image_job;
    app.background(
        [copy, path] { return copy(path); },
        [weak](Result<void> outcome, ui::App& app) {
            // The clipboard keeps what the job put there even when the page is gone.
            auto page = weak.upgrade();
            if (!page) return;
            // Only the log gets the error detail; the status line gets a short message.
            if (!outcome)
                base::append_log(fmt::format("could not copy the image: {}", outcome.error().to_string()));
            app.update(*page, [&](HistoryPage& p, ui::App& app) {
                p.flash(outcome ? "Image copied" : "Could not copy the image", app);
            });
        });
}

namespace {

// The copy_text service, when set, takes the place of the system clipboard.
void put_text_on_clipboard(const HistoryServices& services, std::string_view text) {
    if (services.copy_text)
        services.copy_text(text);
    else
        ui::write_clipboard_text(text);
}

}  // namespace

void HistoryPage::copy_link(const std::string& link, ui::App& app) {
    put_text_on_clipboard(services, link);
    flash("Link copied", app);
}

// Only entries with a URL are joined, one per line. For example, with 3 entries of which 2 have
// links, the clipboard gets "a\nb" and the status reads "Copied 2 links. The other 1 have none
// yet.".
void HistoryPage::copy_links(const std::vector<library::Entry>& entries, ui::App& app) {
    std::string joined;
    std::size_t linked = 0;
    for (const library::Entry& entry : entries) {
        if (!entry.url) continue;
        // The separator goes before every link after the first, so the text has no trailing
        // newline.
        if (linked++ > 0) joined += '\n';
        joined += *entry.url;
    }
    if (linked == 0) {
        flash("None of those has a link yet", app);
        return;
    }
    put_text_on_clipboard(services, joined);
    if (linked == entries.size())
        flash(fmt::format("Copied {} links", linked), app);
    else
        flash(fmt::format("Copied {} links. The other {} have none yet.", linked, entries.size() - linked),
              app);
}

// All the paths go to the paste queue in one call. With an empty list nothing is queued and a
// message is shown instead.
void HistoryPage::copy_images(const std::vector<library::Entry>& entries, ui::App& app) {
    if (entries.empty()) {
        flash("Nothing picked is shown", app);
        return;
    }
    std::vector<std::filesystem::path> files;
    files.reserve(entries.size());
    for (const library::Entry& entry : entries) files.push_back(entry.path);
    // A false result from the queue means the images were not taken, and that is reported as a
    // failure.
    bool taken = services.paste_captures ? services.paste_captures(std::move(files))
                                         : capture::paste_captures(std::move(files));
    if (!taken)
        flash("Could not copy the images", app);
    else
        flash(fmt::format("Copied {} images. Each Ctrl+V pastes the next one.", entries.size()), app);
}

namespace {

// The start_history_upload service, when set, replaces the library's uploader. Each call passes a
// fresh copy of the settings.
void start_upload(const HistoryServices& services, ui::App& app, const library::Entry& entry) {
    if (services.start_history_upload)
        services.start_history_upload(app, entry, settings_copy(app));
    else
        library::start_history_upload(app, entry, settings_copy(app));
}

}  // namespace

// Entries that already have a URL, or whose id is in history.uploading, are skipped, so pressing
// Upload again never starts a duplicate upload. The order of the input is kept.
std::vector<library::Entry> needs_upload(const std::vector<library::Entry>& entries,
                                         const library::History& history) {
    std::vector<library::Entry> out;
    for (const library::Entry& entry : entries)
        if (!entry.url && !history.uploading.contains(entry.id)) out.push_back(entry);
    return out;
}

// Copying and clearing return at once; only Upload falls through to the counting below.
void HistoryPage::act_on_picks(PickAction action, ui::App& app) {
    std::vector<library::Entry> entries = picked_entries(app);
    switch (action) {
        case PickAction::CopyImages:
            copy_images(entries, app);
            return;
        case PickAction::CopyLinks:
            copy_links(entries, app);
            return;
        case PickAction::ClearPicks:
            // Clearing the picks also drops a pending confirmation count, so an old count cannot
            // be matched by a later press.
            picked.clear();
            upload_confirm.reset();
            app.notify(*this);
            return;
        case PickAction::Upload:
            break;
    }
    std::vector<library::Entry> waiting = needs_upload(entries, history_of(app));
    const std::size_t n = waiting.size();
    if (n == 0) {
        flash("Those are all uploaded already", app);
    } else if (n <= UPLOAD_WITHOUT_ASKING || upload_confirm == n) {
        upload_confirm.reset();
        for (const library::Entry& entry : waiting) {
            start_upload(services, app, entry);
            app.notify(*this);
        }
        flash(fmt::format("Uploading {}", n), app);
    } else {
        // Many links at once are many public pictures: the same count twice in a row says the user means it.
        upload_confirm = n;
        flash(fmt::format("Press Upload again to upload all {}. Anyone with a link can see it.", n), app);
    }
    app.notify(*this);
}

// The menus close whether or not a drawing service is set. Without one, the press only closes
// them.
void HistoryPage::draw_on(CaptureId id, ui::App& app) {
    close_menu();
    if (services.open_or_focus_drawing) services.open_or_focus_drawing(app, id);
    app.notify(*this);
}

// The numeric value of each action becomes part of its button id ("picked-0" and so on), so the
// ids stay distinct.
std::vector<std::pair<PickAction, std::string>> HistoryPage::render_pick_bar(std::size_t picked_count) {
    return {{PickAction::CopyImages, fmt::format("Copy {} images", picked_count)},
            {PickAction::CopyLinks, "Copy links"},
            {PickAction::Upload, "Upload"},
            {PickAction::ClearPicks, "Clear selection"}};
}

// With more than one pick, only the pick bar is shown. Otherwise the bar is for the single entry:
// a link or upload item first, then the buttons that need the file on disk.
ui::Element HistoryPage::render_actions(std::size_t picked_count, const library::Entry& entry, bool uploading,
                                        bool file_present, ui::Window&, ui::App& app) {
    ui::Element bar = ui::div().flex_row().flex_wrap().items_center().gap(8);
    if (picked_count > 1) {
        bar.child(kit::muted(fmt::format("{} picked", picked_count)));
        for (auto& [action, label] : render_pick_bar(picked_count))
            bar.child(
                kit::button(fmt::format("picked-{}", static_cast<std::size_t>(action)), label,
                            page_listener(this, [action](HistoryPage& p, const ui::MouseEvent&, ui::Window&,
                                                         ui::App& app) { p.act_on_picks(action, app); })));
        return bar;
    }
    // At most one of these appears: Copy link, the "Uploading..." label, or an Upload button. The
    // Upload button is offered only when the file is still present.
    if (entry.url) {
        bar.child(kit::button(
            "copy-link", "Copy link",
            page_listener(this, [link = *entry.url](HistoryPage& p, const ui::MouseEvent&, ui::Window&,
                                                    ui::App& app) { p.copy_link(link, app); })));
    } else if (uploading) {
        bar.child(kit::muted("Uploading..."));
    } else if (file_present) {
        bar.child(kit::button(
            "upload", "Upload",
            page_listener(this, [entry](HistoryPage& p, const ui::MouseEvent&, ui::Window&, ui::App& app) {
                start_upload(p.services, app, entry);
                app.notify(p);
            })));
    }
    // When the file is missing, the bar ends here, leaving at most the Copy link button.
    if (!file_present) return bar;
    const CaptureId id = entry.id;
    bar.child(kit::button("draw-on", "Draw",
                          page_listener(this, [id](HistoryPage& p, const ui::MouseEvent&, ui::Window&,
                                                   ui::App& app) { p.draw_on(id, app); })));
    bar.child(kit::button(
        "copy-image", "Copy image",
        page_listener(this, [path = entry.path](HistoryPage& p, const ui::MouseEvent&, ui::Window&,
                                                ui::App& app) { p.copy_image(path, app); })));
    const library::History& history = history_of(app);
    // Copy text appears only when the history holds text for this id. The text is copied into the
    // listener when the bar is rendered.
    if (auto text = history.texts.find(id); text != history.texts.end())
        bar.child(kit::button("copy-text", "Copy text",
                              page_listener(this, [text = text->second](HistoryPage& p, const ui::MouseEvent&,
                                                                        ui::Window&, ui::App& app) {
                                  put_text_on_clipboard(p.services, text);
                                  p.flash("Text copied", app);
                              })));
    // Opening hands the file to the desktop and leaves the page as it is.
    auto open = services.open_picture;
    bar.child(kit::button("open-file", "Open",
                          [open, path = entry.path](const ui::MouseEvent&, ui::Window&, ui::App&) {
                              if (open) open(path);
                          }));
    auto show = services.show_picture_in_folder;
    bar.child(kit::button("show-file", "Show in folder",
                          [show, path = entry.path](const ui::MouseEvent&, ui::Window&, ui::App&) {
                              if (show) show(path);
                          }));
    return bar;
}

}  // namespace main_window
