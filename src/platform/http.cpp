/*
 * Sends HTTP requests through one reused libcurl easy handle and follows redirects itself. For
 * each hop, send validates the method, URL and headers, resets and reconfigures curl against a
 * deadline shared by all hops, and collects the body through a sink that stops curl at the body
 * limit. After a redirect status it goes on only to https, at most max_redirects times, drops
 * credential headers when host or port changes, and turns 303 (and 301/302 after POST) into a
 * body-less GET. Curl failures are sorted into HttpFailureKind by code and error text.
 */
#include "platform/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/ascii.h"

namespace platform {

namespace {

// curl_global_init must run once before any easy handle; call_once keeps clients built at once on
// several threads from running it twice.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns a CURLU parse handle for its scope; get copies one part out, frees curl's string, and gives
// nullopt when the part is absent.
struct CurlUrl {
    CURLU* handle = curl_url();
    ~CurlUrl() { curl_url_cleanup(handle); }
    std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
        char* value = nullptr;
        if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    }
};

// Host and port of an absolute http(s) URL, compared to decide whether a
// redirect leaves the origin the credentials were meant for.
std::optional<std::string> url_authority(std::string_view url) {
    CurlUrl parsed;
    if (curl_url_set(parsed.handle, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto host = parsed.get(CURLUPART_HOST);
    auto port = parsed.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host || !port) return std::nullopt;
    return base::ascii_lower(*host) + ":" + *port;
}

bool is_token_char(unsigned char c) {
    // HTTP token characters, required of methods and header names.
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool has_control_char(std::string_view text, bool allow_tab) {
    return std::any_of(text.begin(), text.end(), [&](char ch) {
        auto c = static_cast<unsigned char>(ch);
        // A tab passes only where allow_tab is set (header values); DEL counts as a control
        // character.
        return (c < 0x20 && !(allow_tab && c == '\t')) || c == 0x7f;
    });
}

std::optional<HttpFailure> check_request(const std::string& method, const std::string& url,
                                         const std::vector<HttpHeader>& headers) {
    auto refuse = [](std::string text) {
        return HttpFailure{HttpFailureKind::RequestNotBuilt, std::move(text)};
    };
    if (method.empty() || !std::all_of(method.begin(), method.end(),
                                       [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
        return refuse("invalid request method");
    // Blanks and control characters are refused on the raw text, before curl's parser sees it.
    if (has_control_char(url, false) || url.find(' ') != std::string::npos)
        return refuse("the address holds a blank or a control character");
    CurlUrl parsed;
    if (curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return refuse("the address is not a valid URL");
    auto scheme = parsed.get(CURLUPART_SCHEME);
    if (!scheme || (base::ascii_lower(*scheme) != "http" && base::ascii_lower(*scheme) != "https"))
        return refuse("the address is not an http or https URL");
    for (const auto& header : headers) {
        if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), [](char c) {
                return is_token_char(static_cast<unsigned char>(c));
            }))
            return refuse("invalid header name");
        // The value is never quoted: it may be a key.
        if (has_control_char(header.value, true))
            return refuse(fmt::format("invalid value of the header {}", header.name));
    }
    return std::nullopt;
}

// 300 and 304 are not listed, so they come back as replies.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct BodySink {
    std::string* body = nullptr;
    std::size_t limit = 0;
    bool over_limit = false;
};

// curl may call this several times per reply; the running size is checked before appending, so
// with limit 10 and two 6-byte chunks the second is refused and over_limit set.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    size_t n = size * count;
    if (sink->body->size() + n > sink->limit) {
        sink->over_limit = true;
        return 0;  // makes curl stop reading with CURLE_WRITE_ERROR
    }
    sink->body->append(data, n);
    return n;
}

// text is the error buffer's message or curl's generic one; some kinds can only be told apart by
// it.
HttpFailureKind kind_of(CURLcode code, CURL* curl, std::string_view text) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return HttpFailureKind::RequestNotBuilt;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailureKind::HostNotFound;
        case CURLE_PROXY:
            return HttpFailureKind::ProxyTunnel;
        case CURLE_COULDNT_CONNECT:
            // curl reports a refused CONNECT as a connection failure; tell it apart by its text.
            if (text.find("CONNECT tunnel failed") != std::string_view::npos)
                return HttpFailureKind::ProxyTunnel;
            return HttpFailureKind::ConnectFailed;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return HttpFailureKind::Tls;
        case CURLE_OPERATION_TIMEDOUT: {
            // Nothing sent yet means the time ran out while resolving, connecting
            // or shaking hands; anything later may have reached the host.
            curl_off_t pretransfer = 0;
            // Pre-transfer time stays 0 when no request byte went out.
            curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            return pretransfer == 0 ? HttpFailureKind::ConnectTimeout : HttpFailureKind::Other;
        }
        default:
            // Tunnel refusals can arrive under other codes too, so the text decides here as well.
            if (text.find("CONNECT tunnel failed") != std::string_view::npos)
                return HttpFailureKind::ProxyTunnel;
            return HttpFailureKind::Other;
    }
}

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

HttpClient::HttpClient(HttpOptions options)
    : options_(std::move(options)), handle_(std::make_unique<Handle>()) {
    init_curl_once();
    // Can yield null; send then reports a failure instead of using the handle.
    handle_->curl = curl_easy_init();
}

HttpClient::~HttpClient() = default;

