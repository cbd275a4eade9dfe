// gtest first: Xlib (through the harness's users) defines None and Bool as macros.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "base/log.h"
#include "base/time_format.h"
#include "capture/delivery.h"
#include "capture/png.h"
#include "e2e/harness.h"
#include "library/history_load.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file through the harness helper.
std::string read_file(const fs::path& p) { return e2e::Program::slurp(p); }
// Replaces the file with exactly these bytes, in binary mode.
void write_file(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Builds a w x h job of RGBA pixels in which red counts up per pixel (wrapping at 256) and the
// other channels are fixed; 4 x 3 gives 48 bytes.
capture::CaptureJob job_of(std::uint32_t w, std::uint32_t h) {
    capture::CaptureJob job;
    job.width = w;
    job.height = h;
    job.app_name = "firefox";
    job.window_title = "Page";
    job.wants_preview = true;
    for (std::uint32_t i = 0; i < w * h; ++i)
        job.pixels.insert(job.pixels.end(), {std::uint8_t(i), 40, 200, 255});
    return job;
}

// Decodes with libpng's simplified API into RGBA. Any failure returns an empty vector, so a
// comparison with real pixels fails plainly instead of crashing.
std::vector<std::uint8_t> decode_png(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE sizes the buffer for the chosen format.
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    return out;
}

// ---- saving ----------------------------------------------------------------

TEST(SavePng, TakesTheNextNumberWhenTheNameIsTaken) {
    e2e::TempDir dir;
    std::vector<std::uint8_t> png = {1, 2, 3};
    auto first = capture::save_png_file(dir.path(), "shot", png);
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    EXPECT_EQ(*first, dir.path() / "shot.png");

    // Taken names: a file, a folder and a dangling link; none is touched.
    write_file(dir.path() / "shot-2.png", "keep me");
    fs::create_directory(dir.path() / "shot-3.png");
    // The link points nowhere, so its name must still count as taken, and the target must not be
    // created (checked below).
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "shot-4.png");
    auto next = capture::save_png_file(dir.path(), "shot", png);
    ASSERT_TRUE(next.has_value()) << next.error().to_string();
    // 2, 3 and 4 are taken, so the next free number is 5.
    EXPECT_EQ(*next, dir.path() / "shot-5.png");
    EXPECT_EQ(read_file(dir.path() / "shot-2.png"), "keep me");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    EXPECT_EQ(read_file(*next), std::string("\1\2\3"));
}

TEST(SavePng, GivesUpAfterTenThousandNumbers) {
    e2e::TempDir dir;
    write_file(dir.path() / "s.png", "");
    // s.png and s-2.png to s-MAX_FILE_NUMBER.png all exist, leaving no free name.
    for (int n = 2; n <= capture::MAX_FILE_NUMBER; ++n)
        write_file(dir.path() / ("s-" + std::to_string(n) + ".png"), "");
    auto saved = capture::save_png_file(dir.path(), "s", std::vector<std::uint8_t>{1});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().to_string().starts_with("creating screenshot file: File exists"))
        << saved.error().to_string();
}

TEST(SavePng, ReportsAFolderThatCannotBeMade) {
    e2e::TempDir dir;
    write_file(dir.path() / "file", "");
    // A folder below a regular file cannot be made; the expected text carries the OS message and
    // its number.
    auto saved = capture::save_png_file(dir.path() / "file" / "sub", "s", std::vector<std::uint8_t>{1});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().to_string(), "creating screenshot folder: Not a directory (os error 20)");
}

TEST(SavePng, RemovesAFileWhoseWriteFailed) {
    e2e::TempDir dir;
    // A file-size limit makes the write fail part-way, as a full disk would.
    signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // A 100-byte soft limit against a 5000-byte write.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    auto saved = capture::save_png_file(dir.path(), "s", std::vector<std::uint8_t>(5000, 7));
    // Restored before any assertion, so a failed assertion cannot leave the limit on for later
    // tests.
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().to_string().starts_with("writing screenshot: File too large"))
        << saved.error().to_string();
    EXPECT_FALSE(fs::exists(dir.path() / "s.png"));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the temporary is removed too";
}

TEST(SavePng, UnfinishedPicturesAreNeverCapturesAndGoAtTheNextStart) {
    e2e::TempDir dir;
    auto saved = capture::save_png_file(dir.path(), "s", std::vector<std::uint8_t>{1, 2});
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "only the picture is left";

    // What a crash in the middle of a write leaves, here and in a monthly folder.
    fs::create_directory(dir.path() / "2026-12");
    // The names carry a process id and a counter. Files named for another process are expected to
    // go; the one for this process (getpid) stays, since it may be mid-write.
    auto left = dir.path() / library::unfinished_picture_name(999999, 0);
    auto left_monthly = dir.path() / "2026-12" / library::unfinished_picture_name(999999, 7);
    auto own = dir.path() / library::unfinished_picture_name(::getpid(), 3);  // being written now
    for (const auto& p : {left, left_monthly, own}) write_file(p, "\x89PNG cut off");
    std::vector<library::ScanItem> items;
    // The scan must list only the finished picture, none of the unfinished files, including the
    // one in a subfolder.
    library::import_save_folder(dir.path(), true, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, *saved);

    library::remove_unfinished_pictures(dir.path());
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(left_monthly));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::exists(*saved));
}

