// Taking an Imgur upload down with its delete code.
//
//   platform::HttpClient client(takedown_client_options());   // no redirects
//   auto done = delete_imgur_upload(client, entry.delete_code, settings);
//
// One DELETE, never retried; the caller logs and reports (upload_history.h).
#pragma once

#include <expected>
#include <string>

#include "config/settings.h"
#include "library/hosts.h"
#include "platform/http.h"

namespace library {

std::expected<void, UploadFailure> delete_imgur_upload(platform::HttpClient& client,
                                                       const std::string& delete_code,
                                                       const config::Settings& settings,
                                                       const HostEndpoints& endpoints = {});

}  // namespace library
