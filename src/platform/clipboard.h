// The system clipboard: pictures as PNG, texts as UTF-8.
//
//   auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
//   auto set = platform::clipboard_set_image(width, height, pixels);
//   if (!set && set.error().busy) ... try again a little later
//   platform::clipboard_offer_png(*set, png_bytes);   // optional: the encoding is already done
//   platform::clipboard_set_text("https://example.com/a.png");
//
// The program owns the clipboard from a thread of its own (started on first
// use) with its own display connection; a paste reads the data from that
// thread, so the caller never waits for the pasting program. A picture is
// offered as "image/png", encoded on the first paste unless the PNG was handed
// over with `clipboard_offer_png`; a text as "UTF8_STRING" and
// "text/plain;charset=utf-8". At the end of the run (`stop_clipboard`, also
// called by base::stop_workers) the content is handed to a clipboard manager
// when one runs, so it outlives the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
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

// `rgba`: width * height * 4 bytes, rows top to bottom. The clipboard keeps the
// pixels (shared, not copied) until other content replaces them.
std::expected<ClipboardContent, ClipboardError> clipboard_set_image(
    std::uint32_t width, std::uint32_t height, std::shared_ptr<const std::vector<std::uint8_t>> rgba);

// Hands over the PNG file of the picture set as `content`, so pastes need not
// encode it again; ignored when other content has replaced it meanwhile.
void clipboard_offer_png(ClipboardContent content, std::shared_ptr<const std::vector<std::uint8_t>> png);

std::expected<ClipboardContent, ClipboardError> clipboard_set_text(std::string text);

// Hands the content to a running clipboard manager (waiting at most `deadline`
// for it to take it), gives up the clipboard and ends the clipboard's thread.
// The next use starts it again.
void stop_clipboard(std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

}  // namespace platform
