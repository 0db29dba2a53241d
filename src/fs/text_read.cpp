#include "fs/text_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>

#include "fs/content_hash.h"
#include "fs/file_time.h"
#include "fs/path_guard.h"
#include "fs/path_locks.h"
#include "platform/unique_fd.h"
#include "util/utf8.h"

namespace tevra::fs {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

using Step = util::Utf8Step;
using Scan = util::Utf8Scan;

Scan scan_at(const unsigned char* p, std::size_t available) {
  return util::utf8_scan_at(p, available);
}

// The end of the run of valid characters that starts at `i`; `saw_replacement` is set when the
// run holds U+FFFD, so the lossy flag of valid text costs no second pass.
std::size_t valid_run_end(std::string_view bytes, std::size_t i, bool& saw_replacement) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  while (i < n) {
    // Eight ASCII bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Scan scan = scan_at(p + i, n - i);
    if (scan.kind != Step::valid) break;
    if (scan.length == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD) {
      saw_replacement = true;
    }
    i += scan.length;
  }
  return i;
}

// Decodes `bytes` into `out` (appending); answers the offset where an incomplete sequence
// starts when `at_end` is false, else bytes.size().
template <class Sink>
std::size_t decode_into(std::string_view bytes, bool at_end, Sink& sink) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    bool saw_replacement = false;
    const std::size_t j = valid_run_end(bytes, i, saw_replacement);
    if (j > i) sink.run(bytes.substr(i, j - i), saw_replacement);
    i = j;
    if (i == n) break;
    const Scan scan = scan_at(p + i, n - i);
    if (scan.kind == Step::invalid) {
      sink.replacement();
      i += scan.length;
    } else if (at_end) {
      sink.replacement();
      i = n;
    } else {
      break;
    }
  }
  return i;
}

struct StringSink {
  std::string& out;
  void run(std::string_view text, bool) { out.append(text); }
  void replacement() { out.append(kReplacement); }
};

// Opens a regular file for reading; a pipe, socket or device is refused before it is opened.
Result<platform::UniqueFd> open_regular_for_read(const std::string& path, struct stat& st) {
  // Opening without blocking is harmless for a pipe or a device; what was opened is checked
  // before a single byte is read, so only a regular file is ever read.
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) {
    const int error = errno;
    // A socket cannot be opened at all; name it as what it is rather than by the open's error.
    if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return err(std::string(kNotRegularFile));
    }
    return err(io_error_text(error));
  }
  if (::fstat(file.get(), &st) != 0) return err(io_error_text(errno));
  if (S_ISDIR(st.st_mode)) return err(io_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(std::string(kNotRegularFile));
  return file;
}

struct Snapshot {
  struct timespec mtime;
  off_t size;
  bool operator==(const Snapshot& o) const {
    return mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && size == o.size;
  }
};

Snapshot snapshot_of(const struct stat& st) {
  return {st.st_mtim, st.st_size};
}

// Reads from the start until the end of the file or `max` bytes; errno on failure.
// With `stop_at_size`, the read ends once `size_hint` bytes have arrived.
Result<Unit, int> read_all(int fd, std::string& buffer, std::size_t size_hint, std::size_t max,
                           bool stop_at_size) {
  std::size_t capacity = std::min(max, std::max<std::size_t>(size_hint + 1, 4096));
  buffer.resize(capacity);
  std::size_t length = 0;
  for (;;) {
    if (length == buffer.size()) {
      if (length >= max) break;
      buffer.resize(std::min(max, length * 2));
    }
    const ssize_t got =
        ::pread(fd, buffer.data() + length, buffer.size() - length, static_cast<off_t>(length));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{errno};
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
    // The file's whole size has arrived: the caller's second look at the file tells whether it
    // grew meanwhile, so the search spends no read on finding its end.
    if (stop_at_size && length == size_hint) break;
  }
  buffer.resize(length);
  return Unit{};
}

class HeadBuilder {
 public:
  HeadBuilder(std::uint64_t limit, const HeadCut* cut, bool may_end_early)
      : limit_(limit), cut_(cut), may_end_early_(may_end_early) {}

