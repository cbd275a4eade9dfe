// The paste queue against a real X server: the queue's thread runs in this
// test program (paste_captures is the History page's call, not a feature of
// the program's own windows), and the program pasting into is a paste-target
// client in a process of its own (e2e/paste_target.h).
#include "capture/paste_queue.h"
#include "capture/toast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "capture/png.h"
#include "e2e/harness.h"

// The clearing toast, named before Xlib makes None a macro.
constexpr capture::ToastKind CLEAR_TOAST = capture::ToastKind::None;

// Xlib last: it defines None, Bool and Status as macros.
#include "e2e/paste_target.h"

#include <X11/Xatom.h>

using capture::ToastKind;
using capture::ToastMessage;
using namespace std::chrono_literals;

namespace {

// Binary mode writes the bytes exactly as given, and the default open mode truncates a file that
// is already there. The tests use it to hand xclip a text file.
void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Every test in the suite shares one Xvfb, one log folder and one paste-queue thread, all made
// once in SetUpTestSuite. Each test gets its own picture folder, three fresh pictures and a fresh
// paste-target client. Because the thread outlives each test, a queue that one test leaves running
// can still be live when the next starts.
class PasteQueueEndToEnd : public ::testing::Test {
protected:
    // DISPLAY and the log folder are set before the thread is spawned, so that its X connection
    // reaches this Xvfb and its log lines land in home_/morvane.log, which log() reads.
    static void SetUpTestSuite() {
        xvfb_ = new e2e::Xvfb;
        home_ = new e2e::TempDir;
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        base::set_log_folder(home_->path());
        toasts_ = std::make_shared<base::Channel<ToastMessage>>();
        ASSERT_TRUE(capture::spawn_paste_queue_thread(toasts_));
        // The suite goes on only once the thread itself reports running, polling every 10 ms for
        // up to 10 s.
        ASSERT_TRUE(e2e::wait_until([] { return capture::paste_queue_running(); }, 10s, 10ms));
    }
    // The thread is ended first, so the folder it logs into and the server it is connected to
    // still exist while it shuts down.
    static void TearDownTestSuite() {
        capture::end_paste_queue_thread_for_tests();
        delete home_;
        delete xvfb_;  // after the paste thread closed its connection
    }

    // Each test starts with a client that requests the data on a paste. The passive-client test
    // ends that client and calls prepare(true) itself.
    void SetUp() override { prepare(false); }

