/*
 * Drives HttpClient against a local HTTPS test server and raw loopback sockets to pin down what
 * the client sends, what it hands back and how it sorts failures. Each test sets the server's
 * canned replies before calling send, then fetches recorded requests by their one-based number to
 * check method, path, headers and body. Proxy and certificate-store environment variables are
 * changed through ScopedEnv for a single test. Failures are checked by HttpFailureKind and, where
 * it matters, by exact text.
 */
#include "platform/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/https_server.h"

using platform::HttpClient;
using platform::HttpFailureKind;
using platform::HttpOptions;
using platform::HttpRequest;
using test_support::HttpsServer;
using test_support::ScopedEnv;

namespace {

// Starts from default options and changes only total_limit, so each failure case gets its own time
// budget on a fresh client.
HttpOptions short_limit(std::chrono::milliseconds limit) {
    HttpOptions options;
    options.total_limit = limit;
    return options;
}

// A TCP port that accepts connections (the kernel completes them) but never
// answers, so a TLS handshake waits until the time limit.
struct SilentPort {
    // The socket is made in the member initializer, before the constructor body binds it, so fd
    // must stay declared ahead of the body's use.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentPort() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back
        // into port.
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // listen lets the kernel complete TCP handshakes into a backlog of 16 without any accept,
        // so a client connects but never receives a TLS byte.
        listen(fd, 16);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    // Closing the socket releases the port.
    ~SilentPort() { close(fd); }
};

// A port nobody listens on.
int closed_port() {
    // The SilentPort is destroyed on return, closing its socket, so the port had a listener a
    // moment ago and has none now; a connect to it is refused.
    SilentPort p;
    return p.port;
}

}  // namespace

TEST(HttpClient, SendsTheRequestAsGivenAndHandsBackEveryStatus) {
    HttpsServer server;
    server.reply({{"status", 500}, {"body", "broken today"}});
    HttpClient client;
    // The explicit length of 8 keeps the embedded NUL. The NUL, CR LF and dashes show the body is
    // sent byte for byte, and Content-Length must read 8.
    std::string body("a\0b\r\n--c", 8);
    auto reply = client.send(
        {.method = "POST",
         .url = server.url("/up/load?x=1"),
         .headers = {{"Content-Type", "application/octet-stream"}, {"X-First", "one: two"}, {"X-Empty", ""}},
         .body = body});
    ASSERT_TRUE(reply) << reply.error().text;
    // A 500 comes back as a successful reply carrying its status, not as an error.
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, "broken today");

    auto request = server.request(1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/up/load?x=1");
    EXPECT_EQ(request->body, body);
    EXPECT_EQ(request->header("User-Agent"), "Morvane/0.2.4");
    EXPECT_EQ(request->header("Content-Length"), "8");
    EXPECT_EQ(request->header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request->header("X-First"), "one: two");
    EXPECT_EQ(request->header("X-Empty"), "");
    // No Expect header accompanies the POST body.
    EXPECT_FALSE(request->header("Expect"));

    // A DELETE without a body, on the same client (its connection may be reused).
    server.reply({{"status", 200}, {"body", "{}"}});
    auto deleted = client.send({.method = "DELETE", .url = server.url("/3/image/abc")});
    ASSERT_TRUE(deleted) << deleted.error().text;
    // Request numbers count across both sends on the server, so this is the DELETE.
    auto second = server.request(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->method, "DELETE");
    EXPECT_EQ(second->path, "/3/image/abc");
    EXPECT_EQ(second->body, "");
}

