// The history store: applying messages, search texts, sending, capture ids.
#include "library/history.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "base/channel.h"
#include "base/utf8.h"
#include "library/search_text.h"

namespace library {

// ---- entries -----------------------------------------------------------------

namespace {

// The path's last component ("" for "/", "." and ".."), without splitting the
// whole path the way std::filesystem does.
std::string_view file_name_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == ".." || name == "/") return {};
    return name;
}

}  // namespace

std::string entry_search_text(const Entry& entry) {
    std::string text;
    text.reserve(entry.app.size() + entry.title.size() + 64);
    text += entry.app;
    text += '\n';
    text += entry.title;
    text += '\n';
    text += base::to_valid_utf8(file_name_of(entry.path));
    text += '\n';
    if (entry.url) text += *entry.url;
    return lower_search_text(text);
}

std::string build_search_text(const Entry& entry,
                              const std::unordered_map<std::uint64_t, std::string>& texts) {
    std::string text = entry_search_text(entry);
    if (auto it = texts.find(entry.id); it != texts.end()) {
        text += '\n';
        text += normalize_search_text(it->second);
    }
    return text;
}

namespace {

// The local zone's offset from UTC at `id` milliseconds after the epoch, in
// milliseconds; 0 when the instant cannot be expressed as a calendar time.
std::int64_t utc_offset_millis(std::uint64_t id) {
    std::uint64_t seconds = id / 1000;
    if (seconds > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return static_cast<std::int64_t>(tm.tm_gmtoff) * 1000;
}

}  // namespace

void Entry::refresh_derived(UtcOffsetCache& cache) {
    search = entry_search_text(*this);
    std::uint64_t bucket = id / 900000;
    if (!cache.filled || cache.bucket != bucket) {
        cache.offset = utc_offset_millis(id);
        cache.bucket = bucket;
        cache.filled = true;
    }
    __int128 local = static_cast<__int128>(id) + cache.offset;
    __int128 day = local % 86400000;
    if (day < 0) day += 86400000;
    minute_of_day = static_cast<std::uint16_t>(day / 60000);
}

// ---- the store -----------------------------------------------------------------

namespace {
auto id_less = [](const Entry& a, const Entry& b) { return a.id < b.id; };
}

const Entry* History::entry_for_id(std::uint64_t id) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const Entry& e, std::uint64_t value) { return e.id < value; });
    return it != entries.end() && it->id == id ? &*it : nullptr;
}

Entry* History::entry_for_id(std::uint64_t id) {
    return const_cast<Entry*>(static_cast<const History&>(*this).entry_for_id(id));
}

namespace {

struct Applier {
    History& h;
    HistoryEffects effects;

    void operator()(HistoryMsg::Loaded& m) {
        h.thumbnails.insert(m.thumbnails.begin(), m.thumbnails.end());
        std::size_t held = h.entries.size();
        // The loader sends its entries sorted; the sorts below are for the
        // captures of this run that arrived first, and for any other sender.
        if (!std::is_sorted(m.entries.begin(), m.entries.end(), id_less))
            std::stable_sort(m.entries.begin(), m.entries.end(), id_less);
        if (held == 0) {
            h.entries = std::move(m.entries);
        } else {
            h.entries.reserve(held + m.entries.size());
            std::move(m.entries.begin(), m.entries.end(), std::back_inserter(h.entries));
            // Entries already held come first, so of a run of equal ids the
            // first is the one this run recorded.
            std::inplace_merge(h.entries.begin(), h.entries.begin() + static_cast<std::ptrdiff_t>(held),
                               h.entries.end(), id_less);
        }
        auto same_id = [](const Entry& a, const Entry& b) { return a.id == b.id; };
        if (std::adjacent_find(h.entries.begin(), h.entries.end(), same_id) != h.entries.end())
            h.entries.erase(std::unique(h.entries.begin(), h.entries.end(), same_id), h.entries.end());
        if (!h.texts.empty())
            for (auto& entry : h.entries)
                if (h.texts.contains(entry.id)) entry.search = build_search_text(entry, h.texts);
        ++h.version;
        effects.read_all = true;
    }

