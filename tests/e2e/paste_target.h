// A paste-target client: a plain X program in a process of its own (this same
// test program started again with MORVANE_PASTE_CLIENT_DIR set) that focuses
// its window and, for each Ctrl+V it receives, asks the clipboard for
// "image/png" and writes what it got to paste-1.png, paste-2.png, ... in its
// folder. A passive client only holds the focus, like a program whose
// clipboard is read by another process.
//
//   e2e::PasteTarget target(x.display());        // shown and focused on return
//   e2e::run({"xdotool", "key", "ctrl+v"}, env);
//   EXPECT_EQ(target.pasted(1), bytes_of_the_first_picture);
//
// Include it after Qt and the program's own headers: Xlib's macros clash with
// names in them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"

#include <X11/Xlib.h>

namespace e2e {

// The next event of `display` within `timeout_ms`; false when none came.
bool wait_x_event(Display* display, XEvent& event, int timeout_ms);

// A window of `width` x `height` at the top-left, shown and holding the focus.
Window focused_window(Display* display, int width, int height, unsigned long background, long events);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

class PasteTarget {
public:
    // Starts the client and waits until its window holds the focus; check ready().
    explicit PasteTarget(const std::string& display, bool passive = false);
    ~PasteTarget();
    PasteTarget(const PasteTarget&) = delete;
    PasteTarget& operator=(const PasteTarget&) = delete;

    bool ready() const { return ready_; }
    // The bytes of the n-th paste the client received (from 1), once it has
    // written them; empty when none came within `timeout`.
    std::vector<std::uint8_t> pasted(int n,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    TempDir dir_;
    std::unique_ptr<Program> client_;
    bool ready_ = false;
};

}  // namespace e2e
