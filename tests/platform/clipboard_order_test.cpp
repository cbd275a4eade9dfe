#include "platform/clipboard_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(CopyText, CountsAsTheNewestContentAndWaitsOutABusyClipboard) {
    // An upload numbered before the copy must leave the copied text alone.
    const std::uint64_t upload = platform::take_delivery_number();
    std::vector<std::string> offered;
    std::vector<std::chrono::milliseconds> waits;
    auto set = [&](std::string text) -> platform::ClipboardResult {
        offered.push_back(std::move(text));
        if (offered.size() < 3) return std::unexpected(platform::ClipboardError{true, "busy"});
        return 5;
    };
    auto done = platform::copy_text_to_clipboard("https://i.example/a.png", set,
                                                 [&](std::chrono::milliseconds d) { waits.push_back(d); });
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(*done, 5u);
    EXPECT_EQ(offered, std::vector<std::string>(3, "https://i.example/a.png"));
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(2, 40ms));
    EXPECT_LE(upload, platform::LATEST_CLIPBOARD_SEQ.load());

    // Any other failure ends at once, and the text still counts as the newest
    // wish: a link must not land over what the user asked for.
    const std::uint64_t later = platform::take_delivery_number();
    int tries = 0;
    auto failed = platform::copy_text_to_clipboard(
        "x",
        [&](std::string) -> platform::ClipboardResult {
            ++tries;
            return std::unexpected(platform::ClipboardError{false, "no display"});
        },
        [](std::chrono::milliseconds) {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text, "no display");
    EXPECT_EQ(tries, 1);
    EXPECT_LE(later, platform::LATEST_CLIPBOARD_SEQ.load());
}

}  // namespace
