// Finishing a drawing: Save and Upload hand the marked-up picture to the
// ordinary delivery as a new capture (no preview card); the capture drawn on
// is never changed.
//
//   drawing.finish(/*upload=*/false, window, app);          // Save, inside an update of the view
//   app.set_global(annotate::DrawingDelivery{fake_start});  // tests: watch or refuse the hand-over
//
// With marks, the picture is painted on the background executor while the
// footer says "Finishing..."; the window closes once the delivery has its
// job. When the delivery cannot start, the editor stays open with its marks
// and Save and Upload work again: closing would lose the drawing.
#pragma once

#include <functional>
#include <string_view>

#include "annotate/export.h"
#include "base/error.h"
#include "capture/capture_job.h"
#include "config/settings.h"

namespace ui {
class App;
}

namespace annotate {

inline constexpr char DELIVERY_NOT_STARTED_TOAST[] = "The drawing was not saved. The log has the details.";

// How a finished drawing reaches the delivery; capture::start_delivery when unset.
struct DrawingDelivery {
    std::function<Result<void>(capture::CaptureJob, config::Settings)> start;
};

// The message of a text outcome; empty for AllDrawn.
std::string_view text_outcome_message(TextOutcome outcome);

// Logs the outcome's message and shows it in a toast; nothing for AllDrawn.
void report_text_outcome(TextOutcome outcome, ui::App& app);

}  // namespace annotate
