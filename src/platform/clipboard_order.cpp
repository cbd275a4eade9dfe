/*
 * Keeps the process-wide counters that order clipboard writes, and retries a clipboard set while
 * another program holds it.
 */
#include "platform/clipboard_order.h"

#include <thread>

namespace platform {

std::atomic<std::uint64_t> DELIVERY_SEQ{1};
std::atomic<std::uint64_t> LATEST_CLIPBOARD_SEQ{0};

std::uint64_t take_delivery_number() { return DELIVERY_SEQ.fetch_add(1); }

void raise_latest_clipboard_seq(std::uint64_t number) {
    std::uint64_t seen = LATEST_CLIPBOARD_SEQ.load();
    // On failure compare_exchange_weak reloads seen, so the loop ends once the value reaches
    // number.
    while (seen < number && !LATEST_CLIPBOARD_SEQ.compare_exchange_weak(seen, number)) {
    }
}

ClipboardResult retry_while_clipboard_busy(const std::function<ClipboardResult()>& set,
                                           const ClipboardSleep& sleep) {
    for (int retry = 0;; ++retry) {
        auto done = set();
        // With retry counting to 50, set runs at most 51 times, 40 ms apart.
        if (done || !done.error().busy || retry == CLIPBOARD_BUSY_RETRIES) return done;
        if (sleep)
            sleep(CLIPBOARD_BUSY_WAIT);
        else
            std::this_thread::sleep_for(CLIPBOARD_BUSY_WAIT);
    }
}

}  // namespace platform
