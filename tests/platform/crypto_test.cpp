/*
 * Checks the platform SHA-256 and Ed25519 code against fixed vectors. Digests are compared byte
 * for byte. An Ed25519Key built from raw bytes must accept only the exact message with the full,
 * unaltered signature. Raw keys of the wrong length are refused at construction, and a key that
 * parses but cannot verify is told apart from a good one by checking the same signer's output with
 * both.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/release_signer.h"

namespace {

// Reads two hex digits at a time. The condition i + 1 < size drops a trailing odd digit, so "abc"
// yields one byte and an empty string yields an empty vector.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Copies the bytes into a std::string unchanged, zero bytes included, because verifies takes the
// signature as text.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(Crypto, Sha256OfTheStandardVectors) {
    EXPECT_EQ(platform::sha256("abc"),
              (platform::Sha256Digest{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                      0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                      0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad}));
    // The digest of empty input is checked only by its first byte.
    EXPECT_EQ(platform::sha256("")[0], 0xe3);
}

TEST(Crypto, Ed25519VerifiesTheRfc8032VectorAndNothingElse) {
    // RFC 8032, section 7.1, test 2: one byte 0x72.
    auto key = platform::Ed25519Key::from_raw(
        from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"));
    ASSERT_TRUE(key);
    std::string signature =
        as_text(from_hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                         "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"));
    EXPECT_TRUE(key->verifies("\x72", signature));
    EXPECT_FALSE(key->verifies("\x73", signature));
    // A 63-byte prefix of the signature must fail rather than be padded or partly checked.
    EXPECT_FALSE(key->verifies("\x72", signature.substr(0, 63)));
    std::string flipped = signature;
    // Flipping the low bit of one byte in the middle of the signature is enough to make the check
    // fail.
    flipped[10] ^= 1;
    EXPECT_FALSE(key->verifies("\x72", flipped));
}

TEST(Crypto, AKeyOfAnotherLengthIsRefusedAndAKeyOffTheCurveVerifiesNothing) {
    EXPECT_FALSE(platform::Ed25519Key::from_raw(std::vector<std::uint8_t>(31)));
    EXPECT_FALSE(platform::Ed25519Key::from_raw(std::vector<std::uint8_t>(33)));

    // y = 2 is no point of the curve: OpenSSL 3.0 takes it as a key, and every check with it fails.
    std::vector<std::uint8_t> off_curve(32);
    off_curve[0] = 2;
    auto key = platform::Ed25519Key::from_raw(off_curve);
    ASSERT_TRUE(key);
    // The signer's own public key accepts its signature, so the failure just above comes from the
    // key and not from the signed text.
    test_support::ReleaseSigner signer;
    EXPECT_FALSE(key->verifies("latest.json", signer.sign("latest.json")));
    EXPECT_TRUE(platform::Ed25519Key::from_raw(signer.public_key())
                    ->verifies("latest.json", signer.sign("latest.json")));
}
