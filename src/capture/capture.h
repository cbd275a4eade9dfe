// Grabbing every monitor at once, one thread per monitor.
//
//   auto frames = capture::capture_all_monitors();   // on the UI thread, at a hotkey press
//   if (!frames) append_log("capture failed: " + frames.error().to_string());
//
// Every thread is started before the first is waited for, and the call
// returns only after all of them have ended, also when an earlier monitor
// failed. The first error in monitor order is the result; no partial list.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "base/error.h"
#include "platform/screen.h"

namespace capture {

using platform::MonitorFrame;
using platform::MonitorRect;

inline constexpr const char* CAPTURE_THREAD_PANICKED = "capture thread panicked";

using GrabFn = std::function<Result<MonitorFrame>(const MonitorRect&)>;

Result<MonitorFrame> capture_thread(const MonitorRect& rect, const GrabFn& grab);

Result<std::vector<MonitorFrame>> capture_monitors(std::span<const MonitorRect> monitors,
                                                   const GrabFn& grab = platform::capture_monitor);
Result<std::vector<MonitorFrame>> capture_all_monitors();

}  // namespace capture
