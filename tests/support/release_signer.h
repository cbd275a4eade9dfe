// An Ed25519 key pair for tests of the release check, made at test time with
// OpenSSL (or read from the PEM file the build made), never committed.
//
//   test_support::ReleaseSigner signer;                  // a new pair
//   update::ReleaseFeed feed{server.url("/releases/"), signer.public_key()};
//   server.reply({{"paths", {{"/releases/latest.json.sig", {{"body_b64", base64(signer.sign(json))}}}}}});
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Holds one Ed25519 private key, owned by the unique_ptr and released with EVP_PKEY_free, so a
// signer can be moved but not copied. The feed under test verifies with public_key() the bytes
// that sign() signed.
class ReleaseSigner {
public:
    // EVP_PKEY_Q_keygen makes a fresh pair on every construction, so two signers never share a
    // key, and it returns null when OpenSSL cannot make one.
    ReleaseSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
        if (!key_) throw std::runtime_error("OpenSSL made no key pair");
    }
    explicit ReleaseSigner(const std::string& pem_file) : key_(nullptr, EVP_PKEY_free) {
        FILE* file = std::fopen(pem_file.c_str(), "r");
        if (!file) throw std::runtime_error("cannot open " + pem_file);
        // No password callback is given, so the PEM must hold an unencrypted key. The file is
        // closed before the result is checked, so it is closed whether or not a key was read.
        key_.reset(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
        std::fclose(file);
        if (!key_) throw std::runtime_error("no private key in " + pem_file);
    }

    std::vector<std::uint8_t> public_key() const {
        // A raw Ed25519 public key is 32 bytes. `size` goes in as the buffer's room and comes back
        // as the bytes written.
        std::vector<std::uint8_t> raw(32);
        std::size_t size = raw.size();
        if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size) != 1 || size != 32)
            throw std::runtime_error("no raw public key");
        return raw;
    }

    // The 64-byte signature of exactly these bytes.
    std::string sign(std::string_view message) const {
        // Ed25519 signs in one shot: the init takes no digest, and EVP_DigestSign takes the whole
        // message at once, with no update calls.
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
            size != 64)
            throw std::runtime_error("OpenSSL did not sign");
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

inline std::string base64(std::string_view bytes) {
    // Every 3 input bytes become 4 characters, counting a last partial group as whole, plus 1 for
    // the NUL that EVP_EncodeBlock writes. For a 64-byte signature: 4 × 22 + 1 = 89.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // EVP_EncodeBlock returns the length without the NUL (88 for 64 bytes), so resizing to it
    // drops the NUL.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace test_support
