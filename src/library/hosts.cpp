/*
 * Uploads a PNG to Imgur, Catbox or a custom endpoint and turns the outcome into either a link or
 * a classified failure. upload_to_host picks the host from the settings; each host function checks
 * its settings first and then calls post_multipart, which builds a multipart/form-data request,
 * sends it through the HttpClient and maps transport failures. Replies go through host-specific
 * parsing, then classify_http_status for unaccepted statuses and check_link, which accepts only
 * https links. Failure kinds are NeedsSetup for settings the user must change, Retry, NoAnswer and
 * BadReply. On failure, upload_to_host replaces the configured secrets in the failure text before
 * returning it.
 */
#include "library/hosts.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/utf8.h"

namespace library {

namespace {

// True for the C0 controls (0x00–0x1F), DEL and the C1 controls (0x7F–0x9F), all as code points,
// not bytes.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool is_https_link(std::string_view text) {
    constexpr std::string_view prefix = "https://";
    if (text.size() <= prefix.size() || !text.starts_with(prefix)) return false;
    auto host_end = text.find_first_of("/?#", prefix.size());
    if (host_end == prefix.size()) return false;
    // UTF-8 validity is checked before decode_utf8, so the decoder only ever sees well-formed
    // text.
    if (!base::is_valid_utf8(text)) return false;
    bool clean = true;
    base::decode_utf8(
        text, [&](char32_t c) { clean = clean && !base::is_white_space(c) && !is_control(c) && c != U'"'; });
    return clean;
}

namespace {

constexpr std::string_view CHECK_URL_TEXT = "Check the upload URL and header ({}). The screenshot was saved.";
constexpr std::string_view NOT_HTTPS_LINK_TEXT =
    "the host answered with something that is not an https link: {}";
constexpr std::string_view HOST_ANSWERED_TEXT = "the host answered {}: {}";

UploadFailure needs_setup(std::string text) { return {UploadFailureKind::NeedsSetup, std::move(text)}; }
UploadFailure bad_reply(std::string text) { return {UploadFailureKind::BadReply, std::move(text)}; }

// Cut to the first `count` characters; bytes that start no valid sequence count as one each.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Advances by whole characters, so a multi-byte character is never split: "héllo" with count 2
    // takes 'h' (1 byte) and 'é' (2 bytes), giving at = 3 and "hé".
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at += base::utf8_char_at(text, at).length;
    return std::string(text.substr(0, at));
}

std::optional<nlohmann::json> parse_json(std::string_view body) {
    // With exceptions off, malformed JSON gives a discarded value instead of throwing; that value
    // becomes nullopt here.
    auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The member `name` of `value` when `value` is an object that has it.
const nlohmann::json* member(const nlohmann::json& value, const std::string& name) {
    // A non-object value (array, string, null) or a missing key gives nullptr, so callers can
    // chain lookups and test only once.
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

UploadFailure from_client_failure(const platform::HttpFailure& failure) {
    using K = platform::HttpFailureKind;
    // RequestNotBuilt means the request could not be formed from the settings, so the user is told
    // to check them. The connection-level kinds become Retry with the client's text unchanged.
    // Other, like any kind not listed, falls through to NoAnswer.
    switch (failure.kind) {
        case K::RequestNotBuilt:
            return needs_setup(fmt::format(fmt::runtime(CHECK_URL_TEXT), failure.text));
        case K::HostNotFound:
        case K::ConnectFailed:
        case K::Tls:
        case K::ProxyTunnel:
        case K::ConnectTimeout:
            return {UploadFailureKind::Retry, failure.text};
        case K::Other:
            break;
    }
    return {UploadFailureKind::NoAnswer, fmt::format(fmt::runtime(NO_ANSWER_TEXT), failure.text)};
}

// Catbox, and a custom endpoint without a link path: the body is the link.
UploadResult plain_reply_link(const HostReply& reply) {
    std::string_view trimmed = trim_space(reply.body);
    if (reply.status >= 200 && reply.status <= 299 && trimmed.size() >= 4 && trimmed.starts_with("http"))
        return check_link(std::string(trimmed));
    return std::unexpected(classify_http_status(reply.status, body_excerpt(reply.body)));
}

UploadResult upload_to_imgur(platform::HttpClient& client, std::span<const std::uint8_t> png,
                             const std::string& file_name, const config::Settings& settings,
                             const HostEndpoints& endpoints) {
    std::string client_id(trim_space(settings.imgur_client_id));
    // A blank client ID is refused before any request is sent.
    if (client_id.empty())
        return std::unexpected(needs_setup("Add your Imgur client ID. The screenshot was saved."));
    auto reply = post_multipart(client, endpoints.imgur, {{"Authorization", "Client-ID " + client_id, true}},
                                {{"type", "file"}, {"name", file_name}}, "image", png, file_name);
    if (!reply) return std::unexpected(reply.error());

    // Only status 200 with JSON holding data.link as a string gives a link. An invalid or missing
    // deletehash is dropped without failing the upload. Any other 200 falls through to
    // classify_http_status and ends as BadReply.
    if (reply->status == 200) {
        if (auto json = parse_json(reply->body)) {
            const auto* data = member(*json, "data");
            const auto* link = data ? member(*data, "link") : nullptr;
            if (link && link->is_string()) {
                std::optional<std::string> delete_code;
                if (const auto* hash = member(*data, "deletehash");
                    hash && hash->is_string() && is_imgur_delete_code(hash->get_ref<const std::string&>()))
                    delete_code = hash->get<std::string>();
                return check_link(link->get<std::string>(), std::move(delete_code));
            }
        }
    }
    std::string reason = imgur_reason(reply->body);
    // 401 and 403 point at the client ID, so they ask for setup instead of being classified by
    // status.
    if (reply->status == 401 || reply->status == 403)
        return std::unexpected(needs_setup(fmt::format("Imgur said {}. The screenshot was saved.", reason)));
    return std::unexpected(classify_http_status(reply->status, reason));
}

UploadResult upload_to_catbox(platform::HttpClient& client, std::span<const std::uint8_t> png,
                              const std::string& file_name, const config::Settings& settings,
                              const HostEndpoints& endpoints) {
    // reqtype is always sent. userhash is added only when it is non-blank after trimming.
    std::vector<FormField> fields{{"reqtype", "fileupload"}};
    std::string user_hash(trim_space(settings.catbox_userhash));
    if (!user_hash.empty()) fields.push_back({"userhash", user_hash});
    auto reply = post_multipart(client, endpoints.catbox, {}, fields, "fileToUpload", png, file_name);
    if (!reply) return std::unexpected(reply.error());
    return plain_reply_link(*reply);
}

UploadResult upload_to_custom(platform::HttpClient& client, std::span<const std::uint8_t> png,
                              const std::string& file_name, const config::Settings& settings) {
    std::string url(trim_space(settings.custom_url));
    // The settings are checked in order (URL, header, file field) before anything is sent, so the
    // first problem found is the one reported.
    if (url.empty()) return std::unexpected(needs_setup("Add your upload URL. The screenshot was saved."));
    if (platform::has_line_break_or_nul(url))
        return std::unexpected(
            needs_setup(fmt::format(fmt::runtime(CHECK_URL_TEXT), "the upload URL holds a line break")));

    std::vector<platform::HttpHeader> headers;
    std::string_view header_text = trim_space(settings.custom_header);
    if (!header_text.empty()) {
        if (platform::has_line_break_or_nul(header_text))
            return std::unexpected(
                needs_setup(fmt::format(fmt::runtime(CHECK_URL_TEXT), "the header holds a line break")));
        // Without a colon the name stays empty and the function returns before colon + 1 is used.
        auto colon = header_text.find(':');
        std::string_view name =
            colon == std::string_view::npos ? std::string_view() : trim_space(header_text.substr(0, colon));
        if (name.empty())
            return std::unexpected(needs_setup("Write the header as Name: value. The screenshot was saved."));
        // The header may carry a token: it goes only where nobody can read it on the way.
        bool private_road = base::starts_with_ignoring_ascii_case(url, "https://") ||
                            (base::starts_with_ignoring_ascii_case(url, "http://") &&
                             platform::is_loopback_host(platform::url_host(url)));
        if (!private_road && !platform::url_host(url).empty())
            return std::unexpected(
                needs_setup("The custom header is sent only over https. Use an https upload URL. The "
                            "screenshot was saved."));
        // The value is everything after the first colon, trimmed, so "X-Token:  abc " sends name
        // "X-Token" and value "abc".
        headers.push_back({std::string(name), std::string(trim_space(header_text.substr(colon + 1))), true});
    }

    std::string field(trim_space(settings.custom_field));
    // A blank field name falls back to "file".
    if (field.empty()) field = "file";
    if (platform::has_line_break_or_nul(field))
        return std::unexpected(needs_setup(
            "Check the file field in Settings (it holds a line break). The screenshot was saved."));

    auto reply = post_multipart(client, url, headers, {}, field, png, file_name);
    if (!reply) return std::unexpected(reply.error());

    std::string path(trim_space(settings.custom_link_path));
    // With no link path the reply is read like Catbox's, as a plain-text link.
    if (path.empty()) return plain_reply_link(*reply);
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected(classify_http_status(reply->status, body_excerpt(reply->body)));
    auto json = parse_json(reply->body);
    if (!json)
        return std::unexpected(
            bad_reply(fmt::format("the response was not JSON: {}", body_excerpt(reply->body))));

    // Walks the dot-separated link path one member at a time. For "data.url": start 0 finds the
    // dot at 4 and looks up "data"; start 5 finds no dot, looks up "url" and stops. A failed
    // lookup ends the walk with at null, and an empty segment such as in "a..b" looks up the key
    // "".
    const nlohmann::json* at = &*json;
    std::size_t start = 0;
    while (at) {
        std::size_t dot = path.find('.', start);
        at = member(*at, path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (at && at->is_string()) return check_link(at->get<std::string>());
    return std::unexpected(
        bad_reply(fmt::format("no link at \"{}\" in the response: {}", path, body_excerpt(reply->body))));
}

}  // namespace

platform::HttpOptions upload_client_options() {
    platform::HttpOptions options;
    // Uploads follow up to 10 redirects; takedown requests follow none.
    options.max_redirects = 10;
    return options;
}

platform::HttpOptions takedown_client_options() {
    platform::HttpOptions options;
    options.max_redirects = 0;
    return options;
}

UploadResult upload_to_host(platform::HttpClient& client, std::span<const std::uint8_t> png,
                            const std::string& file_name, const config::Settings& settings,
                            const HostEndpoints& endpoints) {
    UploadResult result;
    // Filled only for Custom. It is taken from the raw header after its first colon and trimmed,
    // the same value upload_to_custom sends.
    std::string header_value;
    switch (settings.host) {
        case config::UploadHost::Imgur:
            result = upload_to_imgur(client, png, file_name, settings, endpoints);
            break;
        case config::UploadHost::Catbox:
            result = upload_to_catbox(client, png, file_name, settings, endpoints);
            break;
        case config::UploadHost::Custom:
            result = upload_to_custom(client, png, file_name, settings);
            if (auto colon = settings.custom_header.find(':'); colon != std::string::npos)
                header_value = trim_space(std::string_view(settings.custom_header).substr(colon + 1));
            break;
    }
    // Only failures are scrubbed, and the Imgur client ID and Catbox user hash are hidden
    // whichever host was used. A secret shorter than 4 bytes, including an empty one, is skipped
    // by hide_secrets.
    if (!result) {
        // A host may echo what it was sent; none of it may reach a toast or the log.
        std::string client_id(trim_space(settings.imgur_client_id));
        std::string user_hash(trim_space(settings.catbox_userhash));
        std::string_view secrets[] = {client_id, user_hash, header_value};
        result.error().text = hide_secrets(std::move(result.error().text), secrets);
    }
    return result;
}

std::expected<HostReply, UploadFailure> post_multipart(platform::HttpClient& client, const std::string& url,
                                                       const std::vector<platform::HttpHeader>& headers,
                                                       const std::vector<FormField>& fields,
                                                       const std::string& file_field,
                                                       std::span<const std::uint8_t> png,
                                                       const std::string& file_name) {
    std::string boundary = multipart_boundary(std::chrono::system_clock::now());
    platform::HttpRequest request{.method = "POST", .url = url};
    // The Content-Type header carrying this request's boundary goes first, and the caller's
    // headers follow it.
    request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    request.body = multipart_body(boundary, fields, file_field, png, file_name);

    auto reply = client.send(request);
    if (!reply) return std::unexpected(from_client_failure(reply.error()));
    // Rejecting a body that is not valid UTF-8 here means every later parse, excerpt and message
    // works on valid UTF-8 text.
    if (!base::is_valid_utf8(reply->body))
        return std::unexpected(
            UploadFailure{UploadFailureKind::NoAnswer,
                          fmt::format(fmt::runtime(NO_ANSWER_TEXT), "the reply is not UTF-8 text")});
    return HostReply{reply->status, std::move(reply->body)};
}

UploadFailure classify_http_status(std::uint16_t status, std::string_view text) {
    // 408, 429 and 503 are checked before the 5xx range, so 503 becomes Retry while 500 or 502
    // become NoAnswer. Every other status, including 2xx and 4xx, ends as BadReply.
    if (status == 408 || status == 429 || status == 503)
        return {UploadFailureKind::Retry, fmt::format(fmt::runtime(HOST_ANSWERED_TEXT), status, text)};
    if (status >= 500 && status <= 599)
        return {UploadFailureKind::NoAnswer,
                fmt::format(fmt::runtime(NO_ANSWER_TEXT), fmt::format("it answered {}: {}", status, text))};
    return bad_reply(fmt::format(fmt::runtime(HOST_ANSWERED_TEXT), status, text));
}

std::string multipart_boundary(std::chrono::system_clock::time_point now) {
    // The boundary is the nanoseconds since 1970 after a fixed prefix; a clock before 1970 gives a
    // negative count, which is written as 0.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return fmt::format("----morvane{}", nanos < 0 ? 0 : nanos);
}

std::string escape_form_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // Percent-encodes only the double quote, CR and LF, which would otherwise end the quoted
        // name or the header line; "a\"b" becomes "a%22b" and other bytes pass through unchanged.
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string multipart_body(std::string_view boundary, const std::vector<FormField>& fields,
                           std::string_view file_field, std::span<const std::uint8_t> png,
                           std::string_view file_name) {
    std::string body;
    // The reserve covers the PNG plus a guess for the part headers; a longer body just grows the
    // string.
    body.reserve(png.size() + 512);
    // Each form field becomes its own part, with its name escaped and its value written as given.
    for (const auto& field : fields) {
        body += "--";
        body += boundary;
        body += "\r\nContent-Disposition: form-data; name=\"";
        body += escape_form_name(field.name);
        body += "\"\r\n\r\n";
        body += field.value;
        body += "\r\n";
    }
    body += "--";
    body += boundary;
    body += "\r\nContent-Disposition: form-data; name=\"";
    body += escape_form_name(file_field);
    body += "\"; filename=\"";
    body += escape_form_name(file_name);
    body += "\"\r\nContent-Type: image/png\r\n\r\n";
    body.append(reinterpret_cast<const char*>(png.data()), png.size());
    // The file part is followed by the closing delimiter "--boundary--", which ends the body.
    body += "\r\n--";
    body += boundary;
    body += "--\r\n";
    return body;
}

std::string_view trim_space(std::string_view text) { return base::trim_white_space(text); }

// Trims, then keeps at most 200 characters, so a huge reply never fills a message.
std::string body_excerpt(std::string_view body) { return first_chars(trim_space(body), 200); }

UploadResult check_link(std::string link, std::optional<std::string> delete_code) {
    // The link must fit MAX_LINK_BYTES and pass is_https_link. A refused link is quoted in the
    // failure as its first 200 characters after trimming.
    if (link.size() <= MAX_LINK_BYTES && is_https_link(link))
        return UploadedLink{std::move(link), std::move(delete_code)};
    return std::unexpected(
        bad_reply(fmt::format(fmt::runtime(NOT_HTTPS_LINK_TEXT), first_chars(trim_space(link), 200))));
}

bool is_imgur_delete_code(std::string_view code) {
    // Allows 1 to 64 ASCII letters, digits, '-' or '_'; anything else means the code is not kept.
    return !code.empty() && code.size() <= 64 && std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

std::string imgur_reason(std::string_view body) {
    if (auto json = parse_json(body)) {
        const auto* data = member(*json, "data");
        // A string data.error is used as it is. Any other JSON value is dumped compactly, without
        // escaping non-ASCII and with invalid UTF-8 replaced. A body with no data.error gives the
        // trimmed excerpt.
        if (const auto* error = data ? member(*data, "error") : nullptr)
            return error->is_string() ? error->get<std::string>()
                                      : error->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return body_excerpt(body);
}

std::string hide_secrets(std::string text, std::span<const std::string_view> secrets) {
    for (std::string_view secret : secrets) {
        if (secret.size() < 4) continue;
        // The search resumes 8 bytes past the start of each replacement, the length of "[hidden]".
        // For secret "abcd", "xabcdyabcd" becomes "x[hidden]y[hidden]".
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 8))
            text.replace(at, secret.size(), "[hidden]");
    }
    return text;
}

}  // namespace library
