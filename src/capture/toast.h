// Toasts: the one card in the corner that reports an outcome in two lines.
//
//   capture::show_toast(app, {.kind = capture::ToastKind::LinkCopied, .count = queued, .link = url});
//   capture::show_toast(app, {.kind = capture::ToastKind::UploadFailed, .text = reason, .file_saved = true});
//   capture::show_toast(app, {.kind = capture::ToastKind::PasteProgress, .index = 2, .total = 5});
//   capture::show_toast(app, {.kind = capture::ToastKind::Message, .text = "The drawing was not saved."});
//
// `show_toast` is the entry for every subsystem and runs on the UI thread;
// workers send their ToastMessage over a channel to a UI task that calls it.
// A new toast replaces the one shown, except that Uploading and CaptureFailed
// never replace Uploaded or PasteProgress. During an overlay session nothing
// shows: the last toast raised waits and comes up when the session ends.
#pragma once

#include <cstdint>
#include <string>

namespace ui {
class App;
}

namespace capture {

enum class ToastKind : std::uint8_t {
    Uploading = 0,       // count: uploads queued, the new one included
    LinkCopied = 1,      // count: more uploads waiting; link
    Uploaded = 2,        // count: more uploads waiting; link
    UploadFailed = 3,    // text: the reason; file_saved: the capture's file is on disk
    UploadNotSetUp = 4,  // text
    CaptureFailed = 5,
    DeletedFromImgur = 6,
    UploadStillUp = 7,  // text
    NotElevated = 8,    // declined
    PasteProgress = 9,  // index (1-based), total
    PasteDone = 10,     // count: pictures pasted
    PasteFailed = 11,
    UpdateReady = 12,   // text: the new version
    Updating = 13,      // text: the new version
    UpdateFailed = 14,  // text
    Updated = 15,
    UpToDate = 16,
    UpdateCheckFailed = 17,  // text
    Message = 18,            // text: a sentence of its own, shown as it stands
    None = 255,
};

struct ToastMessage {
    ToastKind kind = ToastKind::None;
    bool declined = false;  // NotElevated: the user declined the prompt (else the relaunch was refused)
    std::uint64_t count = 0;
    std::uint64_t index = 0;
    std::uint64_t total = 0;
    std::string link;
    std::string text;
    // UploadFailed: the title says "the screenshot was saved" only when set.
    bool file_saved = false;
};

// The two lines a toast shows.
std::string toast_title(const ToastMessage& message);
std::string toast_subtitle(const ToastMessage& message);

// Display time in seconds; 0 for the kinds that stay until replaced or clicked.
int toast_display_seconds(ToastKind kind);

// Shows a toast, keeps it for the end of an overlay session, or drops it by
// the priority rule.
void show_toast(ui::App& app, ToastMessage message);

// Puts the message on the card now, without the priority rule (the overlay
// session presents its pending toast with it).
void present_toast(ui::App& app, ToastMessage message);

// Hides the card, with the 110 ms exit while animations are on.
void hide_toast(ui::App& app);

// Takes the paste queue's progress toast away (on the card or pending).
void clear_paste_toast(ui::App& app);

// Opens the hidden toast window; once at launch, before the preview window.
void create_toast_window(ui::App& app);

}  // namespace capture
