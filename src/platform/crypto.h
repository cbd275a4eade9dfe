// SHA-256 digests and Ed25519 signature checks, on OpenSSL's libcrypto.
//
//   auto digest = platform::sha256(bytes);                          // 32 bytes
//   auto key = TRY(platform::Ed25519Key::from_raw(key_bytes));       // 32 bytes, RFC 8032
//   if (!key.verifies(message, signature)) refuse();                 // 64 bytes over the exact message
//
// No cryptography of our own: both are OpenSSL's. OpenSSL 3.0 builds a key
// from any 32 bytes without checking that they encode a point of the curve;
// such a key verifies nothing, so a bad key fails every check instead.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

class Ed25519Key {
public:
    static constexpr std::size_t KEY_BYTES = 32;
    static constexpr std::size_t SIGNATURE_BYTES = 64;

    // Fails, with OpenSSL's reason, when the bytes are not a key.
    static Result<Ed25519Key> from_raw(std::span<const std::uint8_t> bytes);

    // True only for a signature of exactly 64 bytes over exactly `message`.
    bool verifies(std::string_view message, std::string_view signature) const;

private:
    struct Free {
        void operator()(void* key) const;
    };
    explicit Ed25519Key(void* key) : key_(key) {}
    std::unique_ptr<void, Free> key_;
};

}  // namespace platform
