/*
 * Holds the "ocr" thread's worker and the switch that turns reading on and off. The UI side sends
 * OcrMsg values through the shared inbox, and the worker applies them to its own queue and done
 * set. It then takes the largest queued id, decodes and recognises that picture and stores the
 * result. store_lock and the switch_offs counter order stores against switch-offs: a step
 * snapshots the counter before slow work and, under the lock, drops its result if the counter has
 * changed.
 */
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
    // An empty span sends no message.
    if (!state.reading.load() || captures.empty()) return;
    state.inbox.send(OcrMsg{OcrMsg::Kind::Queue, {captures.begin(), captures.end()}});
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

void ocr_worker_start(OcrState& state, OcrWorkerState& worker, const std::function<StoredTexts()>& load) {
    // The languages are published before the load, so the Settings page can copy them even when
    // the load is then discarded.
    auto languages = list_recognizer_languages();
    {
        std::lock_guard lock(state.languages_lock);
        state.languages = std::move(languages);
    }
    // The snapshot is taken before the load. If a switch-off runs meanwhile, the counter differs
    // under the lock and everything read is discarded, leaving done empty.
    const std::uint64_t switch_offs = state.switch_offs.load();
    StoredTexts stored = load();
    std::vector<std::pair<std::uint64_t, std::string>> texts;
    {
        // A switch-off since the read deleted the file and emptied the
        // history: what was read is gone, and every capture will be read again.
        std::lock_guard store(state.store_lock);
        if (state.switch_offs.load() != switch_offs) return;
        worker.done = std::move(stored.done);
        texts.reserve(stored.texts.size());
        for (auto& [id, text] : stored.texts) texts.emplace_back(id, std::move(text));
        // Sent under the lock, so it reaches the history before a later switch-off's drop.
        send_loaded_texts(std::move(texts));
    }
    if (!worker.done.empty())
        append_log(fmt::format("text read from {} captures before", worker.done.size()));
}

namespace {

void queue_unless_done(OcrWorkerState& worker, std::vector<ReadRequest>& captures) {
    // Ids already in done are skipped, so sending the whole history again does not read any
    // capture twice. An id that is still queued takes the newer path.
    for (auto& [id, path] : captures)
        if (!worker.done.contains(id)) worker.queue.insert_or_assign(id, std::move(path));
}

// Writes the word file and the text line, marks the id done and sends a
// non-empty text to the history. A switch-off since the reading began
// (`switch_offs` then) discards the result.
void store_recognized_text(OcrState& state, OcrWorkerState& worker, std::uint64_t id, RecognizedText read,
                           std::uint64_t switch_offs) {
    // Holding the lock across the check and the writes means a switch-off either waits for the
    // whole store, or comes first and is caught by the check.
    std::lock_guard store(state.store_lock);
    if (!state.reading.load() || state.switch_offs.load() != switch_offs) return;
    if (!read.words.empty())
        if (auto kept = write_word_file(id, read.words); !kept)
            append_log(
                fmt::format("could not keep where the words in a capture sit: {}", kept.error().to_string()));
    // When the text line cannot be written, the id stays out of done, so a later On or Queue
    // message queues it again. A failed word file is only logged.
    if (auto kept = append_text_line(id, read.text); !kept) {
        append_log(fmt::format("could not keep the text read from a capture: {}", kept.error().to_string()));
        return;
    }
    // An id is marked done even when its text is empty; only a non-empty text is sent to the
    // history.
    worker.done.insert(id);
    // Sent under the lock, so it reaches the history before a later switch-off's drop.
    if (!read.text.empty()) send_history_message(HistoryMsg{HistoryMsg::Texts{{{id, std::move(read.text)}}}});
}

}  // namespace

void ocr_worker_apply(OcrWorkerState& worker, OcrMsg msg) {
    switch (msg.kind) {
        case OcrMsg::Kind::On:
        case OcrMsg::Kind::Queue:
            queue_unless_done(worker, msg.captures);
            break;
        // Done is forgotten as well, because the switch-off deleted the stored text, so every
        // capture is read again once reading is back on.
        case OcrMsg::Kind::Off:
            worker.queue.clear();
            worker.done.clear();
            break;
        case OcrMsg::Kind::Stop:
            worker.stopping = true;
            break;
    }
}

