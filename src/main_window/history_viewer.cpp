// The History page's viewer column: the current capture fitted or zoomed,
// its highlights, the zoom control, the information lines, the action bar
// and the status line; the zoom and pan operations; the check that the
// capture's file still exists.
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "framework/paint.h"
#include "framework/task.h"
#include "framework/window.h"
#include "library/text_store.h"
#include "library/thumbnail.h"
#include "main_window/history_page.h"
#include "main_window/viewer_zoom.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace main_window {

namespace {

using ui::rgb;
using ui::rgba;

// Shown in the information lines when the file check finds the capture's file gone; render_viewer
// then leaves picture_size unset and drops the zoom, so no zoom control, wheel zoom or panning is
// offered.
constexpr std::string_view FILE_GONE_TEXT = "The original file is gone. This is its thumbnail.";
// Smaller copies are made down to a size the viewer is never drawn below.
constexpr ui::PixelSize SMALLEST_FITTED_PICTURE{256, 256};

// What a pan drag carries; only the viewer listens for it.
struct PanDrag {};

// The History global, or the framework's default one when none has been set.
const library::History& history_of(ui::App& app) { return app.global_or_default<library::History>(); }

// Builds a theme colour with its alpha replaced by a raw byte; the highlights use it for their
// 0x30 translucent fill over the accent colour.
ui::Color with_alpha_byte(std::uint32_t rgb_value, std::uint8_t alpha) {
    ui::Color c = rgb(rgb_value);
    c.a = alpha;
    return c;
}

}  // namespace

// Unseen renders an empty div: it is the drag preview for a pan, so nothing is drawn following the
// pointer.
ui::Element Unseen::render(ui::Window&, ui::App&) { return ui::div(); }

// Runs off the UI thread through start_file_check; it answers true when querying the path's status
// leaves the error code unset, and cannot throw because the error_code overload is used.
bool file_exists_job(const std::filesystem::path& path) {
    std::error_code error;
    (void)std::filesystem::status(path, error);
    return !error;
}

// The shared look of the three zoom-control buttons; callers add the label, the click handler and
// any width or colour of their own.
ui::Element zoom_button(const std::string& id) {
    const theme::Theme& t = theme::current();
    return kit::pressed_style(kit::row_hover_style(ui::div()
                                                       .id(id)
                                                       .h(24)
                                                       .min_w(26)
                                                       .px(6)
                                                       .flex_row()
                                                       .items_center()
                                                       .justify_center()
                                                       .cursor(ui::Cursor::Pointer)
                                                       .rounded(6)
                                                       .color(rgb(t.text_secondary))));
}

// Receives the picture area's rectangle from the canvas while it paints; an unchanged rectangle
// returns at once, so a steady window schedules no extra frames.
void HistoryPage::measure_viewer(ui::Rect bounds, ui::Window& window, ui::App&) {
    if (*viewer_bounds == bounds) return;
    *viewer_bounds = bounds;
    // The frame is being laid out: the page can only be marked changed for the next one.
    auto weak = ui::Entity<HistoryPage>::from_view(this)->downgrade();
    // The weak handle lets a page that is gone before the next frame skip the notify.
    window.on_next_frame([weak](ui::Window&, ui::App& app) {
        if (auto page = weak.upgrade()) app.notify(*page);
    });
}

namespace {

// The viewer's full pictures: decoded in the picture lane, which also makes
// their smoothed smaller copies, so the first fitted frame of an 8K capture
// only draws.
PictureDecode decode_viewer_picture(ui::App& app, const ui::PictureRequest& request) {
    // Shared so the cache can hold and watch the same decode; only a successful decode gets its
    // smaller levels, and a failed result passes through unchanged.
    return app.share_task(
        [path = request.source, size = request.size] {
            auto picture = ui::decode_picture_file(path, size);
            if (picture) prepare_picture_levels(*picture, SMALLEST_FITTED_PICTURE);
            return picture;
        },
        ui::Lane::Pictures);
}

// Geometry for the current picture in the last measured viewer area; every caller treats an empty
// result as nothing to zoom or pan.
std::optional<ViewerGeometry> geometry_of(const HistoryPage& page, float device_scale) {
    return viewer_geometry(*page.viewer_bounds, page.picture_size, device_scale);
}

}  // namespace