    void operator()(HistoryMsg::Added& m) {
        std::uint64_t id = m.entry.id;
        if (m.thumbnail_saved) h.thumbnails.insert(id);
        if (m.uploading) h.uploading.insert(id);
        effects.to_read.emplace_back(id, m.entry.path);
        auto it = std::lower_bound(h.entries.begin(), h.entries.end(), m.entry, id_less);
        // A capture delivered while the first-run import ran can be the very
        // file the import found; it then keeps the imported id and this entry,
        // which knows its window, takes the imported one's place.
        if (it != h.entries.end() && it->id == id)
            *it = std::move(m.entry);
        else
            it = h.entries.insert(it, std::move(m.entry));
        if (h.texts.contains(id)) it->search = build_search_text(*it, h.texts);
        ++h.version;
        if (m.preview_image)
            effects.preview = HistoryEffects::Preview{std::move(*m.preview_image), id, it->width, it->height};
    }

    void operator()(HistoryMsg::Link& m) {
        h.uploading.erase(m.id);
        Entry* entry = h.entry_for_id(m.id);
        if (!entry) return;
        entry->url = std::move(m.url);
        entry->delete_code = std::move(m.delete_code);
        entry->search = build_search_text(*entry, h.texts);
        ++h.version;
    }

    void operator()(HistoryMsg::Gone& m) {
        h.deleting.erase(m.id);
        Entry* entry = h.entry_for_id(m.id);
        if (!entry) return;
        entry->url.reset();
        entry->delete_code.reset();
        entry->search = build_search_text(*entry, h.texts);
        ++h.version;
    }

    void operator()(HistoryMsg::Texts& m) {
        for (auto& [id, text] : m.texts) {
            // A text read by the recognizer was built up piece by piece and
            // may hold nearly as much spare room as text; it is kept for the
            // whole run, so only the text is kept.
            text.shrink_to_fit();
            h.texts.insert_or_assign(id, std::move(text));
            if (Entry* entry = h.entry_for_id(id)) entry->search = build_search_text(*entry, h.texts);
        }
        ++h.version;
    }

    void operator()(HistoryMsg::TextsDropped&) {
        h.texts.clear();
        for (auto& entry : h.entries) entry.search = entry_search_text(entry);
        ++h.version;
    }

    void operator()(HistoryMsg::TakedownEnded& m) {
        h.deleting.erase(m.id);
        ++h.version;
    }

    void operator()(HistoryMsg::UploadEnded& m) { h.uploading.erase(m.id); }

    void operator()(HistoryMsg::ThumbnailMade& m) { h.thumbnails.insert(m.id); }
};

}  // namespace

HistoryEffects apply_history_message(History& history, HistoryMsg msg) {
    Applier applier{history, {}};
    std::visit(applier, msg.kind);
    return std::move(applier.effects);
}

// ---- sending -------------------------------------------------------------------

namespace {
// Set once and kept for the rest of the process, so senders on any thread
// read it without a lock.
std::atomic<base::Channel<HistoryMsg>*> HISTORY_SENDER{nullptr};
}  // namespace

base::Channel<HistoryMsg>* open_history_channel() {
    auto* channel = new base::Channel<HistoryMsg>;
    base::Channel<HistoryMsg>* expected = nullptr;
    if (!HISTORY_SENDER.compare_exchange_strong(expected, channel)) {
        delete channel;
        return nullptr;
    }
    return channel;
}

void send_history_message(HistoryMsg msg) {
    if (auto* channel = HISTORY_SENDER.load(std::memory_order_acquire)) channel->send(std::move(msg));
}

// ---- capture ids ---------------------------------------------------------------

std::atomic<std::uint64_t> LAST_CAPTURE_ID{0};

std::uint64_t allocate_capture_id(std::uint64_t now_ms) {
    std::uint64_t last = LAST_CAPTURE_ID.load();
    for (;;) {
        std::uint64_t candidate = std::max(now_ms, last + 1);
        if (LAST_CAPTURE_ID.compare_exchange_weak(last, candidate)) return candidate;
    }
}

void raise_last_capture_id(std::uint64_t id) {
    std::uint64_t last = LAST_CAPTURE_ID.load();
    while (last < id && !LAST_CAPTURE_ID.compare_exchange_weak(last, id)) {
    }
}

std::uint64_t now_millis() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace library
