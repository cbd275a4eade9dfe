// Named OS threads.
//
//   auto started = base::spawn_named("deliver", [job = std::move(job)] { ... });
//   if (!started) append_log(fmt::format("could not start delivery: {}", started.error().to_string()));
//
// The OS thread name is cut to 15 bytes (the kernel's limit). The thread is
// detached unless the caller keeps the returned handle; an exception escaping
// the body is caught and logged ("thread {name} failed: ..."), never rethrown.
//
// Exit policy: long-lived workers register a stop function with
// `register_worker`; at the end of the run `stop_workers(deadline)` calls every
// stop function and joins the threads that finish in time. A worker that does
// not finish by the deadline is left to the process exit.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/error.h"

namespace base {

Result<std::thread> spawn_thread(std::string name, std::function<void()> body);

// Spawns and detaches.
Result<void> spawn_named(std::string name, std::function<void()> body);

// Sets the calling thread's OS name (cut to 15 bytes).
void set_current_thread_name(const std::string& name);

void register_worker(std::string name, std::function<void()> stop, std::thread thread);
void stop_workers(std::chrono::milliseconds deadline);

}  // namespace base