    // Toasts left over from an earlier test are drained first, so that next_toast only sees toasts
    // caused by this test.
    void prepare(bool passive_client) {
        ASSERT_TRUE(capture::paste_queue_running());
        while (toasts_->try_recv()) {
        }
        pictures_.clear();
        for (int i = 1; i <= 3; ++i) {
            // Each picture is 40 × 30 RGBA, so 4800 bytes. Red is 80 × i (80, 160, 240) and green
            // is the pixel index cut to 8 bits. The three files therefore differ, and each pasted
            // byte string matches exactly one picture.
            std::vector<std::uint8_t> rgba(40 * 30 * 4);
            for (std::size_t p = 0; p < rgba.size(); p += 4)
                rgba[p] = static_cast<std::uint8_t>(80 * i), rgba[p + 1] = static_cast<std::uint8_t>(p / 4),
                rgba[p + 2] = 7, rgba[p + 3] = 255;
            auto png = capture::encode_png(rgba, 40, 30);
            ASSERT_TRUE(png.has_value());
            pictures_.push_back(pictures_dir_.path() / ("capture-" + std::to_string(i) + ".png"));
            std::ofstream(pictures_.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        }
        // The client is made after the pictures exist. The test stops at once if the client never
        // reports ready.
        client_ = std::make_unique<e2e::PasteTarget>(xvfb_->display(), passive_client);
        ASSERT_TRUE(client_->ready());
    }
    void TearDown() override { end_client(); }

    // Resetting destroys the PasteTarget, so no client window remains. A test that needs a
    // different client, or none, calls this first.
    void end_client() { client_.reset(); }

    e2e::Env env() const { return {{"DISPLAY", xvfb_->display()}}; }

    // The tests move the queue on only through this chord, sent by xdotool to whatever window has
    // the focus. The status is asserted, so a failing xdotool shows up as a failure rather than as
    // a missing paste.
    void press_paste() { ASSERT_EQ(e2e::run({"xdotool", "key", "ctrl+v"}, env()).status, 0); }

    // The bytes of the n-th paste the client received.
    std::vector<std::uint8_t> pasted(int n) { return client_->pasted(n); }

    // The clipboard is read from another process as image/png. The output string is turned into
    // bytes so it can be compared with read_bytes.
    std::vector<std::uint8_t> clipboard_png() {
        auto r = e2e::read_clipboard(xvfb_->display(), "image/png");
        return {r.out.begin(), r.out.end()};
    }

    // Waits for the next toast; nullopt after `timeout`.
    std::optional<ToastMessage> next_toast(std::chrono::milliseconds timeout = 5s) {
        // The relative timeout becomes a steady_clock deadline for recv_until. An empty optional
        // means no toast came in time.
        auto until = std::chrono::steady_clock::now() + timeout;
        return toasts_->recv_until(until);
    }

    // An ASSERT inside a helper returns only from the helper. A missing toast therefore fails the
    // test, but the caller keeps running.
    static void expect_progress(const std::optional<ToastMessage>& t, std::uint64_t index,
                                std::uint64_t total) {
        ASSERT_TRUE(t.has_value()) << "no toast for image " << index << " of " << total;
        EXPECT_EQ(t->kind, ToastKind::PasteProgress);
        EXPECT_EQ(t->index, index);
        EXPECT_EQ(t->total, total);
    }

    static std::string log() { return e2e::Program::slurp(home_->path() / "morvane.log"); }
    // The thread writes its log on its own schedule, so lines are polled for every 10 ms for up to
    // 10 s instead of read once.
    static bool wait_for_log(const std::string& needle) {
        return e2e::wait_until([&] { return log().find(needle) != std::string::npos; }, 10s, 10ms);
    }

    static e2e::Xvfb* xvfb_;
    static e2e::TempDir* home_;
    static std::shared_ptr<base::Channel<ToastMessage>> toasts_;
    e2e::TempDir pictures_dir_;
    std::vector<std::filesystem::path> pictures_;
    std::unique_ptr<e2e::PasteTarget> client_;
};

// toasts_ starts empty and is filled in SetUpTestSuite, before any test runs.
e2e::Xvfb* PasteQueueEndToEnd::xvfb_ = nullptr;
e2e::TempDir* PasteQueueEndToEnd::home_ = nullptr;
std::shared_ptr<base::Channel<ToastMessage>> PasteQueueEndToEnd::toasts_;

}  // namespace

// The first progress toast (1 of 3) comes straight from paste_captures. After that, each paste
// delivers the n-th picture and then announces n + 1. The third paste ends the queue with
// PasteDone and a count of 3.
TEST_F(PasteQueueEndToEnd, ThreePicturesPasteOneAfterAnother) {
    ASSERT_TRUE(capture::paste_captures(pictures_));
    expect_progress(next_toast(), 1, 3);
    for (int n = 1; n <= 3; ++n) {
        press_paste();
        EXPECT_EQ(pasted(n), e2e::read_bytes(pictures_[n - 1])) << "paste " << n;
        if (n < 3) expect_progress(next_toast(), n + 1, 3);
    }
    auto done = next_toast();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->kind, ToastKind::PasteDone);
    EXPECT_EQ(done->count, 3u);
    EXPECT_TRUE(wait_for_log("copying 3 captures to paste one after another"));
    EXPECT_TRUE(wait_for_log("pasted all 3 captures in the paste queue"));

    // The last picture stays on offer, for the client and anyone else.
    press_paste();
    EXPECT_EQ(pasted(4), e2e::read_bytes(pictures_[2]));
    EXPECT_EQ(clipboard_png(), e2e::read_bytes(pictures_[2]));
    // A paste after the end delivers the last picture again but produces no toast, because the
    // queue has finished.
    EXPECT_FALSE(next_toast(300ms).has_value());
}

