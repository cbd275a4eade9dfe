// A UI context with a manual clock and the two card windows opened headless.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/corner.h"
#include "capture/overlay.h"
#include "capture/preview.h"
#include "capture/toast_view.h"
#include "framework/app.h"
#include "ui/motion.h"

namespace card_test {

class CardFixture : public ::testing::Test {
protected:
    std::unique_ptr<ui::App> app_holder;
    std::shared_ptr<ui::ManualClock> clock = std::make_shared<ui::ManualClock>();
    ui::App* app = nullptr;

    std::optional<std::string> display;
    std::vector<std::string> copied;  // what the cards put on the clipboard

    void SetUp() override {
        // The cards are placed on the real pointer's monitor when a display is
        // reachable; these tests check the cards' logic, so they run without one.
        if (const char* d = std::getenv("DISPLAY")) display = d;
        unsetenv("DISPLAY");
        app_holder = std::make_unique<ui::App>();
        app = app_holder.get();
        app->set_clock(clock);
        kit::animations_on = true;
        ui::WindowOptions toast;
        toast.headless = true;
        toast.show = false;
        toast.logical_size = {340, 78};
        capture::toast_state(*app).window = *capture::build_toast_window(*app, toast);
        ui::WindowOptions preview = toast;
        preview.logical_size = {300, 228};
        capture::preview_state(*app).window = *capture::build_preview_window(*app, preview);
        capture::set_preview_pointer_source(*app, [] { return std::nullopt; });
        // The real writer needs an X display; tests/e2e checks that it is used.
        app->set_global(
            capture::CardClipboard{[this](std::string text) { copied.push_back(std::move(text)); }});
    }
    void TearDown() override {
        kit::animations_on = true;
        app_holder.reset();
        if (display) setenv("DISPLAY", display->c_str(), 1);
    }

    // Runs the spawned tasks (placements) and the timers that are due.
    void run_tasks() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    void advance(ui::Duration d) {
        run_tasks();
        app->advance_clock(d);
        run_tasks();
    }
    void settle() { advance(ui::Duration(0)); }

    capture::ToastKind on_card() { return capture::toast_message_on_card(*app).kind; }
    const capture::ToastState& toast() { return capture::toast_state(*app); }
    const capture::PreviewState& preview() { return capture::preview_state(*app); }
    ui::Window& toast_window() { return *app->window(*toast().window); }
    ui::Window& preview_window() { return *app->window(*preview().window); }
    bool preview_has_content() { return app->read(preview().view).content.has_value(); }

    void set_overlay_active(bool active) {
        capture::OverlaySession session;
        session.active = active;
        app->set_global(std::move(session));
    }

    capture::PreviewContent content(std::uint64_t id, std::uint32_t w = 1920, std::uint32_t h = 1080) {
        std::vector<std::uint8_t> pixels(40 * 30 * 4, 0x80);
        return {*ui::Picture::from_bgra(pixels, 40, 30), id, w, h};
    }

    static capture::ToastMessage msg(capture::ToastKind kind) { return {.kind = kind}; }
};

}  // namespace card_test
