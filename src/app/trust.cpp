/*
 * Decides whether the program may relaunch itself as administrator or start at sign-in, by
 * checking who could replace its executable. location_is_protected walks from the file up to the
 * root through a swappable record reader and file-system check. elevation_refusal gathers facts
 * and leaves the choice to elevation_decision, while sign_in_refusal needs only the walk. Each
 * answer is computed on the first call and kept in a function static.
 */
#include "app/trust.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/elevation.h"
#include "platform/paths.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Group write is refused just like write by others.
constexpr mode_t OTHERS_WRITE = S_IWGRP | S_IWOTH;

bool is_trusted(uid_t owner, std::span<const uid_t> trusted) {
    for (uid_t t : trusted)
        if (t == owner) return true;
    return false;
}

// For device 8:1 it reads /sys/dev/block/8:1/removable, then the parent disk's flag; the first
// readable flag decides, and a device whose two flags can't be read counts as fixed.
bool block_device_is_removable(dev_t device) {
    // The partition's own entry has no "removable"; its disk (the parent) does.
    for (const char* suffix : {"/removable", "/../removable"}) {
        std::ifstream in("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                         std::to_string(minor(device)) + suffix);
        char flag = 0;
        if (in >> flag) return flag == '1';
    }
    return false;
}

// Empty PATH entries, as in "/usr/bin::/bin", are skipped rather than read as the current folder;
// without PATH, /usr/bin and /bin are searched.
bool on_executable_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        auto dir = rest.substr(0, colon);
        if (!dir.empty() && ::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// With more than 64 supplementary groups getgroups fails and the answer is false; group names this
// system lacks are skipped.
bool user_is_administrator() {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgroups(count, groups.data()) < 0) return false;
    for (const char* name : {"sudo", "wheel", "admin"}) {
        const group* g = ::getgrnam(name);
        if (!g) continue;
        for (gid_t gid : groups)
            if (gid == g->gr_gid) return true;
    }
    return false;
}

}  // namespace

std::optional<FileRecord> read_file_record(const fs::path& path) {
    struct stat st {};
    // lstat judges a symbolic link by its own owner and mode, not its target's.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileRecord{st.st_uid, st.st_mode};
}

bool on_fixed_local_file_system(const fs::path& path) {
    struct statfs fsinfo {};
    if (::statfs(path.c_str(), &fsinfo) != 0) return false;
    // Network, FUSE and RAM file systems are refused by their type, before ownership is looked at.
    switch (static_cast<unsigned long>(fsinfo.f_type)) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case AFS_SUPER_MAGIC:
        case CODA_SUPER_MAGIC:
        case V9FS_MAGIC:
        case FUSE_SUPER_MAGIC:
        case RAMFS_MAGIC:
            return false;
        default:
            break;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return !block_device_is_removable(st.st_dev);
}

std::vector<uid_t> trusted_uids(bool include_user) {
    // Root is always first; the user joins only when not root, so 0 is never listed twice.
    std::vector<uid_t> uids{0};
    if (include_user && ::getuid() != 0) uids.push_back(::getuid());
    return uids;
}

bool location_is_protected(const fs::path& file, std::span<const uid_t> trusted, const FileRecordReader& read,
                           const FileSystemCheck& local) {
    if (!file.is_absolute() || !local(file)) return false;
    fs::path at = file;
    // For /opt/m/app, step 0 is the file, 1 is /opt/m, 2 is /opt and 3 is /, where reaching the
    // root path ends the walk; a sticky folder writable by others passes only from step 2 on.
    for (int step = 0;; ++step) {
        auto record = read(at);
        if (!record || !is_trusted(record->owner, trusted)) return false;
        bool others_write = (record->mode & OTHERS_WRITE) != 0;
        // The file and its folder: nobody else may write at all. Higher up, a
        // sticky folder keeps others from renaming what they do not own.
        if (others_write && (step < 2 || (record->mode & S_ISVTX) == 0)) return false;
        if (at == at.root_path()) return true;
        at = at.parent_path();
    }
}

bool folder_write_test(const fs::path& folder) {
    auto test_file = folder / (".morvane-write-test-" + std::to_string(::getpid()));
    int fd = ::open(test_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(test_file.c_str());
        return true;
    }
    // Other failures, such as a name already taken or a read-only file system, count as writable,
    // so elevation stays refused.
    return errno != EACCES && errno != EPERM;
}

std::optional<std::string> elevation_decision(const ElevationFacts& facts) {
    // Checked in order: an elevated process needs nothing, and a non-administrator gets the
    // account text before any location check.
    if (facts.elevated) return std::nullopt;
    if (!facts.may_elevate) return std::string(ELEVATION_ACCOUNT_TEXT);
    if (!facts.program || !facts.location_protected || !facts.program->has_parent_path() ||
        facts.folder_writable)
        return std::string(ELEVATION_LOCATION_TEXT);
    return std::nullopt;
}

const std::optional<std::string>& sign_in_refusal() {
    static const std::optional<std::string> answer = []() -> std::optional<std::string> {
        auto program = platform::current_exe();
        auto uids = trusted_uids(true);
        if (program && location_is_protected(*program, uids)) return std::nullopt;
        return std::string(SIGN_IN_REFUSAL_TEXT);
    }();
    return answer;
}

const std::optional<std::string>& elevation_refusal() {
    static const std::optional<std::string> answer = [] {
        ElevationFacts facts;
        facts.elevated = platform::process_is_elevated();
        if (!facts.elevated) {
            // Facts after the first failing check keep their defaults, which elevation_decision
            // turns into a refusal.
            facts.may_elevate = on_executable_path("pkexec") && user_is_administrator();
            if (facts.may_elevate) {
                facts.program = platform::current_exe();
                if (facts.program) {
                    auto uids = trusted_uids(false);
                    facts.location_protected = location_is_protected(*facts.program, uids);
                    facts.folder_writable = folder_write_test(facts.program->parent_path());
                }
            }
        }
        return elevation_decision(facts);
    }();
    return answer;
}

}  // namespace app
