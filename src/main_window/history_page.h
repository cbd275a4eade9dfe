// The History page of the main window: every capture as a thumbnail grid,
// newest first, narrowed by search words and four filters, with a viewer of
// the current capture, picks, actions and a capture menu.
//
//   auto page = HistoryPage::create(capture_id, services, window, app);   // made once per main window
//   root.child(ui::view(page));                                           // drawn by HistoryPage::render
//   app.update(page, [&](HistoryPage& p, ui::App& app) { p.reveal(id, app); });
//
// The page is one record; its operations live in several files, one concern
// each (the file is named beside each group below). Every operation runs on
// the UI thread inside an update of the page and ends with a redraw of the
// page (`app.notify(*this)`) unless its comment says otherwise. Operations
// that read view positions call `refilter` first.
//
// View order: position 0 is the newest visible capture. With `visible`
// absent every entry of `History` is visible and position p is entry
// count - 1 - p; with it present, position p is entry `visible[p]`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/settings.h"
#include "framework/app.h"
#include "framework/element.h"
#include "library/history.h"
#include "library/recognizer.h"
#include "main_window/history_search.h"
#include "main_window/image_lru.h"
#include "ui/text_input.h"

namespace main_window {

using CaptureId = std::uint64_t;

// What the page asks of the rest of the program, handed in as functions so
// the page needs nothing above its own layer; tests replace them with fakes.
struct HistoryServices {
    std::function<void(const std::filesystem::path&)> open_picture;
    std::function<void(const std::filesystem::path&)> show_picture_in_folder;
    std::function<void(ui::App&, CaptureId)> open_or_focus_drawing;
    // Empty: the program's own paste queue, uploads, take-downs and clipboard.
    std::function<bool(std::vector<std::filesystem::path>)> paste_captures;
    std::function<void(ui::App&, const library::Entry&, config::Settings)> start_history_upload;
    std::function<bool(ui::App&, const library::Entry&, config::Settings)> start_takedown;
    std::function<Result<void>(const std::filesystem::path&)> copy_picture;  // off the UI thread
    std::function<void(std::string_view)> copy_text;
};

// The open right-click menu: its capture and where the button was pressed
// (window pixels).
struct CaptureMenu {
    CaptureId id = 0;
    ui::Point at;
};

// The open filter popup: its chip and the rows taken when it opened.
struct FilterMenu {
    FilterKind kind = FilterKind::Date;
    std::vector<FilterMenuItem> items;
    ui::ScrollHandle scroll;  // of its rows, beyond the panel's 340 px
};

// The popup a left press outside it has just closed, and where that press was.
struct FilterMemo {
    std::optional<FilterKind> kind;
    ui::Point at;
};

// The viewer's free zoom: the picture point shown at the middle of the
// viewer area, and layout pixels per picture pixel.
struct ViewerZoom {
    ui::Point centre;
    float scale = 1;
    friend bool operator==(const ViewerZoom&, const ViewerZoom&) = default;
};

// Where a pan drag started: the pointer (window pixels) and the zoom then.
struct PanAnchor {
    ui::Point pointer;
    ui::Point centre;
    float scale = 1;
};

// The word boxes of one capture as loaded for the highlights.
struct WordCache {
    CaptureId id = 0;
    std::uint64_t version = 0;  // History::version when loaded
    std::shared_ptr<const std::vector<library::Word>> words;
};

// The answer of the check whether the shown capture's file still exists.
struct FileCheck {
    CaptureId id = 0;
    bool exists = true;
};

// One grid cell's data, gathered for a row before any element is built.
struct GridCell {
    std::string label;
    CaptureId id = 0;
    bool has_link = false;
    bool has_thumbnail = false;
};

// The four actions on picked captures, by code (pick bar and capture menu).
enum class PickAction : std::size_t { CopyImages = 0, CopyLinks = 1, Upload = 2, ClearPicks = 3 };

// Geometry of the grid (logical pixels).
inline constexpr float GRID_SHARE = 0.46f;
inline constexpr float GRID_COLUMN_PITCH = 160;
inline constexpr float GRID_ROW_HEIGHT = 158;
inline constexpr float GRID_CELL_HEIGHT = 148;
inline constexpr std::size_t THUMBNAIL_CACHE_START = 128;
inline constexpr std::size_t PICTURE_CACHE_START = 2;
// A focus change sooner than this after the previous one holds the full picture back...
inline constexpr std::chrono::milliseconds QUICK_SWITCH_GAP{150};
// ...until this long after the last such change.
inline constexpr std::chrono::milliseconds QUICK_SWITCH_HOLD{120};
inline constexpr std::chrono::milliseconds STATUS_SHOWN_FOR{2500};

class HistoryPage : public ui::View {
public:
    // ---- history_page.cpp: the record, focus, reveal
    HistoryPage(std::optional<CaptureId> capture, HistoryServices services, ui::Window& window, ui::App& app);
    static ui::Entity<HistoryPage> create(std::optional<CaptureId> capture, HistoryServices services,
                                          ui::Window& window, ui::App& app);

