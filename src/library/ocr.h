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
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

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
};

// The process's one state, made on first use and never destroyed.
OcrState& ocr_state();

using ReadRequest = std::pair<std::uint64_t, std::filesystem::path>;

// Queues the captures that are not done yet; nothing while reading is off.
void queue_captures_for_reading(std::span<const ReadRequest> captures);
void queue_captures_for_reading(OcrState& state, std::span<const ReadRequest> captures);

std::vector<std::string> copy_recognizer_languages();

// On the UI thread, once, at launch.
void spawn_ocr_thread(ui::App& app);

}  // namespace library
