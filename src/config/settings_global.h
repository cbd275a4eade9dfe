// The Settings global: the record the whole program reads, owned by the UI thread.
//
//   config::install_settings(app, std::move(state.settings));   // the launch, once
//   const config::Settings& s = app.global<config::Settings>();    // any view or task
//
// It is an App global (observers run after each change); only the setters of
// settings.h change it, through `update_settings`.
#pragma once

#include <functional>

#include "config/settings.h"

namespace ui {
class App;
}

namespace config {

void install_settings(ui::App& app, Settings settings);
// The installed record; reading it before the launch installed it is fatal.
const Settings& current_settings();
// Runs f on the global inside an update of the App, so its observers run after.
Result<void> update_settings(const std::function<Result<void>(Settings&)>& f);

}  // namespace config
