// Uploads of captures already in the history, and taking an Imgur upload down.
//
//   library::start_history_upload(app, entry, settings.clone());          // UI thread
//   if (library::start_takedown_from_history(app, entry, settings.clone()))  // UI thread
//       show_status("Deleting from Imgur...");
//
// Both mark the capture in the `History` global at once (`uploading`,
// `deleting`), so the page can show the work, then do the slow part on a
// thread of their own: "history-upload" reads the file and hands it to the
// upload queue, "upload-delete" sends the DELETE. A second request for a
// marked capture does nothing; every way out of the work removes the mark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"
#include "config/settings.h"
#include "library/history.h"
#include "library/hosts.h"
#include "library/upload.h"

namespace ui {
class App;
}

namespace library {

// Starts a named thread; base::spawn_named by default, a failing one in tests.
using SpawnThread = std::function<Result<void>(std::string, std::function<void()>)>;

void start_history_upload(ui::App& app, const Entry& entry, config::Settings settings,
                          const SpawnThread& spawn = {});

// The "history-upload" thread's body.
void upload_from_history(const std::filesystem::path& path, config::Settings settings, std::uint64_t id,
                         const std::function<void(UploadJob)>& enqueue = enqueue_upload);

// The name an upload from the history gets: the file's name, or "screenshot.png".
std::string upload_file_name(const std::filesystem::path& path);

// True when a take-down thread was started.
bool start_takedown_from_history(ui::App& app, const Entry& entry, config::Settings settings,
                                 const SpawnThread& spawn = {});

bool spawn_takedown_thread(std::uint64_t id, std::string delete_code, config::Settings settings,
                           const SpawnThread& spawn = {});

// The "upload-delete" thread's body.
void take_upload_down(std::uint64_t id, const std::string& delete_code, const config::Settings& settings,
                      const HostEndpoints& endpoints = {});

}  // namespace library
