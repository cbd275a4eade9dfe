// Handing pictures, folders and links to the desktop.
//
// Everything goes through `xdg-open` started with an argument list (never a
// shell), and only after a guard: a picture must be an existing local PNG or
// JPEG given by an absolute path, a link must be a plain https address (library::is_https_link). The
// actions report only through the log.
#pragma once

#include <filesystem>
#include <string_view>

namespace app {

bool is_local_picture(const std::filesystem::path& path);

// Unguarded: starts xdg-open with the target as its one argument.
void open_with_desktop(std::string_view target);
// Unguarded: asks the file manager to show the file selected
// (org.freedesktop.FileManager1.ShowItems), else opens its folder.
void select_in_file_manager(const std::filesystem::path& file);

void open_picture(const std::filesystem::path& path);
void show_picture_in_folder(const std::filesystem::path& path);
void open_https_link(std::string_view text);

}  // namespace app
