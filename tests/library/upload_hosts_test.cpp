/*
 * Tests the upload client for the three kinds of host (Imgur, Catbox and a custom URL) and the
 * Imgur delete request, each run against a local HttpsServer that records requests and replays
 * scripted replies. Helpers build Settings for one host and call upload_to_host with endpoints
 * aimed at that server. The tests can then check the exact bytes sent and how each reply becomes
 * an UploadedLink or an UploadFailure. The failure kinds are Retry, NoAnswer, BadReply and
 * NeedsSetup. The multipart builder, boundary, status sorting, trimming, excerpts and link checks
 * are tested on their own.
 */
#include <gtest/gtest.h>

#include <regex>

#include "library/hosts.h"
#include "library/imgur.h"
#include "support/https_server.h"

using library::HostEndpoints;
using library::UploadFailure;
using library::UploadFailureKind;
using library::UploadResult;
using test_support::HttpsServer;

namespace {

// Bytes that would break a careless body builder: NUL, CRLF, "--".
const std::vector<std::uint8_t> PNG = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                       0,    0,   '-', '-', '\r', '\n', 0xff};

// Only the host is chosen. Every other setting keeps its default.
config::Settings host(config::UploadHost h) {
    config::Settings s;
    s.host = h;
    return s;
}
// The client id is stored untrimmed so the tests can check the client trims it.
config::Settings imgur(std::string client_id) {
    auto s = host(config::UploadHost::Imgur);
    s.imgur_client_id = std::move(client_id);
    return s;
}
// The field name defaults to "file" here, so a test that does not care still sends a named file
// part.
config::Settings custom(std::string url, std::string header = "", std::string link_path = "",
                        std::string field = "file") {
    auto s = host(config::UploadHost::Custom);
    s.custom_url = std::move(url);
    s.custom_header = std::move(header);
    s.custom_link_path = std::move(link_path);
    s.custom_field = std::move(field);
    return s;
}

// Imgur and Catbox go to fixed paths on the test server. A custom host takes its address from
// custom_url instead.
HostEndpoints endpoints_of(const HttpsServer& server) {
    return {.imgur = server.url("/3/image"), .catbox = server.url("/user/api.php")};
}

// Each call builds a fresh HttpClient from the given options (the normal upload options unless a
// test shortens them) and always sends the same PNG bytes.
UploadResult upload(const HttpsServer& server, const config::Settings& settings,
                    const std::string& name = "shot.png",
                    platform::HttpOptions options = library::upload_client_options()) {
    platform::HttpClient client(options);
    return library::upload_to_host(client, PNG, name, settings, endpoints_of(server));
}

// A wrong Content-Type fails the check. The min then stops substr from throwing when the header is
// shorter than the prefix.
std::string boundary_of(const test_support::RecordedRequest& request) {
    auto type = request.header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(type.starts_with(prefix)) << type;
    return type.substr(std::min(prefix.size(), type.size()));
}

// Shorthand for a successful UploadResult: a link with an optional delete code.
UploadResult linked(std::string url, std::optional<std::string> code = std::nullopt) {
    return library::UploadedLink{std::move(url), std::move(code)};
}
UploadResult failure(UploadFailureKind kind, std::string text) {
    return std::unexpected(UploadFailure{kind, std::move(text)});
}

// The NoAnswer wording wraps the detail and warns that the upload may exist even though no good
// reply came.
std::string no_answer(std::string inner) {
    return "No answer from the host (" + inner +
           "). It may be online anyway, so check before uploading it again.";
}

}  // namespace

TEST(MultipartBody, IsWrittenByteForByte) {
    // Each form field comes first, then the file part. Every part opens with "--" plus the
    // boundary and a CRLF, and the body ends with the boundary followed by "--".
    std::string body = library::multipart_body("----morvane42", {{"type", "file"}, {"name", "a\"b.png"}},
                                               "image", PNG, "a\"b\r\n.png");
    // Only the file name is escaped: quote, CR and LF become %22, %0D and %0A. The field value
    // with a quote goes in as it is, and the file bytes, including CRLF, NUL and "--", are copied
    // raw.
    std::string want =
        "------morvane42\r\n"
        "Content-Disposition: form-data; name=\"type\"\r\n\r\nfile\r\n"
        "------morvane42\r\n"
        "Content-Disposition: form-data; name=\"name\"\r\n\r\na\"b.png\r\n"
        "------morvane42\r\n"
        "Content-Disposition: form-data; name=\"image\"; filename=\"a%22b%0D%0A.png\"\r\n"
        "Content-Type: image/png\r\n\r\n" +
        std::string(PNG.begin(), PNG.end()) + "\r\n------morvane42--\r\n";
    EXPECT_EQ(body, want);
    EXPECT_EQ(library::escape_form_name("x\"y\rz\n"), "x%22y%0Dz%0A");
}