TEST(HttpClient, EnforcesTheBodyLimitWhileReading) {
    HttpsServer server;
    HttpClient client;
    struct Case {
        const char* name;
        nlohmann::json reply;
        bool ok;
    };
    // The limit is 10485760 bytes. Exactly that many pass, and one more fails whether or not the
    // server announces the length, so the check runs while the body is read.
    for (const Case& c : std::initializer_list<Case>{
             {"exactly the limit", {{"body_repeat", {"x", 10485760}}}, true},
             {"one byte over, announced", {{"body_repeat", {"x", 10485761}}}, false},
             {"over, without a length", {{"body_repeat", {"x", 10485761}}, {"no_length", true}}, false},
         }) {
        server.reply(c.reply);
        auto reply = client.send({.url = server.url("/big")});
        EXPECT_EQ(reply.has_value(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(reply->body.size(), 10485760u) << c.name;
        } else {
            // An oversized body is sorted as Other, with text naming the limit.
            EXPECT_EQ(reply.error().kind, HttpFailureKind::Other) << c.name;
            EXPECT_EQ(reply.error().text, "the reply is larger than 10485760 bytes") << c.name;
        }
    }
}

TEST(HttpClient, SortsFailuresByKind) {
    HttpsServer server;
    ScopedEnv direct("no_proxy", "*");  // the unknown host too, whatever proxy the machine has
    SilentPort silent;
    using std::chrono::milliseconds;
    // Only the cases about the limit have a short one: on a loaded machine the
    // local server's handshake alone can take most of a second.
    constexpr milliseconds ROOMY{30000};
    struct Case {
        const char* name;
        nlohmann::json reply;
        std::string url;
        milliseconds limit;
        HttpFailureKind kind;
    };
    // The two cases with short limits wait on the server or the silent port. The rest have a roomy
    // limit, so a slow machine cannot turn them into timeouts.
    std::vector<Case> cases{
        {"server closes mid-reply",
         {{"body", "0123456789"}, {"content_length", 100}, {"close_after", 4}},
         server.url("/"),
         ROOMY,
         HttpFailureKind::Other},
        {"server closes without answering", {{"drop", true}}, server.url("/"), ROOMY, HttpFailureKind::Other},
        {"reply slower than the limit",
         {{"delay", 8}, {"body", "late"}},
         server.url("/"),
         milliseconds(3000),
         HttpFailureKind::Other},
        {"handshake slower than the limit",
         {},
         "https://127.0.0.1:" + std::to_string(silent.port) + "/",
         milliseconds(800),
         HttpFailureKind::ConnectTimeout},
        {"nobody listening",
         {},
         "https://127.0.0.1:" + std::to_string(closed_port()) + "/",
         ROOMY,
         HttpFailureKind::ConnectFailed},
        {"unknown host",
         {},
         "https://no-such-host.invalid/",
         milliseconds(800),
         HttpFailureKind::HostNotFound},
    };
    for (const auto& c : cases) {
        // Cases with a null reply leave the server alone; they aim at another port or host, so
        // whatever reply was set last is never used.
        if (!c.reply.is_null()) server.reply(c.reply);
        // A fresh client per case carries that case's limit.
        HttpClient client(short_limit(c.limit));
        auto reply = client.send({.url = c.url});
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error().kind, c.kind) << c.name << ": " << reply.error().text;
        // Every failure, whatever its kind, carries some text.
        EXPECT_FALSE(reply.error().text.empty()) << c.name;
    }
}

TEST(HttpClient, TrustsOnlyTheConfiguredCertificates) {
    HttpsServer server;
    server.reply({{"body", "ok"}});
    // With SSL_CERT_FILE emptied, the test server's certificate must not be trusted: the handshake
    // fails as Tls, and a request count of 0 shows nothing was sent.
    ScopedEnv system_store("SSL_CERT_FILE", "");
    HttpClient client;
    auto reply = client.send({.url = server.url("/")});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpFailureKind::Tls) << reply.error().text;
    EXPECT_EQ(server.request_count(), 0);
}

TEST(HttpClient, ReportsARefusedProxyTunnel) {
    HttpsServer target;
    HttpsServer proxy(/*plain=*/true);  // answers CONNECT with 501
    ScopedEnv via("https_proxy", proxy.url(""));
    // no_proxy is emptied so the loopback target is not exempted and the request goes through the
    // proxy.
    ScopedEnv direct_for_none("no_proxy", "");
    HttpClient client;
    auto reply = client.send({.url = target.url("/")});
    ASSERT_FALSE(reply);
    // A CONNECT refused by the proxy is sorted as ProxyTunnel, not as a connect failure.
    EXPECT_EQ(reply.error().kind, HttpFailureKind::ProxyTunnel) << reply.error().text;
}

TEST(HttpClient, RefusesRequestsItCannotBuildWithoutSendingThem) {
    HttpsServer server;
    server.reply({{"body", "ok"}});
    struct Case {
        const char* name;
        HttpRequest request;
    };
    // Each case could break the request's framing or is no http(s) URL; the client must refuse it
    // as RequestNotBuilt before connecting.
    for (const Case& c : std::initializer_list<Case>{
             {"LF in a header value", {.url = server.url("/"), .headers = {{"X-Key", "a\nInjected: 1"}}}},
             {"CR in a header value", {.url = server.url("/"), .headers = {{"X-Key", "a\rb"}}}},
             {"NUL in a header value",
              {.url = server.url("/"), .headers = {{"X-Key", std::string("a\0b", 3)}}}},
             {"blank in a header name", {.url = server.url("/"), .headers = {{"X Key", "v"}}}},
             {"colon in a header name", {.url = server.url("/"), .headers = {{"X:Key", "v"}}}},
             {"line feed in the URL", {.url = server.url("/a\nb")}},
             {"NUL in the URL", {.url = server.url("/a") + std::string(1, '\0')}},
             {"not a URL", {.url = "upload here"}},
             {"not http", {.url = "ftp://127.0.0.1/"}},
         }) {
        HttpClient client;
        auto reply = client.send(c.request);
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error().kind, HttpFailureKind::RequestNotBuilt)
            << c.name << ": " << reply.error().text;
        // The text never quotes the value: it may be a key.
        EXPECT_EQ(reply.error().text.find("Injected"), std::string::npos);
    }
    // A count of zero shows that none of the refused requests reached the server.
    EXPECT_EQ(server.request_count(), 0);
}

