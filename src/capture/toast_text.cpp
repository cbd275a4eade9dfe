// The two lines, the display time and the priority of each toast kind.
#include <fmt/format.h>

#include "capture/toast.h"

namespace capture {

namespace {

// " · 2 more uploading" after the link toasts' titles while uploads wait.
std::string more_uploading(std::uint64_t count) {
    // Zero adds nothing; example: count 2 gives "Link copied  ·  2 more uploading".
    if (count == 0) return {};
    return fmt::format("  \u00B7  {} more uploading", count);
}

}  // namespace

// Each kind returns a fixed or formatted title; None falls through to an empty string.
std::string toast_title(const ToastMessage& m) {
    switch (m.kind) {
        case ToastKind::Uploading:
            return "Uploading";
        case ToastKind::LinkCopied:
            return "Link copied" + more_uploading(m.count);
        case ToastKind::Uploaded:
            return "Uploaded, click to copy" + more_uploading(m.count);
        // Claiming the screenshot was saved when its file could not be written
        // would send the user looking for a file that is not there.
        case ToastKind::UploadFailed:
            return m.file_saved ? "Upload failed, the screenshot was saved" : "Upload failed";
        case ToastKind::UploadNotSetUp:
            return "Upload isn't set up, click to fix";
        case ToastKind::CaptureFailed:
            return "The screen could not be captured";
        case ToastKind::DeletedFromImgur:
            return "Deleted from Imgur";
        case ToastKind::UploadStillUp:
            return "The upload is still up";
        case ToastKind::NotElevated:
            return "Not running as administrator";
        case ToastKind::PasteProgress:
            // Example: index 2, total 5 reads "Ctrl+V pastes image 2 of 5"; index is 1-based, so
            // the first image reads 1.
            return fmt::format("Ctrl+V pastes image {} of {}", m.index, m.total);
        case ToastKind::PasteDone:
            return fmt::format("All {} pasted", m.count);
        case ToastKind::PasteFailed:
            return "The images could not be copied";
        case ToastKind::UpdateReady:
            // UpdateReady and Updating put the new version from text into the title.
            return fmt::format("Morvane {} is ready", m.text);
        case ToastKind::Updating:
            return fmt::format("Updating to {}", m.text);
        case ToastKind::UpdateFailed:
            return "The update did not go in";
        case ToastKind::Updated:
            return "Updated to Morvane 0.2.4";
        case ToastKind::UpToDate:
            return "Morvane 0.2.4 is the newest";
        case ToastKind::UpdateCheckFailed:
            return "Could not check for updates";
        case ToastKind::Message:
            // The sentence is the title; the subtitle of Message is empty, so the card renders it
            // alone.
            return m.text;
        case ToastKind::None:
            break;
    }
    return {};
}

// Uploading example: a count of 0 or 1 promises the clipboard; a count of 3 reads "3 in the
// queue".
std::string toast_subtitle(const ToastMessage& m) {
    switch (m.kind) {
        case ToastKind::Uploading:
            return m.count <= 1 ? std::string("Your link will land on the clipboard")
                                : fmt::format("{} in the queue", m.count);
        case ToastKind::LinkCopied:
        case ToastKind::Uploaded:
            // Both link kinds show the link itself as the second line.
            return m.link;
        case ToastKind::UploadFailed:
        case ToastKind::UploadNotSetUp:
        case ToastKind::UploadStillUp:
        case ToastKind::UpdateFailed:
        case ToastKind::UpdateCheckFailed:
            // These kinds show the caller's text, a reason or an error, as the subtitle.
            return m.text;
        case ToastKind::CaptureFailed:
            return "Press your hotkey to try again";
        case ToastKind::DeletedFromImgur:
            return "The link no longer works. Your screenshot is still here.";
        case ToastKind::NotElevated:
            // declined is true when the prompt was declined, and picks between the two sentences.
            return m.declined ? "The prompt was declined. Click for Settings."
                              : "Click for Settings to see why.";
        case ToastKind::PasteProgress:
            return "Click here to stop after this one";
        case ToastKind::PasteDone:
            return "The last one stays on the clipboard";
        case ToastKind::PasteFailed:
            return "Their files could not be read, or the clipboard stayed busy";
        case ToastKind::UpdateReady:
            return "Click to update. It restarts in a few seconds.";
        case ToastKind::Updating:
            return "Morvane restarts when it is done";
        case ToastKind::Updated:
            return "Everything is where you left it";
        case ToastKind::UpToDate:
            return "There is no update right now";
        case ToastKind::Message:
        case ToastKind::None:
            break;
    }
    return {};
}

// 10 seconds for failures, the clickable Uploaded and set-up notices and Message; 4 for plain
// confirmations; 0, staying until replaced, clicked or hidden, for Uploading, PasteProgress,
// UpdateReady, Updating and None.
int toast_display_seconds(ToastKind kind) {
    switch (kind) {
        case ToastKind::Uploaded:
        case ToastKind::UploadFailed:
        case ToastKind::UploadNotSetUp:
        case ToastKind::CaptureFailed:
        case ToastKind::UploadStillUp:
        case ToastKind::NotElevated:
        case ToastKind::PasteFailed:
        case ToastKind::UpdateFailed:
        case ToastKind::UpdateCheckFailed:
        case ToastKind::Message:
            return 10;
        case ToastKind::LinkCopied:
        case ToastKind::DeletedFromImgur:
        case ToastKind::PasteDone:
        case ToastKind::Updated:
        case ToastKind::UpToDate:
            return 4;
        default:
            return 0;
    }
}

}  // namespace capture
