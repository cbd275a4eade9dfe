/*
 * Grabs several monitors in parallel and gathers the frames in monitor order. capture_monitors
 * gives each monitor a slot and starts one thread per slot that stores the grab's result there. It
 * joins every thread, then reads the slots in order. capture_all_monitors lists the monitors and
 * calls platform::keep_grabbers_for with them before capturing.
 */
#include "capture/capture.h"

#include <memory>
#include <optional>
#include <thread>

#include "base/thread.h"

namespace capture {

Result<MonitorFrame> capture_thread(const MonitorRect& rect, const GrabFn& grab) { return grab(rect); }

Result<std::vector<MonitorFrame>> capture_monitors(std::span<const MonitorRect> monitors,
                                                   const GrabFn& grab) {
    struct Slot {
        std::optional<Result<MonitorFrame>> result;  // empty when the body threw
        std::thread thread;
        bool started = false;
    };
    // Sized once and never resized, so the slot pointers held by the threads stay valid.
    std::vector<Slot> slots(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        Slot* slot = &slots[i];
        MonitorRect rect = monitors[i];
        auto thread = base::spawn_thread("capture", [slot, rect, grab] {
            try {
                slot->result = capture_thread(rect, grab);
            } catch (...) {
                slot->result.reset();
                throw;  // spawn_thread logs it
            }
        });
        if (thread) {
            slot->thread = std::move(*thread);
            slot->started = true;
        }
    }
    // Join all first: no thread may outlive the slots it writes into.
    for (Slot& slot : slots)
        if (slot.thread.joinable()) slot.thread.join();
    std::vector<MonitorFrame> frames;
    frames.reserve(slots.size());
    for (Slot& slot : slots) {
        // Checked only after all joins. One slot that failed to start makes the whole call fail,
        // even if the other grabs succeeded.
        if (!slot.started) return base::fail("could not start a capture thread");
        // A slot with no result means the grab threw.
        if (!slot.result) return base::fail(CAPTURE_THREAD_PANICKED);
        if (!*slot.result) return std::unexpected(std::move(*slot.result).error());
        frames.push_back(std::move(**slot.result));
    }
    return frames;
}

Result<std::vector<MonitorFrame>> capture_all_monitors() {
    auto monitors = TRY(platform::list_monitors());
    platform::keep_grabbers_for(monitors);
    return capture_monitors(monitors);
}

}  // namespace capture
