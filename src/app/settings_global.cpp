#include "app/settings_global.h"

#include <cstdlib>
#include <optional>

#include "base/log.h"

namespace app {

namespace {
std::optional<Settings>& slot() {
    static std::optional<Settings> settings;
    return settings;
}
Settings& installed() {
    auto& settings = slot();
    if (!settings) {
        // Reading the global before the launch installed it is a bug, not a state to recover from.
        append_log("panic: the Settings global was read before it was installed");
        std::abort();
    }
    return *settings;
}
}  // namespace

void install_settings(Settings settings) { slot() = std::move(settings); }
const Settings& current_settings() { return installed(); }
Settings& settings_for_update() { return installed(); }

}  // namespace app
