/*
 * Non-template pieces of the task layer: dropping a queued job through its ticket, and the picture
 * lane's loader.
 */
#include "framework/task.h"

#include "framework/app.h"
#include "framework/executor.h"

namespace ui {

// A null ticket counts as nothing to drop.
bool drop_job(const std::shared_ptr<JobTicket>& ticket) { return ticket && ticket->drop(); }

SharedTask<Result<Picture>> load_picture(App& app, const PictureRequest& request) {
    return app.share_task(
        [path = request.source, size = request.size] { return decode_picture_file(path, size); },
        Lane::Pictures);
}

}  // namespace ui