// Reading TARGETS or the hint target must not count as a paste. Only the progress toast from
// paste_captures itself may appear.
TEST_F(PasteQueueEndToEnd, AskingWhatIsOfferedIsNotAPaste) {
    ASSERT_TRUE(capture::paste_captures({pictures_[0], pictures_[1]}));
    expect_progress(next_toast(), 1, 2);
    auto targets = e2e::read_clipboard(xvfb_->display(), "TARGETS");
    EXPECT_NE(targets.out.find("image/png"), std::string::npos);
    EXPECT_NE(targets.out.find("image/bmp"), std::string::npos);
    EXPECT_NE(targets.out.find("x-kde-passwordManagerHint"), std::string::npos);
    auto hint = e2e::read_clipboard(xvfb_->display(), "x-kde-passwordManagerHint");
    EXPECT_EQ(hint.out, "secret");
    EXPECT_FALSE(next_toast(400ms).has_value()) << "TARGETS and the hint must not advance the queue";

    auto bmp = e2e::read_clipboard(xvfb_->display(), "image/bmp");
    ASSERT_GE(bmp.out.size(), 138u);
    EXPECT_EQ(bmp.out.substr(0, 2), "BM");
    // The expected size is the 138 bytes the check takes as header plus 4 bytes for each of the
    // 1200 pixels, 4938 bytes in all.
    EXPECT_EQ(bmp.out.size(), 138u + 40u * 30u * 4u);
    // The queue is stopped so that the pictures it still holds do not carry into the next test.
    capture::stop_paste_queue();
}

// The queue first announces 1 of 3. It then drops the missing file and announces 1 of 2, so the
// later toasts and the final count of 2 only count files it could read.
TEST_F(PasteQueueEndToEnd, ADeletedFileIsLeftOut) {
    auto missing = pictures_dir_.path() / "deleted.png";
    ASSERT_TRUE(capture::paste_captures({pictures_[0], missing, pictures_[2]}));
    expect_progress(next_toast(), 1, 3);
    expect_progress(next_toast(), 1, 2);
    EXPECT_TRUE(wait_for_log("left " + missing.string() + " out of the paste queue: "));
    press_paste();
    EXPECT_EQ(pasted(1), e2e::read_bytes(pictures_[0]));
    expect_progress(next_toast(), 2, 2);
    press_paste();
    EXPECT_EQ(pasted(2), e2e::read_bytes(pictures_[2]));
    auto done = next_toast();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->kind, ToastKind::PasteDone);
    EXPECT_EQ(done->count, 2u);
}

// Putting text on the clipboard with xclip also ends any queue an earlier test left running. The
// toasts that causes are drained before the test proper starts.
TEST_F(PasteQueueEndToEnd, EveryFileMissingStartsNoQueue) {
    // Text on the clipboard, whatever queue an earlier test left running.
    auto text_file = pictures_dir_.path() / "words.txt";
    write_file(text_file, "copied words");
    ASSERT_EQ(e2e::run({"xclip", "-selection", "clipboard", "-i", text_file.string()}, env()).status, 0);
    ASSERT_TRUE(
        e2e::wait_until([&] { return e2e::read_clipboard(xvfb_->display()).out == "copied words"; }, 10s));
    while (toasts_->try_recv()) {
    }

    auto gone = pictures_dir_.path() / "gone-2.png";
    // When no file in the list can be read, PasteFailed is the only toast, and the clipboard owner
    // stays as it was.
    ASSERT_TRUE(capture::paste_captures({pictures_dir_.path() / "gone-1.png", gone}));
    auto failed = next_toast();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, ToastKind::PasteFailed);
    EXPECT_EQ(capture::toast_title(*failed), "The images could not be copied");
    EXPECT_TRUE(wait_for_log("left " + gone.string() + " out of the paste queue: "));
    // No queue: the clipboard keeps the text and a paste moves nothing on.
    EXPECT_EQ(e2e::read_clipboard(xvfb_->display()).out, "copied words");
    press_paste();
    EXPECT_FALSE(next_toast(300ms).has_value());
}

// Copying anything else takes the clipboard from the queue. The queue answers with the clearing
// toast, and later chords no longer produce progress.
TEST_F(PasteQueueEndToEnd, CopyingTextEndsTheQueue) {
    ASSERT_TRUE(capture::paste_captures(pictures_));
    expect_progress(next_toast(), 1, 3);
    auto text_file = pictures_dir_.path() / "words.txt";
    write_file(text_file, "copied words");
    ASSERT_EQ(e2e::run({"xclip", "-selection", "clipboard", "-i", text_file.string()}, env()).status, 0);
    auto cleared = next_toast();
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(cleared->kind, CLEAR_TOAST);
    EXPECT_TRUE(wait_for_log("something else was copied, which ended the paste queue"));
    auto text = e2e::read_clipboard(xvfb_->display());
    EXPECT_EQ(text.out, "copied words");
    press_paste();
    EXPECT_FALSE(next_toast(300ms).has_value());
}

