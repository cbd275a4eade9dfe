// A small least-recently-used cache of decoded pictures, the History page's
// picture cache for its thumbnails and for the viewer's full picture.
//
//   auto thumbnails = std::make_shared<LruImages>(128);
//   ui::picture(thumbnails, path.string()).decode_size(150, 100)   // loaded, kept, redrawn when ready
//   thumbnails->ensure_capacity(tiles_on_screen);                  // never lowers the capacity
//
// A miss answers "not yet" at once, starts one shared decode in the picture
// lane and evicts the least recently used entry when the cache is full; when
// the decode ends the view that asked is redrawn before the next frame. A
// failed decode is kept as a failure until its entry is evicted, so a broken
// file is not read again on every frame. Dropping the cache drops every
// picture it holds. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/error.h"
#include "framework/picture.h"
#include "framework/task.h"

namespace main_window {

using PictureKey = std::uint64_t;
using PictureDecode = ui::SharedTask<Result<ui::Picture>>;

// Loading (the shared decode) or finished (the picture or the error).
using PictureSlot = std::variant<PictureDecode, Result<ui::Picture>>;

class LruImages final : public ui::PictureCache {
public:
    explicit LruImages(std::size_t capacity);
    ~LruImages() override;  // drops every decoded picture (the release of the cache)

    ui::PictureLoad load(const ui::PictureRequest& request, ui::Window& window, ui::App& app) override;
    // Holds at least two screens of `tiles`; only ever raises the capacity.
    void ensure_capacity(std::size_t tiles);

    std::vector<PictureKey> order;  // most recently used first
    std::unordered_map<PictureKey, PictureSlot> items;
    std::size_t capacity = 0;

    // How a miss decodes (tests count and hold the decodes).
    std::function<PictureDecode(ui::App&, const ui::PictureRequest&)> decode = ui::load_picture;

    // Waits for a decode that missed, then redraws `view` of `window` before
    // its next frame; nothing when the window is gone by then.
    static void watch_load(PictureDecode decode, std::uint64_t window, std::uint64_t view, ui::App& app);
};

}  // namespace main_window
