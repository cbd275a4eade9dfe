// The "history" thread: read "history.jsonl" (or import the screenshots
// folder on a first run), hand the whole history to the UI thread, then make
// the thumbnails that are missing.
#include "library/history_load.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "base/home_file.h"
#include "base/log.h"
#include "framework/picture_file.h"
#include "library/history_file.h"
#include "library/thumbnail.h"

namespace library {

// ---- reading pictures ------------------------------------------------------------

namespace {

ui::PictureRules picture_rules() {
    ui::PictureRules rules;
    rules.check = ui::refuse_pictures_over(std::uint64_t(PICTURE_ALLOCATION_LIMIT_MB) << 20);
    return rules;
}

}  // namespace

Result<QImage> decode_picture_file(const std::filesystem::path& path) {
    return ui::read_picture(path, picture_rules());
}

namespace {

Result<QSize> read_picture_size(const std::filesystem::path& path) {
    auto size = TRY(ui::read_picture_size(path, picture_rules()));
    if (!size || size->width <= 0 || size->height <= 0) return base::fail("its size cannot be read");
    return QSize(size->width, size->height);
}

bool has_png_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().native();
    if (ext.size() != 4) return false;
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return ext == ".png";
}

std::uint64_t millis_of(const struct timespec& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

// Calls `f` with every entry of `folder` that is not a folder, and with those
// of each direct subfolder when `descend` is set. Unlistable folders give nothing.
void each_file_in(const std::filesystem::path& folder, bool descend,
                  const std::function<void(const std::filesystem::path&, const struct stat&)>& f) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) return;
        const auto& path = it->path();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        // A link to a folder counts as a file: following links could loop.
        if (S_ISDIR(st.st_mode)) {
            if (descend) each_file_in(path, false, f);
            continue;
        }
        f(path, st);
    }
}

}  // namespace

// ---- unfinished pictures ------------------------------------------------------------

namespace {

constexpr std::string_view UNFINISHED_PREFIX = ".morvane-";
constexpr std::string_view UNFINISHED_SUFFIX = ".png.tmp";

}  // namespace

std::string unfinished_picture_name(long pid, unsigned n) {
    return fmt::format("{}{}-{}{}", UNFINISHED_PREFIX, pid, n, UNFINISHED_SUFFIX);
}

void remove_unfinished_pictures(const std::filesystem::path& folder) {
    std::string own_prefix = fmt::format("{}{}-", UNFINISHED_PREFIX, ::getpid());
    each_file_in(folder, true, [&](const std::filesystem::path& path, const struct stat& st) {
        std::string name = path.filename().native();
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && name.starts_with(UNFINISHED_PREFIX) &&
            name.ends_with(UNFINISHED_SUFFIX) && !name.starts_with(own_prefix))
            ::unlink(path.c_str());
    });
}

// ---- import -----------------------------------------------------------------------

void import_save_folder(const std::filesystem::path& folder, bool descend, std::vector<ScanItem>& items) {
    each_file_in(folder, descend, [&](const std::filesystem::path& path, const struct stat& st) {
        if (has_png_extension(path)) items.push_back({millis_of(st.st_mtim), path});
    });
}

std::optional<Entry> entry_from_picture(const ScanItem& item, std::uint64_t& previous_id) {
    auto size = read_picture_size(item.path);
    if (!size) {
        append_log(fmt::format("could not import {}: {}", item.path.string(), size.error().to_string()));
        return std::nullopt;
    }
    Entry entry;
    entry.id = std::max(item.time_ms, previous_id + 1);
    entry.path = item.path.native();
    entry.width = static_cast<std::uint32_t>(size->width());
    entry.height = static_cast<std::uint32_t>(size->height());
    previous_id = entry.id;
    return entry;
}

std::vector<Entry> entries_from_pictures(const std::vector<ScanItem>& sorted_items) {
    std::vector<Entry> entries;
    std::uint64_t previous = 0;
    for (const auto& item : sorted_items)
        if (auto entry = entry_from_picture(item, previous)) entries.push_back(std::move(*entry));
    return entries;
}

std::vector<MissingThumbnail> entries_missing_thumbnails(const std::vector<Entry>& entries,
                                                         const std::unordered_set<std::uint64_t>& have) {
    std::vector<MissingThumbnail> missing;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (!have.contains(it->id)) missing.push_back({it->id, it->path});
    return missing;
}

// ---- the loader ----------------------------------------------------------------------

