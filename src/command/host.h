// What a command may ask of the program that runs it: the task runtime, the managed states,
// events to every page and the per-user cache folder. The shell's application handle is the
// program's host; the command layer knows nothing else of the shell.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "command/invoke.h"
#include "command/states.h"
#include "util/result.h"
#include "util/runtime.h"

namespace tevra::command {

// Delivers an event to the top frame of every web view.
using EventSink = std::function<void(std::string event, AnswerJson payload)>;

class Host {
 public:
  virtual ~Host() = default;
  // A copy that keeps the program reachable for as long as the holder keeps it, for work
  // that outlives the call it started in.
  virtual std::shared_ptr<const Host> share() const = 0;

  virtual util::Runtime& runtime() const = 0;
  virtual StateRegistry& states() const = 0;
  // Looking up a state that was never registered is a programming error.
  template <class T>
  std::shared_ptr<T> state() const {
    return states().get<T>();
  }
  virtual void emit(std::string event, AnswerJson payload) const = 0;
  // An emitter that holds the program weakly: kept in a state, it does not keep the program
  // alive, and once the program is gone it delivers nothing.
  virtual EventSink weak_event_sink() const = 0;
  virtual Result<std::filesystem::path> app_cache_dir() const = 0;

 protected:
  Host() = default;
  Host(const Host&) = default;
  Host& operator=(const Host&) = default;
};

}  // namespace tevra::command
