// A generated folder shaped like a new user's notes: tens of thousands of small notes in about
// a thousand folders (flat inboxes with thousands of notes, dated journals, project trees, a few
// chains a dozen levels deep), note sizes drawn from a skewed (log-normal) distribution with a
// few notes over 1 MB and a few over the search's 3 MB limit, front matter, code blocks, tables,
// links, CJK and emoji text, words with diacritics, a few notes that are not valid UTF-8,
// images and other attachments beside the notes, and an editor's hidden settings folder.
//
// Every run builds the same folder (a fixed seed). The planted needles below occur in known
// shares of the notes, in mixed case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tevra::bench {

struct RealFolderShape {
  std::size_t notes = 48000;
  std::size_t folders = 1000;  // about; the journal and the deep chains add their own
  std::size_t attachments = 1500;
  std::size_t large_notes = 12;    // 1 to 2.8 MB each
  std::size_t oversize_notes = 3;  // over the search's 3 MB read limit
  std::size_t not_utf8_notes = 6;  // Latin-1 bytes from an old export
  std::uint64_t seed = 18;
};

// Needles planted in the notes.
inline constexpr const char* kRareWord = "lantern";         // one note in 20
inline constexpr const char* kRarePhrase = "quiet harbor";  // one note in 100

class RealFolder {
 public:
  // The folder of this run, built on first use under $TEVRA_BENCH_DIR (or $TMPDIR, or /tmp)
  // with TEVRA_BENCH_NOTES notes when that is set, read once so that the page cache is warm,
  // and removed at exit.
  static const RealFolder& shared();

  RealFolder(std::filesystem::path root, const RealFolderShape& shape);
  ~RealFolder();
  RealFolder(const RealFolder&) = delete;
  RealFolder& operator=(const RealFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Absolute paths of the markdown notes, in the order they were written.
  const std::vector<std::string>& notes() const { return notes_; }
  std::size_t file_count() const { return files_; }
  std::size_t folder_count() const { return folders_; }
  std::uint64_t note_bytes() const { return note_bytes_; }
  std::uint64_t total_bytes() const { return total_bytes_; }
  // One line saying what the folder holds.
  std::string summary() const;

 private:
  std::filesystem::path root_;
  std::vector<std::string> notes_;
  std::size_t files_ = 0;
  std::size_t folders_ = 0;
  std::uint64_t note_bytes_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// Reads every file below `root` once, so that the page cache holds them.
void warm_page_cache(const std::filesystem::path& root);

// A fresh folder under $TEVRA_BENCH_DIR (or $TMPDIR, or /tmp) named after `purpose`.
std::filesystem::path fresh_bench_folder(const std::string& purpose);

}  // namespace tevra::bench
