// A release feed on a local HTTPS server, signed with a key pair made for the
// test: each case sets what latest.json, its signature and the program file
// are, and runs the check or the install against it.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/https_server.h"
#include "support/release_signer.h"
#include "update/release.h"

namespace update_test {

class FeedFixture : public ::testing::Test {
protected:
    test_support::HttpsServer server;
    test_support::ReleaseSigner signer;

    update::ReleaseFeed feed() const { return {server.url("/releases/"), signer.public_key()}; }
    std::string url(std::string_view file) const { return server.url("/releases/") + std::string(file); }

    static nlohmann::json bytes(std::string_view body) { return {{"body_b64", test_support::base64(body)}}; }

    // latest.json as given, with its signature (or `signature` in its place),
    // and `extra` paths beside them.
    void publish(const std::string& json, std::optional<std::string> signature = std::nullopt,
                 nlohmann::json extra = nlohmann::json::object()) {
        extra["/releases/latest.json"] = bytes(json);
        extra["/releases/latest.json.sig"] = bytes(signature.value_or(signer.sign(json)));
        server.reply({{"paths", extra}});
    }

    static std::string release_json(std::string_view version, std::string_view exe, std::string_view sha256) {
        return nlohmann::json{{"version", version}, {"exe", exe}, {"sha256", sha256}}.dump();
    }
};

}  // namespace update_test
