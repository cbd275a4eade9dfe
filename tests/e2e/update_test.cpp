// The self-update with the real program: a copy built with the test feed and
// the test key runs from a folder of its own; the tray's "Check for updates"
// asks a local HTTPS feed (reached through the test server's tunnel, as the
// copy's feed address is fixed at build time); a click on the ready toast
// installs the offered program file, starts it and ends this copy.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "e2e/harness.h"
#include "e2e/tray_host.h"
#include "platform/crypto.h"
#include "support/https_server.h"
#include "support/release_signer.h"
#include "update/release.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The copy's feed as the build wrote it into morvane_feed_test.
const std::string FEED = "https://127.0.0.1:9/releases/";

// Processes whose program file is `program` (the copies an update started are
// not this test's children).
std::vector<pid_t> processes_of(const fs::path& program) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
        if (!ec && (exe == program.string() || exe == program.string() + " (deleted)"))
            out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

class UpdateRoad : public testing::Test {
protected:
    e2e::Xvfb x{"1280x800x24"};
    e2e::Home home;
    e2e::TempDir folder;
    fs::path program = folder.path() / "morvane";
    test_support::HttpsServer server{false, true};
    test_support::ReleaseSigner release_key{MORVANE_TEST_RELEASE_KEY};
    std::unique_ptr<e2e::Program> host, app;
    e2e::Env env;

    void SetUp() override {
        fs::copy_file(MORVANE_FEED_TEST_BINARY, program);
        fs::permissions(program, fs::perms(0755));
        env = home.env(x, {{"https_proxy", server.tunnel_url()},
                           {"HTTPS_PROXY", ""},
                           {"no_proxy", ""},
                           {"NO_PROXY", ""},
                           {"SSL_CERT_FILE", server.cert_file()}});
        host = std::make_unique<e2e::Program>(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                     "--width", "200", "--height", "32"},
            env);
        e2e::wait_until(
            [&] {
                return e2e::run({"xwininfo", "-root", "-tree"}, env).out.find("\"panel\"") !=
                       std::string::npos;
            },
            10s);
        app = std::make_unique<e2e::Program>(std::vector<std::string>{program.string()}, env);
        ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << app->err();
    }
    void TearDown() override {
        if (app) app->signal(SIGTERM), app->wait_exit(5s);
        for (pid_t pid : processes_of(program)) ::kill(pid, SIGTERM);
        e2e::wait_until([&] { return processes_of(program).empty(); }, 10s);
        for (pid_t pid : processes_of(program)) ::kill(pid, SIGKILL);
    }

    // latest.json offering `version` of the program file `exe_file`, signed by `signer`.
    void publish(const std::string& version, const fs::path& exe_file,
                 const test_support::ReleaseSigner& signer) {
        std::string bytes = test_support::read_whole_file(exe_file);
        std::string digest;
        update::hex_lower(platform::sha256(bytes), digest);
        std::string json = nlohmann::json{
            {"version", version},
            {"exe", FEED + "morvane-" + version},
            {"sha256", digest}}.dump();
        server.reply(
            {{"paths",
              {{"/releases/latest.json", {{"body_b64", test_support::base64(json)}}},
               {"/releases/latest.json.sig", {{"body_b64", test_support::base64(signer.sign(json))}}},
               {"/releases/morvane-" + version, {{"body_file", exe_file.string()}}}}}});
    }

    // "Check for updates", the third item of the tray menu, picked by the keyboard.
    void check_from_tray() {
        std::optional<e2e::WindowInfo> icon;
        e2e::wait_until([&] { return (icon = e2e::docked_icon(env)).has_value(); }, 10s, 100ms);
        ASSERT_TRUE(icon) << "the icon did not dock";
        auto before = e2e::top_level_ids(env);
        int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
        e2e::run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "3"}, env);
        ASSERT_TRUE(e2e::new_popup(env, before)) << "no menu";
        std::this_thread::sleep_for(300ms);  // the menu takes keys once it has grabbed the keyboard
        e2e::run({"xdotool", "key", "Down", "Down", "Down", "Return"}, env);
    }

    std::string toast_window() {
        std::string id;
        e2e::wait_until(
            [&] {
                auto found =
                    e2e::run({"xdotool", "search", "--onlyvisible", "--name", "^Morvane toast$"}, env);
                id = found.out.substr(0, found.out.find('\n'));
                return !id.empty();
            },
            10s);
        return id;
    }

    std::vector<std::string> folder_names() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(UpdateRoad, AReleaseSignedWithAnotherKeyIsRefusedAndNothingInstalled) {
    test_support::ReleaseSigner stranger;
    publish("0.2.5", MORVANE_FEED_TEST_BINARY, stranger);
    ASSERT_NO_FATAL_FAILURE(check_from_tray());
    ASSERT_TRUE(home.wait_for_log(
        "could not check for an update when asked: latest.json is not signed by the Morvane release key",
        20s))
        << home.log();
    EXPECT_FALSE(toast_window().empty()) << "the check-failed toast";
    EXPECT_EQ(home.count_in_log("is available"), 0);
    EXPECT_EQ(server.request_count(), 2) << "latest.json and its signature, no download";
    EXPECT_EQ(folder_names(), std::vector<std::string>{"morvane"});
    EXPECT_TRUE(app->running());
}

TEST_F(UpdateRoad, ASignedReleaseIsInstalledFromTheToastAndTheNewCopyTakesOver) {
    // The offered file is the same program with bytes after its end, which
    // the loader ignores and this test can tell apart.
    e2e::TempDir offered;
    const fs::path next = offered.path() / "morvane-0.2.5";
    const std::string next_bytes = test_support::read_whole_file(MORVANE_FEED_TEST_BINARY) + "version 0.2.5";
    std::ofstream(next, std::ios::binary) << next_bytes;
    publish("0.2.5", next, release_key);
    ASSERT_NO_FATAL_FAILURE(check_from_tray());
    ASSERT_TRUE(home.wait_for_log("Morvane 0.2.5 is available", 20s)) << home.log();

    std::string toast = toast_window();
    ASSERT_FALSE(toast.empty()) << home.log();
    std::this_thread::sleep_for(400ms);  // the card's entry motion
    e2e::run({"xdotool", "mousemove", "--window", toast, "170", "31", "click", "1"}, env);

    EXPECT_EQ(app->wait_exit(30s), 0) << home.log();
    std::string log = home.log();
    auto updating = log.find(" updating to 0.2.5\n");
    auto now = log.find(" Morvane.exe is now 0.2.5\n");
    auto started = log.find(" started the updated copy, and this one quits\n");
    ASSERT_NE(started, std::string::npos) << log;
    EXPECT_TRUE(updating < now && now < started) << log;
    EXPECT_NE(log.find(" closed\n", started), std::string::npos) << log;

    // The new copy waits for the lock, says where it came from and clears the old file away.
    ASSERT_TRUE(home.wait_for_log("this copy was started by an update", 30s)) << home.log();
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ", 30s, 2)) << home.log();
    EXPECT_TRUE(e2e::wait_until([&] { return !fs::exists(folder.path() / "morvane.old"); }, 10s))
        << home.log();
    EXPECT_EQ(folder_names(), std::vector<std::string>{"morvane"});
    EXPECT_EQ(processes_of(program).size(), 1u);
    EXPECT_TRUE(test_support::read_whole_file(program) == next_bytes)
        << "the program file is the offered one";
    EXPECT_TRUE(fs::status(program).permissions() == fs::perms(0755));
}
