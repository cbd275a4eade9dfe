/*
 * Offers a list of saved captures on the clipboard one after another, moving to the next after
 * each paste. One long-lived thread owns the platform PasteBoard and all queue state. Other
 * threads reach it only by posting PasteMessage values to a process-wide channel whose waker
 * writes to the board's wake fd. The thread answers with ToastMessage values, which the listener
 * added by setup_paste_queue shows in the app. Each picture is offered as PNG and BMP bytes, and
 * the next one is read on its own short thread and merged back through a PictureRead message.
 */
#include "capture/paste_queue.h"

#include <fmt/format.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/ascii.h"
#include "base/home_file.h"
#include "base/log.h"
#include "base/thread.h"
#include "capture/png.h"
#include "framework/app.h"
#include "framework/picture_file.h"
#include "platform/clipboard_order.h"

namespace capture {

namespace {

using platform::Bytes;

// ---- Process-wide values shared with the paste thread

// The values below live for the process and are never destroyed: the paste
// thread is still running while the program's statics go away at exit.
template <typename T>
T& process_value() {
    // The function-local static gives one T per type, created on the first call even when two
    // threads get there together.
    static T* value = new T();
    return *value;
}

// Each new list takes the next number. A read started for an older list carries the older number,
// and merge_loaded_picture ignores it.
std::atomic<std::uint64_t> PASTE_RUN{0};

std::mutex sender_mutex;
// Empty until spawn_paste_queue_thread sets it; once set, a second spawn returns false.
auto& PASTE_TOAST_SENDER = process_value<std::shared_ptr<base::Channel<ToastMessage>>>();

struct PasteMessage {
    enum class Kind { NewList, Stop, PictureRead, Quit };
    Kind kind;
    std::shared_ptr<std::promise<void>> handled;  // Stop / Quit sent with a wait
    bool program_ends = false;                    // Stop: hand the picture to a clipboard manager
    std::vector<std::filesystem::path> files;     // NewList
    std::optional<LoadedPicture> loaded;          // PictureRead
};

// The thread's wake-up fd, -1 while no thread takes messages. The channel's
// waker writes to it under the lock, so a send never writes to a closed fd.
struct WakeUp {
    std::mutex lock;
    int fd = -1;
};
auto& PASTE_WAKE_UP = process_value<WakeUp>();
// The waker takes PASTE_WAKE_UP.lock and does nothing while fd is -1, so it never wakes a board
// that is not listening.
auto& PASTE_MESSAGES = *[] {
    auto* channel = new base::Channel<PasteMessage>;
    channel->set_waker([] {
        std::lock_guard lock(PASTE_WAKE_UP.lock);
        if (PASTE_WAKE_UP.fd >= 0) platform::wake_paste_board(PASTE_WAKE_UP.fd);
    });
    return channel;
}();

bool thread_takes_messages() {
    std::lock_guard lock(PASTE_WAKE_UP.lock);
    return PASTE_WAKE_UP.fd >= 0;
}

// false means no thread was taking messages and nothing was sent. A message sent just as the
// thread stops is drained and answered when the thread exits.
bool post_message(PasteMessage message) {
    if (!thread_takes_messages()) return false;
    PASTE_MESSAGES.send(std::move(message));
    return true;
}

// The pointer is copied under the lock and used outside it. A missing or closed channel drops the
// toast.
void send_paste_toast(ToastMessage message) {
    std::shared_ptr<base::Channel<ToastMessage>> sender;
    {
        std::lock_guard lock(sender_mutex);
        sender = PASTE_TOAST_SENDER;
    }
    if (sender && !sender->closed()) sender->send(std::move(message));
}

// index counts from 1 as the user sees it. Right after moving to the second of three pictures,
// on_tick sends 2 of 3.
ToastMessage progress_toast(std::uint64_t index, std::uint64_t total) {
    ToastMessage m;
    m.kind = ToastKind::PasteProgress;
    m.index = index;
    m.total = total;
    return m;
}

// count is filled only for PasteDone here. The None kind makes on_paste_toast_message clear the
// paste toast.
ToastMessage toast_of(ToastKind kind, std::uint64_t count = 0) {
    ToastMessage m;
    m.kind = kind;
    m.count = count;
    return m;
}

void log_left_out(const std::filesystem::path& path, const Error& error) {
    append_log(fmt::format("left {} out of the paste queue: {}", path.string(), error.to_string()));
}

// BMP fields are little-endian, so the low byte goes first.
void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Within the stop message's 2000 ms, so the sender sees it handled.
constexpr std::chrono::milliseconds HAND_OVER_TIME{1500};

// Pixel data therefore starts at byte 138.
constexpr std::size_t BMP_FILE_HEADER = 14;
constexpr std::size_t DIBV5_HEADER = 124;

// Gives "png" for "shot.PNG", and an empty string for a file without an extension.
std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return base::ascii_lower(ext);
}

// ---- The paste thread

class PasteThread {
public:
    // Set only while a queue runs. take_queue_state empties it while a step works on it, so a
    // handler that returns without storing it back has ended the queue.
    std::optional<PasteQueueState> queue;
    platform::PasteBoard* board = nullptr;
    bool quit = false;
    // Answered once the connection is closed, so a test's X server can go.
    std::shared_ptr<std::promise<void>> quit_handled;

