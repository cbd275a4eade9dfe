#include "platform/instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/home_file.h"
#include "base/thread.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool is_separator(char c) { return c == '/'; }

// Both ends of a socket address: the path must fit sun_path with its NUL.
Result<sockaddr_un> socket_address(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = socket.native();
    if (text.size() >= sizeof(address.sun_path)) return base::fail_os(ENAMETOOLONG);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The user whose home this is (also in the copy running as root for them),
// or root, which could open our window anyway.
bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    return cred.uid == base::home_owner().uid || cred.uid == ::getuid() || cred.uid == 0;
}

struct Listener {
    int socket_fd = -1;
    int stop_fd = -1;
    fs::path path;
};

void accept_loop(std::shared_ptr<Listener> listener, const std::function<void()>& on_request) {
    for (;;) {
        pollfd fds[2] = {{listener->socket_fd, POLLIN, 0}, {listener->stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLERR | POLLNVAL)) return;
            continue;
        }
        int peer = ::accept4(listener->socket_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            return;
        }
        // Another user's copy (or anything else) may not open our window.
        bool ours = peer_is_this_user(peer);
        if (ours) {
            // Take the request byte before closing, so the sender's write never meets a closed
            // socket; a peer that sends nothing is not waited for long.
            pollfd byte{peer, POLLIN, 0};
            char request;
            if (::poll(&byte, 1, 500) > 0) (void)::recv(peer, &request, 1, 0);
        }
        ::close(peer);
        if (ours) on_request();
    }
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    std::size_t full = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) {
        std::uint64_t m = 0;
        for (int j = 0; j < 8; ++j) m |= std::uint64_t(bytes[i + j]) << (8 * j);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    std::uint64_t last = std::uint64_t(bytes.size() & 0xff) << 56;
    for (std::size_t j = 0; full + j < bytes.size(); ++j) last |= std::uint64_t(bytes[full + j]) << (8 * j);
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t path_hash(std::string_view path) {
    // Linux paths have no prefix and only "/" separates; a "." right after a
    // separator is dropped, as the components of the path would drop it.
    std::string stream;
    std::uint64_t counter = 0;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        if (end <= start) return;
        stream.append(path.substr(start, end - start));
        counter = std::rotr(counter + (end - start), 2);
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!is_separator(path[i])) continue;
        take(i);
        start = i + 1;
        std::string_view tail = path.substr(start);
        if (tail == "." || (tail.size() >= 2 && tail[0] == '.' && is_separator(tail[1]))) start += 1;
    }
    if (start < path.size()) take(path.size());
    put_u64(stream, counter);
    return siphash13({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
}

std::string instance_name(std::string_view home_path) {
    return fmt::format("Morvane-{:x}", path_hash(home_path));
}

fs::path instance_socket_path(const std::string& name, const fs::path& home) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return fs::path(runtime) / name;
    return home / name;
}

bool signal_running_instance(const fs::path& socket) {
    auto address = socket_address(socket);
    if (!address) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A copy that accepts the connection runs; the byte is the request itself.
    // A socket another user put there is no copy of ours, whatever it answers.
    bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
                   peer_is_this_user(fd);
    if (reached) {
        const char request = 1;
        [[maybe_unused]] auto n = ::send(fd, &request, 1, MSG_NOSIGNAL);
    }
    ::close(fd);
    return reached;
}

Result<void> start_instance_listener(const fs::path& socket, std::function<void()> on_request) {
    auto address = TRY(socket_address(socket));
    auto listener = std::make_shared<Listener>();
    listener->path = socket;
    listener->socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener->socket_fd < 0) return base::fail_errno();
    // Only the holder of the instance lock gets here, so a file left at this
    // path belongs to a copy that has ended.
    ::unlink(socket.c_str());
    if (::bind(listener->socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket.c_str(), 0600) != 0 || ::listen(listener->socket_fd, 64) != 0) {
        auto error = Error::last_os();
        ::close(listener->socket_fd);
        return std::unexpected(std::move(error));
    }
    listener->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener->stop_fd < 0) {
        auto error = Error::last_os();
        ::close(listener->socket_fd);
        ::unlink(socket.c_str());
        return std::unexpected(std::move(error));
    }
    auto thread = base::spawn_thread(
        "instance", [listener, on_request = std::move(on_request)] { accept_loop(listener, on_request); });
    if (!thread) {
        ::close(listener->socket_fd);
        ::close(listener->stop_fd);
        ::unlink(socket.c_str());
        return std::unexpected(std::move(thread).error());
    }
    base::register_worker(
        "instance",
        [listener] {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(listener->stop_fd, &one, sizeof one);
            ::unlink(listener->path.c_str());
        },
        std::move(*thread));
    return {};
}

}  // namespace platform
