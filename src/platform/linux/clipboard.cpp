#include "platform/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/log.h"
#include "base/thread.h"
#include "platform/linux/selection_server.h"
#include "platform/png.h"

namespace platform {

namespace {

using namespace std::chrono_literals;
using Answer = std::expected<ClipboardContent, ClipboardError>;

// How long a caller waits for the clipboard thread to take the clipboard. It
// answers at once unless a paste is being encoded on it.
constexpr auto ANSWER_TIMEOUT = 3s;

struct Request {
    enum class Kind { Image, Text, Stop } kind = Kind::Image;
    std::uint32_t width = 0, height = 0;
    SharedBytes pixels;
    std::shared_future<SharedBytes> png;
    std::string text;
    std::chrono::milliseconds deadline{0};
    std::shared_ptr<std::promise<Answer>> answer;
    // Set by a caller that stopped waiting: its content must not be put on
    // the clipboard after it was told it was not.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
};

// What the clipboard thread and its callers share.
struct Channel {
    std::mutex mutex;
    std::deque<Request> queue;
    int wake_fd = -1;
    std::atomic<bool> finished{false};
    std::promise<void> done;

    void post(Request request) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(request));
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }
};

struct Running {
    std::shared_ptr<Channel> channel;
    std::thread thread;
    std::shared_future<void> done;
};

std::mutex running_mutex;
// Never destroyed: an exit() while the thread runs (Xlib ends the process when
// the display connection breaks) must not meet a joinable std::thread.
std::optional<Running>& running = *new std::optional<Running>;  // guarded by running_mutex
std::atomic<ClipboardContent> last_content{0};

void on_io_error_exit(Display*, void* dead) { static_cast<std::atomic<bool>*>(dead)->store(true); }

// The content on offer and how each target is made from it.
struct Offer {
    ClipboardContent content = 0;
    bool image = false;
    std::uint32_t width = 0, height = 0;
    SharedBytes pixels;
    // With a promised PNG the pixels are the promiser's: a 4K picture is 32 MB,
    // and once the PNG is there nothing needs them, so they are not kept alive
    // here for the rest of the run; only a failed encoding falls back to them.
    std::weak_ptr<const std::vector<std::uint8_t>> promiser_pixels;
    std::shared_future<SharedBytes> promised_png;
    SharedBytes png;  // made on the first paste
    std::shared_ptr<const std::vector<unsigned char>> text;
};

class ClipboardThread {
public:
    ClipboardThread(Display* display, std::shared_ptr<Channel> channel)
        : display_(display), channel_(std::move(channel)) {}

