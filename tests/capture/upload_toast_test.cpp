/*
 * Checks that each kind of upload event maps to a toast of the same kind, with the expected title
 * and subtitle text. A table of events runs through capture::upload_toast, then toast_title and
 * toast_subtitle. The cases cover queue counts, a copied versus an uncopied link with and without
 * more uploads pending, failures with and without a saved file, missing setup, and a takedown that
 * succeeded or failed.
 */
#include "capture/upload_toast.h"

#include <gtest/gtest.h>

using library::UploadEvent;
using K = UploadEvent::Kind;

TEST(UploadEvents, ShowAsTheirToasts) {
    struct Case {
        UploadEvent event;
        std::string title, subtitle;
    };
    // The count means different things per kind: the queue size when Queued (1 gives the clipboard
    // hint, 3 gives "3 in the queue"), and the uploads still pending after a finished one (0 drops
    // the " · N more uploading" suffix).
    for (const Case& c : std::initializer_list<Case>{
             {{.kind = K::Queued, .count = 1}, "Uploading", "Your link will land on the clipboard"},
             {{.kind = K::Queued, .count = 3}, "Uploading", "3 in the queue"},
             {{.kind = K::UploadedCopied, .count = 2, .link = "https://h/a"},
              "Link copied  \u00B7  2 more uploading",
              "https://h/a"},
             {{.kind = K::UploadedCopied, .count = 0, .link = "https://h/a"}, "Link copied", "https://h/a"},
             {{.kind = K::Uploaded, .count = 1, .link = "https://h/b"},
              "Uploaded, click to copy  \u00B7  1 more uploading",
              "https://h/b"},
             {{.kind = K::Failed, .text = "why"}, "Upload failed, the screenshot was saved", "why"},
             // A capture whose file could not be saved must not claim it was.
             {{.kind = K::Failed, .text = "why", .file_saved = false}, "Upload failed", "why"},
             {{.kind = K::NeedsSetup, .text = "why"}, "Upload isn't set up, click to fix", "why"},
             {{.kind = K::TakenDown},
              "Deleted from Imgur",
              "The link no longer works. Your screenshot is still here."},
             {{.kind = K::TakedownFailed, .text = "why"}, "The upload is still up", "why"},
         }) {
        auto toast = capture::upload_toast(c.event);
        // Kinds are compared as ints so that gtest can print them on a mismatch, and the toast
        // kind is expected to mirror the event kind one to one.
        EXPECT_EQ(static_cast<int>(toast.kind), static_cast<int>(c.event.kind));
        EXPECT_EQ(capture::toast_title(toast), c.title);
        EXPECT_EQ(capture::toast_subtitle(toast), c.subtitle);
    }
}
