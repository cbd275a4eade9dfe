// Background jobs with shared results, and the lanes of the executor.
//
//   ui::SharedTask<Result<ui::Picture>> load = app.share_task([path] { return ui::decode_picture_file(path); },
//                                                            ui::Lane::Pictures);
//   load.then(app, [](const Result<ui::Picture>& picture, ui::App& app) { ... });  // on the UI thread
//   auto second = load;                      // copies share the one job and its result
//   second.then(app, [](const auto& picture, ui::App& app) { ... });
//   if (load.ready()) use(load.result());
//   load.drop();                             // not started yet: it never runs, no waiter is called
//
// `share_task` runs the work once on the background executor, whatever the
// number of waiters; each waiter runs on the UI thread once the result is in
// (a waiter added later runs on the next turn of the loop). Results are read
// only on the UI thread.
//
// Lanes: `Lane::Ordered` jobs (file checks, copies, reads and exports) start
// in the order they were given and go before any picture load.
// `Lane::Pictures` jobs start when no ordered job waits, newest first, so
// the pictures a fast scroll reaches last (the ones on screen) decode first;
// a picture load whose picture is no longer wanted is dropped before it starts.
// `load_picture` is the picture lane's decoder for picture caches (picture.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "framework/picture.h"

namespace ui {

class App;
struct JobTicket;

enum class Lane { Ordered, Pictures };

// Queued -> dropped; false once the job has started (or when there is none).
bool drop_job(const std::shared_ptr<JobTicket>& ticket);

template <typename T>
class SharedTask {
public:
    using Waiter = std::function<void(const T&, App&)>;

    SharedTask() = default;
    bool valid() const { return state_ != nullptr; }
    bool ready() const { return state_ && state_->value.has_value(); }
    const T& result() const { return *state_->value; }

    void then(App& app, Waiter waiter);
    // True when the job had not started: it never runs and its waiters are
    // released without being called.
    bool drop() {
        if (!state_ || state_->value || !drop_job(state_->ticket)) return false;
        state_->waiters.clear();
        return true;
    }

    struct State {
        std::optional<T> value;
        std::vector<Waiter> waiters;
        std::shared_ptr<JobTicket> ticket;
    };
    explicit SharedTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // On the UI thread, when the job's result comes back.
    static void finish(const std::shared_ptr<State>& state, T value, App& app) {
        state->value = std::move(value);
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (auto& w : waiters) w(*state->value, app);
    }

private:
    std::shared_ptr<State> state_;
};

// Decodes `request.source` (a file path) in the picture lane, at the
// request's size when it has one.
SharedTask<Result<Picture>> load_picture(App& app, const PictureRequest& request);

}  // namespace ui