namespace {

enum class ReadOutcome { Read, Missing, Failed };

// Reads the file a piece at a time and, when its last line lacks its "\n",
// appends one, both under the file lock so no append slips in between.
ReadOutcome read_history_file(HistoryRead& read) {
    std::lock_guard lock(HISTORY_FILE_LOCK);
    auto fail = [](const Error& error) {
        append_log(fmt::format("could not read the history: {}", error.to_string()));
        return ReadOutcome::Failed;
    };
    auto fd = base::open_home_file(history_file_path(), O_RDONLY);
    if (!fd) {
        if (fd.error().os_code == ENOENT) return ReadOutcome::Missing;
        return fail(fd.error());
    }
    struct stat st {};
    std::size_t expected = ::fstat(*fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) / 128 : 0;
    HistoryFold fold(expected);
    bool ends_in_line_feed = true;
    auto done = base::read_lines(
        *fd, HISTORY_LINE_LIMIT,
        [&](std::string_view line, bool whole) { whole ? fold.add(line) : fold.add_unreadable(); },
        &ends_in_line_feed);
    ::close(*fd);
    if (!done) return fail(done.error());
    if (!ends_in_line_feed) append_history_line_locked("\n");
    read = std::move(fold).finish();
    return ReadOutcome::Read;
}

// Imports may race with captures of this run only for pictures written after
// the loader started; a little slack covers coarse file-time clocks.
constexpr std::uint64_t RECENT_IMPORT_SLACK_MS = 5000;

std::vector<Entry> first_run_import(const std::filesystem::path& save_folder, std::uint64_t started_ms,
                                    std::unordered_map<std::string, std::uint64_t>& recent) {
    std::vector<ScanItem> items;
    import_save_folder(save_folder, true, items);
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.time_ms < b.time_ms; });
    std::vector<Entry> entries = entries_from_pictures(items);
    std::uint64_t recent_from = started_ms > RECENT_IMPORT_SLACK_MS ? started_ms - RECENT_IMPORT_SLACK_MS : 0;
    for (const auto& entry : entries) {
        write_history_entry(entry);
        if (entry.id >= recent_from) recent.emplace(entry.path, entry.id);
    }
    return entries;
}

}  // namespace

void load_history(const std::filesystem::path& save_folder, const std::atomic<bool>* stop) {
    // Whatever happens below, captures must not wait for ever.
    std::unordered_map<std::string, std::uint64_t> recent_imports;
    bool gate_opened = false;
    struct GateGuard {
        bool& opened;
        ~GateGuard() {
            if (!opened) open_capture_ids();
        }
    } guard{gate_opened};

    std::uint64_t started_ms = now_millis();
    remove_unfinished_pictures(save_folder);
    HistoryRead read;
    std::vector<Entry> entries;
    switch (read_history_file(read)) {
        case ReadOutcome::Missing:
            entries = first_run_import(save_folder, started_ms, recent_imports);
            break;
        case ReadOutcome::Failed:
            break;
        case ReadOutcome::Read:
            if (read.unreadable > 0)
                append_log(fmt::format("skipped {} unreadable history lines", read.unreadable));
            entries = std::move(read.entries);
            break;
    }
    if (!entries.empty()) raise_last_capture_id(entries.back().id);

    // The search texts are made before the backfill list, so what the store
    // keeps lies together below what the loader frees when it is done.
    UtcOffsetCache cache;
    for (auto& entry : entries) entry.refresh_derived(cache);

    std::unordered_set<std::uint64_t> have;
    if (auto names = list_folder_names(thumbnails_dir())) have = thumbnail_ids(*names);
    std::vector<MissingThumbnail> backfill = entries_missing_thumbnails(entries, have);
    append_log(fmt::format("history has {} captures, {} need thumbnails", entries.size(), backfill.size()));
    send_history_message(HistoryMsg{HistoryMsg::Loaded{std::move(entries), std::move(have)}});
    // Reading a long history leaves the file's text and the folding's index
    // freed in this thread's heap; hand them back rather than keep them.
    ::malloc_trim(0);
    gate_opened = true;
    open_capture_ids(std::move(recent_imports));

    std::int32_t failed = 0;
    // The backfill list goes back to the system however the backfill ends.
    struct TrimAtEnd {
        std::vector<MissingThumbnail>& list;
        ~TrimAtEnd() {
            list = {};
            ::malloc_trim(0);
        }
    } trim_at_end{backfill};
    for (const auto& entry : backfill) {
        if (stop && stop->load()) return;
        auto image = decode_picture_file(std::filesystem::path(entry.path));
        if (!image) {
            ++failed;
            continue;
        }
        RgbaView view{{image->constBits(), static_cast<std::size_t>(image->sizeInBytes())},
                      static_cast<std::uint32_t>(image->width()),
                      static_cast<std::uint32_t>(image->height())};
        auto [w, h] = thumbnail_size(view.width, view.height);
        RgbaImage thumb = scale_thumbnail(view, w, h);
        if (!save_thumbnail(entry.id, thumb.view())) {
            ++failed;
            continue;
        }
        send_history_message(HistoryMsg{HistoryMsg::ThumbnailMade{entry.id}});
    }
    if (failed > 0)
        append_log(fmt::format("{} captures have no thumbnail, their files could not be read", failed));
}

}  // namespace library
