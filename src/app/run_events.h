// The run-event handler: every event goes to the window-frame tracker; the exit event also
// writes the deliberate-exit marker, after the frame was saved.
#pragma once

#include "shell/app.h"
#include "shell/events.h"

namespace tevra::app {

void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event);

}  // namespace tevra::app
