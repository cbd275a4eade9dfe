// Reading the text in captures: one "ocr" thread, newest capture first.
//
//   spawn_ocr_thread(app);                       // launch, UI thread, once
//   queue_captures_for_reading(pairs);           // UI thread: (id, path) pairs
//   auto names = copy_recognizer_languages();    // for the Settings page
//
// The state is shared by the UI thread and the "ocr" thread. Locks are taken
// in the order store lock, done lock, queue lock; the languages lock alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "library/recognizer.h"

namespace ui {
class App;
}

namespace library {

struct OcrState {
    std::atomic<bool> reading{false};
    std::mutex store_lock;  // held while a result is written and while the switch-off deletes
    std::mutex done_lock;
    std::optional<std::unordered_set<std::uint64_t>> done;  // absent until "text.jsonl" was read
    std::mutex queue_lock;
    std::map<std::uint64_t, std::filesystem::path> queue;  // the worker takes the largest id
    std::condition_variable queue_ready;
    std::mutex languages_lock;
    std::vector<std::string> languages;
    bool stopping = false;  // under queue_lock: the program is ending
};

// The process's one state, made on first use and never destroyed.
OcrState& ocr_state();

using ReadRequest = std::pair<std::uint64_t, std::filesystem::path>;

// Queues the captures that are not done yet; nothing while reading is off.
void queue_captures_for_reading(std::span<const ReadRequest> captures);
void queue_captures_for_reading(OcrState& state, std::span<const ReadRequest> captures);

std::vector<std::string> copy_recognizer_languages();

// On the UI thread, once, at launch: copies "read_text" into the flag,
// follows the setting, starts the "ocr" thread (at a lower priority).
void spawn_ocr_thread(ui::App& app);
// The Settings observer: acts when "read_text" differs from the flag.
void on_read_text_changed(ui::App& app);

// The "ocr" thread's nice value: below every thread the user waits for.
inline constexpr int OCR_NICE = 10;

// ---- the worker, in steps (the "ocr" thread runs them; tests call them) ----

// Publishes the languages, reads "text.jsonl" into the done set and sends
// its texts to the history.
void ocr_worker_start(OcrState& state);
// Takes the newest queued capture (waiting while none is queued) and reads
// and stores it. True when recognition gave a result, so the worker pauses.
// False without taking anything once `stop_ocr_worker` was called.
using Recognizer = std::function<Result<RecognizedText>(RgbaView)>;
bool ocr_worker_pass(OcrState& state, const Recognizer& recognize);
// The whole thread body: start, then passes with a 100 ms pause after each
// result, until stopped.
void ocr_worker(OcrState& state);
void stop_ocr_worker(OcrState& state);

// The switch, without the UI: off empties the queue and the done set and
// deletes the stored text, then tells the history; on queues the captures.
void switch_reading_off(OcrState& state);
void switch_reading_on(OcrState& state, std::span<const ReadRequest> captures);

// Sends one HistoryMsg::Texts with the pairs, nothing when there are none.
void send_loaded_texts(std::vector<std::pair<std::uint64_t, std::string>> texts);

}  // namespace library
