/*
 * Tests the text recognizer: merging several engines' reads, listing installed languages, and
 * reading pictures drawn with Qt in an offscreen application. Drawn screens check word accuracy on
 * light, dark and mixed backgrounds, boxes in the picture's own pixels, the same result after the
 * engines are released, the shrinking of oversized pictures, blank and empty input, and the time
 * limit of one reading. Each accuracy is printed and checked against a floor.
 */
#include "library/recognizer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <map>
#include <span>
#include <sstream>

#include "library_fixture.h"

using namespace library;

TEST(Recognizer, MergesDistinctEngineTexts) {
    // The second read repeats the first one's lines and is dropped with its words. The third has
    // only blank lines and is dropped too. That leaves three words, and the kept lines are joined
    // by line feeds.
    std::vector<EngineRead> reads = {
        {{"Hello", "world"}, {{0, 0, 5, 5, "Hello"}, {0, 9, 5, 5, "world"}}},
        {{"Hello", "world"}, {{1, 1, 1, 1, "dropped"}}},  // the same text again
        {{"  ", ""}, {{2, 2, 2, 2, "blank"}}},
        {{"Hallo"}, {{3, 3, 3, 3, "Hallo"}}},
    };
    RecognizedText merged = merge_engine_reads(reads);
    EXPECT_EQ(merged.text, "Hello\nworld\nHallo");
    ASSERT_EQ(merged.words.size(), 3u);
    EXPECT_EQ(merged.words[2].text, "Hallo");
    // No reads give empty text.
    EXPECT_EQ(merge_engine_reads({}).text, "");
}

TEST(Recognizer, ListsInstalledLanguages) {
    auto names = list_recognizer_languages();
    ASSERT_FALSE(names.empty()) << "scripts/setup installs the English traineddata";
    // English leads the list.
    EXPECT_EQ(names.front(), "English");
}

namespace {

// Ten lines of screen-like text, one per drawn row.
const char* const kLines[] = {
    "File Edit View Selection Go Run Terminal Help",     "Open Recent Save All Close Window Preferences",
    "Downloads Documents Pictures Music Videos Desktop", "report_2026-12-14.pdf 1.2 MB Modified yesterday",
    "Search settings Appearance Notifications Privacy",  "The quick brown fox jumps over the lazy dog",
    "Connected to wifi network office-5G signal strong", "Commit message: fix the thumbnail size rounding",
    "Inbox (42) Starred Snoozed Sent Drafts Spam",       "Total: 1,234.56 USD due on 15 January 2027",
};

void ensure_gui() {
    // An existing application is reused, since Qt allows only one.
    if (QCoreApplication::instance()) return;
    // The last argument 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static because QApplication keeps references to argc and argv while it lives.
    static int argc = 1;
    static char name[] = "test_library";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// UI-like text: ten lines in a panel, at the given size.
QImage render_lines(const char* family, int px, bool dark, int* first_baseline = nullptr) {
    ensure_gui();
    // Rows are twice the pixel size apart, with a 40 px margin. At 13 px the rows are 26 px apart,
    // the image is 900 by 300 and the first baseline is at 46.
    int line_height = px * 2;
    QImage image(900, line_height * 10 + 40, QImage::Format_RGBA8888);
    image.fill(dark ? QColor(30, 30, 30) : QColor(255, 255, 255));
    QPainter p(&image);
    QFont font(family);
    font.setPixelSize(px);
    p.setFont(font);
    p.setPen(dark ? QColor(220, 220, 220) : QColor(20, 20, 20));
    for (int i = 0; i < 10; ++i) p.drawText(20, 20 + line_height * (i + 1), QString::fromUtf8(kLines[i]));
    if (first_baseline) *first_baseline = 20 + line_height;
    return image;
}

// The share of the words of `lines` that were read, each found word counted once.
double word_accuracy(const RecognizedText& read, std::span<const char* const> lines = kLines) {
    // Counts how often each word text was read.
    std::map<std::string, int> found;
    for (const auto& w : read.words) ++found[w.text];
    int total = 0, hit = 0;
    for (const char* line : lines) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            ++total;
            // Each expected word uses up one read of the same text, so a word read once but
            // expected twice scores one hit. Words never read go negative and never score.
            if (found[word]-- > 0) ++hit;
        }
    }
    return static_cast<double>(hit) / total;
}

}  // namespace

// Word accuracy on screen text, light and dark, 11 to 14 px, in the UI font
// and its fallback. Aim: at least 95 % at 13 px.
TEST(Recognizer, ReadsUiTextLightAndDark) {
    for (const char* family : {"Inter", "DejaVu Sans"})
        for (bool dark : {false, true})
            for (int px : {11, 12, 13, 14}) {
                QImage image = render_lines(family, px, dark);
                auto read = recognize_picture(library_test::view_of(image));
                ASSERT_TRUE(read) << read.error().to_string();
                double accuracy = word_accuracy(*read);
                std::printf("word accuracy %-11s %-5s %2d px: %5.1f%%\n", family, dark ? "dark" : "light", px,
                            100 * accuracy);
                // At least 95 % from 13 px up, 85 % below.
                EXPECT_GE(accuracy, px >= 13 ? 0.95 : 0.85) << family << (dark ? " dark " : " light ") << px;
            }
}

