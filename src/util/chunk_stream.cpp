/*
 * Queues chunks under one mutex and wakes the reader when data arrives or the stream closes.
 * Closing leaves queued chunks readable, while abandoning drops them and makes later writes answer
 * false.
 */
#include "util/chunk_stream.h"

#include <algorithm>

namespace tevra::util {

bool ChunkStream::write(std::string chunk) {
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) return false;
    if (closed_ || chunk.empty()) return true;
    chunks_.push_back(std::move(chunk));
  }
  arrived_.notify_all();
  return true;
}

void ChunkStream::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

std::optional<std::size_t> ChunkStream::read(char* buffer, std::size_t size,
                                             std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  // An end of stream does not hide data: after a close, queued bytes are still copied first, and 0
  // follows once they are used up.
  if (!arrived_.wait_for(lock, patience, [&] { return !chunks_.empty() || closed_; })) {
    return std::nullopt;
  }
  std::size_t copied = 0;
  // With "abc" and "de" queued and room for 4 bytes, this copies "abcd", drops the first chunk and
  // leaves offset_ at 1 inside "de".
  while (copied < size && !chunks_.empty()) {
    const std::string& first = chunks_.front();
    const std::size_t taken = std::min(size - copied, first.size() - offset_);
    first.copy(buffer + copied, taken, offset_);
    copied += taken;
    offset_ += taken;
    if (offset_ == first.size()) {
      chunks_.pop_front();
      offset_ = 0;
    }
  }
  return copied;
}

std::string ChunkStream::read_all() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] { return closed_; });
  std::string out;
  // Only the front chunk can be partly read, so the offset applies to it alone.
  for (std::size_t i = 0; i < chunks_.size(); ++i) out.append(chunks_[i], i == 0 ? offset_ : 0);
  chunks_.clear();
  offset_ = 0;
  return out;
}

void ChunkStream::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  chunks_.clear();
  offset_ = 0;
}

}  // namespace tevra::util
