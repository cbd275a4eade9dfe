// Who can change this program's file: the checks behind the administrator
// relaunch and the sign-in entry.
//
// Both features would run whatever file sits at the program's path, so each is
// refused unless only trusted accounts (root, plus the user for sign-in) own
// the file and every folder above it, and nobody else can write to them. The
// answers are computed once per process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

inline constexpr std::string_view SIGN_IN_REFUSAL_TEXT =
    "Other accounts on this PC can change Morvane.exe or a folder it is in, so something could swap it and "
    "then "
    "start as you at sign-in. Put the Morvane folder in your own Documents, or install it, to use this.";
inline constexpr std::string_view ELEVATION_ACCOUNT_TEXT =
    "Your Windows account is not an administrator, so the prompt would run Morvane as someone else, with "
    "their "
    "files.";
inline constexpr std::string_view ELEVATION_LOCATION_TEXT =
    "Morvane.exe, or a folder it is in, can be changed without administrator rights, so something could swap "
    "it "
    "before Windows asks. Install it in Program Files (copied there, not moved) to use this.";

// What the walk needs to know of one file or folder.
struct FileRecord {
    uid_t owner = 0;
    mode_t mode = 0;
};
using FileRecordReader = std::function<std::optional<FileRecord>(const std::filesystem::path&)>;
// Whether the path lies on a local, fixed file system (not network, FUSE or removable media).
using FileSystemCheck = std::function<bool(const std::filesystem::path&)>;

std::optional<FileRecord> read_file_record(const std::filesystem::path& path);
bool on_fixed_local_file_system(const std::filesystem::path& path);

std::vector<uid_t> trusted_uids(bool include_user);

// True when only trusted owners hold the file and every folder above it, the
// file and its folder are writable by nobody else, and no folder higher up lets
// others rename what is inside it (group/other write without the sticky bit).
bool location_is_protected(const std::filesystem::path& file, std::span<const uid_t> trusted,
                           const FileRecordReader& read = read_file_record,
                           const FileSystemCheck& local = on_fixed_local_file_system);

// True when this process could create a file in the folder, or the test failed
// for a reason other than a denied permission.
bool folder_write_test(const std::filesystem::path& folder);

// What the elevation decision looks at, gathered once.
struct ElevationFacts {
    bool elevated = false;
    bool may_elevate = false;  // pkexec is there and the user is in an administrators' group
    std::optional<std::filesystem::path> program;
    bool location_protected = false;
    bool folder_writable = true;
};
std::optional<std::string> elevation_decision(const ElevationFacts& facts);

// Each: no reason (go ahead) or the text that says why not.
const std::optional<std::string>& sign_in_refusal();
const std::optional<std::string>& elevation_refusal();

}  // namespace app
