// The recursive file-system change notifier, as the folder watcher sees it: something that
// watches one directory tree and calls a sink on a thread of its own with each change, or with
// an error. The watcher only needs this interface; the program uses the inotify back end and
// tests inject events by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tevra::watch {

enum class EventKind : std::uint8_t { any, access, create, modify, remove, other };

// What a create or remove is about; `any` when the notifier cannot tell.
enum class SubKind : std::uint8_t { any, file, folder, other };

// One change. Paths are absolute and begin with the watched root; they are the file system's
// bytes, not necessarily valid UTF-8.
struct NotifyEvent {
  std::vector<std::string> paths;
  EventKind kind = EventKind::any;
  SubKind sub_kind = SubKind::any;  // create and remove only
  bool rename = false;              // modify only: the change is a rename (either direction)
  bool rescan = false;              // events were lost; the whole tree must be read again
};

// Called on the notifier's thread for every delivery.
using NotifySink = std::function<void(Result<NotifyEvent>)>;

// Whether a directory (given relative to the watched root, "/"-joined) is left unwatched
// together with everything below it. The watcher passes directories whose changes it would
// discard anyway (ignored or excluded), so that they cost no watch.
using SkipDirectory = std::function<bool(std::string_view relative_dir)>;

class Notifier {
 public:
  virtual ~Notifier() = default;  // stops watching and waits for the notifier's thread
  // Starts watching `root` (a canonical directory) and everything below it.
  virtual Status<> watch(const std::string& root) = 0;
};

using NotifierFactory =
    std::function<Result<std::unique_ptr<Notifier>>(NotifySink sink, SkipDirectory skip)>;

}  // namespace tevra::watch
