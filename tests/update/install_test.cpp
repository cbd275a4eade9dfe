/*
 * Exercises update::install_update on a copy of the built program in a temporary folder, with the
 * download served by the fixture's HTTPS server. Each test compares snapshots of the folder's file
 * bytes and permissions taken before and after. A refused or failed install must therefore leave
 * nothing behind, while a success leaves the new program plus the old one as morvane.old. Failures
 * are matched by their exact error text, and a rename function passed in lets the last step fail
 * on demand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "e2e/harness.h"
#include "platform/crypto.h"
#include "update/feed_fixture.h"
#include "update/install.h"

namespace {

namespace fs = std::filesystem;
using update::Release;

// Equality compares both contents and permission bits, so an install that kept the bytes but lost
// the executable bit would still show as a difference.
struct FileState {
    std::string bytes;
    fs::perms mode;
    bool operator==(const FileState&) const = default;
};
using Folder = std::map<std::string, FileState>;

// Maps each top-level entry's file name to its state; std::map orders by name, so two snapshots
// compare equal whatever order the directory lists them in.
Folder snapshot(const fs::path& folder) {
    Folder out;
    for (const auto& entry : fs::directory_iterator(folder))
        out[entry.path().filename().string()] = {test_support::read_whole_file(entry.path()),
                                                 entry.status().permissions()};
    return out;
}

std::string digest_of(std::string_view bytes) {
    std::string text;
    // Gives lowercase hex of the SHA-256, 64 characters, the form a release uses to name its exe's
    // digest.
    update::hex_lower(platform::sha256(bytes), text);
    return text;
}

class Install : public update_test::FeedFixture {
protected:
    e2e::TempDir dir;
    fs::path program = dir.path() / "morvane";
    std::string running;  // the built program's bytes
    // The download starts with the four ELF header bytes, so it passes the program check; the
    // refusal test serves a body starting "MZ" instead and expects it to be rejected.
    const std::string download = std::string(
                                     "\x7f"
                                     "ELF",
                                     4) +
                                 "the new version";

    void SetUp() override {
        fs::copy_file(MORVANE_BINARY, program);
        fs::permissions(program, fs::perms(0755));
        // running keeps the copied program's bytes so that the success test can find them again in
        // morvane.old.
        running = test_support::read_whole_file(program);
    }

    Release offer(std::string_view bytes, std::string digest) {
        server.reply({{"paths", {{"/releases/morvane", bytes_reply(bytes)}}}});
        return {"0.2.5", url("morvane"), std::move(digest)};
    }
    static nlohmann::json bytes_reply(std::string_view b) { return bytes(b); }
};

}  // namespace

TEST_F(Install, AMatchingDownloadTakesThePlaceOfTheProgram) {
    // Left by an earlier attempt: both are replaced.
    std::ofstream(dir.path() / "morvane.new") << "stale new";
    std::ofstream(dir.path() / "morvane.old") << "stale old";
    std::string upper = digest_of(download);
    // The digest is upper-cased to show that the install still accepts it, so the hex comparison
    // ignores case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    auto installed = update::install_update(offer(download, upper), program);
    ASSERT_TRUE(installed) << installed.error().to_string();
    EXPECT_EQ(*installed, program);
    EXPECT_EQ(snapshot(dir.path()), (Folder{{"morvane", {download, fs::perms(0755)}},
                                            {"morvane.old", {running, fs::perms(0755)}}}));
    // Request 1 is the download, and its User-Agent carries the running version 0.2.4.
    EXPECT_EQ(server.request(1)->header("User-Agent"), "Morvane/0.2.4");
}

TEST_F(Install, ARefusedDownloadLeavesTheFolderAsItWas) {
    const Folder before = snapshot(dir.path());
    std::string not_elf = "MZ the other kind of program";
    struct Case {
        Release release;
        std::string want;
    };
    // Each offer runs while the list is being built, so the body for every case is served again
    // inside the loop. Dropping the first digest character leaves 63 hex digits, which cannot
    // match. The last case points at a path the server does not serve, so the download itself
    // fails with 404.
    for (const Case& c : std::initializer_list<Case>{
             {offer(download, digest_of(download + "x")), "the download is not the exe the release names"},
             {offer(download, digest_of(download).substr(1)),
              "the download is not the exe the release names"},
             {offer(not_elf, digest_of(not_elf)), "the download is not a program"},
             {{"0.2.5", url("missing"), digest_of(download)}, url("missing") + " answered 404"},
         }) {
        server.reply({{"paths",
                       {{"/releases/morvane",
                         bytes(c.want.starts_with("the download is not a program") ? not_elf : download)}}}});
        auto installed = update::install_update(c.release, program);
        ASSERT_FALSE(installed) << c.want;
        EXPECT_EQ(installed.error().to_string(), c.want);
        // Every refusal, including the 404, must leave the folder exactly as it was, byte for byte
        // and mode for mode.
        EXPECT_EQ(snapshot(dir.path()), before) << c.want;
    }
}

TEST_F(Install, AFailingFinalRenameLeavesTheFolderAsItWas) {
    const Folder before = snapshot(dir.path());
    // This function is passed as the rename step and always fails with EBUSY, so the snapshot
    // check shows the folder stays as before even when only the last step fails.
    auto busy = [](const fs::path&, const fs::path&) -> Result<void> { return base::fail_os(EBUSY); };
    auto installed = update::install_update(offer(download, digest_of(download)), program, busy);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().to_string(),
              "the new Morvane.exe could not be put in place (Device or resource busy (os error 16))");
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(Install, AProgramThatCannotBeMovedAsideStaysAsItWas) {
    // A folder in the old file's place cannot be deleted, and no link can take its name.
    fs::create_directory(dir.path() / "morvane.old");
    std::ofstream(dir.path() / "morvane.old" / "keep") << "x";
    const Folder before = snapshot(dir.path());
    auto installed = update::install_update(offer(download, digest_of(download)), program);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().to_string(),
              "Morvane.exe could not be moved aside (File exists (os error 17))");
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(Install, AFolderThatCannotBeWrittenIsRefusedWithNothingLeftBehind) {
    Release release = offer(download, digest_of(download));
    const Folder before = snapshot(dir.path());
    std::string text;
    // Root ignores permission bits, so as root the refused write needs a second, unprivileged
    // process.
    if (::geteuid() != 0) {
        fs::permissions(dir.path(), fs::perms(0555));
        auto installed = update::install_update(release, program);
        fs::permissions(dir.path(), fs::perms(0755));
        ASSERT_FALSE(installed);
        text = installed.error().to_string();
    } else {
        // Root writes anywhere: the install runs as another user, who may read
        // the folder, the program and the test's certificate but write none.
        fs::permissions(dir.path(), fs::perms(0755));
        fs::permissions(fs::path(server.cert_file()).parent_path(), fs::perms(0755));
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        pid_t child = ::fork();
        // The child drops its group before its user, because after setuid it could no longer
        // change its group; exit code 2 marks a failed drop, which the status check below catches.
        if (child == 0) {
            ::close(pipe_fds[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            auto installed = update::install_update(release, program);
            std::string out = installed ? "installed" : installed.error().to_string();
            (void)!::write(pipe_fds[1], out.data(), out.size());
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        char buffer[1024];
        ssize_t n;
        // Reads until end of file, which arrives only once the child has exited, because the
        // parent closed its own write end first.
        while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(text,
              "Morvane's folder cannot be written (Permission denied (os error 13)). A copy in Program Files "
              "updates "
              "only while it runs as administrator.");
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(Install, TheProgramFileMustExist) {
    auto installed = update::install_update(offer(download, digest_of(download)), dir.path() / "gone");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().to_string(), "finding Morvane.exe: No such file or directory (os error 2)");
    // A missing program is found before anything is fetched, so the server counts no request.
    EXPECT_EQ(server.request_count(), 0);
}