// ---- clipboard retries -----------------------------------------------------

TEST(ClipboardRetry, RetriesOnlyABusyClipboard) {
    struct Case {
        int busy_times;   // answers "busy" this often, then...
        bool then_other;  // ...fails otherwise, or succeeds
        int want_tries;
        bool want_ok;
    };
    // Traced: 50 busy answers then success take 51 tries and 50 waits; 51 busy answers give up
    // after 51 tries with the busy error; a non-busy error ends at once.
    for (Case c : {Case{0, false, 1, true}, Case{3, false, 4, true}, Case{50, false, 51, true},
                   Case{51, false, 51, false}, Case{1000, false, 51, false}, Case{0, true, 1, false},
                   Case{2, true, 3, false}}) {
        int tries = 0;
        std::vector<std::chrono::milliseconds> waits;
        auto set = [&](std::uint32_t, std::uint32_t, platform::SharedBytes,
                       std::shared_future<platform::SharedBytes>)
            -> std::expected<platform::ClipboardContent, platform::ClipboardError> {
            ++tries;
            // The true flag marks the error as busy, the only kind that is retried.
            if (tries <= c.busy_times) return std::unexpected(platform::ClipboardError{true, "busy"});
            if (c.then_other) return std::unexpected(platform::ClipboardError{false, "no display"});
            // 7 converts into a ClipboardContent, which counts as success.
            return 7;
        };
        auto done =
            capture::copy_image_with_retry(1, 1, std::make_shared<const std::vector<std::uint8_t>>(4, 255),
                                           {}, set, [&](std::chrono::milliseconds d) { waits.push_back(d); });
        EXPECT_EQ(tries, c.want_tries) << c.busy_times;
        EXPECT_EQ(done.has_value(), c.want_ok) << c.busy_times;
        EXPECT_EQ(waits.size(), std::size_t(c.want_tries - 1));
        for (auto w : waits) EXPECT_EQ(w, 40ms);
        if (!done) {
            // The error reported is the last one received.
            EXPECT_EQ(done.error().to_string(),
                      std::string(c.then_other && c.busy_times < 51 ? "no display" : "busy"));
        }
    }
}

// ---- whole deliveries with fake services -----------------------------------

struct Recorder {
    // Ports that record what a delivery asks for instead of touching the clipboard, the library,
    // the uploader or message boxes.
    std::vector<fs::path> recorded;
    std::vector<library::UploadJob> uploads;
    std::vector<std::string> boxes;
    std::vector<std::vector<std::uint8_t>> on_clipboard;
    std::optional<platform::ClipboardError> clipboard_error;

    capture::DeliveryPorts ports() {
        capture::DeliveryPorts p;
        p.set_clipboard = [this](std::uint32_t, std::uint32_t, platform::SharedBytes px,
                                 std::shared_future<platform::SharedBytes>)
            -> std::expected<platform::ClipboardContent, platform::ClipboardError> {
            // When set, every clipboard call fails with this error.
            if (clipboard_error) return std::unexpected(*clipboard_error);
            on_clipboard.push_back(*px);
            return on_clipboard.size();
        };
        p.sleep = [](std::chrono::milliseconds) {};
        p.record = [this](const fs::path& path, library::RgbaView, const std::string&, const std::string&,
                          bool, bool) -> std::uint64_t {
            recorded.push_back(path);
            // Ids start at 1000 + 1, so the first recorded capture is 1001, checked in the upload
            // test.
            return 1000 + recorded.size();
        };
        p.upload = [this](library::UploadJob job) { uploads.push_back(std::move(job)); };
        p.show_box = [this](std::string_view text) { boxes.emplace_back(text); };
        return p;
    }
};

class Delivery : public testing::Test {
protected:
    void SetUp() override {
        // Logs go to a temporary folder, so log() reads only this test's lines.
        base::set_log_folder(logs_.path());
        settings_.save_folder = dir_.path().string();
        settings_.monthly_folders = false;
        settings_.file_name = "shot";
    }
    std::string log() const { return read_file(logs_.path() / "morvane.log"); }

    e2e::TempDir dir_, logs_;
    config::Settings settings_;
    Recorder fake_;
};

