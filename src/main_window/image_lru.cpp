#include "main_window/image_lru.h"

#include <algorithm>
#include <utility>

#include "framework/app.h"
#include "framework/window.h"

namespace main_window {

LruImages::LruImages(std::size_t capacity_in) : capacity(capacity_in) {
    order.reserve(capacity);
    items.reserve(capacity);
}

LruImages::~LruImages() {
    // Pictures are counted: taking them out of the slots gives their pixels
    // back once no frame draws them any more. Decodes still queued never run.
    for (auto& [key, slot] : items)
        if (auto* decode = std::get_if<PictureDecode>(&slot)) decode->drop();
    items.clear();
}

void LruImages::ensure_capacity(std::size_t tiles) { capacity = std::max(capacity, 2 * tiles); }

ui::PictureLoad LruImages::load(const ui::PictureRequest& request, ui::Window& window, ui::App& app) {
    const PictureKey key = request.key();
    if (auto hit = items.find(key); hit != items.end()) {
        auto at = std::find(order.begin(), order.end(), key);
        if (at != order.begin()) std::rotate(order.begin(), at, at + 1);
        PictureSlot& slot = hit->second;
        if (auto* decode = std::get_if<PictureDecode>(&slot)) {
            if (!decode->ready()) return {};
            Result<ui::Picture> done = decode->result();
            slot = std::move(done);
        }
        const auto& result = std::get<Result<ui::Picture>>(slot);
        if (result) return {ui::PictureLoad::State::Ready, *result, {}};
        return {ui::PictureLoad::State::Failed, {}, result.error().to_string()};
    }

    PictureDecode decode_task = decode(app, request);
    if (!order.empty() && order.size() >= capacity) {
        const PictureKey last = order.back();
        order.pop_back();
        if (auto evicted = items.find(last); evicted != items.end()) {
            // A decode nobody waits for any more would only hold back the
            // ones on screen.
            if (auto* pending = std::get_if<PictureDecode>(&evicted->second)) pending->drop();
            items.erase(evicted);
        }
    }
    items.insert_or_assign(key, decode_task);
    order.insert(order.begin(), key);
    watch_load(decode_task, window.id(), window.current_view(), app);
    return {};
}

void LruImages::watch_load(PictureDecode decode, std::uint64_t window_id, std::uint64_t view, ui::App& app) {
    decode.then(app, [window_id, view](const Result<ui::Picture>&, ui::App& app) {
        ui::Window* window = app.window(window_id);
        if (!window) return;
        // The waiter runs on its own turn of the loop, never inside a frame,
        // so it may mark the view changed at once. Pictures resolved outside
        // any view's render (0) redraw the window.
        if (view != 0 && window->showed_view(view))
            app.notify(view);
        else
            window->request_redraw();
    });
}

}  // namespace main_window
