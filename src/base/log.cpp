/*
 * Appends timestamped lines to a log file in a folder set at start-up, and moves the file aside
 * once it passes the size limit. set_log_folder and log_folder read and write a heap-held path
 * under one mutex. append_log builds the line outside the lock, then holds the lock while it
 * checks the size, renames, opens, writes and closes, so lines from different threads never
 * interleave. Until a folder is set, every line is dropped.
 */
#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "base/home_file.h"
#include "base/time_format.h"

namespace base {

namespace {
std::mutex log_mutex;
std::filesystem::path& folder_slot() {
    static auto* folder = new std::filesystem::path;  // never destroyed: logging may run at exit
    return *folder;
}
}  // namespace

void set_log_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(log_mutex);
    folder_slot() = folder;
}

std::filesystem::path log_folder() {
    std::lock_guard lock(log_mutex);
    return folder_slot();
}

void append_log(std::string_view text) {
    std::string line = format_local_time(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S%.3f");
    line += ' ';
    line += text;
    line += '\n';

    std::lock_guard lock(log_mutex);
    const auto& folder = folder_slot();
    // An empty folder means none has been set yet, so the line is dropped.
    if (folder.empty()) return;
    auto path = folder / LOG_FILE;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // A failed size query, as when the file does not exist yet, skips rotation. A failed rename is
    // ignored, and appends go on to the same file.
    if (!ec && size > LOG_ROTATE_BYTES) std::filesystem::rename(path, folder / OLD_LOG_FILE, ec);
    auto open = [&] {
        auto opened = open_home_file(path, O_WRONLY | O_APPEND | O_CREAT);
        // Puts the OS code of a failed open into errno, so the ENOENT check below can see it.
        return opened ? *opened : (errno = opened.error().os_code, -1);
    };
    int fd = open();
    if (fd < 0 && errno == ENOENT) {
        // The home folder was removed while running: make it again (private) rather than lose the line.
        std::filesystem::create_directories(folder, ec);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        fd = open();
    }
    if (fd < 0) return;
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        // A zero or failed write ends the loop, and the rest of the line is lost.
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

}  // namespace base
