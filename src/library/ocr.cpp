#include "library/ocr.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/log.h"
#include "library/history.h"
#include "library/history_load.h"
#include "library/text_store.h"

namespace library {

OcrState& ocr_state() {
    static auto* state = new OcrState;  // never destroyed: the "ocr" thread outlives statics
    return *state;
}

void queue_captures_for_reading(OcrState& state, std::span<const ReadRequest> captures) {
    if (!state.reading.load()) return;
    std::lock_guard done(state.done_lock);
    {
        std::lock_guard queue(state.queue_lock);
        bool check_done = state.done && !state.done->empty();
        for (const auto& [id, path] : captures) {
            if (check_done && state.done->contains(id)) continue;
            state.queue.insert_or_assign(id, path);
        }
        state.queue_ready.notify_one();
    }
}

void queue_captures_for_reading(std::span<const ReadRequest> captures) {
    queue_captures_for_reading(ocr_state(), captures);
}

std::vector<std::string> copy_recognizer_languages() {
    auto& state = ocr_state();
    std::lock_guard lock(state.languages_lock);
    return state.languages;
}

// ---- the worker ----------------------------------------------------------------

void send_loaded_texts(std::vector<std::pair<std::uint64_t, std::string>> texts) {
    if (texts.empty()) return;
    send_history_message(HistoryMsg{HistoryMsg::Texts{std::move(texts)}});
}

void ocr_worker_start(OcrState& state) {
    auto languages = list_recognizer_languages();
    {
        std::lock_guard lock(state.languages_lock);
        state.languages = std::move(languages);
    }
    StoredTexts stored = load_stored_texts();
    std::size_t done_count = stored.done.size();
    {
        std::lock_guard lock(state.done_lock);
        state.done = std::move(stored.done);
    }
    if (done_count > 0) append_log(fmt::format("text read from {} captures before", done_count));
    std::vector<std::pair<std::uint64_t, std::string>> texts;
    texts.reserve(stored.texts.size());
    for (auto& [id, text] : stored.texts) texts.emplace_back(id, std::move(text));
    send_loaded_texts(std::move(texts));
}

namespace {

// Writes the word file and the text line, marks the id done; gives the text
// to send, or nothing.
std::optional<std::string> store_recognized_text(OcrState& state, std::uint64_t id, RecognizedText read) {
    std::lock_guard store(state.store_lock);
    if (!state.reading.load()) return std::nullopt;  // switched off meanwhile: discard
    if (!read.words.empty())
        if (auto kept = write_word_file(id, read.words); !kept)
            append_log(
                fmt::format("could not keep where the words in a capture sit: {}", kept.error().to_string()));
    if (auto kept = append_text_line(id, read.text); !kept) {
        append_log(fmt::format("could not keep the text read from a capture: {}", kept.error().to_string()));
        return std::nullopt;
    }
    {
        std::lock_guard done(state.done_lock);
        if (!state.done) state.done.emplace();
        state.done->insert(id);
    }
    if (read.text.empty()) return std::nullopt;
    return std::move(read.text);
}

}  // namespace

bool ocr_worker_pass(OcrState& state, const Recognizer& recognize) {
    std::uint64_t id;
    std::filesystem::path path;
    {
        std::unique_lock lock(state.queue_lock);
        state.queue_ready.wait(lock, [&] { return !state.queue.empty() || state.stopping; });
        if (state.stopping) return false;
        auto newest = std::prev(state.queue.end());
        id = newest->first;
        path = std::move(newest->second);
        state.queue.erase(newest);
    }
    {
        std::lock_guard lock(state.done_lock);
        if (state.done && state.done->contains(id)) return false;
    }
    auto picture = decode_picture_file(path);
    if (!picture) return false;
    RgbaView view{{picture->constBits(), static_cast<std::size_t>(picture->sizeInBytes())},
                  static_cast<std::uint32_t>(picture->width()),
                  static_cast<std::uint32_t>(picture->height())};
    auto read = recognize(view);
    picture = QImage();  // released before the store and the pause
    if (!read) {
        append_log(fmt::format("could not read the text in {}: {}", path.string(), read.error().to_string()));
        return false;
    }
    if (auto text = store_recognized_text(state, id, std::move(*read)))
        send_history_message(HistoryMsg{HistoryMsg::Texts{{{id, std::move(*text)}}}});
    return true;
}

void ocr_worker(OcrState& state) {
    // Reading is background work: it yields to everything the user waits for.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), OCR_NICE);
    ocr_worker_start(state);
    Recognizer recognize = [](RgbaView picture) { return recognize_picture(picture); };
    for (;;) {
        {
            std::lock_guard lock(state.queue_lock);
            if (state.stopping) return;
        }
        if (ocr_worker_pass(state, recognize)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void stop_ocr_worker(OcrState& state) {
    {
        std::lock_guard lock(state.queue_lock);
        state.stopping = true;
    }
    state.queue_ready.notify_all();
}

// ---- the switch ------------------------------------------------------------------

void switch_reading_off(OcrState& state) {
    append_log("reading text in captures was turned off, so what was read is deleted");
    {
        std::lock_guard queue(state.queue_lock);
        state.queue.clear();
    }
    {
        std::lock_guard store(state.store_lock);
        {
            std::lock_guard done(state.done_lock);
            if (state.done) state.done->clear();
        }
        delete_stored_text();
    }
    send_history_message(HistoryMsg{HistoryMsg::TextsDropped{}});
}

void switch_reading_on(OcrState& state, std::span<const ReadRequest> captures) {
    append_log("reading text in captures was turned on");
    queue_captures_for_reading(state, captures);
}

}  // namespace library