TEST(HttpClient, FollowsRedirectsOnlyToHttpsAndKeepsCredentialsOnTheirHost) {
    HttpsServer server;
    // The X-Api-Key header is marked secret by its third field. Authorization is not marked, yet
    // the cross-host case below expects both to be dropped.
    HttpRequest post{.method = "POST",
                     .url = server.url("/start"),
                     .headers = {{"Content-Type", "text/plain"},
                                 {"Authorization", "Client-ID abc"},
                                 {"X-Api-Key", "k", /*secret=*/true},
                                 {"X-Plain", "p"}},
                     .body = "payload"};

    // 307 to the same host: method, body and credentials go along.
    server.reply_to(1, {{"status", 307}, {"headers", {{"Location", "/next"}}}});
    // reply_to pins a reply to one request number. Numbering continues across the fresh clients
    // below, so this block uses requests 1 and 2, the next 3 and 4, and so on.
    server.reply_to(2, {{"status", 200}, {"body", "done"}});
    {
        HttpClient client;
        auto reply = client.send(post);
        ASSERT_TRUE(reply) << reply.error().text;
        EXPECT_EQ(reply->body, "done");
        auto second = server.request(2);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->method, "POST");
        EXPECT_EQ(second->path, "/next");
        EXPECT_EQ(second->body, "payload");
        EXPECT_EQ(second->header("Authorization"), "Client-ID abc");
        EXPECT_EQ(second->header("X-Api-Key"), "k");
    }

    // 302 to another host name: a GET without the body, credentials dropped.
    server.reply_to(3, {{"status", 302}, {"headers", {{"Location", server.url("/moved", "localhost")}}}});
    server.reply_to(4, {{"status", 200}, {"body", "there"}});
    {
        HttpClient client;
        auto reply = client.send(post);
        ASSERT_TRUE(reply) << reply.error().text;
        auto fourth = server.request(4);
        ASSERT_TRUE(fourth);
        EXPECT_EQ(fourth->method, "GET");
        EXPECT_EQ(fourth->body, "");
        EXPECT_FALSE(fourth->header("Authorization"));
        EXPECT_FALSE(fourth->header("X-Api-Key"));
        // Headers that carry no credentials survive the cross-host redirect.
        EXPECT_EQ(fourth->header("X-Plain"), "p");
    }

    // A redirect to plain http is not followed.
    server.reply_to(5, {{"status", 301}, {"headers", {{"Location", "http://127.0.0.1:1/"}}}});
    {
        HttpClient client;
        auto reply = client.send(post);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind, HttpFailureKind::Other);
        // Still five requests: the plain-http target was never contacted.
        EXPECT_EQ(server.request_count(), 5);
    }

    // With no redirects allowed the 3xx is the reply.
    server.reply_to(6, {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}, {"body", "moved"}});
    {
        HttpOptions options;
        options.max_redirects = 0;
        HttpClient client(options);
        auto reply = client.send({.method = "DELETE", .url = server.url("/3/image/x")});
        ASSERT_TRUE(reply) << reply.error().text;
        EXPECT_EQ(reply->status, 302);
        // Still six: the 302 is handed back without a seventh request.
        EXPECT_EQ(server.request_count(), 6);
    }

    // A loop ends after ten redirects.
    server.reply({{"status", 302}, {"headers", {{"Location", "/loop"}}}});
    {
        HttpClient client;
        auto reply = client.send({.url = server.url("/loop")});
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind, HttpFailureKind::Other);
        EXPECT_EQ(reply.error().text, "too many redirects");
        // Eleven requests: the first plus ten followed redirects. The eleventh 302 would be an
        // eleventh redirect, so the client stops with an error.
        EXPECT_EQ(server.request_count(), 6 + 11);
    }
}

TEST(HttpClient, TellsLoopbackHosts) {
    struct Case {
        const char* host;
        bool loopback;
    };
    for (const Case& c : std::initializer_list<Case>{{"127.0.0.1", true},
                                                     {"127.1.2.3", true},
                                                     {"LOCALHOST", true},
                                                     {"[::1]", true},
                                                     {"::1", true},
                                                     {"127.0.0.1.example.com", false},
                                                     {"128.0.0.1", false},
                                                     {"127.0.0.256", false},
                                                     {"example.com", false},
                                                     {"", false}})
        EXPECT_EQ(platform::is_loopback_host(c.host), c.loopback) << c.host;
    // url_host drops the user info, port, path and query, lowercases the name, and keeps the
    // brackets of an IPv6 address.
    EXPECT_EQ(platform::url_host("https://User@Example.COM:8443/x?y"), "example.com");
    EXPECT_EQ(platform::url_host("http://[::1]:80/"), "[::1]");
}
