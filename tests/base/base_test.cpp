/*
 * Covers the smaller base pieces: duration and calendar formatting, Result error chains built with
 * TRY and context, the multi-producer Channel, and the log writer's recovery when its folder is
 * deleted. The tests share no state. The log test sets the log folder back to empty when it ends.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <thread>

#include "base/channel.h"
#include "base/error.h"
#include "base/time_format.h"
#include "support/german_locale.h"

using namespace std::chrono_literals;

TEST(Duration, UsesTheLargestUnitWithAllDigits) {
    struct Case {
        std::chrono::nanoseconds d;
        std::string_view want;
    };
    // The largest unit the value reaches is used, and the remainder is kept as decimals with no
    // trailing zeros. For example, 41234567ns is 41ms plus 234567ns, giving 41.234567ms, and
    // 1000001ns stays 1.000001ms instead of rounding to 1ms.
    for (const Case& c : std::initializer_list<Case>{
             {1500ms, "1.5s"},
             {41234567ns, "41.234567ms"},
             {850us, "850µs"},
             {999ns, "999ns"},
             {0ns, "0ns"},
             {2s, "2s"},
             {1000001ns, "1.000001ms"},
         })
        EXPECT_EQ(base::format_duration(c.d), c.want) << c.d.count();
}

TEST(LocalTime, FormatsMilliseconds) {
    std::tm tm{};
    // tm_year counts years from 1900 and tm_mon counts from zero, so the printed year is 1900 more
    // than stored and the month one more.
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_hour = 10;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    // %.3f is handled by format_tm itself, since strftime has no such directive. It prints the
    // milliseconds argument padded to three digits, so 42 becomes 042.
    EXPECT_EQ(base::format_tm(tm, 42, "%Y-%m-%d %H:%M:%S%.3f"), "2026-12-14 10:05:09.042");
    EXPECT_EQ(base::format_tm(tm, 0, "%Y-%m"), "2026-12");
}

TEST(LocalTime, MonthAndDayNamesAreEnglishWhateverTheLocale) {
    test_support::GermanLocale german(LC_TIME);
    // Without a built German locale there is nothing to prove, so the test is skipped rather than
    // passed.
    if (!german.active) GTEST_SKIP() << "localedef could not build a German locale";
    char native[64];
    std::tm march{};
    march.tm_year = 125;
    march.tm_mon = 2;
    march.tm_mday = 7;
    march.tm_wday = 5;
    march.tm_hour = 14;
    march.tm_min = 30;
    std::strftime(native, sizeof native, "%B", &march);
    // Plain strftime must give the localized month name, which shows the locale is really in force
    // before format_tm is expected to ignore it.
    ASSERT_STREQ(native, "M\xc3\xa4rz") << "the locale is in force";
    struct Case {
        std::string_view pattern, want;
    };
    // %-d drops the day's leading zero. %A and %a read tm_wday, which is set by hand above because
    // the fields are used as they stand.
    for (const Case& c : std::initializer_list<Case>{
             {"%B %Y", "March 2025"},
             {"%b %-d, %H:%M", "Mar 7, 14:30"},
             {"%b %-d %Y, %H:%M", "Mar 7 2025, 14:30"},
             {"%A %a", "Friday Fri"},
         })
        EXPECT_EQ(base::format_tm(march, 0, c.pattern), c.want) << c.pattern;
}

namespace {
// A non-positive value becomes a failed Result, the innermost error of the chain.
Result<int> parse_positive(int v) {
    if (v <= 0) return base::fail("not positive");
    return v;
}
Result<int> doubled(int v) {
    // TRY returns the failed Result from doubled at once, so the doubling runs only for positive
    // input; context adds its label before that return.
    int x = TRY(parse_positive(v).context("reading the value"));
    return x * 2;
}
}  // namespace

TEST(ErrorChain, JoinsContextsOutermostFirst) {
    EXPECT_EQ(doubled(4).value(), 8);
    auto bad = doubled(-1);
    ASSERT_FALSE(bad);
    // A context added after the call sits outside the one added inside doubled. to_string joins
    // the labels outermost first, and outermost() gives only the last label added.
    auto err = std::move(bad).context("loading").error();
    EXPECT_EQ(err.to_string(), "loading: reading the value: not positive");
    EXPECT_EQ(err.outermost(), "loading");
    // Error::os takes an errno value, here 2 for ENOENT, and its text comes from the system
    // message for that code.
    EXPECT_NE(Error::os(2).to_string().find("No such file"), std::string::npos);
}

TEST(ChannelTest, DeliversFromManyProducersInOrderPerProducer) {
    base::Channel<int> channel;
    int wakes = 0;
    std::mutex m;
    // The waker is called from the producer threads, hence the mutex. The expected 4000 wakes
    // means one wake per sent value.
    channel.set_waker([&] {
        std::lock_guard l(m);
        ++wakes;
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            // Each value carries its producer as value / 1000, so the drain can check that each
            // producer's values arrive in increasing order while producers interleave freely.
            for (int i = 0; i < 1000; ++i) channel.send(p * 1000 + i);
        });
    for (auto& t : producers) t.join();
    std::vector<int> last(4, -1);
    int count = 0;
    // All producers are joined before draining, so try_recv sees every value and stops only once
    // the queue is empty.
    while (auto v = channel.try_recv()) {
        int p = *v / 1000;
        EXPECT_GT(*v, last[p]);
        last[p] = *v;
        ++count;
    }
    EXPECT_EQ(count, 4000);
    EXPECT_EQ(wakes, 4000);
    channel.close();
    // After close, recv on an empty channel returns no value instead of blocking.
    EXPECT_FALSE(channel.recv().has_value());
}

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "e2e/harness.h"

// Deleting the folder between two writes checks that append_log makes it again with owner-only
// permissions and still writes the second line.
TEST(Log, RecreatesARemovedHomeFolder) {
    e2e::TempDir dir;
    auto home = dir.path() / "home";
    base::set_log_folder(home);
    base::append_log("first");
    std::filesystem::remove_all(home);
    base::append_log("second");
    std::ifstream in(home / "morvane.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" second\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(home).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    base::set_log_folder({});
}
