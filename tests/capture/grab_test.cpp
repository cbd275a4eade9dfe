/*
 * Exercises capture::capture_monitors with grab callbacks of its own, checking the order of the
 * returned frames, which error wins, how an exception is reported and what an empty monitor list
 * gives. It then checks the platform helpers that copy rows while forcing alpha, set every alpha
 * byte in place, and read the scale from an Xft.dpi resource string. Each callback builds its
 * frame with fake_frame, so only the rect ties a returned frame to the monitor it was asked for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "capture/capture.h"
#include "platform/screen.h"

namespace {

using capture::MonitorFrame;
using capture::MonitorRect;
using namespace std::chrono_literals;

// Allocates 4 bytes per pixel with no row padding; the size is widened to size_t before
// multiplying so the product is not formed in int. The pixel contents are never set because the
// tests compare only the rect.
MonitorFrame fake_frame(const MonitorRect& r) {
    auto pixels = platform::PixelBuffer::allocate(std::size_t(r.width) * 4 * r.height);
    return {std::move(pixels), std::uint32_t(r.width), std::uint32_t(r.height), r};
}

TEST(CaptureMonitors, FramesComeBackInMonitorOrderWhoeverFinishesFirst) {
    // The first monitor sits left of the origin at x -1280 and the second is scaled 1.5, so the
    // two rects compare unequal on several fields.
    std::vector<MonitorRect> monitors{{-1280, 0, 1280, 1024, 1.0f}, {0, 0, 1920, 1080, 1.5f}};
    // The sleep makes the first monitor's grab finish after the second's, so the order checked
    // below must come from the monitor list and not from completion order.
    auto frames = capture::capture_monitors(monitors, [](const MonitorRect& r) -> Result<MonitorFrame> {
        if (r.x < 0) std::this_thread::sleep_for(50ms);  // the first monitor finishes last
        return fake_frame(r);
    });
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ((*frames)[0].rect, monitors[0]);
    EXPECT_EQ((*frames)[1].rect, monitors[1]);
}

TEST(CaptureMonitors, FirstErrorInMonitorOrderAfterEveryThreadEnded) {
    std::vector<MonitorRect> monitors{{0, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 10, 10}};
    // Atomic because a capture thread writes it while the test thread reads it after the call
    // returns.
    std::atomic<bool> third_done{false};
    auto frames = capture::capture_monitors(monitors, [&](const MonitorRect& r) -> Result<MonitorFrame> {
        // The middle monitor fails at once while the third sleeps 80 ms; expecting the third to be
        // done proves the call waits for every grab before it reports the error.
        if (r.x == 10) return base::fail("XShmGetImage failed");
        if (r.x == 20) {
            std::this_thread::sleep_for(80ms);
            third_done = true;
        }
        return fake_frame(r);
    });
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().to_string(), "XShmGetImage failed");
    EXPECT_TRUE(third_done);
}

TEST(CaptureMonitors, AThrowingGrabIsAPanickedThread) {
    std::vector<MonitorRect> monitors{{0, 0, 10, 10}};
    auto frames = capture::capture_monitors(
        monitors, [](const MonitorRect&) -> Result<MonitorFrame> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().to_string(), "capture thread panicked");
}

TEST(CaptureMonitors, NoMonitorsIsAnEmptyList) {
    // An empty list succeeds with an empty vector rather than failing.
    auto frames = capture::capture_monitors(
        {}, [](const MonitorRect& r) -> Result<MonitorFrame> { return fake_frame(r); });
    ASSERT_TRUE(frames);
    EXPECT_TRUE(frames->empty());
}

TEST(Pixels, AlphaIsForcedAndRowPaddingDropped) {
    // Two rows of two pixels, 12 bytes a row (4 bytes of padding).
    std::vector<std::uint8_t> src{1, 2, 3, 0, 4,  5,  6,  9, 0xEE, 0xEE, 0xEE, 0xEE,
                                  7, 8, 9, 0, 10, 11, 12, 1, 0xEE, 0xEE, 0xEE, 0xEE};
    std::vector<std::uint8_t> out(16);
    // A 12-byte stride with a 2 by 2 size: each row copies its 8 pixel bytes, skips the 4 padding
    // bytes, and writes 255 over the source alpha whether it was 0, 9 or 1.
    platform::copy_rows_opaque(src.data(), 12, 2, 2, out.data());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

TEST(Pixels, EveryAlphaByteIsSetWhateverThePixelCount) {
    // The counts include zero and counts that are not multiples of two or four; the byte at each
    // index with i % 4 == 3 must become 255 while every colour byte keeps its 7.
    for (std::size_t pixels : {0u, 1u, 2u, 3u, 5u, 8u}) {
        std::vector<std::uint8_t> buffer(pixels * 4, 7);
        platform::make_opaque(buffer.data(), buffer.size());
        for (std::size_t i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i % 4 == 3 ? 255 : 7) << pixels << " @" << i;
    }
}

TEST(Scale, ReadFromXftDpi) {
    // 144 over 96 gives 1.5; the dpi line is found after another resource and with a tab or a
    // space after the colon, and a non-numeric value or a null string falls back to 1.0.
    EXPECT_FLOAT_EQ(platform::scale_from_xft_dpi("Xft.antialias:\t1\nXft.dpi:\t144\n"), 1.5f);
    EXPECT_FLOAT_EQ(platform::scale_from_xft_dpi("Xft.dpi: 96"), 1.0f);
    EXPECT_FLOAT_EQ(platform::scale_from_xft_dpi("Xft.dpi: nonsense"), 1.0f);
    EXPECT_FLOAT_EQ(platform::scale_from_xft_dpi(nullptr), 1.0f);
}

}  // namespace
