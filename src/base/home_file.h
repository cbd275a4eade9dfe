// Opening and reading the files of the home folder, which anyone who could
// write there might have replaced by a link, a FIFO or a huge file.
//
//   int fd = TRY(base::open_home_file(home / "history.jsonl", O_RDWR | O_APPEND | O_CREAT));
//   auto text = TRY(base::read_regular_file(path, SETTINGS_LIMIT, base::Owner::Home));
//   TRY(base::read_lines(fd, LINE_LIMIT, [](std::string_view line, bool whole) { ... }));
//   TRY(base::append_whole_line(fd, "{...}\n"));
//
// A file is opened without following a link (ELOOP) and without blocking on a
// FIFO, then checked with fstat: a folder is EISDIR, anything else but a
// regular file (a FIFO, a device, a socket) is EINVAL, a
// file of someone other than the home's owner is EPERM. A file created by the
// copy that runs as root for the user is given to that user.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// Whose files the home folder holds: this user, or, in the copy started with
// administrator rights, the user who asked for it.
struct HomeOwner {
    uid_t uid;
    gid_t gid;
};
void set_home_owner(HomeOwner owner);
HomeOwner home_owner();

enum class Owner {
    Home,  // the file must belong to the home's owner
    Any,   // a picture in a folder the user chose
};

// A regular file, opened close-on-exec, without following a link; O_NONBLOCK
// is dropped again once the file is known to be regular.
Result<int> open_home_file(const std::filesystem::path& path, int flags, mode_t mode = 0600,
                           Owner owner = Owner::Home);

// A temporary of the home folder, made afresh: a leftover (or anything
// planted) under its name is removed first, then the file is created with
// O_EXCL, so nothing but our own new file is ever written to.
Result<int> create_fresh_home_file(const std::filesystem::path& path, mode_t mode = 0600);

// The whole file; EFBIG when it holds more than `limit` bytes.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                      Owner owner = Owner::Home);
Result<std::vector<std::uint8_t>> read_regular_file_bytes(const std::filesystem::path& path,
                                                          std::size_t limit, Owner owner = Owner::Home);

// Calls `on_line` with each line of the file without its "\n" (a last piece
// without one too). A line longer than `line_limit` is never held: it comes
// out once, empty, with `whole` false. `ends_in_line_feed` tells whether the
// last byte read was "\n" (true for an empty file).
Result<void> read_lines(int fd, std::size_t line_limit,
                        const std::function<void(std::string_view line, bool whole)>& on_line,
                        bool* ends_in_line_feed = nullptr);

// Appends `line` (which ends in "\n") to a file opened with O_APPEND: first a
// "\n" when the file's last line was left without one, then everything in one
// write. A write that stops short is taken back, so a failed append never
// leaves half a line for the next one to be glued to.
Result<void> append_whole_line(int fd, std::string_view line);

}  // namespace base
