// The X server going away under the running program.
//
//   platform::on_display_lost(&end_after_losing_the_display);   // once, after the Qt application exists
//
// Xlib's own reaction to a broken connection is exit() from whichever thread
// meets it, and several threads hold connections of their own (hotkey, paste
// queue, grabs, Qt's): two exits at once run the exit handlers twice and the
// process dies in a double free. From this call on, the first thread that
// meets the broken display, on any connection, runs `last_words`, which must
// end the process without returning; every other thread that meets it waits
// for that end. Install it after the Qt application, whose connection sets
// an I/O handler of its own.
#pragma once

namespace platform {

using LastWords = void (*)();

void on_display_lost(LastWords last_words);

}  // namespace platform
