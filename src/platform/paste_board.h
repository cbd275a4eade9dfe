// The paste queue's own hold on the clipboard: one picture at a time on
// CLIPBOARD, and word of each program that pastes it.
//
//   PasteBoardEvents events;
//   events.rendered = [](bool in_front) { ... };   // a program took the picture data
//   events.lost = [] { ... };                      // another program copied something
//   events.tick = [] { ... };                      // every 15 ms while the timer runs
//   events.woken = [] { ... };                     // wake() was called (any thread)
//   auto board = TRY(platform::PasteBoard::open(std::move(events)));
//   board->offer({png_bytes, bmp_bytes});          // false: the clipboard could not be taken
//   for (;;) board->run_once();                    // the thread's loop
//
// The board lives on one thread with a display connection of its own. Its
// loop polls that connection, an eventfd (wake) and a timerfd (the 15 ms
// tick). A picture is offered as "image/png" and "image/bmp" and marked
// "x-kde-passwordManagerHint" = "secret", which keeps clipboard managers
// from recording each picture; the bytes are prepared before the offer and
// only copied out when a program asks. A request for TARGETS or the hint is
// not a paste: only a request for picture data calls `rendered`, telling
// whether the requesting program is the one in front (the requestor window's
// process, found with the X-Resource extension, owns the focused window or
// one of its child windows).
//
// The paste chord (Ctrl+V or Shift+Insert) is followed through XInput2 raw
// key events, which arrive whatever window has the focus.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"

namespace platform {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct PasteOffer {
    Bytes png;  // a PNG file
    Bytes bmp;  // a BMP file
};

struct PasteBoardEvents {
    std::function<void(bool requester_in_front)> rendered;
    std::function<void()> lost;
    std::function<void()> tick;
    std::function<void()> woken;
};

inline constexpr std::chrono::milliseconds PASTE_TICK{15};

class PasteBoard {
public:
    static Result<std::unique_ptr<PasteBoard>> open(PasteBoardEvents events);
    ~PasteBoard();
    PasteBoard(const PasteBoard&) = delete;
    PasteBoard& operator=(const PasteBoard&) = delete;

    // Takes CLIPBOARD for the picture; true only when the X server confirms
    // this board as the owner. The offer stays until another offer or until
    // another program takes the clipboard.
    bool offer(PasteOffer offer);
    // Whether this board still owns CLIPBOARD (asked of the server).
    bool owns();
    // Ctrl+V or Shift+Insert is down, and the window in front belongs to
    // another process than this one.
    bool paste_chord_down();
    void set_timer(bool running);
    // At the end of the run: asks a running clipboard manager to copy the
    // picture on offer, so it stays pasteable after the program ends, and
    // answers its requests until it says it is done or `deadline` passes.
    // Does nothing when this board does not own the clipboard or no manager runs.
    void hand_over(std::chrono::milliseconds deadline);
    // Waits for the next X events, wake-up or tick and handles them.
    void run_once();
    // Any thread: makes run_once call `woken`.
    void wake();
    // The eventfd wake() writes to, for callers that post from other threads.
    int wake_fd() const;

    struct Impl;

private:
    explicit PasteBoard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Any thread: wakes the board whose wake_fd() this is.
void wake_paste_board(int wake_fd);

}  // namespace platform
