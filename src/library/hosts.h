// Image hosts: one upload attempt to Imgur, Catbox or the user's own endpoint,
// and the sorting of every way it can go wrong into four kinds.
//
//   platform::HttpClient client(upload_client_options());   // one per "upload" thread
//   UploadResult r = upload_to_host(client, png, "shot.png", settings);
//   if (!r && r.error().kind == UploadFailureKind::Retry) ...  // the worker backs off
//
// Nothing here logs, sleeps or retries; the callers do (upload.h, upload_history.h).
// Failure texts are whole sentences for the user's toast and the log; they
// never hold the Imgur client id, the Catbox user hash or a header value.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/http.h"

namespace library {

// A plain https address: "https://", a host, no white space, control
// character or quote, valid UTF-8. Only such a link is kept from a host's
// reply or handed to the desktop.
bool is_https_link(std::string_view text);

enum class UploadFailureKind {
    NeedsSetup,  // a setting is missing or wrong, or the host refused the credentials
    Retry,       // nothing reached the host, or it asked to come back later
    NoAnswer,    // the request may have reached the host, but no usable answer came back
    BadReply,    // the host answered, but not with what was expected
};

struct UploadFailure {
    UploadFailureKind kind = UploadFailureKind::BadReply;
    std::string text;
    bool operator==(const UploadFailure&) const = default;
};

struct UploadedLink {
    std::string link;
    std::optional<std::string> delete_code;  // Imgur only
    bool operator==(const UploadedLink&) const = default;
};

using UploadResult = std::expected<UploadedLink, UploadFailure>;

struct HostReply {
    std::uint16_t status = 0;
    std::string body;  // valid UTF-8
};

// The fixed endpoints of the two public hosts. Tests point them at a local server.
struct HostEndpoints {
    std::string imgur = "https://api.imgur.com/3/image";
    std::string catbox = "https://catbox.moe/user/api.php";
};

inline constexpr std::size_t MAX_LINK_BYTES = 2048;

// The client settings of the "upload" thread (10 redirects) and of a take-down (none).
platform::HttpOptions upload_client_options();
platform::HttpOptions takedown_client_options();

// One attempt for the host chosen in `settings`.
UploadResult upload_to_host(platform::HttpClient& client, std::span<const std::uint8_t> png,
                            const std::string& file_name, const config::Settings& settings,
                            const HostEndpoints& endpoints = {});

struct FormField {
    std::string name;
    std::string value;
};

// One multipart/form-data POST carrying the PNG.
std::expected<HostReply, UploadFailure> post_multipart(platform::HttpClient& client, const std::string& url,
                                                       const std::vector<platform::HttpHeader>& headers,
                                                       const std::vector<FormField>& fields,
                                                       const std::string& file_field,
                                                       std::span<const std::uint8_t> png,
                                                       const std::string& file_name);

// The failure for a reply that carries no usable link.
UploadFailure classify_http_status(std::uint16_t status, std::string_view text);

// ---- pieces, public for the tests ------------------------------------------------

// "----morvane" and the nanoseconds since 1970 (0 before 1970).
std::string multipart_boundary(std::chrono::system_clock::time_point now);
std::string multipart_body(std::string_view boundary, const std::vector<FormField>& fields,
                           std::string_view file_field, std::span<const std::uint8_t> png,
                           std::string_view file_name);
// A form-data name or file name as browsers write it: '"', CR and LF as %22, %0D, %0A.
std::string escape_form_name(std::string_view name);

// Trims Unicode white space at both ends.
std::string_view trim_space(std::string_view text);
// The body trimmed and cut to its first 200 characters, for messages.
std::string body_excerpt(std::string_view body);
// An accepted link, or the "not an https link" failure.
UploadResult check_link(std::string link, std::optional<std::string> delete_code = std::nullopt);
// True for an Imgur delete code: 1 to 64 ASCII letters, digits, '-' and '_'.
bool is_imgur_delete_code(std::string_view code);
// The reason an Imgur reply gives: "data"."error" (a string as it is, anything
// else as compact JSON), else the body excerpt.
std::string imgur_reason(std::string_view body);
// Replaces each secret (of 4 bytes or more) in a failure text.
std::string hide_secrets(std::string text, std::span<const std::string_view> secrets);

// The failure texts, spelled once.
inline constexpr std::string_view NO_ANSWER_TEXT =
    "No answer from the host ({}). It may be online anyway, so check before uploading it again.";

}  // namespace library