  void run(std::string_view text, bool holds_replacement) {
    hasher_.update(text);
    units_ += utf16_length(text);
    lossy_ = lossy_ || holds_replacement;
    if (complete_) return;
    const std::uint64_t room = limit_ - head_.size();
    if (text.size() <= room) {
      head_.append(text);
      return;
    }
    std::size_t cut = static_cast<std::size_t>(room);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    head_.append(text.substr(0, cut));
    complete_ = true;
  }

  void replacement() {
    hasher_.update(kReplacement);
    units_ += 1;
    lossy_ = true;
    if (complete_) return;
    if (limit_ - head_.size() >= kReplacement.size()) {
      head_.append(kReplacement);
    } else {
      complete_ = true;
    }
  }

  // Asks the cut, once a piece of the file has been decoded; `at_end` when that was the last.
  void look_for_cut(bool at_end) {
    if (cut_ == nullptr || cut_known_ || cut_given_up_) return;
    // A head that the limit cut short is not the whole text, whatever the file does next, and
    // it will not change: it is asked once more and then no longer.
    cut_given_up_ = complete_;
    auto end = (*cut_)(head_, at_end && !complete_);
    if (!end) return;
    head_.resize(std::min(*end, head_.size()));
    complete_ = true;
    cut_known_ = true;
  }

  // The head is known and the rest of the file need not be read for it.
  bool done() const { return cut_known_ && may_end_early_; }
  void stop_early() { whole_ = false; }

  TextHead finish(const Snapshot& seen, bool stable) {
    TextHead out;
    out.head = std::move(head_);
    out.whole = whole_;
    out.cut_known = cut_known_;
    if (whole_) out.hash = hasher_.finish_hex();
    out.utf16_units = units_;
    out.lossy = lossy_;
    out.mtime_ms = unix_time_ms(seen.mtime);
    out.stable = stable;
    return out;
  }

 private:
  std::uint64_t limit_;
  const HeadCut* cut_;
  bool may_end_early_;
  bool cut_known_ = false;
  bool cut_given_up_ = false;
  bool whole_ = true;
  std::string head_;
  ContentHasher hasher_;
  std::uint64_t units_ = 0;
  bool lossy_ = false;
  bool complete_ = false;
};

// One streaming pass over the file; errno on a read failure.
Result<Unit, int> stream_head(int fd, HeadBuilder& builder) {
  char chunk[kHeadReadChunk];
  std::string pending;
  pending.reserve(kHeadReadChunk + 3);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, chunk, sizeof chunk, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{errno};
    }
    const bool at_end = got == 0;
    offset += got;
    pending.append(chunk, static_cast<std::size_t>(got));
    const std::size_t used = decode_into(pending, at_end, builder);
    pending.erase(0, used);
    builder.look_for_cut(at_end);
    if (at_end) return Unit{};
    if (builder.done()) {
      builder.stop_early();
      return Unit{};
    }
  }
}

}  // namespace

DecodedText decode_utf8_lossy(std::string_view bytes) {
  bool saw_replacement = false;
  if (valid_run_end(bytes, 0, saw_replacement) == bytes.size()) {
    return {std::string(bytes), saw_replacement};
  }
  DecodedText out;
  out.text.reserve(bytes.size() + 16);
  StringSink sink{out.text};
  decode_into(bytes, true, sink);
  out.lossy = true;
  out.replaced = true;
  return out;
}

bool decodes_unchanged(std::string_view bytes) {
  bool saw_replacement = false;
  return valid_run_end(bytes, 0, saw_replacement) == bytes.size();
}

DecodedText decode_utf8_lossy(std::string&& bytes) {
  bool saw_replacement = false;
  if (valid_run_end(bytes, 0, saw_replacement) == bytes.size()) {
    return {std::move(bytes), saw_replacement};
  }
  return decode_utf8_lossy(std::string_view(bytes));
}

std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t units = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    units += (b & 0xC0) != 0x80;  // one unit per character
    units += b >= 0xF0;           // and a second for the four-byte ones
  }
  return units;
}

bool contains_replacement_character(std::string_view text) {
  return text.find(kReplacement) != std::string_view::npos;
}

