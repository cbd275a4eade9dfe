/*
 * Tests the single-instance pieces: a name hashed from a data path, a per-user Unix socket
 * listener that a second copy signals, and a process lock file. Each listener test starts a
 * listener with a callback that counts requests, signals it, polls until the count arrives, then
 * calls base::stop_workers. The root-only tests fork a child that switches to another user id and
 * acts from either end of the socket.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/thread.h"
#include "e2e/harness.h"
#include "platform/instance.h"
#include "platform/lock.h"

using namespace std::chrono_literals;

TEST(InstanceName, HashesThePathComponents) {
    // Fixed values: the hash must not change between versions, or a new copy
    // would no longer find the running one.
    struct Case {
        std::string_view path, want;
    };
    // Doubled slashes, a trailing slash and "." components hash like the plain path, while case
    // and a backslash change the name, so the hash runs over normalised components rather than raw
    // text.
    for (const Case& c : std::initializer_list<Case>{
             {"/home/user/.local/share/Morvane", "Morvane-2fd3002f0e6c7c89"},
             {"/tmp/a/b", "Morvane-ad1497ef444fbead"},
             {"/tmp/a//b/", "Morvane-ad1497ef444fbead"},
             {"/tmp/a/./b", "Morvane-ad1497ef444fbead"},
             {"/tmp/A/b", "Morvane-6323be079f7a48b1"},
             {"/tmp/a/.", "Morvane-1f643affec1defe6"},
             {"/tmp/a", "Morvane-1f643affec1defe6"},
             {"/tmp/a/.hidden/b", "Morvane-f774453813ed7821"},
             {"./x", "Morvane-c5212264490d4d2a"},
             {"relative/dir", "Morvane-efaab4f00855b694"},
             {"/tmp/a\\b", "Morvane-963a7be5b013bde2"},
         })
        EXPECT_EQ(platform::instance_name(c.path), c.want) << c.path;
}

TEST(InstanceName, SipHashMatchesTheReference) {
    std::string_view abc = "abc";
    EXPECT_EQ(platform::siphash13({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
              0xc03bc3a0042630f2ULL);
}

TEST(InstanceSocket, SecondCopyReachesTheListenerOfItsOwnUser) {
    e2e::TempDir dir;
    auto socket = dir.path() / "Morvane-test";
    std::atomic<int> requests{0};
    auto listening = platform::start_instance_listener(socket, [&] { ++requests; });
    ASSERT_TRUE(listening) << listening.error().to_string();

    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    // The listener must leave its socket readable and writable by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(platform::signal_running_instance(socket));
    EXPECT_TRUE(platform::signal_running_instance(socket));
    // Polls up to 200 times 10 ms, about two seconds, because the callback runs on another thread
    // after the signal has returned.
    for (int i = 0; i < 200 && requests < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(requests, 2);

    // No socket exists at this path, so signalling reports failure.
    EXPECT_FALSE(platform::signal_running_instance(dir.path() / "Morvane-nobody"));
    base::stop_workers(2000ms);
    // Stopping the workers removes the socket file, so a later signal finds no running copy.
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(platform::signal_running_instance(socket));
}

TEST(InstanceSocket, StaleSocketFileIsReplaced) {
    e2e::TempDir dir;
    auto socket = dir.path() / "Morvane-stale";
    {
        std::atomic<int> ignored{0};
        ASSERT_TRUE(platform::start_instance_listener(socket, [&] { ++ignored; }));
        base::stop_workers(2000ms);
    }
    // A copy that crashed leaves its socket file behind.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    // Binding without listening leaves a socket file that no one accepts on, the same state a
    // crashed copy leaves.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_FALSE(platform::signal_running_instance(socket));

    std::atomic<int> requests{0};
    // A new listener must succeed on the path even though the stale file is still there.
    ASSERT_TRUE(platform::start_instance_listener(socket, [&] { ++requests; }));
    EXPECT_TRUE(platform::signal_running_instance(socket));
    for (int i = 0; i < 200 && requests < 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(requests, 1);
    base::stop_workers(2000ms);
}

TEST(InstanceSocket, PeerOfAnotherUserIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    e2e::TempDir dir;
    auto socket = dir.path() / "Morvane-peer";
    std::atomic<int> requests{0};
    ASSERT_TRUE(platform::start_instance_listener(socket, [&] { ++requests; }));
    // The socket is 0600; open it up so the other user's connect reaches the peer check.
    ::chmod(socket.c_str(), 0666);
    ::chmod(dir.path().c_str(), 0755);
    pid_t child = ::fork();
    if (child == 0) {
        // Exit code 2 marks a failed user switch, apart from 1 for a failed signal.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(platform::signal_running_instance(socket) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The other user's connect and send succeed, so only the listener's peer check can keep the
    // callback from running.
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's copy could not connect";
    // A callback that never runs cannot be polled for, so a fixed wait gives it time to show up.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(requests, 0);
    // A peer of this user still gets through.
    EXPECT_TRUE(platform::signal_running_instance(socket));
    for (int i = 0; i < 200 && requests < 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(requests, 1);
    base::stop_workers(2000ms);
}

TEST(InstanceSocket, SocketOfAnotherUserIsNoRunningCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    e2e::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    auto socket = dir.path() / "Morvane-planted";
    // The pipe makes the parent wait until the child's socket is bound and listening before it
    // signals.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // Someone else's listener that takes every byte it is sent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
            ::_exit(3);
        ::chmod(socket.c_str(), 0777);
        (void)::write(ready[1], "r", 1);
        // Each connection is accepted and one byte is read, so the sender sees a peer that works.
        for (;;) {
            int peer = ::accept(fd, nullptr, nullptr);
            char byte;
            if (peer >= 0) (void)::read(peer, &byte, 1), ::close(peer);
        }
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // Connecting works, but the peer is not the user this home belongs to.
    bool reached = platform::signal_running_instance(socket);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Only the peer's identity can make the signal fail, since connecting and writing both work.
    EXPECT_FALSE(reached);
}

TEST(FileLock, SecondHolderIsRefusedAndTheLockIsNotInherited) {
    e2e::TempDir dir;
    auto file = dir.path() / "morvane.lock";
    // A second lock from the same process is refused, and a path whose folder is missing gives
    // Unavailable rather than Refused.
    EXPECT_EQ(platform::lock_file_for_process(file), platform::FileLock::Held);
    EXPECT_EQ(platform::lock_file_for_process(file), platform::FileLock::Refused);
    EXPECT_EQ(platform::lock_file_for_process(dir.path() / "missing" / "x.lock"),
              platform::FileLock::Unavailable);

    // A program started now must not inherit the locked descriptor: with
    // close-on-exec, no descriptor of the child points at the lock file.
    e2e::Program ls({"ls", "-l", "/proc/self/fd/"});
    ASSERT_EQ(ls.wait_exit(), 0);
    // ls prints each of its descriptors with its target, so the lock path being absent shows that
    // none was inherited.
    EXPECT_EQ(ls.out().find(file.string()), std::string::npos) << ls.out();
}