// The boundary is a fixed prefix followed by the nanoseconds since the epoch. A time before 1970
// gives 0 rather than a negative number, and 1,700,000,000 s plus 7 ns prints as
// 1700000000000000007.
TEST(MultipartBody, BoundaryCountsNanosecondsSince1970) {
    using namespace std::chrono;
    EXPECT_EQ(library::multipart_boundary(system_clock::time_point(seconds(-5))), "----morvane0");
    EXPECT_EQ(library::multipart_boundary(system_clock::time_point(seconds(1'700'000'000) + nanoseconds(7))),
              "----morvane1700000000000000007");
}

TEST(UploadFailures, StatusesAreSortedIntoKinds) {
    struct Case {
        std::uint16_t status;
        UploadFailureKind kind;
        std::string text;
    };
    // 408, 429 and 503 are worth retrying. The other 5xx statuses here become NoAnswer, because
    // the host may have stored the file. Anything else, even 200 or 600, is a bad reply when this
    // is called. Every text quotes the status and the body.
    for (const Case& c : std::initializer_list<Case>{
             {408, UploadFailureKind::Retry, "the host answered 408: why"},
             {429, UploadFailureKind::Retry, "the host answered 429: why"},
             {503, UploadFailureKind::Retry, "the host answered 503: why"},
             {500, UploadFailureKind::NoAnswer, no_answer("it answered 500: why")},
             {502, UploadFailureKind::NoAnswer, no_answer("it answered 502: why")},
             {599, UploadFailureKind::NoAnswer, no_answer("it answered 599: why")},
             {200, UploadFailureKind::BadReply, "the host answered 200: why"},
             {404, UploadFailureKind::BadReply, "the host answered 404: why"},
             {600, UploadFailureKind::BadReply, "the host answered 600: why"},
         })
        EXPECT_EQ(library::classify_http_status(c.status, "why"), (UploadFailure{c.kind, c.text}))
            << c.status;
}

TEST(UploadTexts, ExcerptsAndLinksAreCut) {
    // Unicode blanks such as the no-break space and the ideographic space are trimmed along with
    // ASCII ones.
    EXPECT_EQ(library::trim_space("\u00a0 \t x y\n\u3000"), "x y");
    std::string long_body = "  " + std::string(150, 'a') + std::string(100, 'e') + "\u00e9";
    // The excerpt is trimmed first and then cut to 200 characters, not bytes: 150 a's plus 50 of
    // the 100 e's.
    EXPECT_EQ(library::body_excerpt(long_body), std::string(150, 'a') + std::string(50, 'e'));
    // Here 199 x's and one two-byte é make 200 characters (201 bytes), so the second é is the one
    // cut.
    EXPECT_EQ(library::body_excerpt(std::string(199, 'x') + "\u00e9\u00e9"),
              std::string(199, 'x') + "\u00e9");

    // The prefix is 10 bytes, so this link is exactly 2048 bytes, the longest check_link accepts.
    // One more byte is refused.
    std::string at_limit = "https://h/" + std::string(2048 - 10, 'a');
    EXPECT_EQ(library::check_link(at_limit), linked(at_limit));
    EXPECT_EQ(library::check_link(at_limit + "a").error().kind, UploadFailureKind::BadReply);
    EXPECT_EQ(library::check_link("http://h/x"),
              failure(UploadFailureKind::BadReply,
                      "the host answered with something that is not an https link: http://h/x"));

    // A delete code is 1 to 64 characters drawn from letters, digits, '-' and '_'. An empty code,
    // 65 characters, a slash, a blank or a non-ASCII letter is refused.
    EXPECT_TRUE(library::is_imgur_delete_code("aZ09-_"));
    EXPECT_TRUE(library::is_imgur_delete_code(std::string(64, 'a')));
    for (std::string bad :
         {std::string(), std::string(65, 'a'), std::string("a/b"), std::string("a b"), std::string("\u00e9")})
        EXPECT_FALSE(library::is_imgur_delete_code(bad)) << bad;
}

TEST(ImgurUpload, SendsTheImageApiRequest) {
    HttpsServer server;
    server.reply({{"body", R"({"data":{"link":"https://i.imgur.com/a.png","deletehash":"dh1"}})"}});
    // The client id is trimmed before it goes into the Client-ID header.
    EXPECT_EQ(upload(server, imgur("  abc123 \n"), "my \"shot\".png"),
              linked("https://i.imgur.com/a.png", "dh1"));

    auto request = server.request(1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/3/image");
    EXPECT_EQ(request->header("Authorization"), "Client-ID abc123");
    EXPECT_EQ(request->header("User-Agent"), "Morvane/0.2.4");
    std::string boundary = boundary_of(*request);
    // A current clock's nanosecond count has at least 19 digits, so this also shows the boundary
    // comes from the clock.
    EXPECT_TRUE(std::regex_match(boundary, std::regex("----morvane[0-9]{19,}"))) << boundary;
    // The file name goes into the plain name field unchanged and, escaped, into the file part's
    // filename.
    EXPECT_EQ(request->body,
              library::multipart_body(boundary, {{"type", "file"}, {"name", "my \"shot\".png"}}, "image", PNG,
                                      "my \"shot\".png"));
    EXPECT_NE(request->body.find("filename=\"my %22shot%22.png\""), std::string::npos);
}

TEST(ImgurUpload, ReadsEachReplyShape) {
    const std::string hash65(65, 'h');
    struct Case {
        const char* name;
        nlohmann::json reply;
        UploadResult want;
    };
    const std::initializer_list<Case> cases{
        {"success false is not read",
         {{"body", R"({"success":false,"data":{"link":"https://i.imgur.com/b.png","deletehash":"a-_Z9"}})"}},
         linked("https://i.imgur.com/b.png", "a-_Z9")},
        {"delete code too long",
         {{"body", R"({"data":{"link":"https://i.imgur.com/c.png","deletehash":")" + hash65 + "\"}}"}},
         linked("https://i.imgur.com/c.png")},
        {"delete code with a slash",
         {{"body", R"({"data":{"link":"https://i.imgur.com/c.png","deletehash":"a/b"}})"}},
         linked("https://i.imgur.com/c.png")},
        {"201 is not 200",
         {{"status", 201}, {"body", R"({"data":{"link":"https://i.imgur.com/c.png"}})"}},
         failure(UploadFailureKind::BadReply,
                 R"(the host answered 201: {"data":{"link":"https://i.imgur.com/c.png"}})")},
        {"link is not https",
         {{"body", R"({"data":{"link":"http://i.imgur.com/c.png"}})"}},
         failure(UploadFailureKind::BadReply,
                 "the host answered with something that is not an https link: http://i.imgur.com/c.png")},
        {"link is not a string",
         {{"body", R"({"data":{"link":5}})"}},
         failure(UploadFailureKind::BadReply, R"(the host answered 200: {"data":{"link":5}})")},
        {"401 with an error text",
         {{"status", 401}, {"body", R"({"data":{"error":"Invalid client_id"},"success":false})"}},
         failure(UploadFailureKind::NeedsSetup, "Imgur said Invalid client_id. The screenshot was saved.")},
        {"403 with an error object",
         {{"status", 403}, {"body", R"({"data":{"error":{"code": 7, "why":"no"}}})"}},
         failure(UploadFailureKind::NeedsSetup,
                 R"(Imgur said {"code":7,"why":"no"}. The screenshot was saved.)")},
        {"403 HTML page",
         {{"status", 403}, {"body", "\n<html><body>Forbidden</body></html>\n"}},
         failure(UploadFailureKind::NeedsSetup,
                 "Imgur said <html><body>Forbidden</body></html>. The screenshot was saved.")},
        {"429",
         {{"status", 429}, {"body", R"({"data":{"error":"slow down"}})"}},
         failure(UploadFailureKind::Retry, "the host answered 429: slow down")},
        {"502 HTML page",
         {{"status", 502}, {"body", "<html>Bad gateway</html>"}},
         failure(UploadFailureKind::NoAnswer, no_answer("it answered 502: <html>Bad gateway</html>"))},
        {"200 HTML page",
         {{"body", "<html>maintenance</html>"}},
         failure(UploadFailureKind::BadReply, "the host answered 200: <html>maintenance</html>")},
        {"the key echoed back is hidden",
         {{"status", 401}, {"body", R"({"data":{"error":"client abc123 unknown"}})"}},
         failure(UploadFailureKind::NeedsSetup,
                 "Imgur said client [hidden] unknown. The screenshot was saved.")},
    };
    HttpsServer server;
    // One server serves every case. Each reply is set just before its upload, so the cases cannot
    // affect each other.
    for (const auto& c : cases) {
        server.reply(c.reply);
        EXPECT_EQ(upload(server, imgur("abc123")), c.want) << c.name;
    }
}

TEST(ImgurUpload, WithoutAClientIdSendsNothing) {
    HttpsServer server;
    // A blank client id fails before any connection is made, so the server sees no request.
    EXPECT_EQ(upload(server, imgur(" \t ")),
              failure(UploadFailureKind::NeedsSetup, "Add your Imgur client ID. The screenshot was saved."));
    EXPECT_EQ(server.request_count(), 0);
}

TEST(CatboxUpload, SendsTheUserApiRequestAndReadsThePlainReply) {
    HttpsServer server;
    auto settings = host(config::UploadHost::Catbox);
    // The userhash is trimmed and sent as a form field. Catbox sends no Authorization header.
    settings.catbox_userhash = " hash1234 ";
    // Catbox replies in plain text, which is trimmed down to the link.
    server.reply({{"body", "  https://files.catbox.moe/x.png \n"}});
    EXPECT_EQ(upload(server, settings), linked("https://files.catbox.moe/x.png"));
    auto request = server.request(1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/user/api.php");
    EXPECT_FALSE(request->header("Authorization"));
    EXPECT_EQ(request->body, library::multipart_body(boundary_of(*request),
                                                     {{"reqtype", "fileupload"}, {"userhash", "hash1234"}},
                                                     "fileToUpload", PNG, "shot.png"));

    // With an empty userhash, the field is left out of the form entirely rather than sent empty.
    settings.catbox_userhash = "";
    EXPECT_TRUE(upload(server, settings));
    request = server.request(2);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, library::multipart_body(boundary_of(*request), {{"reqtype", "fileupload"}},
                                                     "fileToUpload", PNG, "shot.png"));

    // The prefix is 25 bytes, so at_limit is exactly 2048 bytes.
    const std::string at_limit = "https://files.catbox.moe/" + std::string(2048 - 25, 'a');
    struct Case {
        const char* name;
        nlohmann::json reply;
        UploadResult want;
    };
    // Refusal texts quote only the first 200 characters of the body. A non-200 status is a bad
    // reply even when the body holds a good link, and "Error:" text with 200 is quoted as the
    // host's answer.
    for (const Case& c : std::initializer_list<Case>{
             {"2048-byte link", {{"body", at_limit}}, linked(at_limit)},
             {"2049-byte link",
              {{"body", at_limit + "a"}},
              failure(
                  UploadFailureKind::BadReply,
                  "the host answered with something that is not an https link: " + at_limit.substr(0, 200))},
             {"http link",
              {{"body", "http://files.catbox.moe/x.png"}},
              failure(UploadFailureKind::BadReply,
                      "the host answered with something that is not an https link: "
                      "http://files.catbox.moe/x.png")},
             {"an error text with 200",
              {{"body", " Error: no file\n"}},
              failure(UploadFailureKind::BadReply, "the host answered 200: Error: no file")},
             {"a link with 412",
              {{"status", 412}, {"body", "https://files.catbox.moe/x.png"}},
              failure(UploadFailureKind::BadReply, "the host answered 412: https://files.catbox.moe/x.png")},
             {"busy",
              {{"status", 503}, {"body", "busy"}},
              failure(UploadFailureKind::Retry, "the host answered 503: busy")},
         }) {
        server.reply(c.reply);
        EXPECT_EQ(upload(server, host(config::UploadHost::Catbox)), c.want) << c.name;
    }
}

TEST(CustomUpload, SendsTheConfiguredFieldAndHeader) {
    HttpsServer server;
    server.reply({{"body", "https://my.host/1.png"}});
    // The URL, header and field name are all trimmed. The header is split at its first colon and
    // each side is trimmed, so the value keeps its later colons.
    EXPECT_EQ(
        upload(server, custom(" " + server.url("/up?k=1") + " ", " X-Token : Bearer a:b:c ", "", " pic ")),
        linked("https://my.host/1.png"));
    auto request = server.request(1);
    ASSERT_TRUE(request);
    // The query string stays part of the request path.
    EXPECT_EQ(request->path, "/up?k=1");
    EXPECT_EQ(request->header("X-Token"), "Bearer a:b:c");
    EXPECT_EQ(request->body, library::multipart_body(boundary_of(*request), {}, "pic", PNG, "shot.png"));

    // A name with nothing after the colon sends an empty value; an empty field name means "file".
    EXPECT_TRUE(upload(server, custom(server.url("/up"), "X-Empty:", "", "  ")));
    request = server.request(2);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("X-Empty"), "");
    EXPECT_EQ(request->body, library::multipart_body(boundary_of(*request), {}, "file", PNG, "shot.png"));
}

TEST(CustomUpload, RefusesSettingsItCannotSendSafely) {
    HttpsServer server;
    HttpsServer plain(/*plain=*/true);
    plain.reply({{"body", "https://my.host/1.png"}});
    const std::string header_text = "Write the header as Name: value. The screenshot was saved.";
    const std::string https_only =
        "The custom header is sent only over https. Use an https upload URL. The screenshot was saved.";
    struct Case {
        const char* name;
        config::Settings settings;
        UploadResult want;
    };
    // Every case is NeedsSetup and is caught before sending. This is why the server below counts
    // no requests.
    for (const Case& c : std::initializer_list<Case>{
             {"no URL", custom("  "),
              failure(UploadFailureKind::NeedsSetup, "Add your upload URL. The screenshot was saved.")},
             {"header without a colon", custom(server.url("/"), "Token abc"),
              failure(UploadFailureKind::NeedsSetup, header_text)},
             {"header without a name", custom(server.url("/"), "  : abc"),
              failure(UploadFailureKind::NeedsSetup, header_text)},
             {"header with a line feed", custom(server.url("/"), "X-A: b\nX-B: c"),
              failure(UploadFailureKind::NeedsSetup,
                      "Check the upload URL and header (the header holds a line break). The screenshot was "
                      "saved.")},
             {"header with a NUL", custom(server.url("/"), std::string("X-A: b\0c", 8)),
              failure(UploadFailureKind::NeedsSetup,
                      "Check the upload URL and header (the header holds a line break). The screenshot was "
                      "saved.")},
             {"URL with a line feed", custom(server.url("/a\r\nX-Injected: 1")),
              failure(UploadFailureKind::NeedsSetup,
                      "Check the upload URL and header (the upload URL holds a line break). The screenshot "
                      "was saved.")},
             {"field with a line feed", custom(server.url("/"), "", "", "file\r\nX: y"),
              failure(UploadFailureKind::NeedsSetup,
                      "Check the file field in Settings (it holds a line break). The screenshot was saved.")},
             {"header over plain http elsewhere", custom("http://uploads.example.com/", "X-Key: secret1"),
              failure(UploadFailureKind::NeedsSetup, https_only)},
             {"URL that is not one", custom("not a url"),
              failure(
                  UploadFailureKind::NeedsSetup,
                  "Check the upload URL and header (the address holds a blank or a control character). The "
                  "screenshot was saved.")},
         })
        EXPECT_EQ(upload(server, c.settings), c.want) << c.name;
    EXPECT_EQ(server.request_count(), 0);

    // Plain http to this machine may carry the header.
    EXPECT_EQ(upload(plain, custom(plain.url("/up"), "X-Key: secret1")), linked("https://my.host/1.png"));
    auto request = plain.request(1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("X-Key"), "secret1");
}

TEST(CustomUpload, FindsTheLinkAtTheDotPath) {
    HttpsServer server;
    struct Case {
        const char* name;
        std::string path;
        nlohmann::json reply;
        UploadResult want;
    };
    const std::string nested =
        R"({"data":{"files":[{"url":"https://a/1"}],"url":"https://a/2","n":5,"o":{}},"":{"":"https://a/3"}})";
    // The path is trimmed and split on every dot. Empty pieces are member names, so "." reads the
    // "" member of the "" member. Numbers are not array indexes, and only a string value counts as
    // a link.
    for (const Case& c : std::initializer_list<Case>{
             {"nested member", " data.url ", {{"body", nested}}, linked("https://a/2")},
             {"empty pieces are names", ".", {{"body", nested}}, linked("https://a/3")},
             {"no array indexing",
              "data.files.0.url",
              {{"body", nested}},
              failure(UploadFailureKind::BadReply,
                      "no link at \"data.files.0.url\" in the response: " + nested.substr(0, 200))},
             {"a number is no link",
              "data.n",
              {{"body", nested}},
              failure(UploadFailureKind::BadReply,
                      "no link at \"data.n\" in the response: " + nested.substr(0, 200))},
             {"an object is no link",
              "data.o",
              {{"body", nested}},
              failure(UploadFailureKind::BadReply,
                      "no link at \"data.o\" in the response: " + nested.substr(0, 200))},
             {"not JSON",
              "data.url",
              {{"body", "<html>hi</html>"}},
              failure(UploadFailureKind::BadReply, "the response was not JSON: <html>hi</html>")},
             {"error status",
              "data.url",
              {{"status", 401}, {"body", "{\"error\":\"who\"}"}},
              failure(UploadFailureKind::BadReply, "the host answered 401: {\"error\":\"who\"}")},
             {"link not https",
              "data.url",
              {{"body", R"({"data":{"url":"ftp://a/2"}})"}},
              failure(UploadFailureKind::BadReply,
                      "the host answered with something that is not an https link: ftp://a/2")},
             {"plain body without a path", "", {{"body", "https://a/4\n"}}, linked("https://a/4")},
         }) {
        server.reply(c.reply);
        EXPECT_EQ(upload(server, custom(server.url("/up"), "", c.path)), c.want) << c.name;
    }
}

TEST(CustomUpload, SortsTransportFailures) {
    HttpsServer server;
    // The 700 ms total limit makes the delayed reply time out quickly.
    auto quick = library::upload_client_options();
    quick.total_limit = std::chrono::milliseconds(700);
    struct Case {
        const char* name;
        nlohmann::json reply;
        UploadFailureKind kind;
    };
    // Each of these failures happens after the request went out: a slow reply, a connection closed
    // mid-body, a body one byte past 10 MiB, or a body that is not UTF-8. Each is NoAnswer, since
    // the file may have been stored.
    for (const Case& c : std::initializer_list<Case>{
             {"time-out waiting for the reply", {{"delay", 3}}, UploadFailureKind::NoAnswer},
             {"closed mid-reply",
              {{"body", "https://a/123456"}, {"content_length", 50}, {"close_after", 5}},
              UploadFailureKind::NoAnswer},
             {"body over the limit", {{"body_repeat", {"h", 10485761}}}, UploadFailureKind::NoAnswer},
             {"body not UTF-8", {{"body_b64", "aHR0cHM6Ly9hL/8="}}, UploadFailureKind::NoAnswer},
         }) {
        server.reply(c.reply);
        auto result = upload(server, custom(server.url("/up")), "shot.png", quick);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().text;
        EXPECT_TRUE(result.error().text.starts_with("No answer from the host (")) << result.error().text;
    }
    // A refused connection on port 1 is Retry, unlike the failures that come after sending.
    auto refused = upload(server, custom("https://127.0.0.1:1/up"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, UploadFailureKind::Retry) << refused.error().text;
}

TEST(ImgurTakedown, SendsOneDeleteAndReadsTheReply) {
    HttpsServer server;
    // Trailing slashes on the endpoint are dropped before the code is appended, so the path
    // becomes /3/image/Code-1_x.
    HostEndpoints endpoints{.imgur = server.url("/3/image//")};
    auto run = [&](const std::string& code, const config::Settings& settings = imgur("cid99")) {
        platform::HttpClient client(library::takedown_client_options());
        return library::delete_imgur_upload(client, code, settings, endpoints);
    };
    using Done = std::expected<void, UploadFailure>;
    auto failed = [](UploadFailureKind kind, std::string text) -> Done {
        return std::unexpected(UploadFailure{kind, std::move(text)});
    };

    server.reply({{"body", R"({"success":true,"data":true})"}});
    EXPECT_EQ(run("Code-1_x"), Done());
    auto request = server.request(1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "DELETE");
    EXPECT_EQ(request->path, "/3/image/Code-1_x");
    EXPECT_EQ(request->header("Authorization"), "Client-ID cid99");
    EXPECT_EQ(request->header("User-Agent"), "Morvane/0.2.4");
    // The DELETE carries the same Client-ID and User-Agent as an upload, and no body.
    EXPECT_EQ(request->body, "");

    struct Case {
        const char* name;
        nlohmann::json reply;
        Done want;
    };
    // success must be the boolean true, so a string does not count. 401 is NeedsSetup with the
    // host's error text, and 404 explains that the stored link is out of date. A 429 is not
    // retried and a 302 is not followed; both are bad replies.
    for (const Case& c : std::initializer_list<Case>{
             {"success as a string",
              {{"body", R"({"success":"true"})"}},
              failed(UploadFailureKind::BadReply, R"(Imgur did not say it was deleted: {"success":"true"})")},
             {"401",
              {{"status", 401}, {"body", R"({"data":{"error":"bad id"}})"}},
              failed(UploadFailureKind::NeedsSetup,
                     "Imgur said bad id. Add your Imgur client ID in Settings to delete an upload.")},
             {"404",
              {{"status", 404}, {"body", "{}"}},
              failed(UploadFailureKind::BadReply,
                     "Imgur has no upload with that delete code. If it was deleted some other way, the link "
                     "kept here "
                     "is out of date.")},
             {"429 is not retried",
              {{"status", 429}, {"body", "<html>slow</html>"}},
              failed(UploadFailureKind::BadReply, "Imgur answered 429: <html>slow</html>")},
             {"redirects are not followed",
              {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}, {"body", "moved"}},
              failed(UploadFailureKind::BadReply, "Imgur answered 302: moved")},
         }) {
        server.reply(c.reply);
        EXPECT_EQ(run("abc"), c.want) << c.name;
    }
    int sent = server.request_count();
    // That makes the one success plus five cases, with exactly one request each.
    EXPECT_EQ(sent, 6);

    const std::string bad_code = "that upload's delete code is not one Imgur would have given";
    // Codes that fail the delete-code check and a blank client id are refused before any request,
    // so the count below must not move.
    EXPECT_EQ(run(""), failed(UploadFailureKind::BadReply, bad_code));
    EXPECT_EQ(run(std::string(65, 'a')), failed(UploadFailureKind::BadReply, bad_code));
    EXPECT_EQ(run("../x"), failed(UploadFailureKind::BadReply, bad_code));
    EXPECT_EQ(run("abc", imgur("  ")),
              failed(UploadFailureKind::NeedsSetup,
                     "Add your Imgur client ID in Settings, under the Imgur host, to delete an upload."));
    EXPECT_EQ(server.request_count(), sent);

    platform::HttpClient client(library::takedown_client_options());
    // A refused connection is Retry, as with uploads.
    auto refused =
        library::delete_imgur_upload(client, "abc", imgur("cid99"), {.imgur = "https://127.0.0.1:1/3/image"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, UploadFailureKind::Retry);
    // An endpoint that cannot be built into a request is NeedsSetup, and its text says nothing was
    // deleted.
    auto unbuilt = library::delete_imgur_upload(client, "abc", imgur("cid99"), {.imgur = "imgur here"});
    EXPECT_EQ(unbuilt, failed(UploadFailureKind::NeedsSetup,
                              "Check the Imgur address in Settings. Nothing was deleted."));
}
