// End-to-end test harness: a private Xvfb display, a temporary home folder and
// the real program started as a child process.
//
//   e2e::Xvfb x;                                   // own display, 1920x1080
//   e2e::Home home;                                // temp MORVANE_HOME + XDG_RUNTIME_DIR
//   e2e::Program app({e2e::binary()}, home.env(x)); // starts morvane
//   ASSERT_TRUE(home.wait_for_log("ready, hotkey"));
//   e2e::run({"xdotool", "key", "ctrl+alt+w"}, home.env(x));
//   app.signal(SIGTERM); EXPECT_EQ(app.wait_exit(), 0);
//
// Header-only so any test program (not only test_e2e) can use it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

inline std::filesystem::path binary() { return MORVANE_BINARY; }

// Asks `done` every `step` until it says yes (true) or `timeout` has passed (false).
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds step = 50ms) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// The current environment with `extra` laid over it; an empty value removes a variable.
inline std::vector<std::string> make_environment(const Env& extra) {
    Env all;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string_view::npos) all[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    for (const auto& [k, v] : extra) {
        if (v.empty())
            all.erase(k);
        else
            all[k] = v;
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

inline std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (auto& s : items) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A temporary folder removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A child process with its stdout and stderr sent to files in a temp folder.
class Program {
public:
    Program(std::vector<std::string> argv, const Env& env = {}) {
        auto envs = make_environment(env);
        auto cargv = c_strings(argv);
        auto cenv = c_strings(envs);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        out_path_ = logs_.path() / "stdout";
        err_path_ = logs_.path() / "stderr";
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int rc = posix_spawnp(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int sig) const { ::kill(pid_, sig); }

    // The exit code, 128 + signal when killed, or nullopt when still running at the deadline.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s) {
        if (exited_) return status_;
        auto until = std::chrono::steady_clock::now() + timeout;
        while (true) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
    }
    bool running() { return !wait_exit(0ms).has_value(); }

    std::string out() const { return slurp(out_path_); }
    std::string err() const { return slurp(err_path_); }

    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    TempDir logs_;
    std::filesystem::path out_path_, err_path_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

struct RunResult {
    int status = -1;  // exit code, 128 + signal, or -1 on time-out
    std::string out;
    std::string err;
};

// Runs a command to its end (killed after `timeout`) and returns its output.
inline RunResult run(std::vector<std::string> argv, const Env& env = {},
                     std::chrono::milliseconds timeout = 20s) {
    Program p(std::move(argv), env);
    RunResult r;
    auto status = p.wait_exit(timeout);
    if (!status) p.signal(SIGKILL), p.wait_exit(5s);
    r.status = status.value_or(-1);
    r.out = p.out();
    r.err = p.err();
    return r;
}

// What the clipboard of `display` holds as `target` (empty: text), read by xclip.
inline RunResult read_clipboard(const std::string& display, const std::string& target = "") {
    std::vector<std::string> argv{"xclip", "-selection", "clipboard"};
    if (!target.empty()) argv.insert(argv.end(), {"-t", target});
    argv.push_back("-o");
    return run(std::move(argv), {{"DISPLAY", display}});
}

// A private X server on a free display number, with RANDR and MIT-SHM.
class Xvfb {
public:
    explicit Xvfb(std::string screen = "1920x1080x24") {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> argv = {
            "Xvfb",      "-displayfd", std::to_string(fds[1]), "-screen", "0",       screen,
            "-nolisten", "tcp",        "+extension",           "RANDR",   "-noreset"};
        auto envs = make_environment({});
        auto cargv = c_strings(argv);
        auto cenv = c_strings(envs);
        int rc = posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, cargv.data(), cenv.data());
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            throw std::runtime_error("could not start Xvfb");
        }
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (::poll(&pfd, 1, 100) > 0) {
                char c;
                ssize_t n = ::read(fds[0], &c, 1);
                if (n <= 0 || c == '\n') break;
                number += c;
            }
        }
        ::close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
        display_ = ":" + number;
    }
    ~Xvfb() { kill(SIGTERM); }
    // Ends the server now (the display going away under its clients).
    void kill(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

    // Splits the screen into two side-by-side RANDR monitors of `left_width` and the rest.
    bool split_monitors(int left_width, int width, int height) const {
        Env env{{"DISPLAY", display_}};
        auto output = run({"xrandr", "--listmonitors"}, env);
        std::string name = "screen";
        // The output name is the last word of the first monitor line.
        std::istringstream lines(output.out);
        std::string line;
        std::getline(lines, line);
        if (std::getline(lines, line)) {
            auto pos = line.find_last_of(' ');
            if (pos != std::string::npos) name = line.substr(pos + 1);
        }
        auto geometry = [](int w, int h, int x) {
            return std::to_string(w) + "/" + std::to_string(w / 4) + "x" + std::to_string(h) + "/" +
                   std::to_string(h / 4) + "+" + std::to_string(x) + "+0";
        };
        bool ok =
            run({"xrandr", "--setmonitor", "LEFT", geometry(left_width, height, 0), name}, env).status == 0;
        ok = ok && run({"xrandr", "--setmonitor", "RIGHT", geometry(width - left_width, height, left_width),
                        "none"},
                       env)
                           .status == 0;
        return ok;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A temporary home folder for the program, with its own runtime folder so the
// single-instance socket of one test never meets another's.
// Waits until a window manager started on the display manages windows: it
// names itself on the root window first.
inline bool wait_for_window_manager(const Env& env, std::chrono::milliseconds timeout = 30s) {
    return wait_until(
        [&] {
            return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env).out.find("window id") !=
                   std::string::npos;
        },
        timeout);
}

class Home {
public:
    const std::filesystem::path& path() const { return home_.path(); }
    std::filesystem::path runtime() const { return runtime_.path(); }

    Env env(const Xvfb& x, Env extra = {}) const {
        Env e{{"DISPLAY", x.display()},
              {"MORVANE_HOME", path().string()},
              {"XDG_RUNTIME_DIR", runtime().string()},
              {"QT_QPA_PLATFORM", "xcb"}};
        for (auto& [k, v] : extra) e[k] = v;
        return e;
    }
    // For tests that need no display at all.
    Env env_headless(Env extra = {}) const {
        Env e{{"MORVANE_HOME", path().string()}, {"XDG_RUNTIME_DIR", runtime().string()}};
        for (auto& [k, v] : extra) e[k] = v;
        return e;
    }

    std::string log() const { return Program::slurp(path() / "morvane.log"); }

    // Waits until the log holds `needle` at least `count` times.
    bool wait_for_log(std::string_view needle, std::chrono::milliseconds timeout = 15s, int count = 1) const {
        return wait_until([&] { return count_in_log(needle) >= count; }, timeout, 20ms);
    }
    int count_in_log(std::string_view needle) const {
        std::string text = log();
        int n = 0;
        for (auto pos = text.find(needle); pos != std::string::npos;
             pos = text.find(needle, pos + needle.size()))
            ++n;
        return n;
    }
    // Log lines that are a time stamp and exactly `text` ("closed" is also the end of other lines).
    int count_log_lines(std::string_view text) const {
        std::istringstream in(log());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.size() == 24 + text.size() && std::string_view(line).substr(24) == text;
        return n;
    }

private:
    TempDir home_;
    TempDir runtime_;
};

// Processor time of every thread of a process, in nanoseconds (the
// scheduler's own count, finer than the clock ticks of /proc/PID/stat).
inline std::uint64_t process_cpu_ns(pid_t pid) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t on_cpu = 0;
        if (stat >> on_cpu) total += on_cpu;
    }
    return total;
}

// A window's client area on the screen.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.x << "," << g.y << " " << g.width << "x" << g.height;
}

// The window's client area as xdotool reports it; none when it has gone.
inline std::optional<Geometry> window_geometry(const Env& env, const std::string& id) {
    auto out = run({"xdotool", "getwindowgeometry", "--shell", id}, env).out;
    Geometry g;
    int found = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value, ++found;
        if (key == "Y") g.y = value, ++found;
        if (key == "WIDTH") g.width = value, ++found;
        if (key == "HEIGHT") g.height = value, ++found;
    }
    if (found != 4) return std::nullopt;
    return g;
}

}  // namespace e2e
