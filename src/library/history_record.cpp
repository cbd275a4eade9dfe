// Recording a delivered capture: id, thumbnail, Entry line, message.
#include <fmt/format.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "base/utf8.h"
#include "library/history.h"
#include "library/history_file.h"
#include "library/history_load.h"
#include "library/thumbnail.h"

namespace library {

namespace {

// Shared by every capturing thread under one mutex. open starts true, so captures taken before
// start_history closes the gate get ids at once.
struct IdGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::unordered_map<std::string, std::uint64_t> recent_imports;
};

IdGate& id_gate() {
    static auto* gate = new IdGate;  // never destroyed: deliveries may run at exit
    return *gate;
}

}  // namespace

// recent_imports is left untouched; only open_capture_ids replaces it.
void close_capture_ids() {
    std::lock_guard lock(id_gate().mutex);
    id_gate().open = false;
}

// The map is replaced, not merged.
void open_capture_ids(std::unordered_map<std::string, std::uint64_t> recent_imports) {
    {
        std::lock_guard lock(id_gate().mutex);
        id_gate().open = true;
        id_gate().recent_imports = std::move(recent_imports);
    }
    // Notifies after the lock is released, and notify_all wakes every capture waiting in
    // take_capture_id.
    id_gate().opened.notify_all();
}

std::uint64_t take_capture_id(const std::filesystem::path& path) {
    auto& gate = id_gate();
    {
        std::unique_lock lock(gate.mutex);
        gate.opened.wait(lock, [&] { return gate.open; });
        // The match is on the exact native path string. The entry is erased so that only the first
        // capture at that path reuses the imported id.
        if (auto it = gate.recent_imports.find(path.native()); it != gate.recent_imports.end()) {
            std::uint64_t id = it->second;
            gate.recent_imports.erase(it);
            return id;
        }
    }
    // The lock is already released here, so a fresh id is allocated without holding the gate.
    return allocate_capture_id(now_millis());
}

namespace {

// The thumbnail with red and blue swapped, as the framework's pictures hold BGRA.
std::optional<PreviewImage> preview_from(const RgbaImage& thumb) {
    std::vector<std::uint8_t> bgra(thumb.pixels.size());
    // Steps one 4-byte pixel at a time, and i + 3 < size keeps a trailing partial pixel from being
    // read (its bytes stay zero). R,G,B,A = 10,20,30,255 becomes 30,20,10,255.
    for (std::size_t i = 0; i + 3 < thumb.pixels.size(); i += 4) {
        bgra[i + 0] = thumb.pixels[i + 2];
        bgra[i + 1] = thumb.pixels[i + 1];
        bgra[i + 2] = thumb.pixels[i + 0];
        bgra[i + 3] = thumb.pixels[i + 3];
    }
    auto picture =
        ui::Picture::from_bgra(bgra, static_cast<int>(thumb.width), static_cast<int>(thumb.height));
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

Result<RgbaImage> make_thumbnail(RgbaView picture) {
    // Refuses a zero dimension or a buffer shorter than width*height*4, computed in size_t; a
    // 100x50 picture needs 20000 bytes.
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() < static_cast<std::size_t>(picture.width) * picture.height * 4)
        return Error::msg(fmt::format("cannot encode a {}x{} picture", picture.width, picture.height))
            .context("encoding the thumbnail");
    auto [w, h] = thumbnail_size(picture.width, picture.height);
    return scale_thumbnail(picture, w, h);
}

}  // namespace

std::uint64_t record_capture(const std::filesystem::path& path, RgbaView picture, const std::string& app,
                             const std::string& title, bool uploading, bool show_preview) {
    // The thumbnail needs no id, so it is made before waiting for one.
    auto thumb = make_thumbnail(picture);
    // This may block until the loader opens the gate.
    std::uint64_t id = take_capture_id(path);

    Entry entry;
    entry.id = id;
    entry.path = path.native();
    entry.app = base::to_valid_utf8(app);
    entry.title = base::to_valid_utf8(title);
    entry.width = picture.width;
    entry.height = picture.height;
    UtcOffsetCache cache;
    entry.refresh_derived(cache);

    bool thumbnail_saved = false;
    // A failed thumbnail is turned into a failed save, so both cases produce the same log line.
    // The capture is still recorded.
    Result<void> saved = thumb ? save_thumbnail(id, thumb->view()) : Result<void>(thumb.error());
    if (saved)
        thumbnail_saved = true;
    else
        append_log(fmt::format("could not save a thumbnail: {}", saved.error().to_string()));

    // The entry line is written whether or not the thumbnail was saved; thumbnail_saved tells
    // receivers which case happened.
    write_history_entry(entry);

    std::optional<PreviewImage> preview;
    // A preview is made only when asked for, when not uploading, and when the thumbnail was made.
    if (show_preview && !uploading && thumb) preview = preview_from(*thumb);

    send_history_message(
        HistoryMsg{HistoryMsg::Added{std::move(entry), std::move(preview), thumbnail_saved, uploading}});
    return id;
}

}  // namespace library