    // A render counts as a paste only when the program in front asked for it.
    void on_rendered(bool in_front) {
        if (queue && in_front) queue->rendered_at = PasteClock::now();
    }

    // Another owner took the clipboard. With no queue running, only the timer stops; otherwise the
    // None toast clears the progress toast.
    void on_lost() {
        board->set_timer(false);
        auto state = take_queue_state();
        if (!state) return;
        append_log("something else was copied, which ended the paste queue");
        send_paste_toast(toast_of(ToastKind::None));
    }

    // Drains everything pending first, so a NewList can see whether a later one in the same batch
    // replaces it. For example, lists A, B and C sent together start only C. Each handled promise
    // is answered after its message runs.
    void on_woken() {
        std::vector<PasteMessage> batch;
        while (auto message = PASTE_MESSAGES.try_recv()) batch.push_back(std::move(*message));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            PasteMessage& message = batch[i];
            switch (message.kind) {
                case PasteMessage::Kind::NewList: {
                    // Only the latest list counts: one sent right after replaces it unseen.
                    bool replaced = std::any_of(
                        batch.begin() + static_cast<std::ptrdiff_t>(i) + 1, batch.end(),
                        [](const PasteMessage& m) { return m.kind == PasteMessage::Kind::NewList; });
                    if (!replaced) new_list(std::move(message.files));
                    break;
                }
                case PasteMessage::Kind::PictureRead:
                    if (message.loaded) merge_loaded_picture(std::move(*message.loaded));
                    break;
                case PasteMessage::Kind::Quit:
                    quit = true;
                    quit_handled = std::move(message.handled);
                    [[fallthrough]];
                // Only stop_paste_queue sets program_ends, so post_paste_queue_stop ends the queue
                // without a hand-over. The picture on offer is not withdrawn.
                case PasteMessage::Kind::Stop:
                    board->set_timer(false);
                    if (auto state = take_queue_state()) finish_paste_queue(std::move(*state), false);
                    // The picture on offer would go with this process: a
                    // clipboard manager keeps it, as the user expects.
                    if (message.program_ends) board->hand_over(HAND_OVER_TIME);
                    break;
            }
            if (message.handled) message.handled->set_value();
            if (quit) {
                // What came after the quit is answered, never handled.
                for (std::size_t j = i + 1; j < batch.size(); ++j)
                    if (batch[j].handled) batch[j].handled->set_value();
                return;
            }
        }
    }

    // Runs on the board's timer. When due is Yes but the next picture is still Reading, the state
    // goes back unchanged, rendered_at stays set, and the queue advances on the first tick after
    // the read arrives.
    void on_tick() {
        AdvanceDue due = paste_advance_due(queue, board->paste_chord_down(), PasteClock::now());
        if (due == AdvanceDue::NoQueue) {
            board->set_timer(false);
            return;
        }
        if (due == AdvanceDue::No) return;
        bool ours = board->owns();
        auto state = take_queue_state();
        if (!state) return;
        if (!ours) {
            // Something else is on the clipboard: the queue has ended.
            send_paste_toast(toast_of(ToastKind::None));
            return;
        }
        switch (state->next.state) {
            case NextPicture::State::Reading:
                store_queue_state(std::move(*state));
                return;
            case NextPicture::State::NoMore:
                finish_paste_queue(std::move(*state), true);
                return;
            case NextPicture::State::Loaded:
                break;
        }
        // On success the loaded picture becomes current and the per-paste timestamps are cleared,
        // so the next paste is measured afresh. index is 0-based, so index + 1 is the number
        // shown.
        if (open_clipboard_for_queue(state->next.loaded)) {
            state->index += 1;
            state->current = std::move(state->next.loaded);
            state->next = {};
            state->busy_failures = 0;
            state->rendered_at.reset();
            state->keys_pressed_at.reset();
            queue_picture_read(*state);
            std::uint64_t index = state->index + 1, total = state->files.size();
            store_queue_state(std::move(*state));
            send_paste_toast(progress_toast(index, total));
            return;
        }
        state->busy_failures += 1;
        // A failed offer leaves the paste due, so each following tick retries. BUSY_ADVANCES
        // failures in a row stop the queue.
        if (state->busy_failures < BUSY_ADVANCES) {
            store_queue_state(std::move(*state));
            return;
        }
        append_log("the clipboard stayed busy, so the paste queue stopped");
        finish_paste_queue(std::move(*state), false);
        send_paste_toast(toast_of(ToastKind::PasteFailed));
    }

private:
    std::optional<PasteQueueState> take_queue_state() { return std::exchange(queue, std::nullopt); }
    void store_queue_state(PasteQueueState state) { queue = std::move(state); }