std::expected<HttpReply, HttpFailure> HttpClient::send(const HttpRequest& request) {
    CURL* curl = handle_->curl;
    if (!curl)
        return std::unexpected(HttpFailure{HttpFailureKind::Other, "the HTTP client could not be created"});

    // One deadline for all hops: with 120 s and a first hop taking 100 s, the redirect gets the
    // remaining 20 s.
    auto deadline = std::chrono::steady_clock::now() + options_.total_limit;
    // Copies, because a redirect rewrites method, URL, body and headers.
    std::string method = request.method;
    std::string url = request.url;
    std::string body = request.body;
    std::vector<HttpHeader> headers = request.headers;
    // The origin the credentials belong to; when it cannot be parsed, the first redirect drops
    // them.
    auto authority = url_authority(url);

    for (int hop = 0;; ++hop) {
        // Runs on every hop, so a redirect target is validated like the first URL.
        if (auto refused = check_request(method, url, headers)) return std::unexpected(*refused);

        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // Rounding can leave 0 ms; that counts as out of time, since a curl timeout of 0 means no
        // limit.
        if (left.count() <= 0)
            return std::unexpected(HttpFailure{HttpFailureKind::Other, "the request took too long"});

        // Clears every option of the previous hop, which is why all of them are set again below.
        curl_easy_reset(curl);  // keeps the connection cache
        // Lives only for this hop; it is unset again after the transfer.
        char error_text[CURL_ERROR_SIZE] = {};
        HttpReply reply;
        const std::size_t body_limit = request.body_limit.value_or(options_.body_limit);
        BodySink sink{&reply.body, body_limit, false};

        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
        // Keeps curl from using signals for its time-outs, which matters with several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below, by our rules
        curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // Rejects early when a Content-Length announces more than the limit; the sink catches
        // replies without one.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body_limit));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
            curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);

        bool has_content_type = false;
        curl_slist* list = nullptr;
        for (const auto& header : headers) {
            if (base::equals_ignoring_ascii_case(header.name, "Content-Type")) has_content_type = true;
            // curl sends "Name;" as a header with an empty value; "Name:" would remove it.
            std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
            list = curl_slist_append(list, line.c_str());
        }
        // A header with no value removes one curl would add by itself.
        list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
        if (method == "GET" || method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            if (method == "POST") {
                curl_easy_setopt(curl, CURLOPT_POST, 1L);
                // Without this curl would add a form Content-Type of its own to the POST.
                if (!has_content_type) list = curl_slist_append(list, "Content-Type:");
            } else {
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
            // Other methods send a body only when it is non-empty; POST always sends its length,
            // so an empty POST carries Content-Length 0.
            if (method == "POST" || !body.empty()) {
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                // curl does not copy the body here, so body must stay unchanged until
                // curl_easy_perform returns.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            }
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

        CURLcode code = curl_easy_perform(curl);
        // Detached before freeing, so the handle keeps no pointer to the freed list or to the
        // hop-local error buffer.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        curl_slist_free_all(list);

        if (code != CURLE_OK) {
            long head_status = 0;
            // The status of a head that arrived before the failure, else 0.
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head_status);
            auto status = static_cast<std::uint16_t>(head_status);
            // Either the sink refused a chunk or curl saw an announced size over the limit.
            if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED)
                return std::unexpected(
                    HttpFailure{HttpFailureKind::Other,
                                fmt::format("the reply is larger than {} bytes", body_limit), status});
            std::string text =
                error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
            return std::unexpected(HttpFailure{kind_of(code, curl, text), text, status});
        }

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        reply.status = static_cast<std::uint16_t>(status);

        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        // A 3xx without Location, or with redirects turned off, comes back as an ordinary reply.
        if (!is_redirect(status) || options_.max_redirects <= 0 || location == nullptr) return reply;
        // hop counts redirects already followed: with 10 allowed, hops 0 to 9 follow and a
        // redirect met at hop 10 fails.
        if (hop >= options_.max_redirects)
            return std::unexpected(HttpFailure{HttpFailureKind::Other, "too many redirects"});
        std::string next = location;
        // Refuses any move to plain http, even from an http start.
        if (!next.starts_with("https://"))
            return std::unexpected(
                HttpFailure{HttpFailureKind::Other, "a redirect led to an address that is not https"});

        auto next_authority = url_authority(next);
        if (!next_authority || next_authority != authority) {
            // Credentials were meant for the first host only.
            std::erase_if(headers, [](const HttpHeader& h) {
                return h.secret || base::equals_ignoring_ascii_case(h.name, "Authorization");
            });
        }
        // Later hops compare against the current host; headers removed once stay removed.
        authority = next_authority;
        // 307 and 308 keep the method and body unchanged.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            // As browsers do: these redirects turn into a GET without the body.
            method = "GET";
            body.clear();
            std::erase_if(headers, [](const HttpHeader& h) {
                return base::equals_ignoring_ascii_case(h.name, "Content-Type");
            });
        }
        url = std::move(next);
    }
}

std::string url_host(std::string_view url) {
    CurlUrl parsed;
    if (curl_url_set(parsed.handle, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return {};
    auto host = parsed.get(CURLUPART_HOST);
    return host ? base::ascii_lower(*host) : std::string();
}

bool is_loopback_host(std::string_view host) {
    std::string h = base::ascii_lower(host);
    // Brackets are stripped, so "[::1]" matches; other spellings of the IPv6 loopback do not.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "localhost" || h == "::1") return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (!h.starts_with("127.")) return false;
    int parts = 0;
    std::size_t start = 0;
    // Runs while start equals the size too, so "127.0.0.1." yields an empty fifth part and fails.
    while (start <= h.size()) {
        std::size_t end = h.find('.', start);
        if (end == std::string::npos) end = h.size();
        std::string_view part(h.data() + start, end - start);
        // Up to three digits keeps stoi in range and refuses "0300"; values over 255 are refused.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        start = end + 1;
    }
    // Exactly four parts: "127.1" is not taken as loopback.
    return parts == 4;
}

bool has_line_break_or_nul(std::string_view text) {
    // The length 3 keeps the NUL in the set; the literal alone would end at it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace platform
