// The desktop session ending, delivered on the UI thread.
//
//   platform::watch_session_end([](platform::SessionEnd why) { ... });
//
// SIGTERM and SIGHUP are caught with a self-pipe and handed to the callback on
// the Qt event loop; Qt's session manager asking the program to commit its data
// (the desktop is logging out) is the third source. Call on the UI thread once
// the Qt application exists.
#pragma once

#include <functional>

#include "base/error.h"

namespace platform {

enum class SessionEnd {
    Hangup,          // SIGHUP: the terminal or the login session went away
    Terminate,       // SIGTERM: shutdown, restart, or someone asked the program to end
    SessionManager,  // the session manager announced the end of the session
};

Result<void> watch_session_end(std::function<void(SessionEnd)> on_end);

}  // namespace platform
