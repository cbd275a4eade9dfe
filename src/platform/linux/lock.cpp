#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/home_file.h"

namespace platform {

FileLock lock_file_for_process(const std::filesystem::path& file) {
    // Never through a link, and only our own regular file; it is emptied when present.
    auto opened = base::open_home_file(file, O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened) return FileLock::Unavailable;
    int fd = *opened;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return FileLock::Refused;
    }
    // The descriptor stays open for the rest of the process: closing it would release the lock.
    return FileLock::Held;
}

}  // namespace platform
