// The history of captures: the in-memory `History` global, its messages and
// the capture-id allocator.
//
//   // "deliver" thread, after the PNG was saved:
//   std::uint64_t id = library::record_capture(path, picture, app, title, uploading, preview);
//
//   // any thread:
//   library::send_history_message(library::HistoryMsg{library::HistoryMsg::UploadEnded{id}});
//
//   // UI thread, once at launch:
//   library::start_history(save_folder, app);
//
// Only the UI thread touches `History`; every other thread speaks to it through
// `send_history_message`, which drops the message while the store is not
// started. `apply_history_message` is a plain function over a `History` so
// the store's rules are testable without a UI; the effects a message asks of
// other subsystems (text reading, the preview card) are handed back in
// `HistoryEffects` for the UI-side receiver to carry out.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "framework/picture.h"

namespace ui {
class App;
}
namespace base {
template <typename T>
class Channel;
}

namespace library {

// Minutes-of-day need the zone offset; consecutive ids share a 15-minute bucket,
// so the zone is asked once per bucket.
struct UtcOffsetCache {
    bool filled = false;
    std::uint64_t bucket = 0;
    std::int64_t offset = 0;  // milliseconds east of UTC
};

// One capture. The first eight fields are stored in "history.jsonl"; `search`
// and `minute_of_day` are derived and never written.
struct Entry {
    std::uint64_t id = 0;  // milliseconds since 1970-01-01 UTC at capture time
    // A plain string: a path object keeps a list of its parts beside the
    // text, some 400 bytes a capture in a history of a million.
    std::string path;
    std::string app;
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string> url;
    std::optional<std::string> delete_code;  // the file key is "delete"

    std::string search;               // lower-cased search text
    std::uint16_t minute_of_day = 0;  // local minute of the capture, 0..1439

    void refresh_derived(UtcOffsetCache& cache);

    bool operator==(const Entry&) const = default;
};

// An upload gave a capture a link.
struct LinkLine {
    std::uint64_t id = 0;
    std::string url;
    std::optional<std::string> delete_code;
    bool operator==(const LinkLine&) const = default;
};

// A capture's upload was taken down.
struct GoneLine {
    std::uint64_t id = 0;
    bool gone = true;
    bool operator==(const GoneLine&) const = default;
};

namespace history {
using Line = std::variant<Entry, LinkLine, GoneLine>;
}

// Preview picture: the thumbnail as a framework picture (BGRA, shared by
// counting, so the message moves it without copying pixels).
using PreviewImage = ui::Picture;

struct HistoryMsg {
    struct Loaded {
        std::vector<Entry> entries;  // derived fields computed
        std::unordered_set<std::uint64_t> thumbnails;
    };
    struct Added {
        Entry entry;  // derived fields computed
        std::optional<PreviewImage> preview_image;
        bool thumbnail_saved = false;
        bool uploading = false;
    };
    struct Link {
        std::uint64_t id = 0;
        std::string url;
        std::optional<std::string> delete_code;
    };
    struct Gone {
        std::uint64_t id = 0;
    };
    struct Texts {
        std::vector<std::pair<std::uint64_t, std::string>> texts;
    };
    struct TextsDropped {};
    struct TakedownEnded {
        std::uint64_t id = 0;
    };
    struct UploadEnded {
        std::uint64_t id = 0;
    };
    struct ThumbnailMade {
        std::uint64_t id = 0;
    };

    using Kind = std::variant<Loaded, Added, Link, Gone, Texts, TextsDropped, TakedownEnded, UploadEnded,
                              ThumbnailMade>;
    Kind kind;
};

// The in-memory library of captures; one per process, owned by the UI thread.
struct History {
    std::vector<Entry> entries;  // ascending by id
    std::unordered_set<std::uint64_t> thumbnails;
    std::unordered_set<std::uint64_t> uploading;
    std::unordered_set<std::uint64_t> deleting;
    std::unordered_map<std::uint64_t, std::string> texts;
    std::uint64_t version = 0;

    const Entry* entry_for_id(std::uint64_t id) const;
    Entry* entry_for_id(std::uint64_t id);
};

// What applying a message asks of other subsystems, carried out by the caller
// on the UI thread after the store changed.
struct HistoryEffects {
    // (id, path) pairs for `queue_captures_for_reading`.
    std::vector<std::pair<std::uint64_t, std::filesystem::path>> to_read;
    // Queue every entry of the history for reading (after Loaded); the pairs
    // are made only when reading is on.
    bool read_all = false;
    // The preview card to show for a new capture.
    struct Preview {
        PreviewImage picture;
        std::uint64_t id = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::optional<Preview> preview;
};

HistoryEffects apply_history_message(History& history, HistoryMsg msg);

// Search text without and with the capture's recognised text.
std::string entry_search_text(const Entry& entry);
std::string build_search_text(const Entry& entry,
                              const std::unordered_map<std::uint64_t, std::string>& texts);

// ---- sending ---------------------------------------------------------------

// From any thread; dropped silently before `start_history` has run.
void send_history_message(HistoryMsg msg);

// Creates the process's history channel and makes it the one
// `send_history_message` feeds. Gives the channel to the one caller that
// created it, nullptr to every later caller. `start_history` calls it; tests
// call it to read what was sent.
base::Channel<HistoryMsg>* open_history_channel();

// ---- capture ids -----------------------------------------------------------

// The last capture id handed out (0 at process start).
extern std::atomic<std::uint64_t> LAST_CAPTURE_ID;

// The next id: the larger of `now_ms` and the last id plus one, taken by
// compare-and-swap so ids are strictly increasing across threads.
std::uint64_t allocate_capture_id(std::uint64_t now_ms);
// Raises LAST_CAPTURE_ID to at least `id` (the loader, after reading the file).
void raise_last_capture_id(std::uint64_t id);
// Milliseconds since 1970-01-01 UTC, 0 before 1970.
std::uint64_t now_millis();

// ---- recording -------------------------------------------------------------

// RGBA pixels, rows top to bottom, width * 4 bytes each.
struct RgbaView {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Called on a "deliver" thread once the capture's PNG is saved: gives the
// capture its id, saves its thumbnail, appends its Entry line and tells the
// store. Never fails towards the caller; failures are logged.
std::uint64_t record_capture(const std::filesystem::path& path, RgbaView picture, const std::string& app,
                             const std::string& title, bool uploading, bool show_preview);

// ---- start -----------------------------------------------------------------

// On the UI thread, once, at launch: installs the `History` global, the
// message channel and its receiver, and starts the "history" loader thread.
// A new capture that asked for its preview card is handed to
// `on_capture_added` on the UI thread, after the store changed.
using CaptureAddedSink = std::function<void(ui::App&, HistoryEffects::Preview)>;
void start_history(const std::filesystem::path& save_folder, ui::App& app,
                   CaptureAddedSink on_capture_added = {});

}  // namespace library
