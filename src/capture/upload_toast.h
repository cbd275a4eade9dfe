// The toast that shows an upload event: the launch hands every event of the
// upload queue to it and shows the result.
//
//   capture::show_toast(app, capture::upload_toast(event));
#pragma once

#include "capture/toast.h"
#include "library/upload.h"

namespace capture {

// An event kind's number is the number of its toast kind.
ToastMessage upload_toast(const library::UploadEvent& event);

}  // namespace capture
