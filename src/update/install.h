// The install: download the release's program file, check it against the
// signed digest, and swap it in beside the running program.
//
//   auto program = TRY(update::find_program_file());      // /proc/self/exe
//   auto installed = update::install_update(release, program);
//
// The download is written to "<program>.new" and flushed to the disk with its
// folder; the running file is then hard-linked to "<program>.old" and the new
// file renamed over the program, so the program's path never goes missing and
// every failure leaves the folder as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"
#include "update/release.h"

namespace update {

inline constexpr std::size_t PROGRAM_DOWNLOAD_LIMIT = 134217728;

struct ProgramFiles {
    std::filesystem::path program;   // the running program file
    std::filesystem::path new_file;  // the download, before it takes the program's place
    std::filesystem::path old_file;  // the running version, after the swap
};
ProgramFiles program_files(const std::filesystem::path& program);

// The running program file's path.
Result<std::filesystem::path> find_program_file();

// The last step of the swap; tests hand in one that fails.
using PutInPlace =
    std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;
Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Installs the release over `program`; answers the program's path, which then
// holds the new version.
Result<std::filesystem::path> install_update(const Release& release, const std::filesystem::path& program,
                                             const PutInPlace& put_in_place = rename_file);

}  // namespace update
