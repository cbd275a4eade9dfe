#include "app/settings_page_services.h"

#include "app/shell.h"
#include "app/sign_in.h"
#include "app/trust.h"

namespace app {

main_window::SettingsServices settings_page_services() {
    auto s = main_window::lower_settings_services();
    s.sign_in_state = [] { return sign_in_state(); };
    s.set_sign_in_entry = [](bool on) { return set_sign_in_entry(on); };
    s.sign_in_refusal = [] { return sign_in_refusal(); };
    s.elevation_refusal = [] { return elevation_refusal(); };
    s.open_https_link = [](std::string_view link) { open_https_link(link); };
    // The folder is ours to name (never a user's text), and xdg-open gets it as one argument.
    s.open_folder = [](const std::filesystem::path& folder) { open_with_desktop(folder.string()); };
    return s;
}

}  // namespace app
