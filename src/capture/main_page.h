// The page a request to show the main window asks for, as one byte. Every
// caller of the main window's open names it with this one type: the cards,
// the tray, a second copy's show request.
#pragma once

#include <cstdint>

namespace capture {

enum class MainPage : std::uint8_t {
    History = 0,
    Settings = 1,
    Keep = 2,  // the page it shows (a second start, the tray's "Open")
};

}  // namespace capture
