/*
 * Tests the update code's release handling: parse_version and its order against OWN_VERSION,
 * hex_lower, read_release_json's errors, and fetch_body's status and size limits. It also runs
 * check_release end to end against a signed feed on the fixture's local HTTPS server.
 * check_release asks for latest.json, then latest.json.sig, then checks the reply.
 * EachFailureInItsOrder fixes which check reports first when several would fail. Error texts are
 * compared by prefix wherever the tail varies.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/feed_fixture.h"
#include "update/release.h"

namespace {

using update::Release;
using update::Version;

// Sixty-four hex digits, the length a SHA-256 digest must have to be accepted by check_release.
const std::string DIGEST(64, 'a');

}  // namespace

TEST(ReleaseVersion, ParsesThreeDecimalNumbersBeforeAnySuffix) {
    struct Case {
        std::string_view text;
        std::optional<Version> want;
    };
    // Leading zeros are accepted, and text after a '-' or '+' following the third number is
    // dropped. A fourth number, an empty part, a sign before a number, or a space at either end is
    // refused. 18446744073709551615 is the largest uint64 value; one more overflows and is
    // refused.
    for (const Case& c : std::initializer_list<Case>{
             {"0.2.5", Version{0, 2, 5}},
             {"0.2.5-beta.1", Version{0, 2, 5}},
             {"0.2.5+7", Version{0, 2, 5}},
             {"00.02.05", Version{0, 2, 5}},
             {"18446744073709551615.0.1", Version{18446744073709551615ull, 0, 1}},
             {"-0.2.5", std::nullopt},
             {"0.3", std::nullopt},
             {"1.0.0.0", std::nullopt},
             {"1..2", std::nullopt},
             {"1.2.3.", std::nullopt},
             {".1.2", std::nullopt},
             {"1.2.x", std::nullopt},
             {"1.2.+3", std::nullopt},
             {" 1.2.3", std::nullopt},
             {"1.2.3 ", std::nullopt},
             {"18446744073709551616.0.0", std::nullopt},
             {"", std::nullopt},
         })
        EXPECT_EQ(update::parse_version(c.text), c.want) << c.text;
}

TEST(ReleaseVersion, OrderIsNumericAndIgnoresSuffixes) {
    struct Case {
        std::string_view release;
        bool newer;
    };
    // Only the numbers compare. With OWN_VERSION at 0.2.4, which the User-Agent checks also show,
    // 0.2.4-fix is equal and so not newer, while 0.2.5-rc1 is newer.
    for (const Case& c : std::initializer_list<Case>{
             {"0.2.5-rc1", true},
             {"0.2.4-fix", false},
             {"0.2.4", false},
             {"0.2.3", false},
             {"0.10.0", true},
             {"0.9.9", true},
             {"1.0.0", true},
             {"0.1.99", false},
         })
        EXPECT_EQ(*update::parse_version(c.release) > update::OWN_VERSION, c.newer) << c.release;
    // Here 0.10.0 beats 0.9.9 because each part compares as a number, not as text.
    EXPECT_GT(*update::parse_version("0.10.0"), *update::parse_version("0.9.9"));
}

TEST(ReleaseDigest, HexLowerWritesTwoDigitsPerByteHighNibbleFirst) {
    // hex_lower appends rather than replacing, so the leading x stays; 0x0a keeps its leading zero
    // as "0a", and 0x9b gives "9b" with its high nibble first.
    std::string out = "x";
    const std::uint8_t bytes[] = {0x0a, 0xff, 0x00, 0x9b};
    update::hex_lower(bytes, out);
    EXPECT_EQ(out, "x0aff009b");
}

TEST(ReleaseJson, NamesTheKeyThatIsMissingOrRepeated) {
    struct Case {
        std::string json;
        std::string want;
    };
    // A non-string version, trailing text after the object and a top-level array are all refused,
    // and each error names what went wrong in its prefix.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"version":"1.0.0","sha256":"x"})", "missing field `exe`"},
             {R"({"version":"1.0.0","exe":"e","version":"1.0.1","sha256":"x"})", "duplicate field `version`"},
             {R"({"version":1,"exe":"e","sha256":"x"})", "field `version` is not a string"},
             {R"(["version"])", "expected a JSON object"},
             {R"({"version":"1.0.0","exe":"e","sha256":"x"} x)", "parse error"},
         }) {
        auto read = update::read_release_json(c.json);
        ASSERT_FALSE(read) << c.json;
        EXPECT_TRUE(read.error().to_string().starts_with(c.want)) << read.error().to_string();
    }
    // Unknown keys, even nested ones, and whitespace around the object are accepted, and sha256 is
    // kept as given with no length or hex check at this stage.
    auto read =
        update::read_release_json(R"( {"other":{"x":[1,2]},"version":"1.0.0","exe":"e","sha256":"S"} )");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (Release{"1.0.0", "e", "S"}));
}

class FetchBody : public update_test::FeedFixture {};

TEST_F(FetchBody, AcceptsOnlyStatus200AndBodiesShorterThanTheLimit) {
    platform::HttpClient client(update::check_client_options());
    const std::string at = url("f");
    struct Case {
        nlohmann::json reply;
        std::optional<std::string> body;
        std::string error;
    };
    // With a limit of 10 a body must be at most 9 bytes: "123456789" passes, and "1234567890"
    // fails whether or not a length is sent. A 302 is not followed, and any status other than 200
    // fails, whatever its body. close_after cuts the body short and drop ends the connection
    // before any reply; the text after those prefixes varies.
    for (const Case& c : std::initializer_list<Case>{
             {{{"body", "123456789"}}, "123456789", ""},
             {{{"body", "1234567890"}}, std::nullopt, "reading " + at + ": the reply is larger than 9 bytes"},
             {{{"body", "1234567890"}, {"no_length", true}},
              std::nullopt,
              "reading " + at + ": the reply is larger than 9 bytes"},
             {{{"status", 302}, {"headers", {{"Location", at}}}}, std::nullopt, at + " answered 302"},
             {{{"status", 404}, {"body", "12345678901234567890"}}, std::nullopt, at + " answered 404"},
             {{{"status", 204}}, std::nullopt, at + " answered 204"},
             {{{"status", 206}, {"body", "1"}}, std::nullopt, at + " answered 206"},
             {{{"body", "1234567890"}, {"close_after", 4}}, std::nullopt, "reading " + at + ": "},
             {{{"drop", true}}, std::nullopt, "asking for " + at + ": "},
         }) {
        // Each case sets a fresh reply before fetch_body asks for the same address again.
        server.reply(c.reply);
        auto body = update::fetch_body(client, at, 10);
        if (c.body) {
            ASSERT_TRUE(body) << body.error().to_string();
            EXPECT_EQ(*body, *c.body);
        } else {
            ASSERT_FALSE(body) << c.reply.dump();
            EXPECT_TRUE(body.error().to_string().starts_with(c.error)) << body.error().to_string();
        }
    }
    // Nobody listens on port 9.
    auto refused = update::fetch_body(client, "https://127.0.0.1:9/f", 10);
    // The connection is refused before any HTTP exchange, so the error carries the "asking for"
    // prefix, like the dropped connection above.
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().to_string().starts_with("asking for https://127.0.0.1:9/f: "));
}

class ReleaseCheck : public update_test::FeedFixture {
protected:
    const std::string exe = "https://example.test/morvane-0.2.5";

    // Runs check_release against feed(), which is the server's /releases/ address plus the test
    // signer's public key.
    Result<std::optional<Release>> check() { return update::check_release(feed()); }
    std::string failure() {
        auto found = check();
        return found ? std::string("no failure") : found.error().to_string();
    }
};

TEST_F(ReleaseCheck, FindsANewerSignedRelease) {
    publish(R"({"version":"0.2.5-beta","exe":")" + exe + R"(","sha256":")" + std::string(64, 'C') +
            R"(","notes":{"any":"thing"}})");
    auto found = check();
    ASSERT_TRUE(found) << found.error().to_string();
    ASSERT_TRUE(*found);
    EXPECT_EQ(**found, (Release{"0.2.5-beta", exe, std::string(64, 'C')}));
    auto json = server.request(1), sig = server.request(2);
    ASSERT_TRUE(json && sig);
    EXPECT_EQ(json->path, "/releases/latest.json");
    EXPECT_EQ(sig->path, "/releases/latest.json.sig");
    EXPECT_EQ(json->header("User-Agent"), "Morvane/0.2.4");
}

TEST_F(ReleaseCheck, SameOrOlderVersionsGiveNoRelease) {
    for (std::string_view version : {"0.2.4", "0.2.4-hotfix", "0.2.3", "0.1.99"}) {
        publish(release_json(version, exe, DIGEST));
        auto found = check();
        ASSERT_TRUE(found) << found.error().to_string();
        EXPECT_FALSE(*found) << version;
    }
    publish(release_json("00.02.05", exe, DIGEST));
    auto found = check();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->version, "00.02.05");
}

TEST_F(ReleaseCheck, LatestJsonMustBeShorterThan65536Bytes) {
    std::string json = release_json("0.2.5", exe, DIGEST);
    // Padding the file to 65535 bytes still passes; one byte more fails while latest.json is being
    // read, before the signature is asked for, so only one more request is counted.
    publish(json + std::string(65535 - json.size(), ' '));
    auto found = check();
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_TRUE(*found);

    int before = server.request_count();
    publish(json + std::string(65536 - json.size(), ' '));
    EXPECT_TRUE(failure().starts_with("reading " + url("latest.json") + ": ")) << failure();
    EXPECT_EQ(server.request_count(), before + 1) << "the signature is never asked for";
}

TEST_F(ReleaseCheck, EachFailureInItsOrder) {
    const std::string good = release_json("0.2.5", exe, DIGEST);
    const std::string no_sha = "latest.json has no SHA-256 for the exe";
    const std::string not_https = "latest.json's exe is not at an https address";
    struct Case {
        std::string json;
        std::optional<std::string> signature;
        std::string want;
    };
    // Signature problems are reported before JSON problems, so good JSON with a wrong signature
    // fails on the signature. The signature is read with a limit of 65, so 65 bytes fails as
    // larger than 64. Next come parsing, the version, the digest (63, 65 or non-hex digits) and
    // the exe address: plain http, upper-case HTTPS, no host or a space all fail. The last two
    // cases show the version is checked before the digest, and the digest before the address.
    for (const Case& c : std::initializer_list<Case>{
             {good, std::string(63, 's'), "the signature is not 64 bytes"},
             {good, std::string(65, 's'),
              "reading " + url("latest.json.sig") + ": the reply is larger than 64 bytes"},
             {good, std::string(64, 's'), "latest.json is not signed by the Morvane release key"},
             {"not json at all", std::nullopt, "reading latest.json: parse error"},
             {R"({"version":"0.2.5","sha256":")" + DIGEST + R"("})", std::nullopt,
              "reading latest.json: missing field `exe`"},
             {R"({"version":"0.2.5","version":"0.2.6","exe":")" + exe + R"(","sha256":")" + DIGEST + R"("})",
              std::nullopt, "reading latest.json: duplicate field `version`"},
             {release_json("0.3", exe, DIGEST), std::nullopt, "latest.json names version 0.3"},
             {release_json("1.0.0.0", exe, DIGEST), std::nullopt, "latest.json names version 1.0.0.0"},
             {release_json("18446744073709551616.0.0", exe, DIGEST), std::nullopt,
              "latest.json names version 18446744073709551616.0.0"},
             {release_json("0.2.5", exe, std::string(63, 'a')), std::nullopt, no_sha},
             {release_json("0.2.5", exe, std::string(65, 'a')), std::nullopt, no_sha},
             {release_json("0.2.5", exe, std::string(63, 'a') + "g"), std::nullopt, no_sha},
             {release_json("0.2.5", "http://example.test/m", DIGEST), std::nullopt, not_https},
             {release_json("0.2.5", "HTTPS://example.test/m", DIGEST), std::nullopt, not_https},
             {release_json("0.2.5", "https:///m", DIGEST), std::nullopt, not_https},
             {release_json("0.2.5", "https://example.test/a b", DIGEST), std::nullopt, not_https},
             {release_json("0.3", "http://x", "g"), std::nullopt, "latest.json names version 0.3"},
             {release_json("0.2.5", "http://x", "g"), std::nullopt, no_sha},
         }) {
        publish(c.json, c.signature);
        EXPECT_TRUE(failure().starts_with(c.want)) << failure() << "\n  wanted " << c.want;
    }
}

TEST_F(ReleaseCheck, TheSignatureCoversTheExactBytes) {
    const std::string json = R"({"version":"0.2.5","exe":")" + exe + R"(","sha256":")" + DIGEST + R"("})";
    // dump(2) re-indents the same JSON, so its bytes differ from the signed ones and verification
    // fails even though the content parses the same.
    const std::string reindented = nlohmann::json::parse(json).dump(2);
    publish(reindented, signer.sign(json));
    EXPECT_EQ(failure(), "latest.json is not signed by the Morvane release key");

    // A second signer with its own key pair makes a well-formed signature over the same bytes,
    // which is refused because it does not match feed()'s public key.
    test_support::ReleaseSigner other;
    publish(json, other.sign(json));
    EXPECT_EQ(failure(), "latest.json is not signed by the Morvane release key");
}

TEST_F(ReleaseCheck, AnswersOtherThan200AreFailures) {
    for (int status : {302, 404, 204}) {
        // The Location header shows that a 302 pointing back at latest.json is still a failure
        // rather than a redirect to follow.
        server.reply({{"status", status}, {"headers", {{"Location", url("latest.json")}}}});
        EXPECT_EQ(failure(), url("latest.json") + " answered " + std::to_string(status));
    }
}

TEST_F(ReleaseCheck, AKeyOfAnotherLengthIsNoKey) {
    publish(release_json("0.2.5", exe, DIGEST));
    auto broken = feed();
    // Dropping the key's last byte changes its length, which check_release reports as not being a
    // public key at all.
    broken.key.pop_back();
    auto found = update::check_release(broken);
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().to_string().starts_with("the public key is not one: "))
        << found.error().to_string();
}
