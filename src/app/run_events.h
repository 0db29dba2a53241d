// The run-event handler: every event goes to the window-frame tracker; the exit event also
// writes the deliberate-exit marker, after the frame was saved.
#pragma once

#include "shell/app.h"
#include "shell/events.h"

namespace tevra::app {

void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event);

// A menu click: "tv-app-quit" starts the quit flow; every other id goes to the page's menu
// channel.
void on_menu_event(const shell::AppHandle& app, const shell::MenuEvent& event);

}  // namespace tevra::app