    // history_page_render.cpp: the whole page, every frame.
    ui::Element render(ui::Window& window, ui::App& app) override;

    // ---- State
    HistoryServices services;
    std::optional<CaptureId> focus;
    std::optional<CaptureId> anchor;              // where a Shift range pick starts
    std::optional<CaptureId> scroll_to;           // taken and cleared by the render
    std::set<CaptureId> picked;                   // may hold ids the filter hides
    std::optional<std::uint64_t> upload_confirm;  // armed "upload all", for this many captures
    std::optional<CaptureId> delete_armed;        // "Delete from Imgur" pressed once for it
    std::optional<CaptureMenu> capture_menu;
    std::optional<FilterMenu> filter_menu;
    FilterMemo filter_memo;
    HistoryFilter filter;
    std::optional<std::vector<std::uint32_t>> visible;  // entry indices, newest first; absent: no filter
    std::uint64_t filtered_version = 0;
    LocalDate filtered_day{};  // zero: rebuild at the next refilter
    // What `visible` was built with and on, so that words that only grow can
    // narrow it instead of scanning the history again.
    HistoryFilter visible_filter;
    std::chrono::year_month_day visible_day{};
    std::optional<CaptureId> shown;  // the viewer's capture at the last render
    std::optional<CaptureId> file_check_started;
    std::optional<FileCheck> file_check;
    std::optional<std::string> status;
    std::uint64_t status_generation = 0;
    ui::TimePoint last_switch;
    std::uint64_t focus_generation = 0;
    bool quick_switch = false;
    std::size_t columns = 1;
    std::optional<ViewerZoom> zoom;  // absent: the picture fits the viewer
    std::optional<PanAnchor> pan_anchor;
    std::optional<ui::Size> picture_size;
    std::optional<WordCache> words;
    std::shared_ptr<ui::Rect> viewer_bounds;  // measured at the last layout
    ui_kit::TextInputHandle search;
    ui::FocusHandle focus_handle;
    ui::ScrollHandle grid_scroll;
    std::shared_ptr<LruImages> thumbnails;
    std::shared_ptr<LruImages> pictures;
    std::vector<ui::Subscription> subscriptions;

    // ---- history_page.cpp: current capture, focus, reveal
    // The focused capture when visible, else the newest visible one.
    std::optional<CaptureId> current_capture(const library::History& history) const;
    std::optional<library::Entry> current_entry(const library::History& history) const;
    // As current_entry, but none when its file is known to be gone.
    std::optional<library::Entry> focused_entry(const library::History& history) const;
    void focus_capture(CaptureId id, ui::App& app);
    void reveal(std::optional<CaptureId> id, ui::App& app);
    // The number of visible captures and the entry at a view position.
    std::size_t visible_count(const library::History& history) const;
    const library::Entry* entry_at(const library::History& history, std::size_t position) const;

    // ---- history_search.cpp: the visible list and view order
    void refilter(ui::App& app);
    std::optional<std::size_t> view_position(const library::History& history, CaptureId id) const;
    // Ids at positions [first, end) and [first, last], in view order.
    std::vector<CaptureId> ids_in_view_order(const library::History& history, std::size_t first,
                                             std::size_t end) const;
    std::vector<CaptureId> ids_in_view_order_inclusive(const library::History& history, std::size_t first,
                                                       std::size_t last) const;
    // Picked captures that are visible, oldest first.
    std::vector<library::Entry> picked_visible_entries(const library::History& history) const;

    // ---- history_filters.cpp: chips, popup, filter changes
    ui::Element render_filter_chip(FilterKind kind, const std::string& label, bool set, ui::Window& window,
                                   ui::App& app);
    void open_filter_menu(FilterKind kind, ui::Point at, ui::App& app);
    void choose_filter(const FilterChoice& choice, ui::App& app);
    void clear_filters(ui::App& app);
    void search_changed(ui::App& app);
    void filters_changed(ui::App& app);

    // ---- history_actions.cpp: actions, status line, action bar
    void flash(std::string text, ui::App& app);
    void close_menu();  // no redraw of its own
    void copy_image(const std::filesystem::path& path, ui::App& app);
    void copy_link(const std::string& link, ui::App& app);
    void copy_links(const std::vector<library::Entry>& entries, ui::App& app);
    void copy_images(const std::vector<library::Entry>& entries, ui::App& app);
    void act_on_picks(PickAction action, ui::App& app);
    void draw_on(CaptureId id, ui::App& app);
    ui::Element render_actions(std::size_t picked_count, const library::Entry& entry, bool uploading,
                               bool file_present, ui::Window& window, ui::App& app);
    static std::vector<std::pair<PickAction, std::string>> render_pick_bar(std::size_t picked_count);

