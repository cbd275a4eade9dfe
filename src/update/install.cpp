/*
 * Replaces the running program with a downloaded release. install_update fetches the file and
 * checks it against the release's SHA-256 and against PROGRAM_MAGIC. It then writes it beside the
 * program as the .new file with the program's permission bits, and hard-links the program to the
 * .old name. Finally put_in_place moves the new file onto the program's path. A failing step
 * removes the files created up to that point before reporting.
 */
#include "update/install.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/ascii.h"
#include "base/log.h"
#include "base/write_all.h"
#include "platform/crypto.h"
#include "platform/paths.h"

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PROGRAM_MAGIC =
    "\x7f"
    "ELF";

std::string os_text(int code) { return Error::os(code).cause(); }

// The unlink result is ignored, because this is called where the file may be absent.
void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

// Compares lengths first, then ignores ASCII case, so a digest named in upper-case hex still
// matches the lower-case text computed here.
bool same_digest(std::string_view computed, std::string_view named) {
    return computed.size() == named.size() && base::equals_ignoring_ascii_case(computed, named);
}

}  // namespace

ProgramFiles program_files(const fs::path& program) {
    // Adds a suffix to the program path, so "app" becomes "app.new" and "app.old" in the same
    // folder.
    ProgramFiles files{program, program, program};
    files.new_file += ".new";
    files.old_file += ".old";
    return files;
}

Result<fs::path> find_program_file() {
    auto exe = platform::current_exe();
    if (!exe)
        return std::unexpected(Error::msg("/proc/self/exe cannot be read").context("finding Morvane.exe"));
    // Once an earlier install replaced the file, the kernel names the running
    // one "... (deleted)"; the program's path is still the one without it.
    std::string text = exe->string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return fs::path(text);
}

// A single POSIX rename, which replaces an existing target in one step.
Result<void> rename_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return base::fail_errno();
    return {};
}

Result<fs::path> install_update(const Release& release, const fs::path& program,
                                const PutInPlace& put_in_place) {
    // The program file is examined before the download, so a missing file fails early and its mode
    // is at hand for the new copy.
    struct stat running {};
    if (::stat(program.c_str(), &running) != 0)
        return std::unexpected(Error::last_os().context("finding Morvane.exe"));

    platform::HttpClient client(download_client_options());
    std::string download = TRY(fetch_body(client, release.exe, PROGRAM_DOWNLOAD_LIMIT));

    auto digest = platform::sha256(download);
    std::string digest_text;
    hex_lower(digest, digest_text);
    if (!same_digest(digest_text, release.sha256))
        return base::fail("the download is not the exe the release names");
    if (!download.starts_with(PROGRAM_MAGIC)) return base::fail("the download is not a program");

    ProgramFiles files = program_files(program);
    // A .new file left over from an earlier attempt is removed before writing.
    remove_quietly(files.new_file);
    // The new file must run like the old one; set-id bits are never carried over.
    if (auto written = base::write_file_synced(files.new_file, download, running.st_mode & 0777); !written)
        return base::fail(fmt::format(
            "Morvane's folder cannot be written ({}). A copy in Program Files updates only while it runs as "
            "administrator.",
            written.error().cause()));
    (void)base::sync_folder(files.program.parent_path());

    remove_quietly(files.old_file);
    // link fails when the target already exists, which is why .old is removed above. Once linked,
    // the current program has a second name that survives the swap.
    if (::link(files.program.c_str(), files.old_file.c_str()) != 0) {
        int error = errno;
        remove_quietly(files.new_file);
        return base::fail(fmt::format("Morvane.exe could not be moved aside ({})", os_text(error)));
    }
    if (auto placed = put_in_place(files.new_file, files.program); !placed) {
        // Both files made here are removed before the failure is reported.
        remove_quietly(files.new_file);
        remove_quietly(files.old_file);
        return base::fail(
            fmt::format("the new Morvane.exe could not be put in place ({})", placed.error().cause()));
    }
    (void)base::sync_folder(files.program.parent_path());
    // The log line is written only after put_in_place has succeeded.
    append_log(fmt::format("Morvane.exe is now {}", release.version));
    return files.program;
}

}  // namespace update
