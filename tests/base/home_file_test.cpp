/*
 * Tests the helpers that read, create and append files in the user's folder. Appends never leave
 * half a line. Opens refuse links, special files, oversized files and other users' files. A fresh
 * temporary file replaces a planted link. The line reader caps how long a line may be.
 * FileSizeLimit imitates a full disk for its lifetime, and append opens, appends and closes in one
 * call.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "base/home_file.h"
#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Limits how large this process may make a file, as a full disk would; the
// write that crosses the limit stops short.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ makes a write past the limit fail or stop short instead of killing the
    // process. Only the soft limit is lowered, so the destructor can raise it again.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int);
};

// TRY returns early if the open fails. Otherwise the descriptor is closed whatever
// append_whole_line returned, and that result is passed on.
Result<void> append(const fs::path& file, std::string_view line) {
    int fd = TRY(base::open_home_file(file, O_RDWR | O_APPEND | O_CREAT));
    auto done = base::append_whole_line(fd, line);
    ::close(fd);
    return done;
}

}  // namespace

TEST(AppendWholeLine, EndsATornLineAndTakesBackAShortWrite) {
    e2e::TempDir dir;
    auto file = dir.path() / "lines";
    struct Case {
        std::string_view before, line, after;
    };
    // When the last line has no line feed, one is added first so the new line starts on its own. A
    // new line that is only a line feed adds nothing after that repair.
    for (const Case& c : std::initializer_list<Case>{
             {"", "a\n", "a\n"},
             {"a\n", "b\n", "a\nb\n"},
             {"a\n{\"torn", "b\n", "a\n{\"torn\nb\n"},
             {"a", "\n", "a\n"},  // the loader's repair adds no empty line
         }) {
        write_file(file, c.before);
        ASSERT_TRUE(append(file, c.line)) << c.before;
        EXPECT_EQ(e2e::Program::slurp(file), c.after) << c.before;
    }

    // The disk fills in the middle of a line: the file is as it was, so the
    // next line is not glued to half of this one.
    write_file(file, "a\n");
    {
        // Six bytes leave room for the two already there and four more, too few for this line. The
        // append fails with ENOSPC and leaves the file's content as it was.
        FileSizeLimit full(6);
        auto failed = append(file, "a line longer than the room left\n");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().os_code, ENOSPC);
    }
    EXPECT_EQ(e2e::Program::slurp(file), "a\n");
    // The next append lands on a clean line end, not after a fragment of the failed one.
    ASSERT_TRUE(append(file, "b\n"));
    EXPECT_EQ(e2e::Program::slurp(file), "a\nb\n");
}

TEST(HomeFile, OnlyRegularFilesOfTheOwnerAreOpened) {
    e2e::TempDir dir;
    auto regular = dir.path() / "settings.json";
    write_file(regular, "{}");
    auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto link = dir.path() / "link";
    fs::create_symlink(regular, link);
    auto folder = dir.path() / "folder";
    fs::create_directory(folder);
    auto large = dir.path() / "large";
    // 101 bytes is one over the 100-byte cap given to read_regular_file, so this file fails with
    // EFBIG.
    write_file(large, std::string(101, 'x'));

    struct Case {
        fs::path path;
        int error;
    };
    // Each kind of path maps to the errno the reader reports. Only the regular file of the owner,
    // within the cap, is read.
    for (const Case& c : std::initializer_list<Case>{
             {regular, 0},
             {fifo, EINVAL},  // no writer: a blocking open would wait for ever
             {link, ELOOP},
             {folder, EISDIR},
             {large, EFBIG},
             {dir.path() / "missing", ENOENT},
         }) {
        auto text = base::read_regular_file(c.path, 100);
        if (c.error == 0) {
            ASSERT_TRUE(text) << c.path << ": " << text.error().to_string();
            EXPECT_EQ(*text, "{}");
        } else {
            ASSERT_FALSE(text) << c.path;
            EXPECT_EQ(text.error().os_code, c.error) << c.path;
        }
    }

    // Creating through a planted link never reaches its target.
    auto target = dir.path() / "target";
    write_file(target, "keep");
    fs::create_symlink(target, dir.path() / "morvane.log");
    // Even with O_CREAT the link is not followed, so the open fails and the target keeps its
    // content.
    EXPECT_FALSE(base::open_home_file(dir.path() / "morvane.log", O_WRONLY | O_APPEND | O_CREAT));
    EXPECT_EQ(e2e::Program::slurp(target), "keep");
}

TEST(HomeFile, AnotherUsersFileIsRefused) {
    // Only root can give a file to another uid, so other users skip this test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
    e2e::TempDir dir;
    auto file = dir.path() / "history.jsonl";
    write_file(file, "x\n");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    // A file owned by another uid is refused with EPERM, even though root could read it.
    auto opened = base::open_home_file(file, O_RDONLY);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().os_code, EPERM);

    // The copy running as root for a user gives that user what it creates.
    base::set_home_owner({65534, 65534});
    auto made = base::open_home_file(dir.path() / "new", O_WRONLY | O_CREAT);
    base::set_home_owner({::getuid(), ::getgid()});
    ASSERT_TRUE(made);
    ::close(*made);
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

TEST(HomeFile, FreshTemporaryReplacesWhatWasLeftOrPlanted) {
    e2e::TempDir dir;
    auto target = dir.path() / "target";
    write_file(target, "keep");
    auto temporary = dir.path() / "settings.json.tmp";
    fs::create_symlink(target, temporary);
    // Unlike open_home_file, this call does not fail on the planted link. The new regular file
    // takes the path's place, writes go to it, and the link's target is untouched.
    auto fd = base::create_fresh_home_file(temporary);
    ASSERT_TRUE(fd) << fd.error().to_string();
    ASSERT_EQ(::write(*fd, "new", 3), 3);
    ::close(*fd);
    EXPECT_EQ(e2e::Program::slurp(target), "keep");
    EXPECT_EQ(e2e::Program::slurp(temporary), "new");
    EXPECT_FALSE(fs::is_symlink(temporary));
}

TEST(ReadLines, CutsAtLineFeedsAndNeverHoldsAnOverlongLine) {
    e2e::TempDir dir;
    auto file = dir.path() / "lines";
    // 200000 bytes exceeds both the 100000-byte cap and a single read.
    std::string long_line(200000, 'x');  // longer than one read
    struct Case {
        std::string text;
        std::vector<std::string> want;
        bool ends_in_line_feed;
    };
    // An empty file gives no lines but counts as ending in a line feed. An overlong line is
    // reported once as not whole, and the lines after it are read normally. 99999 bytes still fits
    // the 100000 cap.
    for (const Case& c : std::initializer_list<Case>{
             {"", {}, true},
             {"a\n\nb\n", {"a", "", "b"}, true},
             {"a\nb", {"a", "b"}, false},
             {"a\n" + long_line + "\nb\n", {"a", "<too long>", "b"}, true},
             {std::string(99999, 'y') + "\n", {std::string(99999, 'y')}, true},
             {"a\n" + long_line, {"a", "<too long>"}, false},
         }) {
        write_file(file, c.text);
        int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::vector<std::string> got;
        bool ends = false;
        // The callback gets each line without its line feed, plus a flag that is false for an
        // overlong line. ends reports whether the text ended in a line feed.
        ASSERT_TRUE(base::read_lines(
            fd, 100000,
            [&](std::string_view line, bool whole) {
                got.push_back(whole ? std::string(line) : "<too long>");
            },
            &ends));
        ::close(fd);
        EXPECT_EQ(got, c.want) << c.text.substr(0, 20);
        EXPECT_EQ(ends, c.ends_in_line_feed) << c.text.substr(0, 20);
    }
}