// A dark sidebar next to a light page, grey secondary text, a blue link and a
// tinted row: the backgrounds differ, and none of them may swallow its text.
TEST(Recognizer, ReadsTextOnMixedBackgrounds) {
    const char* const lines[] = {
        "Notifications paused until tomorrow",         "Storage: 3.8 GB of 4 GB used",
        "Last synced 5 minutes ago from laptop",       "Reply Forward Archive Delete Move Label",
        "Pull request #1287 merged into main by alex", "Battery 87% remaining about 4 hours",
    };
    // One pen per line: light grey for the first two on the dark sidebar, then dark, blue and two
    // greys on the light page.
    const QColor pens[] = {QColor(204, 204, 204), QColor(204, 204, 204), QColor(30, 30, 30),
                           QColor(26, 115, 232),  QColor(90, 90, 90),    QColor(120, 120, 120)};
    for (const char* family : {"Inter", "DejaVu Sans"})
        for (int px : {11, 13}) {
            ensure_gui();
            QImage image(1200, 400, QImage::Format_RGBA8888);
            image.fill(QColor(250, 250, 250));
            QPainter p(&image);
            p.fillRect(0, 0, 420, 400, QColor(37, 37, 38));
            // The tinted row reaches px above and below y 240, the baseline of the fifth line.
            p.fillRect(430, 240 - px, 760, px * 2, QColor(232, 240, 254));
            QFont font(family);
            font.setPixelSize(px);
            p.setFont(font);
            for (int i = 0; i < 6; ++i) {
                p.setPen(pens[i]);
                p.drawText(i < 2 ? 16 : 440, 40 + i * 50, QString::fromUtf8(lines[i]));
            }
            p.end();
            auto read = recognize_picture(library_test::view_of(image));
            ASSERT_TRUE(read);
            double accuracy = word_accuracy(*read, lines);
            std::printf("word accuracy mixed %-11s %2d px: %5.1f%%\n", family, px, 100 * accuracy);
            EXPECT_GE(accuracy, 0.9) << family << " " << px << "\n" << read->text;
        }
}

TEST(Recognizer, BoxesAreInThePicturesPixels) {
    int baseline = 0;
    QImage image = render_lines("DejaVu Sans", 13, false, &baseline);
    auto read = recognize_picture(library_test::view_of(image));
    ASSERT_TRUE(read);
    auto file =
        std::find_if(read->words.begin(), read->words.end(), [](const Word& w) { return w.text == "File"; });
    ASSERT_NE(file, read->words.end());
    // "File" is drawn at x 20 with its baseline at `baseline`; its capital is about 9 px tall.
    EXPECT_NEAR(file->x, 20, 3);
    EXPECT_NEAR(file->y + file->h, baseline, 3);
    EXPECT_NEAR(file->h, 10, 3);
    EXPECT_NEAR(file->w, 24, 6);
    // The engine's text is its lines joined by line feeds.
    EXPECT_EQ(read->text.substr(0, read->text.find('\n')), kLines[0]);
}

TEST(Recognizer, ReadsTheSameAfterGivingTheEnginesBack) {
    QImage image = render_lines("DejaVu Sans", 13, false);
    auto first = recognize_picture(library_test::view_of(image));
    ASSERT_TRUE(first);
    release_recognizer();
    release_recognizer();  // nothing left to give back
    // The engines come back for the next reading, which must give the same text.
    auto again = recognize_picture(library_test::view_of(image));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, first->text);
}

TEST(Recognizer, PicturesOverTheSideLimitAreShrunkAndBoxesScaledBack) {
    ensure_gui();
    // The picture is wider than OCR_MAX_PICTURE_SIDE and the word is drawn at x 6000. The check at
    // x 6000 therefore passes only if the box found in the shrunk picture is scaled back to full
    // size.
    QImage image(OCR_MAX_PICTURE_SIDE + 1808, 200, QImage::Format_RGBA8888);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(48);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(6000, 120, "Screenshot");
    p.end();
    auto read = recognize_picture(library_test::view_of(image));
    ASSERT_TRUE(read);
    ASSERT_FALSE(read->words.empty());
    EXPECT_EQ(read->words[0].text, "Screenshot");
    EXPECT_NEAR(read->words[0].x, 6000, 8);
    EXPECT_NEAR(read->words[0].y + read->words[0].h, 120, 6);
}

TEST(Recognizer, BlankAndEmptyPictures) {
    QImage blank(300, 100, QImage::Format_RGBA8888);
    blank.fill(Qt::white);
    auto read = recognize_picture(library_test::view_of(blank));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "");
    EXPECT_TRUE(read->words.empty());
    // A view with no pixels is an error, not an empty result.
    EXPECT_FALSE(recognize_picture(RgbaView{{}, 0, 0}));
}

TEST(Recognizer, OneReadingStopsAtItsTimeLimit) {
    // Noise keeps the engine busy for a long time; the reading ends at its limit.
    QImage noise(1920, 1080, QImage::Format_RGBA8888);
    // A fixed seed makes the noise the same on every run; the alpha byte is forced to 255.
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = seed | 0xFF000000u;
        }
    }
    // A 200 ms limit, reported as 0.2s in the error.
    auto read = recognize_picture(library_test::view_of(noise), std::chrono::milliseconds(200));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().to_string(), "reading took longer than 0.2s");
}
