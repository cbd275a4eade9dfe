#include "capture/delivery.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "base/big_buffer.h"
#include "base/home_file.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/time_format.h"
#include "base/write_all.h"
#include "capture/naming.h"
#include "capture/png.h"
#include "config/error_box.h"
#include "framework/picture_file.h"
#include "library/history_load.h"

namespace capture {

namespace fs = std::filesystem;

namespace {

// Pictures read back for the clipboard are screenshots; anything that would
// need more than this to decode is refused rather than risking the memory.
constexpr int READ_ALLOCATION_LIMIT_MB = 1024;

// A file whose bytes may not all have reached the disk is no screenshot: a
// failed write, flush or close removes it.
Result<void> write_and_close(int fd, const fs::path& path, std::span<const std::uint8_t> bytes) {
    Result<void> written = base::write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = base::fail_errno();
    if (::close(fd) != 0 && written && errno != EINTR) written = base::fail_errno();
    if (!written) ::unlink(path.c_str());
    return written;
}

// The copy running as administrator saves for the user who asked for it:
// the user's next ordinary start must be able to use the folder and files.
void give_to_home_owner(const fs::path& path) {
    auto owner = base::home_owner();
    if (::geteuid() == 0 && owner.uid != 0) (void)::lchown(path.c_str(), owner.uid, owner.gid);
}

// Gives the written temporary its final name, never over an existing one.
// Folders on file systems without hard links (a FAT stick) take the rename
// that refuses to replace instead.
bool claim_name(const fs::path& temporary, const fs::path& path) {
    if (::link(temporary.c_str(), path.c_str()) == 0) return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) return false;
    // The temporary is gone with the rename; the caller's unlink of it then finds nothing.
    return true;
}

std::string file_name_for(std::string_view stem, int n) {
    return n == 1 ? fmt::format("{}.png", stem) : fmt::format("{}-{}.png", stem, n);
}

void show_box(std::string_view text, const DeliveryPorts& ports) {
    if (ports.show_box)
        ports.show_box(text);
    else
        config::show_error_box(text);
}

}  // namespace

Result<platform::ClipboardContent> copy_image_with_retry(std::uint32_t width, std::uint32_t height,
                                                         platform::SharedBytes rgba,
                                                         std::shared_future<platform::SharedBytes> png,
                                                         const SetClipboardImage& set, const Sleep& sleep) {
    auto done = platform::retry_while_clipboard_busy([&] { return set(width, height, rgba, png); }, sleep);
    if (!done) return base::fail(done.error().text);
    return *done;
}