    // ---- history_viewer.cpp: the viewer column, zoom and pan, highlights, file check
    // The right column of the browsing page for the current capture.
    ui::Element render_viewer(const library::Entry& entry, ui::Window& window, ui::App& app);
    void measure_viewer(ui::Rect bounds, ui::Window& window, ui::App& app);
    void zoom_by_wheel(float factor, std::optional<ui::Point> at, ui::Window& window, ui::App& app);
    void zoom_in_at(std::optional<ui::Point> at, ui::Window& window, ui::App& app);
    void zoom_out_at(std::optional<ui::Point> at, ui::Window& window, ui::App& app);
    void zoom_in(std::optional<ui::Point> at, float scale_factor, ui::App& app);
    void zoom_out(std::optional<ui::Point> at, float scale_factor, ui::App& app);
    void toggle_fit(std::optional<ui::Point> at, ui::Window& window, ui::App& app);
    void start_pan(ui::Point pointer);
    void pan_drag(ui::Point pointer, ui::App& app);
    std::vector<ui::Element> render_highlights(const library::Entry& entry) const;

    // ---- history_picking.cpp: picks and keys
    void move_focus(std::int64_t delta, bool extend, ui::App& app);
    void click_cell(CaptureId id, ui::Modifiers modifiers, ui::App& app);
    void context_click(CaptureId id, ui::Point at, ui::App& app);
    void pick_all(ui::App& app);
    std::set<CaptureId> pick_range(const library::History& history, CaptureId a, CaptureId b) const;
    std::vector<library::Entry> picked_entries(ui::App& app);
    void key_down(const ui::KeyEvent& event, ui::Window& window, ui::App& app);

    // ---- capture_menu.cpp: the right-click menu layer (browsing state, while open)
    ui::Element render_capture_menu(const library::Entry& entry, ui::Window& window, ui::App& app);

    // ---- history_grid.cpp: the grid column, rows and cells
    ui::Element render_grid(const library::History& history, float width, ui::Window& window, ui::App& app);
    // The virtual list's rows [first, end).
    std::vector<ui::Element> render_rows(std::size_t first, std::size_t end, ui::Window& window,
                                         ui::App& app);
    ui::Element render_row(const library::History& history, std::size_t row, std::optional<CaptureId> current,
                           std::chrono::system_clock::time_point now, ui::Window& window, ui::App& app);
};

// A listener that runs `f(page, event, window, app)` inside an update of the
// page, if the page still exists.
template <typename E = ui::MouseEvent, typename F>
std::function<void(const E&, ui::Window&, ui::App&)> page_listener(HistoryPage* page, F f) {
    auto entity = ui::Entity<HistoryPage>::from_view(page);
    if (!entity) ui::fatal("page_listener on a page that is not an entity");
    return [weak = entity->downgrade(), f = std::move(f)](const E& event, ui::Window& window, ui::App& app) {
        if (auto strong = weak.upgrade())
            app.update(*strong, [&](HistoryPage& p, ui::App& app) { f(p, event, window, app); });
    };
}

// ---- history_page.cpp
// Column count for a content width: max(1, floor((round(0.46 W) - 18) / 160)).
std::size_t grid_columns(float content_width);
float grid_width(float content_width);
// Tiles of a window of this content height: (ceil(H / 158) + 1) x columns.
std::size_t grid_tiles(float content_height, std::size_t columns);

// ---- history_page_render.cpp
// The header's count: "12 of 1,234" while filtered, else "1 capture" or "1,234 captures".
std::string history_count_text(std::size_t visible, std::size_t total, bool filtered);

// ---- history_grid.cpp
std::vector<GridCell> row_cells(const HistoryPage& page, const library::History& history, std::size_t first,
                                std::size_t end);
// The app name, else the file name without its extension, else "".
std::string display_path(const library::Entry& entry);
// "Today 09:05", "Yesterday 23:59", "Mar 7, 14:30", "Dec 31 2023, 08:00"; "" out of range.
std::string capture_time_label(CaptureId id, std::chrono::system_clock::time_point now);

// ---- history_filters.cpp
// A popup menu's panel; rows beyond its 340 px scroll with `scroll`.
ui::Element menu_panel(const std::string& id, ui::ScrollHandle scroll = {});
ui::Element menu_row(const std::string& name, std::size_t index);

// ---- history_actions.cpp
// The entries, in order, without a link and not being uploaded.
std::vector<library::Entry> needs_upload(const std::vector<library::Entry>& entries,
                                         const library::History& history);
Result<void> copy_image_job(const std::filesystem::path& path);

// ---- history_viewer.cpp
// The picture's top-left corner in the viewer area for a view (see the viewer).
ui::Point clamp_pan(const ViewerZoom& view, float area_width, float area_height, float picture_width,
                    float picture_height);
ui::Element zoom_button(const std::string& id);
bool file_exists_job(const std::filesystem::path& path);

// An empty view: the drag image while the zoomed picture is panned.
class Unseen : public ui::View {
public:
    ui::Element render(ui::Window& window, ui::App& app) override;
};

}  // namespace main_window