TEST_F(Delivery, PutsThePictureOnTheClipboardSavesItAndRecordsIt) {
    settings_.monthly_folders = true;
    auto job = job_of(4, 3);
    auto pixels = job.pixels;
    // Read first, since each delivery must raise it by exactly one.
    std::uint64_t number = platform::DELIVERY_SEQ.load();
    capture::deliver_capture(std::move(job), settings_, fake_.ports());

    // With monthly_folders the file goes into a subfolder named by local year and month.
    fs::path month = dir_.path() / base::format_local_time(std::chrono::system_clock::now(), "%Y-%m");
    ASSERT_EQ(fake_.recorded, std::vector<fs::path>{month / "shot.png"});
    EXPECT_EQ(decode_png(read_file(month / "shot.png")), pixels);
    EXPECT_EQ(fake_.on_clipboard, std::vector<std::vector<std::uint8_t>>{pixels});
    EXPECT_TRUE(fake_.boxes.empty());
    EXPECT_TRUE(fake_.uploads.empty());
    EXPECT_NE(log().find("delivered 4x3 clipboard "), std::string::npos) << log();
    EXPECT_NE(log().find(", total "), std::string::npos);
    EXPECT_NE(log().find(" " + (month / "shot.png").string() + "\n"), std::string::npos) << log();
    EXPECT_EQ(platform::DELIVERY_SEQ.load(), number + 1);
    // This job went to the clipboard, so the mark is at least its number.
    EXPECT_GE(platform::LATEST_CLIPBOARD_SEQ.load(), number);
}

TEST_F(Delivery, ShowsWhatStillWorkedWhenAStepFails) {
    struct Case {
        bool clipboard_fails, folder_fails;
        std::string want_box;  // "{path}" stands for the saved file
        bool want_recorded;
    };
    const std::string folder_error = "creating screenshot folder: Not a directory (os error 20)";
    // Each case builds its own folder and Recorder, so nothing carries over between cases.
    for (const Case& c : std::initializer_list<Case>{
             {true, false,
              "The screenshot was saved, but it could not be copied to the clipboard (no display).\n\n{path}",
              true},
             {false, true,
              "The screenshot is on your clipboard, but it could not be saved (" + folder_error + ").",
              false},
             {true, true, "The screenshot could not be copied (no display) or saved (" + folder_error + ").",
              false},
         }) {
        e2e::TempDir dir;
        Recorder fake;
        // false marks the error as not busy, so it is not retried.
        if (c.clipboard_fails) fake.clipboard_error = platform::ClipboardError{false, "no display"};
        config::Settings settings = settings_;
        write_file(dir.path() / "file", "");
        // A folder failure is made by pointing below a regular file.
        settings.save_folder = (c.folder_fails ? dir.path() / "file" / "sub" : dir.path()).string();
        capture::deliver_capture(job_of(2, 2), settings, fake.ports());

        std::string want = c.want_box;
        if (auto at = want.find("{path}"); at != std::string::npos)
            want.replace(at, 6, (dir.path() / "shot.png").string());
        EXPECT_EQ(fake.boxes, std::vector<std::string>{want});
        EXPECT_NE(log().find("delivery failed: " + want + "\n"), std::string::npos) << want;
        EXPECT_EQ(fake.recorded.size(), c.want_recorded ? 1u : 0u);
        EXPECT_EQ(fs::exists(dir.path() / "shot.png"), !c.folder_fails);
    }
}

TEST_F(Delivery, QueuesTheUploadUnderTheTemplateName) {
    // The existing shot.png forces the save to shot-2.png, while the upload keeps the template
    // name shot.png.
    write_file(dir_.path() / "shot.png", "an older capture");
    auto job = job_of(3, 3);
    job.wants_upload = true;
    std::uint64_t latest = platform::LATEST_CLIPBOARD_SEQ.load();
    std::uint64_t number = platform::DELIVERY_SEQ.load();
    capture::deliver_capture(std::move(job), settings_, fake_.ports());

    EXPECT_EQ(read_file(dir_.path() / "shot.png"), "an older capture");
    ASSERT_EQ(fake_.recorded, std::vector<fs::path>{dir_.path() / "shot-2.png"});
    ASSERT_EQ(fake_.uploads.size(), 1u);
    const auto& upload = fake_.uploads[0];
    EXPECT_EQ(upload.file_name, "shot.png");
    // The upload carries the DELIVERY_SEQ value read before the delivery.
    EXPECT_EQ(upload.job_number, number);
    EXPECT_EQ(upload.capture_id, std::optional<std::uint64_t>(1001));
    EXPECT_EQ(std::string(upload.png.begin(), upload.png.end()), read_file(dir_.path() / "shot-2.png"));
    EXPECT_EQ(platform::LATEST_CLIPBOARD_SEQ.load(), latest);  // an upload delivery leaves it alone

    // A delivery without upload taken after it raises the mark past the upload's number.
    capture::deliver_capture(job_of(1, 1), settings_, fake_.ports());
    // The later delivery numbers above the upload's, and the mark follows it.
    EXPECT_GT(platform::LATEST_CLIPBOARD_SEQ.load(), number);
}