// The target is the shown scale times the wheel factor: fitted at 0.5 with a factor of 1.2 asks
// zoom_to for 0.6. Only a change reported by zoom_to triggers a redraw.
void HistoryPage::zoom_by_wheel(float factor, std::optional<ui::Point> at, ui::Window& window, ui::App& app) {
    auto g = geometry_of(*this, window.scale_factor());
    if (!g) return;
    if (main_window::zoom_to(*g, current_view(*g, zoom).scale * factor, at, zoom, pan_anchor))
        app.notify(*this);
}

// Window-taking entry point for the zoom buttons; zoom_in itself takes the scale factor directly,
// so it can be driven without a window.
void HistoryPage::zoom_in_at(std::optional<ui::Point> at, ui::Window& window, ui::App& app) {
    zoom_in(at, window.scale_factor(), app);
}

void HistoryPage::zoom_out_at(std::optional<ui::Point> at, ui::Window& window, ui::App& app) {
    zoom_out(at, window.scale_factor(), app);
}

// zoom_in_target picks the next scale up from the current state; nothing happens without geometry
// or when zoom_to reports no change.
void HistoryPage::zoom_in(std::optional<ui::Point> at, float scale_factor, ui::App& app) {
    auto g = geometry_of(*this, scale_factor);
    if (g && main_window::zoom_to(*g, zoom_in_target(*g, zoom), at, zoom, pan_anchor)) app.notify(*this);
}

void HistoryPage::zoom_out(std::optional<ui::Point> at, float scale_factor, ui::App& app) {
    auto g = geometry_of(*this, scale_factor);
    if (g && main_window::zoom_to(*g, zoom_out_target(*g, zoom), at, zoom, pan_anchor)) app.notify(*this);
}

// main_window::toggle_fit is handed the optional geometry as is, so unlike the other zoom calls
// there is no early return here.
void HistoryPage::toggle_fit(std::optional<ui::Point> at, ui::Window& window, ui::App& app) {
    if (main_window::toggle_fit(geometry_of(*this, window.scale_factor()), at, zoom, pan_anchor))
        app.notify(*this);
}

// Records the press position with the zoom's centre and scale as the pan's starting point; when
// fitted there is nothing to pan, so the anchor is left as it was.
void HistoryPage::start_pan(ui::Point pointer) {
    if (zoom) pan_anchor = PanAnchor{pointer, zoom->centre, zoom->scale};
}

void HistoryPage::pan_drag(ui::Point pointer, ui::App& app) {
    // Panning keeps the scale, so the device pixels do not matter here.
    auto g = geometry_of(*this, 1);
    // Redraws only when pan_to reports that the view moved.
    if (g && pan_to(*g, pointer, zoom, pan_anchor)) app.notify(*this);
}

// Boxes for the loaded words that match the filter, positioned in the picture area's own
// coordinates so they follow both fitted and zoomed views.
std::vector<ui::Element> HistoryPage::render_highlights(const library::Entry& entry) const {
    std::vector<ui::Element> boxes;
    // Nothing when the words belong to another capture, are not loaded, or the filter has no
    // words.
    if (!words || words->id != entry.id || !words->words || filter.words.empty()) return boxes;
    // A zero-sized capture would divide by zero in the fitted scale below.
    if (entry.width == 0 || entry.height == 0) return boxes;
    const float pw = static_cast<float>(entry.width), ph = static_cast<float>(entry.height);
    const float w = viewer_bounds->width, h = viewer_bounds->height;
    float k;
    ui::Point origin;
    // Zoomed: the zoom's scale and its clamped corner. Fitted: the largest scale that fits without
    // enlarging, centred. For an 800×600 area and a 1600×900 capture, k = min(0.5, 0.667, 1) =
    // 0.5, the picture is drawn 800×450 and the origin is (0, 75).
    if (zoom) {
        k = zoom->scale;
        origin = clamp_pan(*zoom, w, h, pw, ph);
    } else {
        k = std::min({w / pw, h / ph, 1.0f});
        origin = {(w - k * pw) / 2, (h - k * ph) / 2};
    }
    const theme::Theme& t = theme::current();
    for (const library::Word& word : *words->words) {
        if (!word_matches_query(word.text, filter.words)) continue;
        // Each box pads its word by 3 px on every side: with k = 0.5 and origin x 0, a word at x
        // 100 and 40 wide gives left 47 and width 26.
        boxes.push_back(ui::div()
                            .id("highlight")
                            .absolute()
                            .left(word.x * k + origin.x - 3)
                            .top(word.y * k + origin.y - 3)
                            .w(word.w * k + 6)
                            .h(word.h * k + 6)
                            .border(2, rgb(t.accent))
                            .rounded(4)
                            .bg(with_alpha_byte(t.accent, 0x30)));
    }
    return boxes;
}

