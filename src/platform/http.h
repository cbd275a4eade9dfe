// A small blocking HTTP client on libcurl, for uploads, take-downs and the
// release feed.
//
//   platform::HttpClient client(platform::HttpOptions{});   // one per worker thread
//   auto reply = client.send({.method = "POST", .url = url, .headers = {...}, .body = bytes});
//   if (!reply) switch (reply.error().kind) { ... }        // failures come sorted by kind
//   else use(reply->status, reply->body);                   // every status is a reply
//
// What every request gets:
// - the User-Agent of the options ("Morvane/0.2.4" by default);
// - one time limit for the whole exchange, redirects included, from resolving
//   the host name to the last byte of the body;
// - a body limit checked while reading, so a huge reply is cut off early (the
//   options' limit, or the request's own);
// - redirects followed only to https addresses, at most `max_redirects` of them
//   (0: a 3xx is handed back as a reply); when a redirect leads to another
//   host, "Authorization" and every `HttpHeader::secret` header are dropped;
// - certificates from the system store, or from the bundle named by
//   SSL_CERT_FILE when that is set (the usual OpenSSL convention);
// - header names must be tokens and header values, URLs and methods must not
//   hold CR, LF, NUL or other control characters: such a request is refused as
//   RequestNotBuilt and nothing is sent.
// Failure texts never quote header values or the URL's query.
//
// The client keeps its curl handle (and so its connection cache) between
// requests; it is not shared between threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::string_view HTTP_USER_AGENT = "Morvane/0.2.4";
inline constexpr std::size_t HTTP_BODY_LIMIT = 10485760;

struct HttpOptions {
    std::string user_agent{HTTP_USER_AGENT};
    std::chrono::milliseconds total_limit{std::chrono::seconds(120)};
    std::size_t body_limit = HTTP_BODY_LIMIT;
    int max_redirects = 10;
};

struct HttpHeader {
    std::string name;
    std::string value;
    // Dropped, like "Authorization", when a redirect leads to another host.
    bool secret = false;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;  // sent with its length when the method is not GET/HEAD/DELETE or it is not empty
    // Replaces the options' body limit for this request.
    std::optional<std::size_t> body_limit;
};

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;  // raw bytes, at most the body limit
};

enum class HttpFailureKind {
    RequestNotBuilt,  // invalid URL, method, header name or value; nothing was sent
    HostNotFound,
    ConnectFailed,
    Tls,             // handshake, certificate or other TLS failure
    ProxyTunnel,     // the proxy refused the CONNECT tunnel
    ConnectTimeout,  // timed out while resolving or connecting (TLS handshake included)
    Other,           // I/O, protocol, later time-outs, redirects, body over the limit, ...
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::Other;
    std::string text;  // the client's own description, safe to show
    // The answer's status when its head had arrived before the failure (the
    // body broke off, ran over its limit or took too long); 0 otherwise.
    std::uint16_t status = 0;
};

class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::expected<HttpReply, HttpFailure> send(const HttpRequest& request);

    const HttpOptions& options() const { return options_; }

private:
    struct Handle;
    HttpOptions options_;
    std::unique_ptr<Handle> handle_;
};

// The host part of an http(s) URL in lower case, or empty when it cannot be parsed.
std::string url_host(std::string_view url);
// True for "localhost", 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);
// True when the text holds CR, LF or NUL.
bool has_line_break_or_nul(std::string_view text);

}  // namespace platform
