// Loading the history at start (the "history" thread), the first-run import
// of the screenshots folder, and the gate that keeps capture ids unique while
// the loader runs.
//
//   close_capture_ids();                 // start_history, before the loader starts
//   load_history(save_folder, stop);     // "history" thread: reads or imports,
//                                        // raises LAST_CAPTURE_ID, sends Loaded,
//                                        // opens the gate, backfills thumbnails
//   std::uint64_t id = take_capture_id(path);   // record_capture; waits for the gate
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "library/history.h"

namespace library {

// Pictures larger than this (decoded, in MB) are refused: a forged header must
// not make us allocate gigabytes.
inline constexpr int PICTURE_ALLOCATION_LIMIT_MB = 512;

// ---- capture-id gate ------------------------------------------------------------

// Until the loader knows the largest id on disk, a new capture could take an
// id the file already holds (ids in the future after a clock change), and the
// next start would fold the two captures into one. So record_capture waits
// for the loader; the loader opens the gate right after it sent Loaded. The
// gate is open unless start_history closed it.
void close_capture_ids();
// `recent_imports`: pictures the import took that may be captures of this run
// (written while the loader ran), by path; such a capture keeps the imported id.
void open_capture_ids(std::unordered_map<std::string, std::uint64_t> recent_imports = {});
// Waits for the gate, then gives the imported id of `path` or a new id.
std::uint64_t take_capture_id(const std::filesystem::path& path);

// ---- unfinished pictures ------------------------------------------------------------

// A screenshot is written under this name in its folder and only then linked
// to its own name; a crash leaves the temporary behind, never a cut-off
// capture. ".morvane-{pid}-{n}.png.tmp": not a ".png", so never imported.
std::string unfinished_picture_name(long pid, unsigned n);
// Removes the temporaries other processes left in `folder` and its direct
// subfolders (the monthly ones); this process's own are being written.
void remove_unfinished_pictures(const std::filesystem::path& folder);

// ---- import ----------------------------------------------------------------------

struct ScanItem {
    std::uint64_t time_ms = 0;  // last write, ms since 1970 (0 before)
    std::filesystem::path path;
};

// Appends one item per ".png" file (any case) of `folder`, and of each direct
// subfolder when `descend` is set. Unlistable folders give nothing.
void import_save_folder(const std::filesystem::path& folder, bool descend, std::vector<ScanItem>& items);

// The imported entry for one picture, from its header alone, or nothing (with
// a log line) when its size cannot be read or is too large to ever decode.
// On success `previous_id` becomes the new id.
std::optional<Entry> entry_from_picture(const ScanItem& item, std::uint64_t& previous_id);
std::vector<Entry> entries_from_pictures(const std::vector<ScanItem>& sorted_items);

// What the thumbnail backfill needs of a capture without one: its id and
// picture, not the whole entry (a first start over a large folder lacks them
// all). The path's bytes only: a std::filesystem::path keeps a list of its
// components beside them, four times the memory for a million captures.
struct MissingThumbnail {
    std::uint64_t id = 0;
    std::string path;
};
// The captures without a thumbnail, newest first.
std::vector<MissingThumbnail> entries_missing_thumbnails(const std::vector<Entry>& entries,
                                                         const std::unordered_set<std::uint64_t>& have);

// Decodes a picture file to RGBA8888 with the allocation limit.
Result<QImage> decode_picture_file(const std::filesystem::path& path);

// ---- the loader ----------------------------------------------------------------------

// The "history" thread's body. `stop` ends the thumbnail backfill early (exit).
void load_history(const std::filesystem::path& save_folder, const std::atomic<bool>* stop = nullptr);

}  // namespace library
