// The release check: is there a signed release newer than this program?
//
//   update::ReleaseFeed feed{"https://.../releases/", key_bytes};   // built in at build time
//   auto found = update::check_release(feed);    // blocking; worker threads only
//   if (!found) log(found.error().to_string());  // "asking for ...", "latest.json is not signed ..."
//   else if (*found) offer(**found);             // a Release newer than 0.2.4
//
// latest.json and latest.json.sig come from the feed; the signature is checked
// with the release key over latest.json's exact bytes before a byte of it is
// read as JSON, and only then are its three fields checked. Nothing is kept
// between checks: each builds its own HTTP client.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/version.h"
#include "platform/http.h"

namespace update {

struct Release {
    std::string version;  // as written, suffix included
    std::string exe;      // an https address
    std::string sha256;   // 64 hex digits, letter case as written
    bool operator==(const Release&) const = default;
};

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};

inline constexpr Version OWN_VERSION{0, 2, 4};
inline constexpr std::string_view OWN_VERSION_TEXT = base::VERSION;

// Where releases are published and the key they are signed with.
struct ReleaseFeed {
    std::string base_url;           // ends in "/releases/"
    std::vector<std::uint8_t> key;  // raw Ed25519 public key, 32 bytes
};

inline constexpr std::size_t RELEASE_JSON_LIMIT = 65536;
inline constexpr std::size_t SIGNATURE_LIMIT = 65;

// MAJOR.MINOR.PATCH of decimal numbers, each fitting 64 bits; the text from
// the first "-" or "+" on plays no part.
std::optional<Version> parse_version(std::string_view text);

// The client settings of a check (30 s per request) or a download (300 s).
platform::HttpOptions check_client_options();
platform::HttpOptions download_client_options();

// GET of the URL: the body when the status is exactly 200 and the body is
// shorter than `limit` bytes; else "asking for {}", "{} answered {}" or
// "reading {}" with the URL.
Result<std::string> fetch_body(platform::HttpClient& client, const std::string& url, std::size_t limit);

// latest.json's bytes as a Release: a JSON object with the string members
// "version", "exe" and "sha256", none of them twice.
Result<Release> read_release_json(std::string_view bytes);

// Nothing newer: an empty optional.
Result<std::optional<Release>> check_release(const ReleaseFeed& feed);

// Appends two lower-case hex digits per byte.
void hex_lower(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace update
