// The user settings record and its file "settings.json" in the home folder.
//
//   Settings s = load_settings();          // before the UI exists
//   save_settings(s);                      // the one writing path (UI thread)
//
// The record is a plain value; a copy travels with every capture and upload.
#pragma once

#include <string>

namespace app {

enum class UploadHost { Imgur, Catbox, Custom };

// Fields in file order: the keys of "settings.json" are the field names.
struct Settings {
    std::string hotkey = "ctrl+alt+KeyW";
    std::string save_folder;
    bool monthly_folders = true;
    std::string file_name = "{date}_{time}_{window}";
    UploadHost host = UploadHost::Imgur;
    std::string imgur_client_id;
    std::string catbox_userhash;
    std::string custom_url;
    std::string custom_field = "file";
    std::string custom_header;
    std::string custom_link_path;
    bool run_as_admin = false;
    std::string theme = "razozo";
    bool animations = true;
    bool read_text = true;

    Settings clone() const { return *this; }
    bool operator==(const Settings&) const = default;
};

}  // namespace app