    // Drops unreadable files from the front until one loads, and that file becomes the current
    // picture at index 0. The queue member is replaced only at the end, so any failure leaves a
    // running queue as it was.
    void new_list(std::vector<std::filesystem::path> files) {
        std::optional<PastePicture> first;
        while (!files.empty()) {
            auto picture = load_queue_picture(files.front());
            if (picture) {
                first = std::move(*picture);
                break;
            }
            log_left_out(files.front(), picture.error());
            files.erase(files.begin());
        }
        // Either way a queue that was running goes on untouched.
        if (!first || !open_clipboard_for_queue(*first)) {
            send_paste_toast(toast_of(ToastKind::PasteFailed));
            return;
        }
        PasteQueueState state;
        state.files = std::move(files);
        state.current = std::move(*first);
        // fetch_add returns the old value, so runs are numbered 0, 1, 2 and so on.
        state.run = PASTE_RUN.fetch_add(1);
        // A chord already held as the queue starts is not a paste.
        state.keys_held = board->paste_chord_down();
        queue_picture_read(state);
        std::uint64_t total = state.files.size();
        store_queue_state(std::move(state));
        board->set_timer(true);
        send_paste_toast(progress_toast(1, total));
    }

    // Each refused offer is reported as busy so that retry_while_clipboard_busy tries again; its
    // final failure gives false.
    bool open_clipboard_for_queue(const PastePicture& picture) {
        auto offered = platform::retry_while_clipboard_busy([&]() -> platform::ClipboardResult {
            if (board->offer({picture.png, picture.bmp})) return 1;
            return std::unexpected(platform::ClipboardError{true, "busy"});
        });
        if (offered) return true;
        append_log("the clipboard stayed busy, so the paste queue could not use it");
        return false;
    }

    // The picture on offer stays: this thread goes on answering pastes of it
    // for as long as it owns the clipboard.
    void finish_paste_queue(PasteQueueState state, bool announce) {
        board->set_timer(false);
        if (!announce) return;
        append_log(fmt::format("pasted all {} captures in the paste queue", state.files.size()));
        send_paste_toast(toast_of(ToastKind::PasteDone, state.files.size()));
    }

    // Reads files[index + 1] on a separate thread, which posts its result even when the read
    // fails. The result carries the run and the path so that a stale read can be told apart. With
    // no following file, or a thread that cannot start, next goes back to its default.
    void queue_picture_read(PasteQueueState& state) {
        std::uint64_t i = state.index + 1;
        if (i >= state.files.size()) {
            state.next = {};
            return;
        }
        state.next = {NextPicture::State::Reading, {}};
        auto started = base::spawn_named("paste-queue-read", [path = state.files[i], run = state.run] {
            LoadedPicture result{path, run, std::nullopt};
            auto picture = load_queue_picture(path);
            if (picture)
                result.picture = std::move(*picture);
            else
                log_left_out(path, picture.error());
            post_message({.kind = PasteMessage::Kind::PictureRead, .loaded = std::move(result)});
        });
        if (!started) {
            append_log(fmt::format("could not read the next picture in the paste queue: {}",
                                   started.error().to_string()));
            state.next = {};
        }
    }

    // A result counts only for the same run, while a read is pending, and for the file at index +
    // 1. A failed read removes that file, starts reading the file that moved into its place, and
    // sends a progress toast with the smaller total.
    void merge_loaded_picture(LoadedPicture r) {
        if (!queue) return;
        PasteQueueState& q = *queue;
        std::uint64_t i = q.index + 1;
        bool belongs = r.run == q.run && q.next.state == NextPicture::State::Reading && i < q.files.size() &&
                       r.path == q.files[i];
        if (!belongs) return;
        if (!r.picture) {
            q.files.erase(q.files.begin() + static_cast<std::ptrdiff_t>(i));
            queue_picture_read(q);
            send_paste_toast(progress_toast(q.index + 1, q.files.size()));
            return;
        }
        q.next = {NextPicture::State::Loaded, std::move(*r.picture)};
    }
};