std::string note_too_large_text(std::uint64_t size) {
  return "read rejected: file is larger than the " + std::to_string(kNoteReadLimit >> 20) +
         " MiB limit for notes (" + std::to_string(size) + " bytes)";
}

Result<FileBytes> read_file_bytes(std::string_view path, bool search_mode, std::string& bytes) {
  if (auto refused = check_path_text(path); !refused) return Err{std::move(refused).error()};
  std::shared_lock lock(path_lock_for(path));
  const std::string path_text(path);
  struct stat st;
  auto file = open_regular_for_read(path_text, st);
  if (!file) return Err{std::move(file).error()};
  Snapshot seen = snapshot_of(st);
  // A file already too large when opened is refused by its size, without reading any of it;
  // the search's text names what a read would have observed before stopping.
  const auto size = static_cast<std::uint64_t>(seen.size);
  if (search_mode && size >= kSearchReadLimit) {
    return err("file exceeds search read byte limit; observed " + std::to_string(kSearchReadLimit) +
               " bytes");
  }
  if (!search_mode && size > kNoteReadLimit) return err(note_too_large_text(size));
  // One byte past the limit tells a file that grew beyond it while it was read.
  const std::size_t max = search_mode ? kSearchReadLimit : kNoteReadLimit + 1;
  bool stable = false;
  for (int attempt = 0; attempt < 3 && !stable; ++attempt) {
    auto read = read_all(file->get(), bytes, static_cast<std::size_t>(seen.size), max, search_mode);
    if (!read) return err(io_error_text(read.error()));
    if (search_mode && bytes.size() >= kSearchReadLimit) {
      return err("file exceeds search read byte limit; observed " + std::to_string(bytes.size()) +
                 " bytes");
    }
    if (!search_mode && bytes.size() > kNoteReadLimit) {
      struct stat now;
      const std::uint64_t grown = ::fstat(file->get(), &now) == 0
                                      ? std::max<std::uint64_t>(now.st_size, bytes.size())
                                      : bytes.size();
      return err(note_too_large_text(grown));
    }
    if (::fstat(file->get(), &st) != 0) return err(io_error_text(errno));
    const Snapshot now = snapshot_of(st);
    stable = now == seen;
    seen = now;
  }
  return FileBytes{unix_time_ms(seen.mtime), stable};
}

Result<TextFileContent> read_text_file(std::string_view path, bool search_mode) {
  std::string buffer;
  auto read = read_file_bytes(path, search_mode, buffer);
  if (!read) return Err{std::move(read).error()};
  DecodedText decoded = decode_utf8_lossy(std::move(buffer));
  TextFileContent out;
  // The search only matches the text: it never compares this hash, so it does not pay for it.
  if (!search_mode) out.hash = content_hash_hex(decoded.text);
  out.content = std::move(decoded.text);
  out.mtime_ms = read->mtime_ms;
  out.stable = read->stable;
  out.lossy = decoded.lossy;
  out.replaced = decoded.replaced;
  return out;
}

Result<TextHead> read_text_head(std::string_view path, std::uint64_t limit) {
  return read_text_head_until(path, limit, nullptr, 0);
}

Result<TextHead> read_text_head_until(std::string_view path, std::uint64_t limit,
                                      const HeadCut& cut, std::uint64_t early_end_size) {
  if (auto refused = check_path_text(path); !refused) return Err{std::move(refused).error()};
  std::shared_lock lock(path_lock_for(path));
  const std::string path_text(path);
  struct stat st;
  auto file = open_regular_for_read(path_text, st);
  if (!file) return Err{std::move(file).error()};
  Snapshot seen = snapshot_of(st);
  for (int attempt = 0;; ++attempt) {
    HeadBuilder builder(limit, cut ? &cut : nullptr,
                        static_cast<std::uint64_t>(seen.size) <= early_end_size);
    if (auto read = stream_head(file->get(), builder); !read) {
      return err(io_error_text(read.error()));
    }
    if (::fstat(file->get(), &st) != 0) return err(io_error_text(errno));
    const Snapshot now = snapshot_of(st);
    const bool stable = now == seen;
    seen = now;
    if (stable || attempt == 2) return builder.finish(seen, stable);
  }
}

}  // namespace tevra::fs