TEST_F(Delivery, QueuesTheUploadWithoutIdWhenSavingFailed) {
    write_file(dir_.path() / "file", "");
    // The save folder is a regular file, so saving fails.
    settings_.save_folder = (dir_.path() / "file").string();
    auto job = job_of(2, 2);
    job.wants_upload = true;
    capture::deliver_capture(std::move(job), settings_, fake_.ports());
    ASSERT_EQ(fake_.uploads.size(), 1u);
    // Nothing was recorded, so the upload has no capture id.
    EXPECT_EQ(fake_.uploads[0].capture_id, std::nullopt);
    EXPECT_EQ(fake_.uploads[0].file_name, "shot.png");
    EXPECT_TRUE(fake_.recorded.empty());
    EXPECT_EQ(fake_.boxes.size(), 1u);
}

TEST_F(Delivery, ReportsAnEncodingFailureForTheUploadFirst) {
    auto job = job_of(2, 2);
    job.pixels.pop_back();  // no longer 2 x 2 x 4 bytes: the encoder refuses it
    job.wants_upload = true;
    capture::deliver_capture(std::move(job), settings_, fake_.ports());
    // The upload failure comes first, then the save failure.
    ASSERT_EQ(fake_.boxes.size(), 2u);
    EXPECT_TRUE(fake_.boxes[0].starts_with("The screenshot could not be uploaded (encoding screenshot: "))
        << fake_.boxes[0];
    EXPECT_TRUE(fake_.boxes[1].starts_with(
        "The screenshot is on your clipboard, but it could not be saved (encoding screenshot: "))
        << fake_.boxes[1];
    EXPECT_TRUE(fake_.uploads.empty());
    EXPECT_TRUE(fake_.recorded.empty());
    // Nothing was written.
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// ---- with the real clipboard -----------------------------------------------

TEST_F(Delivery, KeepsThePictureOnTheClipboardWhenTheFolderCannotBeMade) {
    // A real X server for this test alone, destroyed at the end of the scope after stop_clipboard.
    e2e::Xvfb x;
    setenv("DISPLAY", x.display().c_str(), 1);
    write_file(dir_.path() / "file", "");
    settings_.save_folder = (dir_.path() / "file" / "Screenshots").string();
    auto job = job_of(20, 10);
    auto pixels = job.pixels;
    capture::DeliveryPorts ports = fake_.ports();
    // Only the clipboard port is real; saving still goes to the folder that cannot be made.
    ports.set_clipboard = platform::clipboard_set_image;
    capture::deliver_capture(std::move(job), settings_, ports);

    EXPECT_EQ(fake_.boxes,
              std::vector<std::string>{
                  "The screenshot is on your clipboard, but it could not be saved (creating screenshot "
                  "folder: Not a directory (os error 20))."});
    EXPECT_TRUE(fake_.recorded.empty());
    auto pasted = e2e::read_clipboard(x.display(), "image/png");
    // The decoded paste must equal the job's pixels.
    EXPECT_EQ(decode_png(pasted.out), pixels);
    // Stopped before the server is destroyed.
    platform::stop_clipboard();
}

}  // namespace

namespace {

TEST(CopySavedPicture, PutsASavedFileBackOnTheClipboard) {
    e2e::Xvfb x;
    setenv("DISPLAY", x.display().c_str(), 1);
    e2e::TempDir dir;
    auto job = job_of(30, 20);
    auto png = capture::encode_png(job.pixels, 30, 20).value();
    // The upper-case extension must still be accepted.
    write_file(dir.path() / "saved.PNG", std::string(png.begin(), png.end()));
    auto copied = capture::copy_saved_picture(dir.path() / "saved.PNG");
    ASSERT_TRUE(copied.has_value()) << copied.error().to_string();
    auto pasted = e2e::read_clipboard(x.display(), "image/png");
    EXPECT_EQ(decode_png(pasted.out), job.pixels);

    // A file that is no picture, or no file at all, is a read failure.
    write_file(dir.path() / "broken.png", std::string(png.begin(), png.begin() + 40));
    // The truncated file keeps only the first 40 bytes of a valid PNG.
    for (const char* name : {"broken.png", "missing.png"}) {
        auto failed = capture::copy_saved_picture(dir.path() / name);
        ASSERT_FALSE(failed.has_value()) << name;
        EXPECT_TRUE(failed.error().to_string().starts_with("reading the screenshot: "))
            << failed.error().to_string();
    }
    platform::stop_clipboard();
}

}  // namespace