    void run() {
        // Xlib's default handler ends the process when the server goes away;
        // under a handler that returns instead, this thread ends and the next
        // use of the clipboard connects again.
        XSetIOErrorExitHandler(display_, on_io_error_exit, &dead_);
        window_ = create_selection_window(display_);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        png_ = XInternAtom(display_, "image/png", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        text_plain_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
        manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
        save_targets_ = XInternAtom(display_, "SAVE_TARGETS", False);
        save_property_ = XInternAtom(display_, "MORVANE_SAVE_TARGETS", False);
        {
            SelectionServer server(display_, window_, clipboard_);
            server.on_lost = [this] { offer_ = Offer{}; };
            server_ = &server;
            loop();
            if (!dead_) server.disown();
            server_ = nullptr;
        }
        if (!dead_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
        // A dead connection is left alone: Xlib must not touch it again.
        fail_pending("the clipboard was closed");
    }

private:
    void loop() {
        while (!dead_) {
            while (!dead_ && XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (server_->handle(event)) continue;
                if (event.type == SelectionNotify && event.xselection.selection == manager_) saved_ = true;
            }
            if (dead_) break;
            server_->expire();
            take_requests();
            if (stop_at && (saved_ || std::chrono::steady_clock::now() >= *stop_at)) return;
            XFlush(display_);
            // Taking the clipboard waits for a server time, and events read on
            // the way sit in Xlib's queue, not on the socket: poll would miss them.
            if (XQLength(display_) > 0) continue;

            int timeout = server_->timeout_ms();
            if (stop_at) {
                auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*stop_at - std::chrono::steady_clock::now());
                int stop_ms = static_cast<int>(std::max<long long>(0, left.count()));
                timeout = timeout < 0 ? stop_ms : std::min(timeout, stop_ms);
            }
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {channel_->wake_fd, POLLIN, 0}};
            ::poll(fds, 2, timeout);
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] auto n = ::read(channel_->wake_fd, &count, sizeof count);
            }
        }
    }

    void take_requests() {
        while (true) {
            Request request;
            {
                std::lock_guard lock(channel_->mutex);
                if (channel_->queue.empty()) return;
                request = std::move(channel_->queue.front());
                channel_->queue.pop_front();
            }
            switch (request.kind) {
                case Request::Kind::Image:
                case Request::Kind::Text:
                    if (stopping())
                        request.answer->set_value(
                            std::unexpected(ClipboardError{false, "the clipboard is closing"}));
                    else if (!*request.abandoned)
                        request.answer->set_value(take_clipboard(request));
                    break;
                case Request::Kind::Stop:
                    if (!stopping()) begin_stop(request.deadline);
                    break;
            }
        }
    }

    Answer take_clipboard(const Request& request) {
        Offer offer;
        offer.content = ++last_content;
        SelectionSource source;
        if (request.kind == Request::Kind::Image) {
            offer.image = true;
            offer.width = request.width;
            offer.height = request.height;
            if (request.png.valid())
                offer.promiser_pixels = request.pixels;
            else
                offer.pixels = request.pixels;
            offer.promised_png = request.png;
            source.targets = {png_};
        } else {
            offer.text =
                std::make_shared<const std::vector<unsigned char>>(request.text.begin(), request.text.end());
            source.targets = {utf8_, text_plain_};
        }
        source.render = [this](Atom target) { return render(target); };
        Time time = server_time(display_, window_);
        // The offer is in place before the claim: a request can follow at once.
        offer_ = offer;
        if (!server_->own(std::move(source), time)) {
            offer_ = Offer{};
            return std::unexpected(
                ClipboardError{true, "another program took the clipboard at the same moment"});
        }
        return offer.content;
    }

    std::optional<SelectionData> render(Atom target) {
        if (target == png_ && offer_.image) {
            if (!offer_.png && offer_.promised_png.valid()) {
                // The owner of the picture is encoding it already.
                if (offer_.promised_png.wait_for(PROMISED_PNG_WAIT) == std::future_status::ready) {
                    try {
                        offer_.png = offer_.promised_png.get();
                    } catch (...) {  // the promise was dropped unkept
                    }
                }
                offer_.promised_png = {};
            }
            if (!offer_.png) {
                SharedBytes pixels = offer_.pixels ? offer_.pixels : offer_.promiser_pixels.lock();
                if (!pixels) {
                    append_log("could not put the picture on the clipboard: its encoding failed");
                    return std::nullopt;
                }
                auto encoded = encode_png_rgba(*pixels, offer_.width, offer_.height);
                if (!encoded) {
                    append_log("could not put the picture on the clipboard: " + encoded.error().to_string());
                    return std::nullopt;
                }
                offer_.png = std::make_shared<const std::vector<unsigned char>>(std::move(*encoded));
            }
            return SelectionData{png_, 8, offer_.png};
        }
        if ((target == utf8_ || target == text_plain_) && offer_.text)
            return SelectionData{target, 8, offer_.text};
        return std::nullopt;
    }

    bool stopping() const { return stop_at.has_value(); }

    // Asks a clipboard manager to copy the content, so it stays pasteable after
    // the program ends; the loop serves its requests until it says it is done.
    void begin_stop(std::chrono::milliseconds deadline) {
        stop_at = std::chrono::steady_clock::now() + deadline;
        saved_ = true;
        if (!server_->owns() || XGetSelectionOwner(display_, manager_) == None) return;
        std::vector<long> targets;
        if (offer_.image) targets = {static_cast<long>(png_)};
        if (offer_.text) targets = {static_cast<long>(utf8_), static_cast<long>(text_plain_)};
        XChangeProperty(display_, window_, save_property_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets.data()), static_cast<int>(targets.size()));
        XConvertSelection(display_, manager_, save_targets_, save_property_, window_,
                          server_time(display_, window_));
        XFlush(display_);
        saved_ = false;
    }

    void fail_pending(const std::string& text) {
        std::lock_guard lock(channel_->mutex);
        for (Request& r : channel_->queue)
            if (r.answer) r.answer->set_value(std::unexpected(ClipboardError{false, text}));
        channel_->queue.clear();
    }

    Display* display_;
    std::shared_ptr<Channel> channel_;
    std::atomic<bool> dead_{false};
    Window window_ = None;
    SelectionServer* server_ = nullptr;
    Offer offer_;
    std::optional<std::chrono::steady_clock::time_point> stop_at;
    bool saved_ = false;
    Atom clipboard_ = None, png_ = None, utf8_ = None, text_plain_ = None, manager_ = None,
         save_targets_ = None, save_property_ = None;
};