Result<fs::path> save_png_file(const fs::path& folder, std::string_view stem,
                               std::span<const std::uint8_t> png) {
    std::error_code ec;
    std::vector<fs::path> made;  // the folders this call creates
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        made.push_back(p);
        if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    if (ec) return Result<fs::path>(Error::os(ec.value())).context("creating screenshot folder");
    for (const auto& p : made) give_to_home_owner(p);
    // The folder may exist as something else than a folder.
    if (!fs::is_directory(folder, ec))
        return Result<fs::path>(Error::os(ec ? ec.value() : ENOTDIR)).context("creating screenshot folder");

    // The bytes go to a temporary first: a crash or kill in the middle of the
    // write must not leave a cut-off picture under a capture's name.
    static std::atomic<unsigned> temporaries{0};
    fs::path temporary;
    int fd = -1;
    while (fd < 0) {
        temporary = folder / library::unfinished_picture_name(::getpid(), temporaries.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            return Result<fs::path>(Error::last_os()).context("creating screenshot file");
    }
    give_to_home_owner(temporary);
    TRY(write_and_close(fd, temporary, png).context("writing screenshot"));

    for (int n = 1;; ++n) {
        fs::path path = folder / file_name_for(stem, n);
        // Both fail on a taken name (a file, a folder, even a dangling link),
        // so no existing file is ever changed.
        if (!claim_name(temporary, path)) {
            int error = errno;
            if (error == EINTR) {
                --n;
                continue;
            }
            if (error == EEXIST && n < MAX_FILE_NUMBER) continue;
            ::unlink(temporary.c_str());
            return Result<fs::path>(Error::os(error)).context("creating screenshot file");
        }
        ::unlink(temporary.c_str());
        return path;
    }
}

void report_delivery_failure(std::string_view message, const DeliveryPorts& ports) {
    append_log(fmt::format("delivery failed: {}", message));
    show_box(message, ports);
}

void deliver_capture(CaptureJob job, const config::Settings& settings, const DeliveryPorts& ports) {
    auto start = std::chrono::steady_clock::now();
    std::uint64_t number = platform::take_delivery_number();
    if (!job.wants_upload) platform::raise_latest_clipboard_seq(number);

    // Shared, not copied: the clipboard keeps the pixels for later pastes.
    // Their buffer is kept for the next capture's crop once everyone is done.
    platform::SharedBytes pixels = base::share_big_vector(std::move(job.pixels));
    const std::uint32_t width = job.width, height = job.height;

    // Pastes wait for this delivery's own PNG rather than encoding a second one.
    std::promise<platform::SharedBytes> png_for_pastes;
    auto copied = copy_image_with_retry(width, height, pixels, png_for_pastes.get_future().share(),
                                        ports.set_clipboard, ports.sleep);
    auto clipboard_time = std::chrono::steady_clock::now() - start;

    std::string stem =
        expand_file_name(settings.file_name, base::local_tm(ports.now()), job.app_name, job.window_title);

    platform::SharedBytes png;
    auto encoded = encode_png(*pixels, width, height);
    if (encoded) png = std::make_shared<const std::vector<std::uint8_t>>(std::move(*encoded));
    png_for_pastes.set_value(png);

    Result<fs::path> saved = [&]() -> Result<fs::path> {
        if (!png) return base::fail(encoded.error().to_string());
        fs::path folder = config::resolve_save_folder(settings);
        if (settings.monthly_folders) folder /= format_capture_time(base::local_tm(ports.now()), "%Y-%m");
        return save_png_file(folder, stem, *png);
    }();

    std::optional<std::uint64_t> capture_id;
    if (saved)
        capture_id = ports.record(*saved, library::RgbaView{*pixels, width, height}, job.app_name,
                                  job.window_title, job.wants_upload, job.wants_preview);

    std::optional<std::string> message;
    if (!copied && !saved)
        message = fmt::format("The screenshot could not be copied ({}) or saved ({}).",
                              copied.error().to_string(), saved.error().to_string());
    else if (!copied)
        message =
            fmt::format("The screenshot was saved, but it could not be copied to the clipboard ({}).\n\n{}",
                        copied.error().to_string(), saved->string());
    else if (!saved)
        message = fmt::format("The screenshot is on your clipboard, but it could not be saved ({}).",
                              saved.error().to_string());
    else
        append_log(fmt::format(
            "delivered {}x{} clipboard {}, total {} {}", width, height, base::format_duration(clipboard_time),
            base::format_duration(std::chrono::steady_clock::now() - start), saved->string()));

    if (job.wants_upload) {
        if (!png) {
            report_delivery_failure(
                fmt::format("The screenshot could not be uploaded ({}).", encoded.error().to_string()),
                ports);
        } else if (ports.upload) {
            library::UploadJob upload;
            upload.png.assign(png->begin(), png->end());
            // The name the user's template gave, never the numbered one on disk.
            upload.file_name = stem + ".png";
            upload.settings = settings.clone();
            upload.job_number = number;
            upload.capture_id = capture_id;
            ports.upload(std::move(upload));
        }
    }

    if (message) report_delivery_failure(*message, ports);
}

Result<void> start_delivery(CaptureJob job, config::Settings settings) {
    return base::spawn_named("deliver", [job = std::move(job), settings = std::move(settings)]() mutable {
        deliver_capture(std::move(job), settings);
        // The picture, its filtered rows and its PNG came and went on this
        // thread: tens of MB the allocator would otherwise keep for good.
        ::malloc_trim(0);
    });
}

Result<void> copy_saved_picture(const fs::path& path) {
    ui::PictureRules rules;
    rules.check = ui::refuse_pictures_over(std::uint64_t(READ_ALLOCATION_LIMIT_MB) << 20);
    QImage image = TRY(ui::read_picture(path, rules).context("reading the screenshot"));
    auto width = static_cast<std::uint32_t>(image.width()),
         height = static_cast<std::uint32_t>(image.height());
    auto rgba = std::make_shared<std::vector<std::uint8_t>>(ui::packed_rgba(image));
    TRY(copy_image_with_retry(width, height, std::move(rgba)));
    return {};
}

}  // namespace capture
