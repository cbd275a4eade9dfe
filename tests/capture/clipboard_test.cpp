// The clipboard owner under a private X server, read back by xclip and by
// hand-written X clients (a requestor that vanishes mid-transfer, a clipboard
// manager that takes the content at exit).
// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "e2e/harness.h"
#include "platform/clipboard.h"
#include "platform/png.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// Shares one private X server across the suite through the static x_. Each test points DISPLAY at
// it and stops the clipboard afterwards, so a picture set by one test is never what the next test
// pastes.
class Clipboard : public testing::Test {
protected:
    // Created once before the first test, because both the clipboard owner and every reader talk
    // through a live display.
    static void SetUpTestSuite() { x_ = new e2e::Xvfb(); }
    // Stops the clipboard before deleting the server, so the owner's connection ends while its
    // display still exists.
    static void TearDownTestSuite() {
        platform::stop_clipboard();
        delete x_;
        x_ = nullptr;
    }
    // Overwrite set to 1 replaces any inherited DISPLAY, so the owner, xclip and the hand-written
    // clients all reach the private server rather than a desktop.
    void SetUp() override { setenv("DISPLAY", x_->display().c_str(), 1); }
    void TearDown() override { platform::stop_clipboard(); }

    // Reads the clipboard in one target through the harness; tests use the exit status, the raw
    // output bytes and the error text.
    static e2e::RunResult paste(const std::string& target) {
        return e2e::read_clipboard(x_->display(), target);
    }

    // Builds w x h RGBA bytes with alpha 255. A plain picture puts the column (mod 256) in red and
    // the row in green, which compresses well; a noisy one takes both from a pseudo-random
    // sequence so its PNG stays large. For w = 64, pixel 70 gets red 70 % 64 = 6 and green 70 / 64
    // = 1.
    static std::shared_ptr<const std::vector<std::uint8_t>> picture(std::uint32_t w, std::uint32_t h,
                                                                    bool noisy) {
        auto px = std::make_shared<std::vector<std::uint8_t>>(std::size_t(w) * h * 4);
        // A fixed seed makes every call return the same bytes, so a picture rebuilt later still
        // encodes to the expected PNG.
        std::uint32_t seed = 99;
        for (std::size_t i = 0; i < px->size(); i += 4) {
            // A linear congruential step; only its upper bytes reach the channels.
            seed = seed * 1664525u + 1013904223u;
            (*px)[i] = noisy ? std::uint8_t(seed >> 24) : std::uint8_t(i / 4 % w);
            (*px)[i + 1] = noisy ? std::uint8_t(seed >> 16) : std::uint8_t(i / 4 / w);
            (*px)[i + 2] = std::uint8_t(seed >> 8);
            (*px)[i + 3] = 255;
        }
        return px;
    }

    // The expected paste: the pixels' PNG as a string, comparable with the reader's output.
    // value() throws if encoding fails, which fails the test.
    static std::string png_of(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
        auto bytes = platform::encode_png_rgba(px, w, h).value();
        return std::string(bytes.begin(), bytes.end());
    }

    // Raw owning pointer, created in SetUpTestSuite and deleted in TearDownTestSuite.
    static e2e::Xvfb* x_;
};

e2e::Xvfb* Clipboard::x_ = nullptr;

TEST_F(Clipboard, PastesAPictureAsPng) {
    // Small pictures fit one property; large ones (a noisy 1200 x 1000 picture
    // makes a PNG of several megabytes) go through INCR chunks.
    struct Case {
        std::uint32_t w, h;
        bool noisy;
    };
    // Each case takes ownership anew and pastes it straight back.
    for (Case c : {Case{64, 48, false}, Case{1200, 1000, true}}) {
        auto px = picture(c.w, c.h, c.noisy);
        auto set = platform::clipboard_set_image(c.w, c.h, px);
        ASSERT_TRUE(set.has_value()) << set.error().text;
        auto got = paste("image/png");
        EXPECT_EQ(got.status, 0) << got.err;
        std::string want = png_of(*px, c.w, c.h);
        // Sizes are compared first and the bytes with EXPECT_TRUE, so a mismatch does not print
        // megabytes of PNG.
        EXPECT_EQ(got.out.size(), want.size()) << c.w << "x" << c.h;
        EXPECT_TRUE(got.out == want) << c.w << "x" << c.h;
    }
    // Confirms the noisy case's premise: its PNG must exceed 1 << 20 = 1,048,576 bytes, or the
    // test would stop covering chunked transfers.
    EXPECT_GT(png_of(*picture(1200, 1000, true), 1200, 1000).size(), 1u << 20);

    // The TARGETS listing is only searched for each name as a substring.
    auto targets = paste("TARGETS");
    for (const char* t : {"TARGETS", "TIMESTAMP", "image/png"})
        EXPECT_NE(targets.out.find(t), std::string::npos) << targets.out;
}

