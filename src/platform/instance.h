// One running copy per home folder: the name of its single-instance socket,
// the listener the running copy keeps, and the probe a second copy makes.
//
//   auto name = platform::instance_name(home);                 // "Morvane-1f3a..."
//   auto socket = platform::instance_socket_path(name, home);  // in $XDG_RUNTIME_DIR
//   if (platform::signal_running_instance(socket)) return 0;   // a copy runs: hand over
//   platform::start_instance_listener(socket, [&] { requests.send({}); });
//
// The name hashes the path's components with SipHash-1-3 (both keys zero), so
// "/a//b/" and "/a/./b" name the same copy. The listener accepts only peers of
// this user id (SO_PEERCRED); the socket file is mode 0600 and close-on-exec.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// The hash of a path as its components: the bytes of each component without
// separators, then a counter over the component lengths (8 bytes, little-endian).
std::uint64_t path_hash(std::string_view path);

// "Morvane-" and the path's hash in lower-case hexadecimal without leading zeros.
std::string instance_name(std::string_view home_path);

// $XDG_RUNTIME_DIR joined with the name when that variable holds an absolute
// path, else the home folder joined with it.
std::filesystem::path instance_socket_path(const std::string& name, const std::filesystem::path& home);

// A second copy's probe: connects to the socket and writes one byte. True when
// a running copy took the byte.
bool signal_running_instance(const std::filesystem::path& socket);

// Binds the socket (replacing a stale file), then accepts on a worker thread
// registered with base::register_worker. Each accepted peer with this process's
// user id calls on_request once; peers of another user are closed unheard.
Result<void> start_instance_listener(const std::filesystem::path& socket, std::function<void()> on_request);

}  // namespace platform
