// Writes every byte to a file descriptor, going on after short writes and
// interrupted calls; the first other failure is returned with its errno.
//
//   TRY(base::write_all(fd, line));
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"

namespace base {

Result<void> write_all(int fd, std::string_view bytes);

inline Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace base