// The fourth argument is a shared_future for a PNG someone else is still encoding; the paste must
// return those delivered bytes, not a fresh encoding.
TEST_F(Clipboard, PastesThePromisedPngInsteadOfEncodingAgain) {
    auto px = picture(8, 8, false);
    // The marker is not the encoding of px, so getting it back proves the answer came from the
    // future.
    std::string marker = "\x89PNG not really, but what the delivery encoded";
    {
        // The paste comes while the owner of the picture is still encoding it.
        std::promise<platform::SharedBytes> png;
        ASSERT_TRUE(platform::clipboard_set_image(8, 8, px, png.get_future().share()).has_value());
        // The value arrives 300 ms late, after the paste has started, so the owner has to wait on
        // the future rather than find it ready.
        std::thread encoder([&] {
            std::this_thread::sleep_for(300ms);
            png.set_value(std::make_shared<const std::vector<std::uint8_t>>(marker.begin(), marker.end()));
        });
        EXPECT_EQ(paste("image/png").out, marker);
        // Joined before png and marker leave scope, since the thread captures both by reference.
        encoder.join();
    }
    {
        // A failed encoding (nullptr) or a broken promise: the clipboard encodes itself.
        std::promise<platform::SharedBytes> failed;
        ASSERT_TRUE(platform::clipboard_set_image(8, 8, px, failed.get_future().share()).has_value());
        // A null SharedBytes counts as a failed encoding.
        failed.set_value(nullptr);
        EXPECT_EQ(paste("image/png").out, png_of(*px, 8, 8));
        // Kept on the heap so reset() can destroy it unfulfilled, leaving the shared future with a
        // broken promise.
        auto broken = std::make_unique<std::promise<platform::SharedBytes>>();
        ASSERT_TRUE(platform::clipboard_set_image(8, 8, px, broken->get_future().share()).has_value());
        broken.reset();
        EXPECT_EQ(paste("image/png").out, png_of(*px, 8, 8));
    }
}

TEST_F(Clipboard, KeepsThePromisedPngRatherThanThePixels) {
    auto px = picture(64, 48, false);
    std::string want = png_of(*px, 64, 48);
    // A weak_ptr watches the buffer without keeping it alive, so expired() tells whether anything
    // still holds the pixels.
    std::weak_ptr<const std::vector<std::uint8_t>> pixels = px;
    std::promise<platform::SharedBytes> png;
    // px is moved in, so the test gives up its own reference here.
    ASSERT_TRUE(platform::clipboard_set_image(64, 48, std::move(px), png.get_future().share()).has_value());
    png.set_value(std::make_shared<const std::vector<std::uint8_t>>(want.begin(), want.end()));
    // The picture's owner let go of it: the clipboard holds no reference of its
    // own (its thread drops the request it came in soon after answering).
    EXPECT_TRUE(e2e::wait_until([&] { return pixels.expired(); }, 5s, 1ms));
    // The paste still works after the pixels are gone, so it is answered from the stored PNG.
    EXPECT_EQ(paste("image/png").out, want);
}

TEST_F(Clipboard, PastesTextAsUtf8) {
    // Non-ASCII characters check that the bytes come back unchanged under both UTF-8 targets.
    std::string text = "https://example.com/ä✓/x.png";
    ASSERT_TRUE(platform::clipboard_set_text(text).has_value());
    EXPECT_EQ(paste("UTF8_STRING").out, text);
    EXPECT_EQ(paste("text/plain;charset=utf-8").out, text);
    EXPECT_NE(paste("image/png").status, 0);  // a text offers no picture
}

