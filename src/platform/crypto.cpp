/*
 * Wraps OpenSSL's EVP calls for a SHA-256 digest and Ed25519 signature checks. OpenSSL failures
 * become a zero digest, a false verdict or a failed Result rather than exceptions, and the
 * thread's error queue is emptied after them so no later call here reports a stale error.
 */
#include "platform/crypto.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

namespace platform {

namespace {

// The last OpenSSL error of this thread as text, and the queue emptied.
std::string openssl_reason(std::string_view fallback) {
    // Takes one queued code and clears the rest, so this failure is not reported again by a later
    // call on the thread.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::string(fallback);
    char text[256] = {};
    // Writes at most sizeof text bytes, truncating a long reason and ending it with a NUL.
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int size = 0;
    // EVP_Digest only fails when OpenSSL cannot allocate; the digest is then
    // all zeros, which matches no download.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        ERR_clear_error();
        digest.fill(0);
    }
    return digest;
}

void Ed25519Key::Free::operator()(void* key) const { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

Result<Ed25519Key> Ed25519Key::from_raw(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != KEY_BYTES)
        return base::fail(fmt::format("{} bytes where a key has 32", bytes.size()));
    // The size check above guarantees exactly 32 bytes reach OpenSSL.
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes.data(), bytes.size());
    if (!key) return base::fail(openssl_reason("OpenSSL refused the key"));
    return Ed25519Key(key);
}

bool Ed25519Key::verifies(std::string_view message, std::string_view signature) const {
    if (signature.size() != SIGNATURE_BYTES) return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return false;
    // Ed25519 is one-shot, so no digest is named and EVP_DigestVerify takes the whole message at
    // once.
    bool good =
        EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_.get())) == 1 &&
        EVP_DigestVerify(context, bytes_of(signature), signature.size(), bytes_of(message), message.size()) ==
            1;
    EVP_MD_CTX_free(context);
    // A failed check leaves entries on the error queue; clearing it keeps openssl_reason from
    // reporting them later.
    ERR_clear_error();
    return good;
}

}  // namespace platform
