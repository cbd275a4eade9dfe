// Reading the text in captures: one "ocr" thread, newest capture first.
//
//   spawn_ocr_thread(app);                       // launch, UI thread, once
//   queue_captures_for_reading(pairs);           // UI thread: (id, path) pairs
//   auto names = copy_recognizer_languages();    // for the Settings page
//
// The "ocr" thread owns its queue and the set of captures whose text is
// stored; the UI thread only sends it messages (On, Off, Queue, Stop). The
// files are shared: a result is written and the switch-off deletes under the
// store lock, so switching off waits for a store in progress, and every
// switch-off is counted so a result or a load of "text.jsonl" begun before it
// is thrown away instead of reaching the history or the disk.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/error.h"
#include "library/recognizer.h"
#include "library/text_store.h"

namespace ui {
class App;
}

namespace library {

using ReadRequest = std::pair<std::uint64_t, std::filesystem::path>;

// What the UI thread tells the "ocr" thread, in order.
struct OcrMsg {
    enum class Kind {
        On,     // reading was switched on: `captures` are to be read
        Off,    // reading was switched off: forget the queue and what is done
        Queue,  // new captures (or the history's, once loaded)
        Stop,   // the program is ending
    };
    Kind kind = Kind::Stop;
    std::vector<ReadRequest> captures;  // On, Queue
};

// What the UI thread and the "ocr" thread share.
struct OcrState {
    std::atomic<bool> reading{false};  // the switch as the UI thread last set it
    std::mutex store_lock;             // held while a result is written and while the switch-off deletes
    std::atomic<std::uint64_t> switch_offs{0};  // raised under store_lock by every switch-off
    base::Channel<OcrMsg> inbox;
    std::mutex languages_lock;
    std::vector<std::string> languages;
};

// What the "ocr" thread alone holds.
// The engines hold about 14 MB; reading is occasional, so once it has rested
// this long they are given back, and the next reading loads them again.
inline constexpr std::chrono::milliseconds OCR_ENGINE_REST{30000};

struct OcrWorkerState {
    std::map<std::uint64_t, std::filesystem::path> queue;  // the worker takes the largest id
    std::unordered_set<std::uint64_t> done;                // captures whose text is stored
    bool stopping = false;
    // Called once when the queue has stayed empty for `rest_after`.
    std::function<void()> rest;
    std::chrono::milliseconds rest_after = OCR_ENGINE_REST;
};

// The process's one state, made on first use and never destroyed.
OcrState& ocr_state();

// Sends the captures to be read unless done; nothing while reading is off.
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

// Publishes the languages, reads "text.jsonl" (through `load`) into the done
// set and sends its texts to the history, unless reading was switched off
// meanwhile: then what was read is dropped, as the switch-off dropped it.
void ocr_worker_start(OcrState& state, OcrWorkerState& worker,
                      const std::function<StoredTexts()>& load = load_stored_texts);
// Applies one message.
void ocr_worker_apply(OcrWorkerState& worker, OcrMsg msg);
// Applies every message waiting, without blocking.
void ocr_worker_take_messages(OcrState& state, OcrWorkerState& worker);
// Takes the waiting messages (blocking while nothing is queued), then the
// newest queued capture, and reads and stores it. True when recognition gave
// a result, so the worker pauses. False without taking anything once stopped.
using Recognizer = std::function<Result<RecognizedText>(RgbaView)>;
bool ocr_worker_pass(OcrState& state, OcrWorkerState& worker, const Recognizer& recognize);
// The whole thread body: start, then passes with a 100 ms pause after each
// result, until stopped.
void ocr_worker(OcrState& state);
void stop_ocr_worker(OcrState& state);

// The switch, without the UI: off waits for a store in progress, deletes the
// stored text, tells the history and then the worker (which empties its
// queue and done set); on hands the worker the captures to read.
void switch_reading_off(OcrState& state);
void switch_reading_on(OcrState& state, std::span<const ReadRequest> captures);

// Sends one HistoryMsg::Texts with the pairs, nothing when there are none.
void send_loaded_texts(std::vector<std::pair<std::uint64_t, std::string>> texts);

}  // namespace library