TEST_F(Clipboard, LetsAnotherProgramTakeTheClipboardAndTakesItBack) {
    auto px = picture(16, 16, false);
    ASSERT_TRUE(platform::clipboard_set_image(16, 16, px).has_value());
    // xclip -i stays in the background as the new owner until it loses the
    // selection; it answers every target with its text.
    e2e::TempDir dir;
    std::ofstream(dir.path() / "other") << "other program";
    // xclip becomes the new owner, which takes the selection away from the test's clipboard.
    e2e::Program other({"xclip", "-selection", "clipboard", "-i", (dir.path() / "other").string()},
                       {{"DISPLAY", x_->display()}});
    // Polled because xclip takes the selection on its own schedule; up to 10 s.
    EXPECT_TRUE(e2e::wait_until([] { return paste("image/png").out == "other program"; }, 10s));

    // Setting again takes ownership back, so the paste must be the picture's PNG again, not
    // xclip's text.
    ASSERT_TRUE(platform::clipboard_set_image(16, 16, px).has_value());
    EXPECT_EQ(paste("image/png").out, png_of(*px, 16, 16));
    EXPECT_TRUE(other.wait_exit(5s).has_value());  // xclip ends when it loses the selection
}

// An X client of the test's own, on its own connection.
struct Client {
    // XOpenDisplay(nullptr) reads DISPLAY, so a Client must be built after SetUp has set it.
    Display* display = XOpenDisplay(nullptr);
    // A 1 x 1 window that is never mapped serves as the requestor; answers are written as
    // properties on it.
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // PropertyChangeMask delivers the PropertyNotify events that chunked transfers rely on.
    Client() { XSelectInput(display, window, PropertyChangeMask); }
    ~Client() { XCloseDisplay(display); }
    // False creates the atom when it does not exist yet.
    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    // Waits for an event of `type` on `window`, up to `timeout`.
    std::optional<XEvent> wait(int type, std::chrono::milliseconds timeout = 5s) {
        // Events of other types are read and dropped while waiting; the optional stays empty on
        // timeout.
        std::optional<XEvent> found;
        e2e::wait_until(
            [&] {
                // Each 5 ms poll drains everything pending before reporting no match.
                while (XPending(display)) {
                    XEvent e;
                    XNextEvent(display, &e);
                    if (e.type == type) {
                        found = e;
                        return true;
                    }
                }
                return false;
            },
            timeout, 5ms);
        return found;
    }
};

TEST_F(Clipboard, SurvivesARequestorThatVanishesDuringATransfer) {
    auto px = picture(1200, 1000, true);
    ASSERT_TRUE(platform::clipboard_set_image(1200, 1000, px).has_value());
    {
        Client quitter;
        // Asks the owner to convert CLIPBOARD to image/png into the PASTE property on the
        // quitter's window.
        XConvertSelection(quitter.display, quitter.atom("CLIPBOARD"), quitter.atom("image/png"),
                          quitter.atom("PASTE"), quitter.window, CurrentTime);
        XFlush(quitter.display);
        auto notify = quitter.wait(SelectionNotify);
        ASSERT_TRUE(notify.has_value());
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads only 16 units with delete set to True; deleting the INCR property is what asks the
        // owner for the first chunk.
        XGetWindowProperty(quitter.display, quitter.window, quitter.atom("PASTE"), 0, 16, True,
                           AnyPropertyType, &type, &format, &count, &after, &data);
        // For the large noisy picture the owner answers with type INCR instead of the data.
        EXPECT_EQ(type, quitter.atom("INCR"));
        if (data) XFree(data);
        XSync(quitter.display, False);
        // One chunk arrives, then the window and the connection go away mid-transfer.
        EXPECT_TRUE(quitter.wait(PropertyNotify).has_value());
        // Destroys the window mid-transfer; leaving the block then closes the connection too, and
        // the owner must drop that transfer.
        XDestroyWindow(quitter.display, quitter.window);
        XSync(quitter.display, False);
    }
    // A full paste afterwards must still succeed, byte for byte.
    auto got = paste("image/png");
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.out == png_of(*px, 1200, 1000));
}

