// The History page's record: how it is made, what it observes, which capture
// is current, focus changes with the quick-switch rule, and the reveal of a
// capture asked for from outside the page.
#include "main_window/history_page.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/window.h"

namespace main_window {

namespace {

const library::History& history_of(ui::App& app) { return app.global_or_default<library::History>(); }

}  // namespace

// focus, anchor and scroll_to all start at the given capture. last_switch starts at now, so a
// switch soon after opening counts as quick.
HistoryPage::HistoryPage(std::optional<CaptureId> capture, HistoryServices services_in, ui::Window&,
                         ui::App& app)
    : services(std::move(services_in)),
      focus(capture),
      anchor(capture),
      scroll_to(capture),
      last_switch(app.now()),
      viewer_bounds(std::make_shared<ui::Rect>()),
      search(ui_kit::new_search_input(app)),
      focus_handle(app.new_focus_handle()),
      thumbnails(std::make_shared<LruImages>(THUMBNAIL_CACHE_START)),
      pictures(std::make_shared<LruImages>(PICTURE_CACHE_START)) {}

ui::Entity<HistoryPage> HistoryPage::create(std::optional<CaptureId> capture, HistoryServices services,
                                            ui::Window& window, ui::App& app) {
    auto page = app.new_entity<HistoryPage>(capture, std::move(services), window, app);
    auto weak = page.downgrade();
    app.update(page, [&](HistoryPage& p, ui::App& app) {
        // The visible list is rebuilt lazily, by the render's refilter.
        p.subscriptions.push_back(app.observe_global<library::History>([weak](ui::App& app) {
            if (auto page = weak.upgrade()) app.notify(*page);
        }));
        p.subscriptions.push_back(app.observe(p.search, [weak](ui::App& app) {
            if (auto page = weak.upgrade())
                app.update(*page, [](HistoryPage& p, ui::App& app) { p.search_changed(app); });
        }));
        // The file may have gone while the window was in the background.
        p.subscriptions.push_back(window.observe_activation([weak](bool active, ui::Window&, ui::App& app) {
            if (!active) return;
            if (auto page = weak.upgrade())
                app.update(*page, [](HistoryPage& p, ui::App& app) {
                    p.file_check_started.reset();
                    app.notify(p);
                });
        }));
    });
    return page;
}

// Without a filtered list, every entry counts.
std::size_t HistoryPage::visible_count(const library::History& history) const {
    return visible ? visible->size() : history.entries.size();
}

// Position 0 is the newest entry. Unfiltered, positions run backwards through entries: with 5
// entries, position 0 is entries[4]. Filtered, visible holds indices into entries, and any index
// out of range gives null.
const library::Entry* HistoryPage::entry_at(const library::History& history, std::size_t position) const {
    const std::size_t count = history.entries.size();
    if (!visible) return position < count ? &history.entries[count - 1 - position] : nullptr;
    if (position >= visible->size()) return nullptr;
    std::uint32_t index = (*visible)[position];
    return index < count ? &history.entries[index] : nullptr;
}

std::optional<CaptureId> HistoryPage::current_capture(const library::History& history) const {
    if (focus) {
        const library::Entry* entry = history.entry_for_id(*focus);
        if (entry) {
            auto index = static_cast<std::uint32_t>(entry - history.entries.data());
            // The binary search with greater<> expects visible to be sorted in descending index
            // order, newest first.
            if (!visible || std::binary_search(visible->begin(), visible->end(), index, std::greater<>()))
                return focus;
        }
    }
    // A focus that is missing or filtered out falls back to the newest shown entry; an empty view
    // gives nullopt.
    if (const library::Entry* newest = entry_at(history, 0)) return newest->id;
    return std::nullopt;
}

std::optional<library::Entry> HistoryPage::current_entry(const library::History& history) const {
    auto id = current_capture(history);
    if (!id) return std::nullopt;
    const library::Entry* entry = history.entry_for_id(*id);
    return entry ? std::optional(*entry) : std::nullopt;
}

// A current entry whose file the last check found missing is hidden, but only when that check was
// for this same id.
std::optional<library::Entry> HistoryPage::focused_entry(const library::History& history) const {
    auto entry = current_entry(history);
    if (entry && file_check && file_check->id == entry->id && !file_check->exists) return std::nullopt;
    return entry;
}

// A switch counts as quick when it comes within QUICK_SWITCH_GAP of the last one. The flag clears
// QUICK_SWITCH_HOLD later unless another switch moves the generation on. Refocusing the same id
// leaves the timing alone.
void HistoryPage::focus_capture(CaptureId id, ui::App& app) {
    if (focus != id) {
        const ui::TimePoint now = app.now();
        quick_switch = now - last_switch < QUICK_SWITCH_GAP;
        last_switch = now;
        const std::uint64_t generation = ++focus_generation;
        if (quick_switch) {
            // Held back only until the user pauses; a later switch moves the generation on.
            auto weak = ui::Entity<HistoryPage>::from_view(this)->downgrade();
            app.after(QUICK_SWITCH_HOLD, [weak, generation](ui::App& app) {
                auto page = weak.upgrade();
                if (!page) return;
                app.update(*page, [generation](HistoryPage& p, ui::App& app) {
                    if (p.focus_generation != generation) return;
                    p.quick_switch = false;
                    app.notify(p);
                });
            });
        }
    }
    focus = id;
    status.reset();
    app.notify(*this);
}

// refilter runs first so the view is current. Filters are cleared only when they are active and
// hide the capture.
void HistoryPage::reveal(std::optional<CaptureId> id, ui::App& app) {
    if (!id) return;
    refilter(app);
    const library::History& history = history_of(app);
    if (filter.is_active() && !view_position(history, *id)) clear_filters(app);
    focus = id;
    anchor = id;
    picked.clear();
    scroll_to = id;
    status.reset();
    app.notify(*this);
}

// 28 is the row's 14 px padding on both sides. Adding 10 back accounts for the gap that n cells
// have one fewer of, and the result is never below 1 column.
std::size_t grid_columns(float content_width) {
    const float usable = grid_width(content_width) - 28 + 10;
    const float columns = std::floor(usable / GRID_COLUMN_PITCH);
    return columns >= 1 ? static_cast<std::size_t>(columns) : 1;
}

float grid_width(float content_width) { return std::round(content_width * GRID_SHARE); }

// The rows round up and one extra row is added: a height of 2.5 rows gives 3 + 1 = 4 rows times
// columns.
std::size_t grid_tiles(float content_height, std::size_t columns) {
    const float rows = std::ceil(content_height / GRID_ROW_HEIGHT);
    return ((rows > 0 ? static_cast<std::size_t>(rows) : 0) + 1) * columns;
}

}  // namespace main_window
