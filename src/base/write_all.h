// Writes every byte to a file descriptor, going on after short writes and
// interrupted calls; the first other failure is returned with its errno.
//
//   TRY(base::write_all(fd, line));
//   TRY(base::write_file_synced(path, bytes, 0755));   // on the disk when it returns
//   TRY(base::sync_folder(path.parent_path()));        // and so is its name
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.h"

namespace base {

Result<void> write_all(int fd, std::string_view bytes);

inline Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Creates or truncates the file, gives it exactly `mode`, writes every byte,
// flushes them to the disk and closes it. On any failure the file is removed:
// a file whose bytes may not all be on the disk is worth nothing.
Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Flushes a folder's entries to the disk, so a file made, renamed or linked in
// it survives a crash under that name.
Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace base
