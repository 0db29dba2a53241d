/*
 * Lets GIO read from a chunk stream that is still being filled. A synchronous read waits in short
 * slices and looks for cancellation between them; an asynchronous one first tries without waiting
 * and falls back to that same loop on a worker thread. Closing and finalizing both abandon the
 * chunk stream, after which reads report the end.
 */
#include "platform/chunk_input_stream.h"

#include <chrono>
#include <optional>
#include <utility>

namespace tevra::platform {
namespace {

// While a read waits, it looks this often whether the engine has cancelled it.
constexpr std::chrono::milliseconds kCancelCheck(100);

struct ChunkState {
  // Null before the factory fills it and again after let_go; reads treat null as the end of the
  // stream.
  std::shared_ptr<util::ChunkStream> chunks;

  // May run twice, on close and again on finalize: the second call finds no chunks and does
  // nothing.
  void let_go() {
    if (chunks) chunks->abandon();
    chunks.reset();
  }
};

// NOLINTBEGIN(readability-identifier-naming): GObject's type macros name these.
struct TvChunkInputStream {
  // Must stay the first member, since GObject casts between the instance and its parent.
  GInputStream parent_instance;
  // A plain pointer because GObject allocates the instance without running C++ constructors: init
  // creates the state and finalize deletes it.
  ChunkState* state;
};

struct TvChunkInputStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(TvChunkInputStream, tv_chunk_input_stream, G_TYPE_INPUT_STREAM)
// NOLINTEND(readability-identifier-naming)

ChunkState* state_of(GInputStream* stream) {
  return reinterpret_cast<TvChunkInputStream*>(stream)->state;
}

gssize read_chunks(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                   GError** error) {
  // This copy keeps the chunk stream alive through the loop even if let_go drops the state's
  // reference meanwhile.
  const std::shared_ptr<util::ChunkStream> chunks = state_of(stream)->chunks;
  for (;;) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    if (!chunks) return 0;
    // An empty result means that the slice passed without an answer, so the loop goes round; a
    // result of 0 is handed on as the end.
    if (auto got = chunks->read(static_cast<char*>(buffer), count, kCancelCheck)) {
      return static_cast<gssize>(*got);
    }
  }
}

// A read whose bytes are there already completes on the caller's thread; only one that has to
// wait for the writer goes to a GIO worker. Each read of the engine would otherwise cross to a
// worker and back, which costs more than the bytes it moves.
void read_chunks_async(GInputStream* stream, void* buffer, gsize count, int priority,
                       GCancellable* cancellable, GAsyncReadyCallback callback,
                       gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  ChunkState* state = state_of(stream);
  const std::optional<std::size_t> ready =
      state->chunks
          ? state->chunks->read(static_cast<char*>(buffer), count, std::chrono::milliseconds(0))
          : std::optional<std::size_t>(0);
  if (ready) {
    g_task_return_int(task, static_cast<gssize>(*ready));
    g_object_unref(task);
    return;
  }
  // The worker callback is a plain C function pointer and cannot capture, so the arguments travel
  // as task data. The buffer stays the caller's and must live until the read completes.
  struct Wanted {
    void* buffer;
    gsize count;
  };
  g_task_set_task_data(task, new Wanted{buffer, count},
                       [](gpointer data) { delete static_cast<Wanted*>(data); });
  g_task_run_in_thread(
      task, [](GTask* waiting, gpointer source, gpointer data, GCancellable* cancel) {
        const auto* wanted = static_cast<Wanted*>(data);
        GError* error = nullptr;
        const gssize got =
            read_chunks(G_INPUT_STREAM(source), wanted->buffer, wanted->count, cancel, &error);
        if (got < 0) {
          // The task takes ownership of the error.
          g_task_return_error(waiting, error);
        } else {
          g_task_return_int(waiting, got);
        }
      });
  // Drops only this function's reference; the task holds its own while the worker runs.
  g_object_unref(task);
}

gssize read_chunks_finish(GInputStream* /*stream*/, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean close_chunks(GInputStream* stream, GCancellable* /*cancellable*/, GError** /*error*/) {
  state_of(stream)->let_go();
  return TRUE;
}

void finalize_chunks(GObject* object) {
  ChunkState* state = reinterpret_cast<TvChunkInputStream*>(object)->state;
  state->let_go();
  delete state;
  G_OBJECT_CLASS(tv_chunk_input_stream_parent_class)->finalize(object);
}

// The asynchronous read and its finish are replaced as a pair, because the finish unpacks the task
// that the read created.
void tv_chunk_input_stream_class_init(TvChunkInputStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize_chunks;
  klass->parent_class.read_fn = read_chunks;
  klass->parent_class.read_async = read_chunks_async;
  klass->parent_class.read_finish = read_chunks_finish;
  klass->parent_class.close_fn = close_chunks;
}

void tv_chunk_input_stream_init(TvChunkInputStream* self) {
  self->state = new ChunkState();
}

}  // namespace

GObjectPtr<GInputStream> chunk_input_stream(std::shared_ptr<util::ChunkStream> chunks) {
  auto* stream =
      static_cast<TvChunkInputStream*>(g_object_new(tv_chunk_input_stream_get_type(), nullptr));
  stream->state->chunks = std::move(chunks);
  return GObjectPtr<GInputStream>(G_INPUT_STREAM(stream));
}

}  // namespace tevra::platform
