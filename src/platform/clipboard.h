// The system clipboard: pictures as PNG, texts as UTF-8.
//
//   auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
//   std::promise<platform::SharedBytes> png;                 // optional: the caller encodes anyway
//   auto set = platform::clipboard_set_image(width, height, pixels, png.get_future().share());
//   if (!set && set.error().busy) ... try again a little later
//   png.set_value(encoded);                                  // nullptr when encoding failed
//   platform::clipboard_set_text("https://example.com/a.png");
//
// The program owns the clipboard from a thread of its own (started on first
// use) with its own display connection; a paste reads the data from that
// thread, so the caller never waits for the pasting program. A picture is
// offered as "image/png", encoded on the first paste, or taken from the
// caller's own encoding when it promised one (a clipboard manager that copies
// the picture at once then waits for that encoding instead of making a second
// one beside it); a text as "UTF8_STRING" and
// "text/plain;charset=utf-8". At the end of the run (`stop_clipboard`, also
// called by base::stop_workers) the content is handed to a clipboard manager
// when one runs, so it outlives the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ClipboardError {
    // Another program took the clipboard at the same moment: worth trying again.
    // Every other failure (no display, no answer) is not.
    bool busy = false;
    std::string text;
};

// Identifies one content put on the clipboard.
using ClipboardContent = std::uint64_t;
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// How long a paste waits for a promised PNG before encoding the picture itself.
inline constexpr std::chrono::milliseconds PROMISED_PNG_WAIT{5000};

// `rgba`: width * height * 4 bytes, rows top to bottom. The clipboard keeps the
// pixels (shared, not copied) until other content replaces them. `png`, when
// valid, will hold the picture's PNG file (or nullptr: encode it here); the
// clipboard then keeps the PNG, and the pixels only while the caller does.
std::expected<ClipboardContent, ClipboardError> clipboard_set_image(std::uint32_t width, std::uint32_t height,
                                                                    SharedBytes rgba,
                                                                    std::shared_future<SharedBytes> png = {});

std::expected<ClipboardContent, ClipboardError> clipboard_set_text(std::string text);

// Hands the content to a running clipboard manager (waiting at most `deadline`
// for it to take it), gives up the clipboard and ends the clipboard's thread.
// The next use starts it again.
void stop_clipboard(std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

}  // namespace platform