// The channel of the running clipboard thread, started when there is none.
std::expected<std::shared_ptr<Channel>, ClipboardError> channel() {
    std::lock_guard lock(running_mutex);
    if (running && !running->channel->finished) return running->channel;
    if (running) {
        running->thread.join();
        running.reset();
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::unexpected(ClipboardError{false, "cannot connect to the X display"});
    auto ch = std::make_shared<Channel>();
    ch->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ch->wake_fd < 0) {
        XCloseDisplay(display);
        return std::unexpected(ClipboardError{false, "cannot start the clipboard: no event descriptor"});
    }
    std::shared_future<void> done = ch->done.get_future().share();
    auto thread = base::spawn_thread("clipboard", [display, ch] {
        ClipboardThread(display, ch).run();
        ch->finished = true;
        ch->done.set_value();
    });
    if (!thread) {
        XCloseDisplay(display);
        ::close(ch->wake_fd);
        return std::unexpected(
            ClipboardError{false, "cannot start the clipboard: " + thread.error().to_string()});
    }
    running = Running{ch, std::move(*thread), done};
    // Stopped with the other workers at the end of the run; the thread itself
    // is joined here, so the worker list gets none to join.
    base::register_worker(
        "clipboard", [] { stop_clipboard(); }, std::thread());
    return ch;
}

Answer ask(Request request) {
    auto ch = channel();
    if (!ch) return std::unexpected(ch.error());
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    request.answer = answer;
    auto abandoned = request.abandoned;
    (*ch)->post(std::move(request));
    if (future.wait_for(ANSWER_TIMEOUT) != std::future_status::ready) {
        abandoned->store(true);
        return std::unexpected(ClipboardError{false, "the clipboard did not answer in time"});
    }
    return future.get();
}

}  // namespace

std::expected<ClipboardContent, ClipboardError> clipboard_set_image(std::uint32_t width, std::uint32_t height,
                                                                    SharedBytes rgba,
                                                                    std::shared_future<SharedBytes> png) {
    if (!rgba || width == 0 || height == 0 || rgba->size() != static_cast<std::size_t>(width) * height * 4)
        return std::unexpected(
            ClipboardError{false, "the picture is empty or its size does not match its pixels"});
    Request request;
    request.kind = Request::Kind::Image;
    request.width = width;
    request.height = height;
    request.pixels = std::move(rgba);
    request.png = std::move(png);
    return ask(std::move(request));
}

std::expected<ClipboardContent, ClipboardError> clipboard_set_text(std::string text) {
    Request request;
    request.kind = Request::Kind::Text;
    request.text = std::move(text);
    return ask(std::move(request));
}

void stop_clipboard(std::chrono::milliseconds deadline) {
    std::optional<Running> stopping;
    {
        std::lock_guard lock(running_mutex);
        if (!running) return;
        stopping = std::move(running);
        running.reset();
    }
    Request request;
    request.kind = Request::Kind::Stop;
    request.deadline = deadline;
    stopping->channel->post(std::move(request));
    if (stopping->done.wait_for(deadline + 500ms) == std::future_status::ready) {
        stopping->thread.join();
        ::close(stopping->channel->wake_fd);
    } else {
        // Stuck in the X server: leave the thread (and its descriptor) to the process exit.
        stopping->thread.detach();
    }
}

}  // namespace platform
