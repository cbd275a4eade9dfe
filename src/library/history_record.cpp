// Recording a delivered capture: id, thumbnail, Entry line, message.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/log.h"
#include "library/history.h"
#include "library/history_file.h"
#include "library/history_load.h"
#include "library/thumbnail.h"
#include "library/utf8.h"

namespace library {

namespace {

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

void close_capture_ids() {
    std::lock_guard lock(id_gate().mutex);
    id_gate().open = false;
}

void open_capture_ids(std::unordered_map<std::string, std::uint64_t> recent_imports) {
    {
        std::lock_guard lock(id_gate().mutex);
        id_gate().open = true;
        id_gate().recent_imports = std::move(recent_imports);
    }
    id_gate().opened.notify_all();
}

std::uint64_t take_capture_id(const std::filesystem::path& path) {
    auto& gate = id_gate();
    {
        std::unique_lock lock(gate.mutex);
        gate.opened.wait(lock, [&] { return gate.open; });
        if (auto it = gate.recent_imports.find(path.native()); it != gate.recent_imports.end()) {
            std::uint64_t id = it->second;
            gate.recent_imports.erase(it);
            return id;
        }
    }
    return allocate_capture_id(now_millis());
}

namespace {

// The thumbnail as the framework's picture: BGRA bytes, which is what
// QImage::Format_ARGB32 holds in memory on a little-endian machine.
PreviewImage preview_from(const RgbaImage& thumb) {
    QImage image(static_cast<int>(thumb.width), static_cast<int>(thumb.height), QImage::Format_ARGB32);
    for (std::uint32_t y = 0; y < thumb.height; ++y) {
        const std::uint8_t* src = thumb.pixels.data() + static_cast<std::size_t>(y) * thumb.width * 4;
        auto* dst = image.scanLine(static_cast<int>(y));
        for (std::uint32_t x = 0; x < thumb.width; ++x) {
            dst[x * 4 + 0] = src[x * 4 + 2];
            dst[x * 4 + 1] = src[x * 4 + 1];
            dst[x * 4 + 2] = src[x * 4 + 0];
            dst[x * 4 + 3] = src[x * 4 + 3];
        }
    }
    return image;
}

Result<RgbaImage> make_thumbnail(RgbaView picture) {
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
    std::uint64_t id = take_capture_id(path);

    Entry entry;
    entry.id = id;
    entry.path = path;
    entry.app = to_valid_utf8(app);
    entry.title = to_valid_utf8(title);
    entry.width = picture.width;
    entry.height = picture.height;
    UtcOffsetCache cache;
    entry.refresh_derived(cache);

    bool thumbnail_saved = false;
    Result<void> saved = thumb ? save_thumbnail(id, thumb->view()) : Result<void>(thumb.error());
    if (saved)
        thumbnail_saved = true;
    else
        append_log(fmt::format("could not save a thumbnail: {}", saved.error().to_string()));

    write_history_entry(entry);

    std::optional<PreviewImage> preview;
    if (show_preview && !uploading && thumb) preview = preview_from(*thumb);

    send_history_message(HistoryMsg{HistoryMsg::Added{std::move(entry), std::move(preview), thumbnail_saved, uploading}});
    return id;
}

}  // namespace library