// A stop with a 2000 ms limit leaves picture 2 on offer. The next paste still receives it, but no
// toast announces picture 3.
TEST_F(PasteQueueEndToEnd, StopLeavesTheCurrentPictureOnOffer) {
    ASSERT_TRUE(capture::paste_captures(pictures_));
    expect_progress(next_toast(), 1, 3);
    press_paste();
    EXPECT_EQ(pasted(1), e2e::read_bytes(pictures_[0]));
    expect_progress(next_toast(), 2, 3);
    capture::stop_paste_queue(std::chrono::milliseconds(2000));
    press_paste();
    EXPECT_EQ(pasted(2), e2e::read_bytes(pictures_[1]));
    EXPECT_FALSE(next_toast(300ms).has_value()) << "a stopped queue does not move on";
    EXPECT_EQ(clipboard_png(), e2e::read_bytes(pictures_[1]));
}

// A second list replaces the first rather than joining it, so the total becomes 2 and the first
// paste delivers pictures_[2].
TEST_F(PasteQueueEndToEnd, ANewListReplacesTheQueue) {
    ASSERT_TRUE(capture::paste_captures(pictures_));
    expect_progress(next_toast(), 1, 3);
    ASSERT_TRUE(capture::paste_captures({pictures_[2], pictures_[1]}));
    expect_progress(next_toast(), 1, 2);
    press_paste();
    EXPECT_EQ(pasted(1), e2e::read_bytes(pictures_[2]));
    expect_progress(next_toast(), 2, 2);
    capture::stop_paste_queue();
}

// With a passive client, only xclip reads the clipboard. That read alone does not move the queue
// on, but the chord does, and the toast for image 2 comes no sooner than 190 ms after the press.
TEST_F(PasteQueueEndToEnd, TheChordAloneAdvancesWhenAnotherProcessReads) {
    end_client();
    prepare(true);  // the window in front never asks for the data
    ASSERT_TRUE(capture::paste_captures(pictures_));
    expect_progress(next_toast(), 1, 3);
    EXPECT_EQ(clipboard_png(), e2e::read_bytes(pictures_[0]));  // read by xclip, not the program in front
    EXPECT_FALSE(next_toast(300ms).has_value()) << "a read by a program not in front is no paste by itself";
    auto pressed = std::chrono::steady_clock::now();
    press_paste();
    expect_progress(next_toast(), 2, 3);
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, 190ms);
    EXPECT_EQ(clipboard_png(), e2e::read_bytes(pictures_[1]));
    capture::stop_paste_queue();
}

// With a window of this very process in front, the chord is not treated as a paste, so no toast
// follows within 500 ms.
TEST_F(PasteQueueEndToEnd, TheChordInOurOwnWindowIsNoPaste) {
    end_client();
    // A window of this process (the one the paste queue runs in) in front.
    Display* d = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(d, nullptr);
    e2e::focused_window(d, 200, 100, 0, NoEventMask);
    ASSERT_TRUE(capture::paste_captures(pictures_));
    expect_progress(next_toast(), 1, 3);
    press_paste();
    EXPECT_FALSE(next_toast(500ms).has_value());
    capture::stop_paste_queue();
    XCloseDisplay(d);
}

