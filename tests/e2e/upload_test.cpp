// Uploads with the real program: a capture is taken under Xvfb, the preview
// card's Upload button sends it to a custom endpoint on a local HTTPS server,
// and the link lands on the clipboard and in the history.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/road.h"
#include "support/https_server.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UploadRoad : public e2e::Road {
protected:
    // Without animations the preview card stands still from its first frame,
    // so its buttons can be clicked as soon as it shows.
    void start(const std::string& settings_json) {
        e2e::Road::start(R"({"animations": false, )" + settings_json.substr(1), "1024x768x24");
    }
    // Captures the whole monitor with a click on the empty desktop.
    void capture_desktop() {
        ASSERT_NO_FATAL_FAILURE(press_hotkey());
        ASSERT_EQ(xdo({"mousemove", "500", "300", "click", "1"}).status, 0);
        ASSERT_NO_FATAL_FAILURE(wait_delivered());
    }
    // Clicks the Upload button at the right end of the preview card's bar.
    void click_preview_upload() {
        std::string id = wait_window("Morvane preview");
        ASSERT_FALSE(id.empty()) << home.log();
        ASSERT_EQ(xdo({"mousemove", "--window", id, "255", "193", "click", "1"}).status, 0);
    }
    fs::path saved_png() {
        for (auto& entry : fs::recursive_directory_iterator(home.path() / "Screenshots"))
            if (entry.path().extension() == ".png") return entry.path();
        return {};
    }
};

}  // namespace

TEST_F(UploadRoad, ThePreviewUploadSendsTheCaptureAndPutsTheLinkOnTheClipboard) {
    test_support::HttpsServer server;
    const std::string link = "https://img.example/abc.png";
    server.reply({{"body", "{\"files\":{\"url\":\"" + link + "\"}}"}});
    start(
        R"({"host": "custom", "custom_url": ")" + server.url("/upload") +
        R"(", "custom_field": "picture", "custom_header": "X-Upload-Key: k-123456", "custom_link_path": "files.url"})");

    capture_desktop();
    click_preview_upload();
    ASSERT_TRUE(home.wait_for_log("uploaded ", 20s)) << home.log();

    auto request = server.request(1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/upload");
    EXPECT_EQ(request->header("User-Agent"), "Morvane/0.2.4");
    EXPECT_EQ(request->header("X-Upload-Key"), "k-123456");
    auto type = request->header("Content-Type").value_or("");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(type, m, std::regex("multipart/form-data; boundary=(----morvane[0-9]+)")))
        << type;
    const std::string boundary = m[1];

    // The file part carries the saved PNG byte for byte.
    fs::path png = saved_png();
    ASSERT_FALSE(png.empty());
    std::string png_bytes = test_support::read_whole_file(png);
    std::string want = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"picture\"; filename=\"" +
                       png.filename().string() + "\"\r\nContent-Type: image/png\r\n\r\n" + png_bytes +
                       "\r\n--" + boundary + "--\r\n";
    EXPECT_TRUE(request->body == want)
        << "body of " << request->body.size() << " bytes, want " << want.size();

    e2e::wait_until([&] { return clipboard().out == link; }, 5s);
    EXPECT_EQ(clipboard().out, link);

    // A click on the "link copied" toast puts the link back after another
    // program took the clipboard: the card writes through the program's own
    // clipboard owner, which this X server sees.
    fs::path other = home.path() / "other.txt";
    std::ofstream(other) << "something else";
    ASSERT_EQ(
        e2e::run({"xclip", "-selection", "clipboard", "-i", other.string()}, {{"DISPLAY", x->display()}})
            .status,
        0);
    e2e::wait_until([&] { return clipboard().out == "something else"; }, 5s);
    std::string toast = wait_window("Morvane toast");
    ASSERT_FALSE(toast.empty()) << home.log();
    ASSERT_EQ(xdo({"mousemove", "--window", toast, "100", "30", "click", "1"}).status, 0);
    e2e::wait_until([&] { return clipboard().out == link; }, 5s);
    EXPECT_EQ(clipboard().out, link) << home.log();

    std::string history = test_support::read_whole_file(home.path() / "history.jsonl");
    EXPECT_TRUE(std::regex_search(history,
                                  std::regex("\\{\"id\":[0-9]+,\"url\":\"" +
                                             std::regex_replace(link, std::regex("\\."), "\\.") + "\"\\}\n")))
        << history;
    EXPECT_EQ(home.count_in_log("uploaded " + png.filename().string() + " " + link), 1) << home.log();
    EXPECT_EQ(home.log().find("k-123456"), std::string::npos);
}

TEST_F(UploadRoad, AnUploadThatNeedsSetupLeavesTheClipboardWithThePicture) {
    start(R"({"host": "custom", "custom_url": ""})");
    capture_desktop();
    click_preview_upload();
    ASSERT_TRUE(home.wait_for_log("upload needs setup: Add your upload URL. The screenshot was saved.", 15s))
        << home.log();
    auto targets = clipboard("TARGETS");
    EXPECT_NE(targets.out.find("image/png"), std::string::npos) << targets.out;
}
