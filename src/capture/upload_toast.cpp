/*
 * Converts an upload queue event into the toast that reports it, copying only the fields that
 * kind's lines read: count and link for the progress and link kinds, text and file_saved for the
 * failures.
 */
#include "capture/upload_toast.h"

namespace capture {

ToastMessage upload_toast(const library::UploadEvent& event) {
    using K = library::UploadEvent::Kind;
    using T = ToastKind;
    switch (event.kind) {
        case K::Queued:
            return {.kind = T::Uploading, .count = event.count};
        case K::UploadedCopied:
            return {.kind = T::LinkCopied, .count = event.count, .link = event.link};
        case K::Uploaded:
            return {.kind = T::Uploaded, .count = event.count, .link = event.link};
        case K::Failed:
            return {.kind = T::UploadFailed, .text = event.text, .file_saved = event.file_saved};
        case K::NeedsSetup:
            return {.kind = T::UploadNotSetUp, .text = event.text};
        case K::TakenDown:
            return {.kind = T::DeletedFromImgur};
        case K::TakedownFailed:
            return {.kind = T::UploadStillUp, .text = event.text};
    }
    // An event kind outside the switch yields a default message of kind None.
    return {};
}

}  // namespace capture
