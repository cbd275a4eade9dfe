// The order of what the program puts on the clipboard, and the retry while
// another program holds it.
//
//   std::uint64_t number = platform::take_delivery_number();   // a delivery or an upload from the history
//   platform::raise_latest_clipboard_seq(number);              // it went on the clipboard
//   if (number > platform::LATEST_CLIPBOARD_SEQ.load()) ...    // nothing newer is there: the link may go
//
// DELIVERY_SEQ numbers every delivery and every upload from the history;
// LATEST_CLIPBOARD_SEQ is the number of the latest delivery without upload,
// so the upload worker never replaces a newer capture on the clipboard by a
// link.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "platform/clipboard.h"

namespace platform {

extern std::atomic<std::uint64_t> DELIVERY_SEQ;          // the next job number, from 1
extern std::atomic<std::uint64_t> LATEST_CLIPBOARD_SEQ;  // 0 until a delivery without upload

// Takes the next job number.
std::uint64_t take_delivery_number();
// Raises LATEST_CLIPBOARD_SEQ to `number`; never lowers it.
void raise_latest_clipboard_seq(std::uint64_t number);

// A clipboard another program is taking at the same moment is tried again
// 40 ms later, 50 times more; any other failure ends at once.
inline constexpr int CLIPBOARD_BUSY_RETRIES = 50;
inline constexpr std::chrono::milliseconds CLIPBOARD_BUSY_WAIT{40};

using ClipboardResult = std::expected<ClipboardContent, ClipboardError>;
using ClipboardSleep = std::function<void(std::chrono::milliseconds)>;

// Calls `set` until it works, fails for a reason other than busy, or was busy
// CLIPBOARD_BUSY_RETRIES times more. `sleep` is for tests (a real sleep when empty).
ClipboardResult retry_while_clipboard_busy(const std::function<ClipboardResult()>& set,
                                           const ClipboardSleep& sleep = {});

}  // namespace platform
