// Delivery of a capture: clipboard first, then the PNG file, the history and,
// when asked, the upload queue.
//
//   if (auto started = capture::start_delivery(std::move(job), settings.clone()); !started)
//       append_log(fmt::format("could not start delivery: {}", started.error().to_string()));
//
// Each delivery runs on a thread of its own named "deliver". The picture goes
// on the clipboard first (so it can be pasted while the file is being written),
// then it is encoded as PNG and saved as "{stem}.png" in the screenshots folder
// (its "%Y-%m" subfolder when monthly folders are on), or "{stem}-2.png",
// "{stem}-3.png", ... when the name is taken: a file is never overwritten. A
// saved capture is recorded in the history; a failure is logged ("delivery
// failed: ...") and shown in a warning box that says what still worked, and
// that "deliver" thread waits until the user closes it.
//
// Every delivery takes a number from platform::DELIVERY_SEQ; one without
// upload raises platform::LATEST_CLIPBOARD_SEQ (platform/clipboard_order.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "capture/capture_job.h"
#include "config/settings.h"
#include "library/history.h"
#include "library/upload.h"
#include "platform/clipboard.h"
#include "platform/clipboard_order.h"

namespace capture {

// Past this many numbered names ("-10000") the folder is not one to fill.
inline constexpr int MAX_FILE_NUMBER = 10000;

using SetClipboardImage = std::function<std::expected<platform::ClipboardContent, platform::ClipboardError>(
    std::uint32_t, std::uint32_t, platform::SharedBytes, std::shared_future<platform::SharedBytes>)>;
using Sleep = std::function<void(std::chrono::milliseconds)>;

// The services a delivery uses; the defaults are the real ones, tests swap them.
struct DeliveryPorts {
    SetClipboardImage set_clipboard = platform::clipboard_set_image;
    Sleep sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    std::function<std::uint64_t(const std::filesystem::path&, library::RgbaView, const std::string&,
                                const std::string&, bool, bool)>
        record = library::record_capture;
    std::function<void(library::UploadJob)> upload = library::enqueue_upload;
    std::function<void(std::string_view)> show_box;  // config::show_error_box when empty
    std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
};

// Starts the "deliver" thread for the capture; it owns the job and the
// settings copy. The error says why no thread started: the caller decides
// what becomes of the picture then (the drawing editor keeps its marks).
[[nodiscard]] Result<void> start_delivery(CaptureJob job, config::Settings settings);

// The body of a "deliver" thread.
void deliver_capture(CaptureJob job, const config::Settings& settings, const DeliveryPorts& ports = {});

// Puts the picture on the clipboard, trying again 40 ms later while another
// program is taking it at the same moment (50 retries); any other failure at
// once. `png`, when valid, will hold the picture's PNG file for pastes.
Result<platform::ClipboardContent> copy_image_with_retry(
    std::uint32_t width, std::uint32_t height, platform::SharedBytes rgba,
    std::shared_future<platform::SharedBytes> png = {},
    const SetClipboardImage& set = platform::clipboard_set_image, const Sleep& sleep = {});

// Writes `png` as "{stem}.png" in `folder` (created with its parents), or the
// first free numbered name; gives the path. A failed write leaves no file.
Result<std::filesystem::path> save_png_file(const std::filesystem::path& folder, std::string_view stem,
                                            std::span<const std::uint8_t> png);

// Logs "delivery failed: {message}" and shows the message in a warning box;
// waits until the user closes it.
void report_delivery_failure(std::string_view message, const DeliveryPorts& ports = {});

// Reads a picture file (any common format) and puts it on the clipboard; used
// by the History page. Read failures carry "reading the screenshot".
Result<void> copy_saved_picture(const std::filesystem::path& path);

}  // namespace capture
