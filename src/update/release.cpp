/*
 * Decides whether the release feed offers something newer. fetch_body downloads latest.json and
 * its signature under size caps. check_release verifies the Ed25519 signature over the raw bytes,
 * then parses the JSON and checks its version, digest and address before comparing versions.
 * parse_version, read_release_json and hex_lower hold no state, and the two client-option builders
 * differ only in their time limit.
 */
#include "update/release.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/json_strict.h"
#include "library/hosts.h"
#include "platform/crypto.h"

namespace update {

using namespace std::chrono_literals;

std::optional<Version> parse_version(std::string_view text) {
    // Drops any pre-release or build suffix first, so "1.4.0-rc1+abc" is read as 1.4.0 and
    // compares equal to a plain 1.4.0.
    text = text.substr(0, text.find_first_of("-+"));
    std::uint64_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
        std::string_view piece = text.substr(0, dot);
        // Only ASCII digits pass, so an empty piece as in "1..3", a sign or a space fails here;
        // leading zeros such as "01" are accepted.
        if (piece.empty() ||
            !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // A piece too large for 64 bits makes from_chars report result_out_of_range, which rejects
        // the whole version.
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[i]);
        if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

namespace {

// The program's User-Agent, no redirects followed, error statuses as answers.
platform::HttpOptions feed_client_options(std::chrono::seconds limit) {
    platform::HttpOptions options;
    options.total_limit = limit;
    options.max_redirects = 0;
    return options;
}

}  // namespace

platform::HttpOptions check_client_options() { return feed_client_options(30s); }

platform::HttpOptions download_client_options() { return feed_client_options(300s); }

Result<std::string> fetch_body(platform::HttpClient& client, const std::string& url, std::size_t limit) {
    // Reaching the limit fails, so the client may take one byte less.
    platform::HttpRequest request;
    request.url = url;
    // With SIGNATURE_LIMIT 65 the client may take up to 64 bytes, a signature's exact size. A
    // limit of 0 is passed as 0 rather than wrapping to the largest size_t.
    request.body_limit = limit > 0 ? limit - 1 : 0;
    auto reply = client.send(request);
    if (!reply) {
        const auto& failure = reply.error();
        // Status 0 means no status arrived at all, so the failure is reported as "asking for" the
        // URL.
        if (failure.status == 0)
            return std::unexpected(Error::msg(failure.text).context(fmt::format("asking for {}", url)));
        // The head came and said something else than 200: that is the answer,
        // whatever became of the body.
        if (failure.status != 200) return base::fail(fmt::format("{} answered {}", url, failure.status));
        return std::unexpected(Error::msg(failure.text).context(fmt::format("reading {}", url)));
    }
    // A reply that came through with any status but 200, such as 404, fails with that status in
    // the text.
    if (reply->status != 200) return base::fail(fmt::format("{} answered {}", url, reply->status));
    return std::move(reply->body);
}

Result<Release> read_release_json(std::string_view bytes) {
    // Each TRY returns the first failure: malformed JSON, a non-object top level, or a missing or
    // non-string field.
    auto value = TRY(base::parse_json_strict(bytes));
    const nlohmann::json& object = TRY(base::json_object(value));
    Release release;
    release.version = TRY(base::json_string_field(object, "version"));
    release.exe = TRY(base::json_string_field(object, "exe"));
    release.sha256 = TRY(base::json_string_field(object, "sha256"));
    return release;
}

namespace {

// Either letter case passes because the digest is kept as written; 64 hex digits are the 32 bytes
// of a SHA-256.
bool is_sha256_text(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

Result<std::optional<Release>> check_release(const ReleaseFeed& feed) {
    platform::HttpClient client(check_client_options());
    // Both files are fetched on one client before anything is checked, so a failure of either
    // download ends the check before the key is read.
    std::string json = TRY(fetch_body(client, feed.base_url + "latest.json", RELEASE_JSON_LIMIT));
    std::string signature = TRY(fetch_body(client, feed.base_url + "latest.json.sig", SIGNATURE_LIMIT));
    auto key = platform::Ed25519Key::from_raw(feed.key);
    if (!key) return base::fail(fmt::format("the public key is not one: {}", key.error().to_string()));
    // The exact length is required, since the fetch limit alone would also let shorter bodies
    // through.
    if (signature.size() != platform::Ed25519Key::SIGNATURE_BYTES)
        return base::fail("the signature is not 64 bytes");
    // Verification runs over the fetched bytes as they are, before JSON parsing, so any changed
    // byte, whitespace included, fails here.
    if (!key->verifies(json, signature))
        return base::fail("latest.json is not signed by the Morvane release key");
    Release release = TRY(read_release_json(json).context("reading latest.json"));
    auto version = parse_version(release.version);
    if (!version) return base::fail(fmt::format("latest.json names version {}", release.version));
    if (!is_sha256_text(release.sha256)) return base::fail("latest.json has no SHA-256 for the exe");
    if (!library::is_https_link(release.exe))
        return base::fail("latest.json's exe is not at an https address");
    // Strictly newer only: an equal version, or "0.2.4-rc1", which parses to 0.2.4, gives the
    // empty optional. Fields compare as numbers, so 0.10.0 beats 0.2.4.
    if (*version > OWN_VERSION) return std::optional<Release>(std::move(release));
    return std::optional<Release>();
}

void hex_lower(std::span<const std::uint8_t> bytes, std::string& out) {
    static constexpr char digits[] = "0123456789abcdef";
    // Grows out without dropping what it already holds; the byte 0xA7 appends "a7", high nibble
    // first.
    out.reserve(out.size() + bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
}

}  // namespace update
