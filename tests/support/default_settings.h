// The settings file as the program writes it for default settings: what a
// first start leaves behind and what a reader must take back unchanged.
#pragma once

namespace test_support {

inline constexpr const char* DEFAULT_SETTINGS_FILE = R"({
  "hotkey": "ctrl+alt+KeyW",
  "save_folder": "",
  "monthly_folders": true,
  "file_name": "{date}_{time}_{window}",
  "host": "imgur",
  "imgur_client_id": "",
  "catbox_userhash": "",
  "custom_url": "",
  "custom_field": "file",
  "custom_header": "",
  "custom_link_path": "",
  "run_as_admin": false,
  "theme": "razozo",
  "animations": true,
  "read_text": true
})";

}  // namespace test_support