namespace {

void start_file_check(HistoryPage& page, const library::Entry& entry, ui::App& app) {
    // Set before the check starts, so render_viewer starts one check per capture change and a late
    // answer can be matched against it.
    page.file_check_started = entry.id;
    auto weak = ui::Entity<HistoryPage>::from_view(&page)->downgrade();
    const CaptureId id = entry.id;
    app.background([path = entry.path] { return file_exists_job(path); },
                   [weak, id](bool exists, ui::App& app) {
                       auto strong = weak.upgrade();
                       // The page was closed before the check finished; the answer is dropped.
                       if (!strong) return;
                       app.update(*strong, [&](HistoryPage& p, ui::App& app) {
                           // An answer for a capture the user has moved on from is stale.
                           if (p.file_check_started != id) return;
                           // An answer equal to the stored one changes nothing, so no redraw is
                           // requested.
                           if (p.file_check && p.file_check->id == id && p.file_check->exists == exists)
                               return;
                           p.file_check = FileCheck{id, exists};
                           app.notify(p);
                       });
                   });
}

}  // namespace

// Builds the whole viewer column for `entry`; each call also refreshes per-capture state (file
// check, word cache, picture size, zoom, menu) before laying anything out.
ui::Element HistoryPage::render_viewer(const library::Entry& entry, ui::Window& window, ui::App& app) {
    const theme::Theme& t = theme::current();
    const library::History& history = history_of(app);
    const CaptureId id = entry.id;
    const bool has_thumbnail = history.thumbnails.contains(id);
    const bool uploading = history.uploading.contains(id);

    // file_check_started changes only when a different capture is rendered, so each capture gets
    // one check per visit.
    if (file_check_started != id) start_file_check(*this, entry, app);
    // Words are loaded only while the filter has words, and reloaded when the capture or the
    // history's version changes; load_words runs here on the UI thread.
    if (!filter.words.empty() && (!words || words->id != id || words->version != history.version))
        words = WordCache{id, history.version,
                          std::make_shared<const std::vector<library::Word>>(library::load_words(id))};

    const bool file_missing = file_check && file_check->id == id && !file_check->exists;
    // Recomputed every render: with a zero dimension or a missing file there is no size, and the
    // zoom is dropped so the view falls back to fitted.
    picture_size.reset();
    if (entry.width != 0 && entry.height != 0 && !file_missing)
        picture_size = ui::Size{static_cast<float>(entry.width), static_cast<float>(entry.height)};
    else
        zoom.reset();
    // The context menu stays available when the file exists or the capture has a link; otherwise
    // any open menu is closed.
    const bool menu_allowed = !file_missing || entry.url.has_value();
    if (!menu_allowed) capture_menu.reset();

    // The cache starts with the framework's plain loader (tests may put their own in).
    using Decoder = PictureDecode (*)(ui::App&, const ui::PictureRequest&);
    // target<Decoder>() is non-null only when the std::function holds exactly a plain function
    // pointer of that type, so only the framework's own loader is swapped and any other decoder
    // stays.
    if (auto* plain = pictures->decode.target<Decoder>(); plain && *plain == &ui::load_picture)
        pictures->decode = Decoder(decode_viewer_picture);

    const ui::Rect area = *viewer_bounds;
    const float device_scale = window.scale_factor();
    const std::optional<ViewerGeometry> g = viewer_geometry(area, picture_size, device_scale);
    // After the reset above, zoom can only be set here when picture_size is too.
    const bool zoomed = zoom && picture_size;

    auto picture_area =
        ui::div().id("picture").relative().flex_1().rounded(10).overflow_hidden().bg(rgb(t.well));
    if (menu_allowed)
        picture_area.on_mouse_down(
            ui::MouseButton::Right,
            page_listener(this, [id](HistoryPage& p, const ui::MouseEvent& e, ui::Window&, ui::App& app) {
                p.context_click(id, e.position, app);
            }));
    // Wheel and double-click zooming are wired only when there is geometry to zoom in.
    if (g) {
        picture_area.on_scroll(page_listener<ui::ScrollEvent>(
            this, [](HistoryPage& p, const ui::ScrollEvent& e, ui::Window& window, ui::App& app) {
                p.zoom_by_wheel(wheel_zoom_factor(e), e.position, window, app);
                // Keeps the wheel from reaching outer scroll handlers while it zooms the picture.
                window.stop_propagation();
            }));
        picture_area.on_click(page_listener(
            this, [](HistoryPage& p, const ui::MouseEvent& e, ui::Window& window, ui::App& app) {
                // Only the second click of a double click toggles fit; single clicks do nothing
                // here.
                if (e.click_count == 2) p.toggle_fit(e.position, window, app);
            }));
    }
    // Press-and-drag panning exists only while zoomed.
    if (zoomed && g) {
        picture_area.on_mouse_down(
            ui::MouseButton::Left,
            page_listener(this, [](HistoryPage& p, const ui::MouseEvent& e, ui::Window&, ui::App&) {
                p.start_pan(e.position);
            }));
        // The drag carries an empty PanDrag and shows the empty Unseen view; it is used only for
        // its move events.
        picture_area.on_drag<PanDrag>(PanDrag{}, [](const PanDrag&, ui::Window&, ui::App& app) {
            return ui::AnyView(app.new_entity<Unseen>());
        });
        auto weak = ui::Entity<HistoryPage>::from_view(this)->downgrade();
        // Goes through a weak handle, since the drag can outlive the page that started it.
        picture_area.on_drag_move<PanDrag>([weak](const ui::DragMoveEvent<PanDrag>& e, ui::Window&,
                                                  ui::App& app) {
            if (auto page = weak.upgrade())
                app.update(*page, [&](HistoryPage& p, ui::App& app) { p.pan_drag(e.event.position, app); });
        });
    }

    // Measured one frame late: the first render after a resize works with the previous rectangle.
    auto weak = ui::Entity<HistoryPage>::from_view(this)->downgrade();
    // The canvas spans the whole picture area and draws nothing; its paint is used only to learn
    // the area's bounds.
    picture_area.child(ui::canvas([weak](ui::Painter&, const ui::PaintContext& cx) {
                           auto page = weak.upgrade();
                           if (!page) return;
                           cx.app.update(*page, [&](HistoryPage& p, ui::App& app) {
                               p.measure_viewer(cx.bounds, cx.window, app);
                           });
                       })
                           .absolute()
                           .left(0)
                           .top(0)
                           .size_full());

    const std::string thumbnail = library::thumbnail_path(id).string();
    const std::string full = entry.path;
    ui::Element layer = ui::div().relative().size_full();
    if (zoomed && g) {
        // Both layers are placed by hand at the zoom's corner and scaled size, with Fill because
        // that size already keeps the picture's proportions.
        const ui::Point corner = g->corner_of(*zoom);
        const float w = g->picture_width * zoom->scale, h = g->picture_height * zoom->scale;
        // The thumbnail stands in under the full picture until that is decoded.
        auto placed = [&](auto& cache, const std::string& key) {
            return ui::picture(cache, key)
                .absolute()
                .left(corner.x)
                .top(corner.y)
                .w(w)
                .h(h)
                .fit(ui::ObjectFit::Fill);
        };
        if (has_thumbnail) layer.child(placed(thumbnails, thumbnail));
        // quick_switch leaves the full picture out, so only the thumbnail shows.
        if (!quick_switch) layer.child(placed(pictures, full));
    } else {
        layer.flex_row().items_center().justify_center();
        // Fitted: the thumbnail is contained in the area but capped at the capture's pixel size,
        // so it is never drawn larger than the full picture with ScaleDown would be.
        if (has_thumbnail) {
            auto thumb = ui::picture(thumbnails, thumbnail).size_full().fit(ui::ObjectFit::Contain);
            if (entry.width != 0 && entry.height != 0)
                thumb.max_w(static_cast<float>(entry.width)).max_h(static_cast<float>(entry.height));
            layer.child(std::move(thumb));
        }
        if (!quick_switch)
            layer.child(ui::picture(pictures, full)
                            .absolute()
                            .left(0)
                            .top(0)
                            .size_full()
                            .fit(ui::ObjectFit::ScaleDown));
    }
    // Added last, so the highlights sit above both picture layers.
    layer.children_from(render_highlights(entry));
    picture_area.child(std::move(layer));

    // The zoom control shows whenever there is geometry, fitted or zoomed.
    if (g) {
        // The label's scale: the fitted scale when not zoomed.
        const float shown_scale = current_view(*g, zoom).scale;
        // Wraps an action taking page, window and app into a page click listener that ignores the
        // mouse event.
        auto on = [this](auto action) {
            return page_listener(this, [action](HistoryPage& p, const ui::MouseEvent&, ui::Window& window,
                                                ui::App& app) { action(p, window, app); });
        };
        picture_area.child(ui::div()
                               .id("zoom")
                               .absolute()
                               .right(10)
                               .bottom(10)
                               .flex_row()
                               .items_center()
                               .gap(2)
                               .p(3)
                               .rounded(9)
                               .bg(rgb(t.popup))
                               .border(1, rgba(t.popup_border))
                               .size(12.5f)
                               .line_height(17)
                               .block_pointer()
                               .child(zoom_button("zoom-out")
                                          .child(ui::text("\u2212"))
                                          .on_click(on([](HistoryPage& p, ui::Window& w, ui::App& a) {
                                              // The buttons pass no pointer position to the zoom
                                              // functions.
                                              p.zoom_out_at(std::nullopt, w, a);
                                          })))
                               .child(zoom_button("zoom-reset")
                                          .min_w(52)
                                          .color(rgb(t.text))
                                          .child(ui::text(zoom_percent_label(device_scale, shown_scale)))
                                          .on_click(on([](HistoryPage& p, ui::Window& w, ui::App& a) {
                                              // The percentage button doubles as the fit toggle.
                                              p.toggle_fit(std::nullopt, w, a);
                                          })))
                               .child(zoom_button("zoom-in")
                                          .child(ui::text("+"))
                                          .on_click(on([](HistoryPage& p, ui::Window& w, ui::App& a) {
                                              p.zoom_in_at(std::nullopt, w, a);
                                          }))));
    }

    // Name first, then the capture time and the pixel size joined by a middle dot and a
    // multiplication sign.
    auto info = ui::div()
                    .id("capture-info")
                    .flex_col()
                    .shrink_0()
                    .gap(3)
                    .child(ui::text(display_path(entry))
                               .id("capture-name")
                               .size(15)
                               .line_height(20)
                               .weight(600)
                               .color(rgb(t.text))
                               .truncate())
                    .child(kit::muted(fmt::format("{}  \u00b7  {} \u00d7 {}",
                                                  capture_time_label(id, std::chrono::system_clock::now()),
                                                  entry.width, entry.height))
                               .id("capture-subtitle"));
    // Title and link lines appear only when the capture has them.
    if (!entry.title.empty())
        info.child(ui::text(entry.title)
                       .id("capture-title")
                       .size(12)
                       .line_height(16)
                       .color(rgb(t.text_secondary))
                       .truncate());
    if (entry.url)
        info.child(ui::text(*entry.url)
                       .id("capture-link")
                       .size(12)
                       .line_height(16)
                       .color(rgb(t.text_secondary))
                       .truncate());
    // The warning appears only after the check has answered for this capture that the file is
    // gone.
    if (file_missing)
        info.child(ui::text(std::string(FILE_GONE_TEXT))
                       .id("capture-gone")
                       .size(12)
                       .line_height(16)
                       .color(rgb(t.warning))
                       .wrap_text());

    // The action bar learns the picked count, the upload state and whether the file is present.
    auto column =
        ui::div()
            .id("viewer")
            .flex_col()
            .flex_1()
            .h_full()
            .gap(12)
            .p(14)
            .border_l(1)
            .border_color(rgba(t.divider))
            .child(std::move(picture_area))
            .child(std::move(info))
            .child(render_actions(picked.size(), entry, uploading, !file_missing, window, app).id("actions"));
    // The status line, when set, goes below the action bar.
    if (status)
        column.child(ui::div()
                         .id("status")
                         .shrink_0()
                         .size(12)
                         .line_height(16)
                         .color(rgb(t.success))
                         .child(ui::text(*status)));
    return column;
}

}  // namespace main_window