// The callbacks hold a reference to thread, which stays valid because the board is reset before
// the function returns. The fd is cleared before the drain, so post_message refuses from then on.
void paste_queue_window() {
    PasteThread thread;
    platform::PasteBoardEvents events;
    events.rendered = [&thread](bool in_front) { thread.on_rendered(in_front); };
    events.lost = [&thread] { thread.on_lost(); };
    events.tick = [&thread] { thread.on_tick(); };
    events.woken = [&thread] { thread.on_woken(); };
    auto board = platform::PasteBoard::open(std::move(events));
    if (!board) {
        append_log("could not open the paste queue's window");
        return;
    }
    thread.board = board->get();
    {
        std::lock_guard lock(PASTE_WAKE_UP.lock);
        PASTE_WAKE_UP.fd = (*board)->wake_fd();
    }
    while (!thread.quit) (*board)->run_once();
    {
        std::lock_guard lock(PASTE_WAKE_UP.lock);
        PASTE_WAKE_UP.fd = -1;
    }
    // A message that slipped in after the last wake-up is answered, never handled.
    while (auto message = PASTE_MESSAGES.try_recv())
        if (message->handled) message->handled->set_value();
    board->reset();
    if (thread.quit_handled) thread.quit_handled->set_value();
}

// Returns at once if no thread takes messages. Otherwise it waits up to timeout and returns either
// way; the shared promise outlives a timeout for the thread to set.
void wait_for_stop(PasteMessage::Kind kind, std::chrono::milliseconds timeout) {
    auto handled = std::make_shared<std::promise<void>>();
    auto done = handled->get_future();
    if (!post_message({.kind = kind, .handled = handled, .program_ends = kind == PasteMessage::Kind::Stop}))
        return;
    done.wait_for(timeout);
}

}  // namespace

// Builds a whole BMP file. The rows go bottom-up by reading the source from its last row, and each
// RGBA pixel becomes B, G, R, A. For example, a 2×1 picture gives 146 bytes, with the size field
// 146 and the pixel offset 138.
std::vector<std::uint8_t> bmp_from_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    std::uint64_t pixel_bytes = std::uint64_t(width) * height * 4;
    std::size_t total = BMP_FILE_HEADER + DIBV5_HEADER + pixel_bytes;
    std::vector<std::uint8_t> out(total, 0);
    // BITMAPFILEHEADER
    out[0] = 'B';
    out[1] = 'M';
    put_u32(out, 2, static_cast<std::uint32_t>(total));
    put_u32(out, 10, BMP_FILE_HEADER + DIBV5_HEADER);
    // BITMAPV5HEADER; the fields not set here are 0.
    std::size_t h = BMP_FILE_HEADER;
    put_u32(out, h + 0, DIBV5_HEADER);
    put_u32(out, h + 4, width);
    put_u32(out, h + 8, height);  // positive: rows bottom-up
    put_u16(out, h + 12, 1);
    put_u16(out, h + 14, 32);
    put_u32(out, h + 16, 3);  // BI_BITFIELDS
    put_u32(out, h + 20, static_cast<std::uint32_t>(pixel_bytes));
    // These masks match the byte order the loop writes: blue in the lowest byte, then green, red
    // and alpha.
    put_u32(out, h + 40, 0x00FF0000);
    put_u32(out, h + 44, 0x0000FF00);
    put_u32(out, h + 48, 0x000000FF);
    put_u32(out, h + 52, 0xFF000000);
    put_u32(out, h + 56, 0x73524742);  // LCS_sRGB
    put_u32(out, h + 108, 4);          // LCS_GM_IMAGES
    std::uint8_t* dst = out.data() + BMP_FILE_HEADER + DIBV5_HEADER;
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* src = rgba + std::uint64_t(height - 1 - row) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
    return out;
}

