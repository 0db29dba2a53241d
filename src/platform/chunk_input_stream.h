// An input stream over a chunk stream that another thread is still writing, for answers the web
// engine starts reading before they are whole.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "platform/glib_ptr.h"
#include "util/chunk_stream.h"

namespace tevra::platform {

// Reads block until bytes arrive or the writer closes the stream, so an asynchronous reader
// (the engine) has GIO run them on its worker threads. Closing or dropping the stream tells the
// writer that nobody listens any more.
GObjectPtr<GInputStream> chunk_input_stream(std::shared_ptr<util::ChunkStream> chunks);

}  // namespace tevra::platform
