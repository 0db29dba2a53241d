// An input stream over an open file that gives at most a set number of bytes, for answers the
// web engine reads as it needs them instead of a copy of the whole file held in memory.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>

#include "platform/glib_ptr.h"
#include "platform/unique_fd.h"

namespace tevra::platform {

// Reads `fd` from its current offset and ends after `length` bytes: a file that grows while it
// is read is cut there, one that shrinks ends early. The stream owns `fd` and `keep_alive` and
// lets both go when it is closed or finalized. Reads block, so an asynchronous reader (the
// engine) has GIO run them on its worker threads.
GObjectPtr<GInputStream> file_range_stream(UniqueFd fd, std::uint64_t length,
                                           std::shared_ptr<void> keep_alive = {});

}  // namespace tevra::platform
