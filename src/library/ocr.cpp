#include "library/ocr.h"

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

}  // namespace library
