// An exclusive, process-wide lock on a file, held until the process ends.
//
//   switch (platform::lock_file_for_process(home / "morvane.lock")) { ... }
//
// The file is opened close-on-exec, so a program started later never inherits
// the lock, and the descriptor is deliberately never closed.
#pragma once

#include <filesystem>

namespace platform {

enum class FileLock {
    Held,         // this process holds the lock now
    Refused,      // another process holds it
    Unavailable,  // the file could not be opened
};

// Opens (creating or emptying) the file with mode 0600 and asks for an
// exclusive lock without waiting.
FileLock lock_file_for_process(const std::filesystem::path& file);

}  // namespace platform
