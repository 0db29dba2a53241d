// Process start: assembles the application, builds the generated context on a thread of its
// own, builds the application, notes the start-up markers and runs the event loop.
#pragma once

namespace tevra::app {

[[noreturn]] void run(int argc, char** argv);

}  // namespace tevra::app
