/*
 * Deletes one Imgur upload with a DELETE request for its delete code, authorised with the trimmed
 * client ID from the settings, and sorts every outcome into an UploadFailureKind. The inputs are
 * checked before anything is sent. A 2xx reply counts only when its JSON says success is true, and
 * 401/403, 404 and any other status each get their own text. Every failure goes through one
 * helper, which hides the client ID.
 */
#include "library/imgur.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace library {

std::expected<void, UploadFailure> delete_imgur_upload(platform::HttpClient& client,
                                                       const std::string& delete_code,
                                                       const config::Settings& settings,
                                                       const HostEndpoints& endpoints) {
    // Each failure text passes through hide_secrets with the trimmed client ID, so a transport
    // message or a reply excerpt that echoes it never reaches the toast or the log.
    auto fail = [&](UploadFailureKind kind, std::string text) {
        std::string client_id(trim_space(settings.imgur_client_id));
        std::string_view secrets[] = {client_id};
        return std::unexpected(UploadFailure{kind, hide_secrets(std::move(text), secrets)});
    };
    std::string client_id(trim_space(settings.imgur_client_id));
    if (client_id.empty())
        return fail(UploadFailureKind::NeedsSetup,
                    "Add your Imgur client ID in Settings, under the Imgur host, to delete an upload.");
    // Checked before any request, so only 1 to 64 letters, digits, '-' or '_' are ever appended to
    // the URL path.
    if (!is_imgur_delete_code(delete_code))
        return fail(UploadFailureKind::BadReply,
                    "that upload's delete code is not one Imgur would have given");

    // Trailing slashes are stripped so that both "…/3/image/" and "…/3/image" give exactly one "/"
    // before the code, as in "…/3/image/abc".
    std::string url = endpoints.imgur;
    while (url.ends_with('/')) url.pop_back();
    url += "/" + delete_code;
    auto reply = client.send(
        {.method = "DELETE", .url = url, .headers = {{"Authorization", "Client-ID " + client_id, true}}});
    if (!reply) {
        // A request that could not be built points at the configured address, so it needs setup.
        // Any other transport failure is Retry, with the client's own text.
        if (reply.error().kind == platform::HttpFailureKind::RequestNotBuilt)
            return fail(UploadFailureKind::NeedsSetup,
                        "Check the Imgur address in Settings. Nothing was deleted.");
        return fail(UploadFailureKind::Retry, reply.error().text);
    }
    if (!base::is_valid_utf8(reply->body))
        return fail(UploadFailureKind::Retry, "the reply is not UTF-8 text");

    if (reply->status >= 200 && reply->status <= 299) {
        auto json = nlohmann::json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
        // Only the JSON value true counts, not "true" or 1.
        if (json.is_object() && json.contains("success") && json["success"].is_boolean() &&
            json["success"].get<bool>())
            return {};
        return fail(UploadFailureKind::BadReply,
                    fmt::format("Imgur did not say it was deleted: {}", body_excerpt(reply->body)));
    }
    // Only non-2xx replies get here. The reason is Imgur's "data"."error" when present, else the
    // body excerpt.
    std::string reason = imgur_reason(reply->body);
    if (reply->status == 401 || reply->status == 403)
        return fail(
            UploadFailureKind::NeedsSetup,
            fmt::format("Imgur said {}. Add your Imgur client ID in Settings to delete an upload.", reason));
    if (reply->status == 404)
        return fail(
            UploadFailureKind::BadReply,
            "Imgur has no upload with that delete code. If it was deleted some other way, the link kept "
            "here is out of date.");
    return fail(UploadFailureKind::BadReply, fmt::format("Imgur answered {}: {}", reply->status, reason));
}

}  // namespace library
