// A search keystroke on the History page with 100 000 captures, each with
// about 1 KB of recognised text: the rebuild of the visible list, as fresh
// scans (worst case: a word nothing holds; best: a first letter nearly
// everything holds) and as the narrowing of the previous list when the words
// only grow; on every core and on one. Also reports the heap the store holds
// per capture for the search text and the recognised text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <string>
#include <vector>

#include "base/fork_join.h"
#include "library/history.h"
#include "main_window/history_search.h"

namespace {

using main_window::HistoryFilter;

constexpr std::size_t CAPTURES = 100000;
constexpr std::size_t TEXT_BYTES = 1024;

// Words of two to five syllables, drawn with a skew like a language's, so
// that short prefixes are common and long words rare.
std::vector<std::string> vocabulary(std::mt19937& random) {
    static const char* syllables[] = {"ka",  "to",  "re",  "mi",  "sa",  "lo",  "ne",  "vi",
                                      "du",  "pe",  "ri",  "an",  "or",  "el",  "tu",  "ga",
                                      "sho", "qui", "ber", "lin", "dex", "mon", "wes", "fy"};
    std::uniform_int_distribution<int> count(2, 5);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(syllables) - 1);
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i) {
        std::string word;
        for (int n = count(random); n > 0; --n) word += syllables[pick(random)];
        if (i % 7 == 0) word[0] = static_cast<char>(word[0] - 32);  // some capitals, as OCR reads them
        words.push_back(std::move(word));
    }
    return words;
}

struct Store {
    library::History history;
    std::size_t heap_bytes = 0;    // what the store holds on the heap
    std::size_t search_bytes = 0;  // capacity of the entries' search texts
    std::size_t text_bytes = 0;    // capacity of the recognised texts

    Store() {
        std::mt19937 random(19);
        auto words = vocabulary(random);
        std::vector<double> weights;
        for (std::size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
        std::discrete_distribution<std::size_t> skew(weights.begin(), weights.end());
        std::size_t heap_before = mallinfo2().uordblks;
        library::HistoryMsg::Loaded loaded;
        library::HistoryMsg::Texts texts;
        library::UtcOffsetCache cache;
        for (std::size_t i = 0; i < CAPTURES; ++i) {
            library::Entry e;
            e.id = 1'700'000'000'000 + i * 60'000;
            e.path = "/home/user/Pictures/Morvane/2026-12/2026-12-14_10-05-09_firefox-" + std::to_string(i) +
                     ".png";
            e.app = i % 3 ? "firefox" : "code";
            e.title = "Morvane - a tray screenshot tool - Pull request #" + std::to_string(i);
            e.width = 1920;
            e.height = 1080;
            if (i % 10 == 0) e.url = "https://i.imgur.com/abcdefg.png";
            e.refresh_derived(cache);
            loaded.entries.push_back(std::move(e));
            std::string text;
            while (text.size() < TEXT_BYTES) {
                text += words[skew(random)];
                text += text.size() % 61 < 8 ? '\n' : ' ';
            }
            texts.texts.emplace_back(1'700'000'000'000 + i * 60'000, std::move(text));
        }
        library::apply_history_message(history, library::HistoryMsg{std::move(loaded)});
        library::apply_history_message(history, library::HistoryMsg{std::move(texts)});
        heap_bytes = mallinfo2().uordblks - heap_before;
        for (const auto& e : history.entries) search_bytes += e.search.capacity();
        for (const auto& [id, text] : history.texts) text_bytes += text.capacity();
    }
};

Store& store() {
    static Store s;
    return s;
}

void report(benchmark::State& state, std::size_t found) {
    const Store& s = store();
    state.counters["found"] = static_cast<double>(found);
    state.counters["heap_bytes_per_capture"] = static_cast<double>(s.heap_bytes) / CAPTURES;
    state.counters["search_bytes_per_capture"] = static_cast<double>(s.search_bytes) / CAPTURES;
    state.counters["text_bytes_per_capture"] = static_cast<double>(s.text_bytes) / CAPTURES;
}

HistoryFilter words(std::string_view text) {
    HistoryFilter filter;
    filter.words = main_window::search_words(text);
    return filter;
}

// A fresh scan: the first keystroke, or words that do not narrow the last ones.
void BM_FreshScan(benchmark::State& state, std::string_view typed, bool parallel) {
    const auto& entries = store().history.entries;
    HistoryFilter filter = words(typed);
    base::ForkJoinPool* pool = parallel ? &base::shared_fork_join_pool() : nullptr;
    std::size_t found = 0;
    for (auto _ : state) {
        auto list = main_window::visible_indices(filter, entries, main_window::local_today(), pool);
        found = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    report(state, found);
}

// One more letter: the previous list narrowed.
void BM_Narrow(benchmark::State& state, std::string_view before, std::string_view typed, bool parallel) {
    const auto& entries = store().history.entries;
    base::ForkJoinPool* pool = parallel ? &base::shared_fork_join_pool() : nullptr;
    auto previous = main_window::visible_indices(words(before), entries, main_window::local_today(), pool);
    HistoryFilter filter = words(typed);
    std::size_t found = 0;
    for (auto _ : state) {
        auto list = main_window::narrow_indices(filter, entries, previous, pool);
        found = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["previous"] = static_cast<double>(previous.size());
    report(state, found);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FreshScan, nothing_holds_it, "zzqx", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FreshScan, nothing_holds_it_one_core, "zzqx", false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FreshScan, first_letter, "k", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FreshScan, rare_word, "quidexmon", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FreshScan, two_words, "quidex firefox", true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Narrow, third_letter, "ka", "kat", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Narrow, fourth_letter, "kat", "kato", true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Narrow, to_nothing, "kat", "katq", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Narrow, third_letter_one_core, "ka", "kat", false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
