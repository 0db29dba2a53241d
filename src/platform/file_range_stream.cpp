/*
 * Serves a limited stretch of an open file as a GIO stream. The factory hands over the descriptor,
 * the byte budget and an optional object to hold; each read lowers the budget, and a spent budget
 * or a closed descriptor reads as the end. Closing releases the resources early, otherwise
 * finalizing does.
 */
#include "platform/file_range_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tevra::platform {
namespace {

// What the stream owns, kept apart from the GObject so that it is plain C++.
struct RangeState {
  UniqueFd fd;
  std::uint64_t remaining = 0;
  // Never looked at, only held, so that whatever it owns lasts as long as the reading.
  std::shared_ptr<void> keep_alive;
};

// NOLINTBEGIN(readability-identifier-naming): GObject's type macros name these.
struct TvFileRangeStream {
  GInputStream parent_instance;
  // Made in init and deleted in finalize, as GObject runs no C++ constructors or destructors for
  // the instance.
  RangeState* state;
};

struct TvFileRangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(TvFileRangeStream, tv_file_range_stream, G_TYPE_INPUT_STREAM)
// NOLINTEND(readability-identifier-naming)

RangeState* state_of(GInputStream* stream) {
  return reinterpret_cast<TvFileRangeStream*>(stream)->state;
}

gssize read_range(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                  GError** error) {
  RangeState* state = state_of(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (!state->fd || state->remaining == 0) return 0;
  // With 10 bytes left and a buffer of 4096, this asks for 10. The minimum never exceeds count, so
  // the cast loses nothing.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, state->remaining));
  for (;;) {
    const ssize_t got = ::read(state->fd.get(), buffer, wanted);
    if (got >= 0) {
      // Short reads are fine: only what arrived is deducted, and the caller asks again.
      state->remaining -= static_cast<std::uint64_t>(got);
      return got;
    }
    if (errno == EINTR) continue;
    // Saved first, because the GLib calls below may change errno.
    const int code = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
    return -1;
  }
}

gboolean close_range(GInputStream* stream, GCancellable* /*cancellable*/, GError** /*error*/) {
  RangeState* state = state_of(stream);
  state->fd.reset();
  state->keep_alive.reset();
  return TRUE;
}

void finalize_range(GObject* object) {
  delete reinterpret_cast<TvFileRangeStream*>(object)->state;
  G_OBJECT_CLASS(tv_file_range_stream_parent_class)->finalize(object);
}

void tv_file_range_stream_class_init(TvFileRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize_range;
  klass->parent_class.read_fn = read_range;
  klass->parent_class.close_fn = close_range;
}

void tv_file_range_stream_init(TvFileRangeStream* self) {
  self->state = new RangeState();
}

}  // namespace

// The length is not compared with the file's size, and the descriptor's offset must already be at
// the first byte wanted.
GObjectPtr<GInputStream> file_range_stream(UniqueFd fd, std::uint64_t length,
                                           std::shared_ptr<void> keep_alive) {
  auto* stream =
      static_cast<TvFileRangeStream*>(g_object_new(tv_file_range_stream_get_type(), nullptr));
  stream->state->fd = std::move(fd);
  stream->state->remaining = length;
  stream->state->keep_alive = std::move(keep_alive);
  return GObjectPtr<GInputStream>(G_INPUT_STREAM(stream));
}

}  // namespace tevra::platform
