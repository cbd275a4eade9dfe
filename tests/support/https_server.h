// A local HTTPS peer for tests: tests/support/https_server.py run as a child
// process on a free port of 127.0.0.1, with a certificate made at start.
//
//   test_support::HttpsServer server;              // also sets SSL_CERT_FILE
//   server.reply({{"status", 200}, {"body", "https://i.example/a.png"}});
//   ... send a request to server.url("/upload") ...
//   auto request = server.request(1);              // method, path, headers, body bytes
//
// Replies are JSON objects as the script's header describes (paths, status,
// headers, body / body_b64 / body_repeat / body_file, delay, content_length,
// close_after, drop).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
    std::string body;

    // The values of every header of that name (case-insensitive).
    std::vector<std::string> all(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& [k, v] : headers)
            if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                    return std::tolower(a) == std::tolower(b);
                }))
                out.push_back(v);
        return out;
    }
    std::optional<std::string> header(std::string_view name) const {
        auto values = all(name);
        if (values.empty()) return std::nullopt;
        return values.front();
    }
};

inline std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class HttpsServer {
public:
    // `tunnel`: also a proxy that tunnels every CONNECT to this server (tunnel_url()).
    explicit HttpsServer(bool plain = false, bool tunnel = false) : plain_(plain) {
        char pattern[] = "/tmp/morvane-https-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        std::string script = std::string(MORVANE_TEST_DIR) + "/support/https_server.py";
        std::vector<std::string> args{"python3", script, dir_.string()};
        if (plain) args.push_back("--plain");
        if (tunnel) args.push_back("--tunnel");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("could not start the test server");
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(dir_ / "port")) {
            if (std::chrono::steady_clock::now() > until)
                throw std::runtime_error("the test server did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port_ = std::stoi(read_whole_file(dir_ / "port"));
        if (tunnel) tunnel_port_ = std::stoi(read_whole_file(dir_ / "tunnel_port"));
        if (!plain) cert_env_.emplace("SSL_CERT_FILE", cert_file());
        // A proxy set for the machine must not stand between the tests and this server.
        direct_env_.emplace("no_proxy", "127.0.0.1,localhost");
    }

    ~HttpsServer() {
        cert_env_.reset();
        direct_env_.reset();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }
    // The proxy address for https_proxy; empty without a tunnel.
    std::string tunnel_url() const {
        return tunnel_port_ ? "http://127.0.0.1:" + std::to_string(tunnel_port_) : std::string();
    }
    std::string cert_file() const { return (dir_ / "cert.pem").string(); }
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
        return std::string(plain_ ? "http://" : "https://") + std::string(host) + ":" +
               std::to_string(port_) + std::string(path);
    }

    // The reply to every request without a numbered reply.
    void reply(const nlohmann::json& reply) const { write_json(dir_ / "reply.json", reply); }
    // The reply to request `number` (from 1).
    void reply_to(int number, const nlohmann::json& reply) const {
        write_json(dir_ / ("reply-" + std::to_string(number) + ".json"), reply);
    }

    int request_count() const {
        int n = 0;
        while (std::filesystem::exists(dir_ / ("request-" + std::to_string(n + 1) + ".json"))) ++n;
        return n;
    }

    std::optional<RecordedRequest> request(int number) const {
        auto meta = dir_ / ("request-" + std::to_string(number) + ".json");
        if (!std::filesystem::exists(meta)) return std::nullopt;
        auto json = nlohmann::json::parse(read_whole_file(meta));
        RecordedRequest r;
        r.method = json["method"];
        r.path = json["path"];
        for (const auto& h : json["headers"]) r.headers.emplace_back(h[0], h[1]);
        r.body = read_whole_file(dir_ / ("request-" + std::to_string(number) + ".body"));
        return r;
    }

    // Waits for request `number` to be recorded (the body is written before the record).
    std::optional<RecordedRequest> wait_request(int number, std::chrono::milliseconds limit) const {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (auto r = request(number)) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return request(number);
    }

private:
    static void write_json(const std::filesystem::path& path, const nlohmann::json& value) {
        auto tmp = path;
        tmp += ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary);
            out << value.dump();
        }
        std::filesystem::rename(tmp, path);
    }

    bool plain_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int tunnel_port_ = 0;
    std::optional<ScopedEnv> cert_env_;
    std::optional<ScopedEnv> direct_env_;
};

}  // namespace test_support