namespace {

// A clipboard manager as desktops run one: it owns CLIPBOARD_MANAGER and, when
// asked to SAVE_TARGETS, copies the listed targets from the clipboard's owner.
class FakeClipboardManager {
public:
    // XSync makes sure the server has the CLIPBOARD_MANAGER ownership before the constructor
    // returns. A stop issued by the test afterwards can then find the manager.
    explicit FakeClipboardManager(const std::string& display) {
        d_ = XOpenDisplay(display.c_str());
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD_MANAGER", False), w_, CurrentTime);
        XSync(d_, False);
        thread_ = std::thread([this] { serve(); });
    }
    // serve checks stop_ at least every 50 ms, so join returns soon after. The display is closed
    // only after the join, because serve uses d_. Before the thread starts and after the join,
    // only one thread touches the connection.
    ~FakeClipboardManager() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(d_);
    }
    // serve writes targets_ and png_ from its own thread, so reads take the same mutex.
    std::vector<std::string> saved_targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    std::string saved_png() {
        std::lock_guard lock(mutex_);
        return png_;
    }

private:
    // Any request other than SAVE_TARGETS is answered with the property left at zero, which
    // refuses it. For SAVE_TARGETS, the listed target names are recorded, and only image/png is
    // fetched, whatever the list holds.
    void serve() {
        Atom save = XInternAtom(d_, "SAVE_TARGETS", False);
        Atom clipboard = XInternAtom(d_, "CLIPBOARD", False);
        Atom png = XInternAtom(d_, "image/png", False);
        Atom data = XInternAtom(d_, "MANAGER_DATA", False);
        while (!stop_) {
            XEvent e;
            if (!e2e::wait_x_event(d_, e, 50) || e.type != SelectionRequest) continue;
            XSelectionRequestEvent r = e.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.time = r.time;
            if (r.target == save) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* list = nullptr;
                // The list is read as ATOM items from the requestor's property, at most 64 of
                // them.
                XGetWindowProperty(d_, r.requestor, r.property, 0, 64, False, XA_ATOM, &type, &format, &count,
                                   &after, &list);
                std::vector<std::string> names;
                for (unsigned long i = 0; i < count; ++i) {
                    char* name = XGetAtomName(d_, reinterpret_cast<Atom*>(list)[i]);
                    names.emplace_back(name);
                    XFree(name);
                }
                if (list) XFree(list);
                // The clipboard is asked to convert to image/png into MANAGER_DATA on the
                // manager's own window. Events are then waited for, up to 2 s each, until a
                // SelectionNotify arrives.
                XConvertSelection(d_, clipboard, png, data, w_, CurrentTime);
                XEvent n;
                std::string bytes;
                while (e2e::wait_x_event(d_, n, 2000))
                    if (n.type == SelectionNotify) break;
                if (n.type == SelectionNotify && n.xselection.property != None) {
                    unsigned char* got = nullptr;
                    // The whole property is read, up to 1 << 24 units, and deleted in the same
                    // call with True.
                    XGetWindowProperty(d_, w_, data, 0, 1 << 24, True, AnyPropertyType, &type, &format,
                                       &count, &after, &got);
                    if (got) bytes.assign(reinterpret_cast<char*>(got), count), XFree(got);
                }
                std::lock_guard lock(mutex_);
                targets_ = names;
                png_ = bytes;
                // Setting the property in the reply tells the requestor that the save succeeded.
                reply.property = r.property;
            }
            // XFlush pushes the reply out right away. Otherwise it would sit in the output buffer
            // until this thread's next X call.
            XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
            XFlush(d_);
        }
    }

    Display* d_ = nullptr;
    Window w_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
    std::string png_;
};

}  // namespace

// The stop at the end offers image/png and image/bmp to the manager, and the manager saves picture
// 1's PNG bytes. The clipboard afterwards still reads picture 1.
TEST_F(PasteQueueEndToEnd, TheStopAtTheEndHandsThePictureToAClipboardManager) {
    FakeClipboardManager manager(xvfb_->display());
    ASSERT_TRUE(capture::paste_captures(pictures_));
    expect_progress(next_toast(), 1, 3);
    capture::stop_paste_queue(std::chrono::milliseconds(2000));
    EXPECT_EQ(manager.saved_targets(), (std::vector<std::string>{"image/png", "image/bmp"}));
    auto want = e2e::read_bytes(pictures_[0]);
    EXPECT_EQ(manager.saved_png(), std::string(want.begin(), want.end()));
    // The toast's stop does not: the program goes on serving the picture itself.
    EXPECT_EQ(clipboard_png(), want);
}

// The test starts the real program on its own server and home, outside the suite's shared thread.
TEST(PasteQueueInTheProgram, StartsWithTheProgramAndStopsAtItsEnd) {
    e2e::Xvfb x;
    e2e::Home home;
    e2e::Program app({e2e::binary()}, home.env(x));
    ASSERT_TRUE(home.wait_for_log("ready, hotkey"));
    // Each /proc/<pid>/task/<tid>/comm holds one thread's name followed by a newline, so the
    // comparison includes the "\n".
    auto has_paste_thread = [&] {
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(app.pid()) + "/task"))
            if (e2e::Program::slurp(task.path() / "comm") == "paste-queue\n") return true;
        return false;
    };
    EXPECT_TRUE(e2e::wait_until(has_paste_thread, 10s, 10ms))
        << "the launch starts the \"paste-queue\" thread";
    // After SIGTERM, the program must exit with status 0. With nothing ever queued, its log must
    // not mention the paste queue.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_exit(), 0);
    EXPECT_EQ(home.log().find("paste queue"), std::string::npos) << home.log();
}