TEST_F(Clipboard, AnswersSeveralTargetsInOneMultipleRequest) {
    auto px = picture(8, 8, false);
    ASSERT_TRUE(platform::clipboard_set_image(8, 8, px).has_value());
    Client client;
    Atom pairs_property = client.atom("PAIRS");
    // Three (target, property) pairs: TARGETS into P1, image/png into P2, and text/html into P3,
    // which a picture does not offer.
    std::vector<long> pairs = {long(client.atom("TARGETS")),   long(client.atom("P1")),
                               long(client.atom("image/png")), long(client.atom("P2")),
                               long(client.atom("text/html")), long(client.atom("P3"))};
    // Xlib takes format-32 data as an array of long, hence std::vector<long>.
    XChangeProperty(client.display, client.window, pairs_property, client.atom("ATOM_PAIR"), 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(pairs.data()), int(pairs.size()));
    XConvertSelection(client.display, client.atom("CLIPBOARD"), client.atom("MULTIPLE"), pairs_property,
                      client.window, CurrentTime);
    XFlush(client.display);
    auto notify = client.wait(SelectionNotify);
    ASSERT_TRUE(notify.has_value());
    // The notify naming the pairs property means the MULTIPLE request as a whole was answered.
    EXPECT_EQ(notify->xselection.property, pairs_property);

    // Reads without deleting. Format-32 items come back as longs in memory, so the byte count is
    // count * sizeof(long).
    auto read = [&](Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(client.display, client.window, property, 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        std::string bytes;
        if (data)
            bytes.assign(reinterpret_cast<char*>(data), count * (format == 32 ? sizeof(long) : 1)),
                XFree(data);
        return bytes;
    };
    std::string answered = read(pairs_property);
    // The owner writes back all six atoms, with a refused pair's property replaced by None.
    ASSERT_EQ(answered.size(), 6 * sizeof(long));
    const long* back = reinterpret_cast<const long*>(answered.data());
    EXPECT_EQ(back[1], long(client.atom("P1")));
    EXPECT_EQ(back[3], long(client.atom("P2")));
    EXPECT_EQ(back[5], long(None));  // no such target: its property is refused
    EXPECT_EQ(read(client.atom("P2")), png_of(*px, 8, 8));
    std::string targets = read(client.atom("P1"));
    const long* atoms = reinterpret_cast<const long*>(targets.data());
    // image/png must be among the atoms listed under TARGETS.
    EXPECT_NE(std::find(atoms, atoms + targets.size() / sizeof(long), long(client.atom("image/png"))),
              atoms + targets.size() / sizeof(long));
}

TEST_F(Clipboard, HandsTheContentToAClipboardManagerAtTheEnd) {
    auto px = picture(32, 32, false);
    ASSERT_TRUE(platform::clipboard_set_image(32, 32, px).has_value());

    // A minimal manager: on SAVE_TARGETS it copies image/png and answers.
    Client manager;
    // Owning CLIPBOARD_MANAGER lets stop_clipboard find a manager to hand the content to.
    XSetSelectionOwner(manager.display, manager.atom("CLIPBOARD_MANAGER"), manager.window, CurrentTime);
    XSync(manager.display, False);
    std::string saved;
    // Served on a thread because stop_clipboard blocks the main thread until the handover ends or
    // its deadline passes.
    std::thread serve([&] {
        auto request = manager.wait(SelectionRequest, 10s);
        // Only SAVE_TARGETS is served; any other request, or a timeout, ends the thread without an
        // answer.
        if (!request || request->xselectionrequest.target != manager.atom("SAVE_TARGETS")) return;
        XConvertSelection(manager.display, manager.atom("CLIPBOARD"), manager.atom("image/png"),
                          manager.atom("SAVED"), manager.window, CurrentTime);
        XFlush(manager.display);
        if (manager.wait(SelectionNotify)) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(manager.display, manager.window, manager.atom("SAVED"), 0, 1 << 20, True,
                               AnyPropertyType, &type, &format, &count, &after, &data);
            // count is used as a byte count, which holds only for 8-bit data.
            if (data) saved.assign(reinterpret_cast<char*>(data), count), XFree(data);
        }
        // This reply, echoing the request's fields, tells the owner the save is done.
        XSelectionEvent done{};
        done.type = SelectionNotify;
        done.requestor = request->xselectionrequest.requestor;
        done.selection = request->xselectionrequest.selection;
        done.target = request->xselectionrequest.target;
        done.property = request->xselectionrequest.property;
        done.time = request->xselectionrequest.time;
        XSendEvent(manager.display, done.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&done));
        XFlush(manager.display);
    });
    auto started = std::chrono::steady_clock::now();
    // The manager gets at most 5 s.
    platform::stop_clipboard(5s);
    serve.join();
    // A finish under 4 s shows the stop ended on the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              4s);  // ended on the manager's answer, not the deadline
    EXPECT_TRUE(saved == png_of(*px, 32, 32));
}

}  // namespace