// The check turns down a picture whose BMP would exceed MAX_PICTURE_BYTES; a 4000×3000 picture
// needs 48,000,138 bytes. A PNG file is offered with its own bytes, and any other format is
// encoded to PNG.
Result<PastePicture> load_queue_picture(const std::filesystem::path& path) {
    std::string ext = lower_extension(path);
    ui::PictureRules rules;
    rules.format = ext;
    rules.check = [](ui::PixelSize size) -> Result<void> {
        if (BMP_FILE_HEADER + DIBV5_HEADER + std::uint64_t(size.width) * size.height * 4 > MAX_PICTURE_BYTES)
            return base::fail("the picture is too large to paste");
        return {};
    };
    QImage image = TRY(ui::read_picture(path, rules));
    auto width = static_cast<std::uint32_t>(image.width());
    auto height = static_cast<std::uint32_t>(image.height());
    std::vector<std::uint8_t> rgba = ui::packed_rgba(image);
    // Frees the decoded image before the PNG and BMP copies are made, so fewer full-size copies of
    // the pixels exist at once.
    image = QImage();

    PastePicture picture;
    if (ext == "png") {
        auto read = base::read_regular_file_bytes(path, MAX_PICTURE_BYTES, base::Owner::Any);
        // An EFBIG error gets the same message as the size check; any other error passes through
        // TRY.
        if (!read && read.error().os_code == EFBIG) return base::fail("the picture is too large to paste");
        auto bytes = TRY(std::move(read));
        picture.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    } else {
        picture.png = std::make_shared<const std::vector<std::uint8_t>>(TRY(encode_png(rgba, width, height)));
    }
    picture.bmp =
        std::make_shared<const std::vector<std::uint8_t>>(bmp_from_rgba(rgba.data(), width, height));
    return picture;
}

// Also records chord changes: keys_pressed_at is set only when the keys were up at the last call
// and are down now. So a chord already held when the queue started never counts. A render
// RENDER_SETTLE old makes the step due, and so does a press CHORD_SETTLE old with no render since.
AdvanceDue paste_advance_due(std::optional<PasteQueueState>& queue, bool keys_held,
                             PasteClock::time_point now) {
    if (!queue) return AdvanceDue::NoQueue;
    PasteQueueState& q = *queue;
    if (keys_held && !q.keys_held) q.keys_pressed_at = now;
    q.keys_held = keys_held;
    if (q.rendered_at && now - *q.rendered_at >= RENDER_SETTLE) return AdvanceDue::Yes;
    // A program that reads the clipboard through another process never shows
    // up as the one in front: the chord alone then counts, after a while.
    if (q.keys_pressed_at && now - *q.keys_pressed_at >= CHORD_SETTLE &&
        (!q.rendered_at || *q.rendered_at < *q.keys_pressed_at))
        return AdvanceDue::Yes;
    return AdvanceDue::No;
}

// The sender is set before the thread starts. It stays set even if the start fails, so every later
// call returns false.
bool spawn_paste_queue_thread(std::shared_ptr<base::Channel<ToastMessage>> toasts) {
    {
        std::lock_guard lock(sender_mutex);
        if (PASTE_TOAST_SENDER) return false;
        PASTE_TOAST_SENDER = std::move(toasts);
    }
    auto started = base::spawn_named("paste-queue", paste_queue_window);
    if (!started) {
        append_log(fmt::format("could not start the paste queue: {}", started.error().to_string()));
        return false;
    }
    return true;
}

void setup_paste_queue(ui::App& app) {
    // Lives for the process: the paste thread may send after the launch returned.
    static auto* channel =
        new std::shared_ptr<base::Channel<ToastMessage>>(std::make_shared<base::Channel<ToastMessage>>());
    // With no thread started, no listener is added.
    if (!spawn_paste_queue_thread(*channel)) return;
    app.listen(**channel, [](ToastMessage message, ui::App& app) { on_paste_toast_message(app, message); })
        .detach();
}

void on_paste_toast_message(ui::App& app, const ToastMessage& message) {
    if (message.kind == ToastKind::None)
        clear_paste_toast(app);
    else
        show_toast(app, message);
}

bool paste_captures(std::vector<std::filesystem::path> files) {
    append_log(fmt::format("copying {} captures to paste one after another", files.size()));
    return replace_paste_queue(std::move(files));
}

bool replace_paste_queue(std::vector<std::filesystem::path> files) {
    // false means the list was dropped because no thread takes messages.
    return post_message({.kind = PasteMessage::Kind::NewList, .files = std::move(files)});
}

void stop_paste_queue(std::chrono::milliseconds timeout) { wait_for_stop(PasteMessage::Kind::Stop, timeout); }

// Neither waits nor hands the picture over, unlike stop_paste_queue.
void post_paste_queue_stop() { post_message({.kind = PasteMessage::Kind::Stop}); }

// True from the moment the thread's board is open until its loop stops.
bool paste_queue_running() { return thread_takes_messages(); }

void end_paste_queue_thread_for_tests(std::chrono::milliseconds timeout) {
    wait_for_stop(PasteMessage::Kind::Quit, timeout);
}

}  // namespace capture
