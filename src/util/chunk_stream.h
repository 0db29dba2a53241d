// A one-way stream of bytes between two threads: a writer hands over chunks as it makes them
// and a reader takes bytes as they come, so that a large answer starts on its way before the
// whole of it is written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace tevra::util {

class ChunkStream {
 public:
  // Appends a chunk; answers false once the reader has gone, when writing on is wasted.
  bool write(std::string chunk);
  // Ends the stream: the reader gets what was written, then the end.
  void close();

  // Copies up to `size` bytes into `buffer`, waiting at most `patience` for some to arrive:
  // answers the bytes copied, 0 at the end of the stream, or none when nothing came in time.
  std::optional<std::size_t> read(char* buffer, std::size_t size,
                                  std::chrono::milliseconds patience);
  // Everything up to the end, waiting for it.
  std::string read_all();
  // The reader has stopped listening.
  void abandon();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> chunks_;
  std::size_t offset_ = 0;  // bytes of the first chunk already read
  bool closed_ = false;
  bool abandoned_ = false;
};

// Closes its stream when it goes, however the writer ends.
class ChunkStreamCloser {
 public:
  explicit ChunkStreamCloser(ChunkStream& stream) : stream_(stream) {}
  ~ChunkStreamCloser() { stream_.close(); }
  ChunkStreamCloser(const ChunkStreamCloser&) = delete;
  ChunkStreamCloser& operator=(const ChunkStreamCloser&) = delete;

 private:
  ChunkStream& stream_;
};

}  // namespace tevra::util
