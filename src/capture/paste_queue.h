// The paste queue: several captures pasted one after another, each Ctrl+V in
// another program taking the next picture.
//
//   capture::setup_paste_queue(app);                    // once, at launch
//   capture::paste_captures({a, b, c});                  // History page: false -> "Could not copy the
//   images" capture::post_paste_queue_stop();                    // a click on the progress toast
//   capture::stop_paste_queue(std::chrono::milliseconds(2000));   // Quit and session end
//
// The queue lives on its own thread "paste-queue" (its own display
// connection, platform/paste_board.h) for the life of the program. It offers
// one picture at a time on the clipboard; when the program in front has taken
// it (and 80 ms have passed), or 200 ms after the paste chord went down in
// another program without any render for the front program since, the next
// picture goes on offer. The progress toast counts "image i of n"; the last
// picture stays on the clipboard when the queue is done, stopped, or gives up.
// Another program's copy ends the queue. Pictures after the first are read
// one ahead on short "paste-queue-read" threads.
//
// Messages reach the thread on a base::Channel whose waker writes to the
// thread's eventfd: a new list, stop (leave the current picture on offer), and
// "a picture was read" with the picture. Toasts go back to the UI thread over
// a channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/channel.h"
#include "base/error.h"
#include "capture/toast.h"
#include "platform/paste_board.h"

namespace ui {
class App;
}

namespace capture {

using PasteClock = std::chrono::steady_clock;

// One picture ready to offer: a PNG file and a BMP file (a 14-byte file
// header before the packed DIBV5 that Windows programs expect).
struct PastePicture {
    platform::Bytes png;
    platform::Bytes bmp;
};

struct NextPicture {
    enum class State { Reading, Loaded, NoMore };
    State state = State::NoMore;
    PastePicture loaded;  // Loaded only
};

struct PasteQueueState {
    std::vector<std::filesystem::path> files;
    PastePicture current;
    NextPicture next;
    std::optional<PasteClock::time_point> rendered_at;
    std::optional<PasteClock::time_point> keys_pressed_at;
    std::uint64_t run = 0;
    std::uint64_t index = 0;
    std::uint32_t busy_failures = 0;
    bool keys_held = false;
};

struct LoadedPicture {
    std::filesystem::path path;
    std::uint64_t run = 0;
    std::optional<PastePicture> picture;
};

enum class AdvanceDue { No, Yes, NoQueue };

inline constexpr std::chrono::milliseconds RENDER_SETTLE{80};
inline constexpr std::chrono::milliseconds CHORD_SETTLE{200};
inline constexpr std::chrono::milliseconds STOP_TIMEOUT{2000};
inline constexpr std::uint32_t BUSY_ADVANCES = 3;
// No picture whose bytes would pass 2^31 is offered: the X protocol's
// announced sizes are 32-bit, and nothing pastes pictures that big anyway.
inline constexpr std::uint64_t MAX_PICTURE_BYTES = std::uint64_t(1) << 31;

// ---- Entry points (UI thread unless noted)
void setup_paste_queue(ui::App& app);
// Starts the thread with the toast channel; false when it already ran or could not start.
bool spawn_paste_queue_thread(std::shared_ptr<base::Channel<ToastMessage>> toasts);
bool paste_captures(std::vector<std::filesystem::path> files);
bool replace_paste_queue(std::vector<std::filesystem::path> files);
// The stop message at the end of the run (Quit, session end, update restart):
// the queue ends, its picture stays on offer and is handed to a clipboard
// manager when one runs, so it outlives the program. Waits until the thread
// handled it, at most `timeout`. Any thread.
void stop_paste_queue(std::chrono::milliseconds timeout = STOP_TIMEOUT);
// The same without waiting (the progress toast's click).
void post_paste_queue_stop();
// Whether the thread runs and takes messages.
bool paste_queue_running();
// Tests only: ends the thread and closes its connection, waiting at most
// `timeout`. The program never calls it: the thread lasts for the whole run.
void end_paste_queue_thread_for_tests(std::chrono::milliseconds timeout = STOP_TIMEOUT);

void on_paste_toast_message(ui::App& app, const ToastMessage& message);

// ---- The pieces, exposed for tests
// Reads one file: decodes it (format by its extension), keeps a PNG's own
// bytes (any letter case of ".png"), encodes others as PNG, and builds the BMP.
Result<PastePicture> load_queue_picture(const std::filesystem::path& path);
// The BMP file (file header + DIBV5 + bottom-up BGRA rows) of RGBA pixels.
std::vector<std::uint8_t> bmp_from_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
AdvanceDue paste_advance_due(std::optional<PasteQueueState>& queue, bool keys_held,
                             PasteClock::time_point now);

}  // namespace capture
