#pragma once

#include <utility>

#include "command/table.h"

namespace tevra::command {

// The plan of a task whose work blocks (disk, network, a child process): it runs on the blocking
// pool, so the runtime's threads stay free for quick commands.
template <class Body>
TaskPlan on_pool(Body body) {
  return TaskPlan{Job(std::move(body)), true};
}

}  // namespace tevra::command
