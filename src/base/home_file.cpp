/*
 * Opens files of the home folder without following a link and without blocking on a FIFO. It then
 * checks the open descriptor with fstat, and only after that clears O_NONBLOCK and truncates. The
 * home owner's ids sit in atomics, so set_home_owner can change them while other threads open
 * files. The readers build on open_home_file and cap the bytes they accept. read_lines streams a
 * descriptor in 64 KiB chunks without holding an overlong line, and append_whole_line writes each
 * record in a single write.
 */
#include "base/home_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace base {

namespace {

// Until set_home_owner is called, the home owner is the process's own real user and group.
std::atomic<uid_t> owner_uid{::getuid()};
std::atomic<gid_t> owner_gid{::getgid()};

Result<void> check_opened(int fd, Owner owner) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail_errno();
    if (S_ISDIR(st.st_mode)) return fail_os(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail_os(EINVAL);
    // Owner::Any accepts any owner once the file is known to be a regular file.
    if (owner == Owner::Any) return {};
    HomeOwner home = home_owner();
    if (st.st_uid == home.uid) return {};
    // The copy running as root for the user made this file (or found one only
    // root could have put there): the user's next ordinary start must read it.
    if (st.st_uid == ::geteuid() && ::geteuid() == 0) {
        // The change goes through the open descriptor, so the file given away is the very file
        // that was checked.
        if (::fchown(fd, home.uid, home.gid) != 0) return fail_errno();
        return {};
    }
    return fail_os(EPERM);
}

}  // namespace

void set_home_owner(HomeOwner owner) {
    owner_uid.store(owner.uid);
    owner_gid.store(owner.gid);
}

HomeOwner home_owner() { return {owner_uid.load(), owner_gid.load()}; }

Result<int> open_home_file(const std::filesystem::path& path, int flags, mode_t mode, Owner owner) {
    // Emptying waits until the file is known to be ours.
    bool truncate = (flags & O_TRUNC) != 0;
    bool keep_nonblocking = (flags & O_NONBLOCK) != 0;
    // O_TRUNC is held back so that a link, a FIFO or someone else's file is never emptied before
    // check_opened rejects it. O_NONBLOCK keeps opening a FIFO with no writer from hanging.
    int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) return fail_errno();
    auto checked = check_opened(fd, owner);
    // The descriptor keeps O_NONBLOCK only when the caller asked for it.
    if (checked && !keep_nonblocking && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        checked = fail_errno();
    if (checked && truncate && ::ftruncate(fd, 0) != 0) checked = fail_errno();
    if (!checked) {
        ::close(fd);
        return std::unexpected(std::move(checked).error());
    }
    return fd;
}

Result<int> create_fresh_home_file(const std::filesystem::path& path, mode_t mode) {
    // ENOENT means there was no leftover, which is the usual case and not an error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail_errno();
    return open_home_file(path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

namespace {

template <typename Bytes>
Result<Bytes> read_regular(const std::filesystem::path& path, std::size_t limit, Owner owner) {
    int fd = TRY(open_home_file(path, O_RDONLY, 0, owner));
    Bytes bytes;
    struct stat st {};
    // A file that is already too big is refused before any byte is read. st_size also sizes the
    // reserve, so the bytes are allocated once.
    if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return fail_os(EFBIG);
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            auto error = Error::last_os();
            ::close(fd);
            return std::unexpected(std::move(error));
        }
        if (n == 0) break;
        // The file may grow after its size was looked at.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            return fail_os(EFBIG);
        }
        // The limit check above counts the bytes already kept plus this chunk, so the buffer never
        // holds more than limit bytes.
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit, Owner owner) {
    return read_regular<std::string>(path, limit, owner);
}

Result<std::vector<std::uint8_t>> read_regular_file_bytes(const std::filesystem::path& path,
                                                          std::size_t limit, Owner owner) {
    return read_regular<std::vector<std::uint8_t>>(path, limit, owner);
}

Result<void> read_lines(int fd, std::size_t line_limit,
                        const std::function<void(std::string_view line, bool whole)>& on_line,
                        bool* ends_in_line_feed) {
    std::string pending;
    bool skipping = false;  // inside a line already reported as too long
    // Starts true, so an empty file reports that it ends in a line feed.
    bool last_was_line_feed = true;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno();
        if (n == 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        // Each read overwrites this value, so only the final byte of the last chunk counts.
        last_was_line_feed = chunk.back() == '\n';
        while (!chunk.empty()) {
            std::size_t end = chunk.find('\n');
            std::string_view piece = chunk.substr(0, end);
            // Example: with a limit of 10, 6 pending bytes and a 5-byte piece make 11, so the line
            // is reported once, empty, and the rest up to the next "\n" is dropped.
            if (!skipping && pending.size() + piece.size() > line_limit) {
                on_line({}, false);
                pending.clear();
                skipping = true;
            }
            if (end == std::string_view::npos) {
                if (!skipping) pending.append(piece);
                break;
            }
            if (!skipping) {
                // A line that lies wholly inside one chunk goes out as a view into the buffer,
                // without being copied.
                if (pending.empty()) {
                    on_line(piece, true);
                } else {
                    pending.append(piece);
                    on_line(pending, true);
                    pending.clear();
                }
            }
            // The "\n" ends any skipped line, so the next line starts fresh.
            skipping = false;
            chunk.remove_prefix(end + 1);
        }
    }
    // A last line without "\n" is still reported as whole.
    if (!pending.empty()) on_line(pending, true);
    if (ends_in_line_feed) *ends_in_line_feed = last_was_line_feed;
    return {};
}

Result<void> append_whole_line(int fd, std::string_view line) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail_errno();
    std::string bytes;
    // The last byte is read only when the file has content and the line does not begin with its
    // own separator.
    if (st.st_size > 0 && !line.starts_with('\n')) {
        char last = '\n';
        // If pread fails, last stays '\n' and no separator is added.
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') bytes += '\n';
    }
    bytes += line;
    ssize_t n;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(bytes.size())) return {};
    int code = n < 0 ? errno : ENOSPC;  // a short write means the disk (or the file size limit) is full
    // Truncating to the size seen before the write removes the partial bytes. Its own failure is
    // ignored, because the write's error is the one returned.
    if (n > 0) (void)::ftruncate(fd, st.st_size);
    return fail_os(code);
}

}  // namespace base
