// The real program's history at start: a hostile "history.jsonl" is read line
// by line, a first run imports the screenshots folder with thumbnails, and
// text reading reads the imported captures.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <fstream>

#include "e2e/harness.h"
#include "support/offscreen_gui.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void stop(e2e::Program& program) {
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(15s), 0);
}

// A picture with a line of text, saved as PNG.
void save_text_picture(const fs::path& path, const QString& text) {
    test_support::ensure_offscreen_gui("test_e2e");
    QImage image(640, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(28);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(20, 70, text);
    p.end();
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

}  // namespace

TEST(HistoryE2E, HostileHistoryFileLosesOnlyItsBadLines) {
    e2e::Xvfb x;
    e2e::Home home;
    std::string good1 = R"({"id":1000,"path":"/p/a.png","app":"","title":"","width":4,"height":3})";
    std::string good2 = R"({"id":2000,"path":"/p/b.png","app":"x","title":"","width":4,"height":3})";
    std::string text =
        good1 + "\r\n" +  // CRLF
        "\n   \n" +       // blank lines
        R"({"id":1500,"path":"/p/c.png","app":"","title":"","width":"4","height":3})"
        "\n" +  // wrong type
        "{\"id\":1600,\"path\":\"/p/\xff.png\",\"app\":\"\",\"title\":\"\",\"width\":4,\"height\":3}\n" +
        "{\"id\":1700,\"path\":\"" + std::string(10 * 1024 * 1024, 'y') + "\"\n" +  // 10 MB, broken
        R"({"id":2000,"path":"/p/b.png","app":"x","title":"","width":4,"height":3,"extra":[1]})"
        "\n" +
        good2.substr(0, 20);  // torn last line
    write(home.path() / "history.jsonl", text);

    e2e::Program app({e2e::binary()}, home.env(x));
    ASSERT_TRUE(home.wait_for_log("history has 2 captures")) << home.log();
    EXPECT_EQ(home.count_in_log("skipped 4 unreadable history lines"), 1) << home.log();
    // The torn last line got its line feed, so the next line starts on its own.
    std::string after = e2e::Program::slurp(home.path() / "history.jsonl");
    EXPECT_EQ(after, text + "\n");
    stop(app);
}

TEST(HistoryE2E, FirstRunImportsTheScreenshotsFolder) {
    e2e::Xvfb x;
    e2e::Home home;
    fs::path shots = home.path() / "Screenshots";
    save_text_picture(shots / "one.png", "Quarterly report draft");
    save_text_picture(shots / "2026-12" / "TWO.PNG", "Meeting notes");
    save_text_picture(shots / "2026-12" / "deeper" / "three.png", "Not imported");
    write(shots / "empty.png", "");
    write(shots / "notes.txt", "not a picture");

    e2e::Program app({e2e::binary()}, home.env(x));
    ASSERT_TRUE(home.wait_for_log("history has 2 captures, 2 need thumbnails")) << home.log();
    EXPECT_EQ(home.count_in_log("could not import " + (shots / "empty.png").string()), 1) << home.log();
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            int n = 0;
            std::error_code ec;
            for (auto it = fs::directory_iterator(home.path() / "thumbnails", ec);
                 !ec && it != fs::directory_iterator(); ++it)
                n += it->path().extension() == ".jpg";
            return n == 2;
        },
        20s));
    std::string lines = e2e::Program::slurp(home.path() / "history.jsonl");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("TWO.PNG"), std::string::npos);
    EXPECT_EQ(lines.find("three.png"), std::string::npos);

    // Text reading is on by default: both imported captures are read.
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            std::string read = e2e::Program::slurp(home.path() / "text.jsonl");
            return read.find("Quarterly report draft") != std::string::npos &&
                   read.find("Meeting notes") != std::string::npos;
        },
        60s))
        << e2e::Program::slurp(home.path() / "text.jsonl") << home.log();
    EXPECT_TRUE(fs::exists(home.path() / "text"));
    stop(app);

    // The next start loads the history instead of importing again.
    e2e::Program again({e2e::binary()}, home.env(x));
    ASSERT_TRUE(home.wait_for_log("history has 2 captures, 0 need thumbnails")) << home.log();
    EXPECT_TRUE(home.wait_for_log("text read from 2 captures before")) << home.log();
    stop(again);
}