void ocr_worker_take_messages(OcrState& state, OcrWorkerState& worker) {
    while (auto msg = state.inbox.try_recv()) ocr_worker_apply(worker, std::move(*msg));
}

bool ocr_worker_pass(OcrState& state, OcrWorkerState& worker, const Recognizer& recognize) {
    ocr_worker_take_messages(state, worker);
    // Without a rest callback the worker counts as already rested and blocks with no timeout.
    // Otherwise it waits at most rest_after. A timeout on an open inbox calls rest once, for
    // example after 30000 ms idle, and the worker then blocks until a message arrives.
    bool rested = !worker.rest;
    while (worker.queue.empty() && !worker.stopping) {
        auto msg = rested ? state.inbox.recv()
                          : state.inbox.recv_until(std::chrono::steady_clock::now() + worker.rest_after);
        if (!msg && !rested && !state.inbox.closed()) {
            worker.rest();
            rested = true;
            continue;
        }
        if (!msg) return false;
        ocr_worker_apply(worker, std::move(*msg));
    }
    if (worker.stopping) return false;
    // std::map orders its keys, so prev(end) is the largest id, which is the newest capture.
    auto newest = std::prev(worker.queue.end());
    std::uint64_t id = newest->first;
    std::filesystem::path path = std::move(newest->second);
    worker.queue.erase(newest);
    // The snapshot is taken before the slow decode and recognition, and store_recognized_text
    // compares against it.
    const std::uint64_t switch_offs = state.switch_offs.load();

    auto picture = decode_picture_file(path);
    // A file that cannot be decoded is dropped with no log and no pause, and it is not marked
    // done.
    if (!picture) return false;
    RgbaView view{{picture->constBits(), static_cast<std::size_t>(picture->sizeInBytes())},
                  static_cast<std::uint32_t>(picture->width()),
                  static_cast<std::uint32_t>(picture->height())};
    auto read = recognize(view);
    // view points into picture's pixels, so they are freed only after recognize has returned.
    picture = QImage();  // released before the store and the pause
    if (!read) {
        append_log(fmt::format("could not read the text in {}: {}", path.string(), read.error().to_string()));
        return false;
    }
    store_recognized_text(state, worker, id, std::move(*read), switch_offs);
    return true;
}

void ocr_worker(OcrState& state) {
    // Reading is background work: it yields to everything the user waits for.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), OCR_NICE);
    OcrWorkerState worker;
    ocr_worker_start(state, worker);
    worker.rest = release_recognizer;
    Recognizer recognize = [](RgbaView picture) { return recognize_picture(picture); };
    while (!worker.stopping) {
        // The pause follows only a stored recognition; failures go straight on to the next pass.
        if (ocr_worker_pass(state, worker, recognize))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Stop is queued behind any earlier messages, and the worker sees it only between pictures.
void stop_ocr_worker(OcrState& state) { state.inbox.send(OcrMsg{OcrMsg::Kind::Stop, {}}); }

// ---- the switch ------------------------------------------------------------------

void switch_reading_off(OcrState& state) {
    append_log("reading text in captures was turned off, so what was read is deleted");
    {
        std::lock_guard store(state.store_lock);
        // The counter is raised under the lock, so any store or load begun earlier either finished
        // before this point or will see the new count and discard its result.
        state.switch_offs.fetch_add(1);
        delete_stored_text();
        send_history_message(HistoryMsg{HistoryMsg::TextsDropped{}});
    }
    // Off is sent after the lock is released. Until the worker applies it, the counter check
    // already stops its stores.
    state.inbox.send(OcrMsg{OcrMsg::Kind::Off, {}});
}

void switch_reading_on(OcrState& state, std::span<const ReadRequest> captures) {
    append_log("reading text in captures was turned on");
    state.inbox.send(OcrMsg{OcrMsg::Kind::On, {captures.begin(), captures.end()}});
}

}  // namespace library
