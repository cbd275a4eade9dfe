/*
 * Writes bytes to descriptors and files and flushes them to the disk. write_all calls write until
 * every byte is taken. write_file_synced opens the file, sets its mode, writes, syncs and closes,
 * keeps the first failure and unlinks the file on any failure. sync_folder fsyncs a folder so new
 * names in it persist.
 */
#include "base/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace base {

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return fail_errno();
    // The umask or an earlier file of that name may have left other bits.
    Result<void> written = ::fchmod(fd, mode) == 0 ? Result<void>{} : Result<void>(fail_errno());
    if (written) written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = fail_errno();
    // A close error counts only if nothing failed earlier and it is not EINTR.
    if (::close(fd) != 0 && written && errno != EINTR) written = fail_errno();
    if (!written) ::unlink(path.c_str());
    return written;
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    // An empty path, such as parent_path gives for a bare file name, means the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_errno();
    int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0) return fail_errno();
    return {};
}

}  // namespace base
