// The drawing editor in a headless window: a UI context of its own, a
// temporary home for the log, the Settings and History globals, a headless
// toast window, and a fake hand-over to the delivery that records each job.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "annotate/drawing.h"
#include "annotate/finish.h"
#include "annotate/open_drawings.h"
#include "base/log.h"
#include "capture/corner.h"
#include "capture/toast_view.h"
#include "config/settings_global.h"
#include "e2e/harness.h"
#include "framework/app.h"
#include "framework/layout.h"
#include "library/history.h"
#include "support/page_host.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace editor_test {

using annotate::Drawing;

// A picture of one colour.
inline library::RgbaImage plain_picture(std::uint32_t width, std::uint32_t height,
                                        std::uint32_t rgb = 0x336699) {
    library::RgbaImage picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = std::uint8_t(rgb >> 16);
        picture.pixels[i + 1] = std::uint8_t(rgb >> 8);
        picture.pixels[i + 2] = std::uint8_t(rgb);
        picture.pixels[i + 3] = 255;
    }
    return picture;
}

class EditorFixture : public ::testing::Test {
protected:
    std::unique_ptr<ui::App> app_holder;
    ui::App* app = nullptr;
    e2e::TempDir home;
    std::filesystem::path previous_log;
    // What the fake delivery was handed, and its answer.
    std::shared_ptr<std::vector<capture::CaptureJob>> delivered =
        std::make_shared<std::vector<capture::CaptureJob>>();
    std::shared_ptr<std::optional<std::string>> refusal = std::make_shared<std::optional<std::string>>();

    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        previous_log = base::log_folder();
        base::set_log_folder(home.path());
        app_holder = std::make_unique<ui::App>();
        app = app_holder.get();
        theme::exchange_index(0);
        kit::animations_on = false;
        config::install_settings(*app, config::Settings{});
        app->set_global(library::History{});
        ui::WindowOptions toast;
        toast.headless = true;
        toast.show = false;
        toast.logical_size = {340, 78};
        capture::toast_state(*app).window = *capture::build_toast_window(*app, toast);
        app->set_global(
            capture::CardClipboard{[this](std::string text) { copied.push_back(std::move(text)); }});
        app->set_global(annotate::DrawingDelivery{
            [jobs = delivered, refusal = refusal](capture::CaptureJob job, config::Settings) -> Result<void> {
                if (*refusal) return base::fail(**refusal);
                jobs->push_back(std::move(job));
                return {};
            }});
    }
    void TearDown() override {
        view = {};
        app_holder.reset();
        kit::animations_on = true;
        base::set_log_folder(previous_log);
    }

    std::vector<std::string> copied;

    // An editor on a picture in a headless window of this logical size.
    ui::Entity<Drawing> open_editor(library::RgbaImage picture, ui::Size size = {900, 700},
                                    std::uint64_t capture_id = 1) {
        ui::WindowOptions options = annotate::drawing_window_options(picture.width, picture.height);
        options.headless = true;
        options.show = false;
        options.logical_size = size;
        options.bounds.reset();
        options.min_size.reset();  // smaller than a real one may be, to crowd the toolbar
        auto id =
            annotate::open_drawing_window(*app, capture_id, "firefox", "A page", std::move(picture), options);
        EXPECT_TRUE(id);
        window = app->window(*id);
        window_id = *id;
        view = *ui::Entity<Drawing>::from_view(static_cast<Drawing*>(window->root().view));
        return view;
    }

    template <typename F>
    void edit(F&& f) {
        app->update(view, [&](Drawing& d, ui::App& app) { f(d, app); });
    }
    const Drawing& state() { return app->read(view); }
    // A frame painted, so the canvas and the probes have recorded their bounds.
    const ui::Frame& frame() {
        window->paint_to_image();
        return *window->last_frame();
    }

    // A click in the middle of the element, through the window's input path.
    bool click(std::string_view id) {
        if (!test_support::click_middle(*window, frame(), id)) return false;
        window->mouse_leave();  // so no hover look stands in for the state
        return true;
    }

    // Ids of an element's children with ids, in order.
    std::vector<std::string> child_ids(std::string_view id) {
        std::vector<std::string> ids;
        const ui::Frame& f = *window->last_frame();
        const ui::LaidOut* node = f.find(id);
        if (!node) return ids;
        for (const ui::Element& child : node->element->children)
            if (!child.id().empty()) ids.push_back(child.id());
        return ids;
    }

    // Runs the UI loop until `done` holds; the limit only bounds a failing test.
    bool pump_until(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    std::string log() { return e2e::Program::slurp(home.path() / "morvane.log"); }

    void add_capture(library::Entry entry) {
        app->update_global<library::History>([&](library::History& h, ui::App&) {
            h.entries.push_back(std::move(entry));
            std::sort(h.entries.begin(), h.entries.end(),
                      [](const library::Entry& a, const library::Entry& b) { return a.id < b.id; });
        });
    }

    // A capture whose file is a PNG of this size in the temp home.
    library::Entry saved_capture(std::uint64_t id, int width, int height) {
        std::filesystem::path path = home.path() / (std::to_string(id) + ".png");
        QImage image(width, height, QImage::Format_RGBA8888);
        image.fill(QColor(0x33, 0x66, 0x99));
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        return library::Entry{.id = id,
                              .path = path,
                              .app = "firefox",
                              .title = "A page",
                              .width = std::uint32_t(width),
                              .height = std::uint32_t(height)};
    }

    ui::Window* window = nullptr;
    ui::WindowId window_id = 0;
    ui::Entity<Drawing> view;
};

}  // namespace editor_test
