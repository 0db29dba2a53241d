// One directory of a folder scan, listed and sorted out on its own: opened, identified, read
// whole, sorted by the bytes of its names, and each entry classified by the scan's filter, with
// the metadata of its tracked files read relative to the directory's descriptor. Everything
// here depends on the directory alone, so the walk lists many directories at once on other
// threads and keeps to itself only what depends on the walk's order (the budget, the counts,
// the progress and the directories already walked).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filter/path_filter.h"
#include "fs/scan_config.h"

namespace tevra::fs {

// A directory waiting in the walk's queue.
struct QueuedDirectory {
  std::string abs_path;  // the bytes handed to the system
  std::string rel_path;  // "" for the root
  std::uint32_t depth = 0;
  bool is_root = false;
};

// What one entry of a listing adds to the walk, in the listing's order. Entries that add
// nothing (staging files, excluded paths, ignored or too deep directories, untracked names,
// anything but regular files) are left out.
struct ListedEntry {
  enum class Kind : std::uint8_t { link, directory, file };
  Kind kind = Kind::file;
  std::string rel_path;  // text (U+FFFD for invalid bytes)
  // A directory to enter: the bytes of its path for the system, and its depth.
  std::string abs_path;
  std::uint32_t depth = 0;
  // A tracked file: its name and absolute path as text, and its metadata when it was read.
  std::string name;
  std::string abs_path_text;
  bool metadata_read = false;
  std::int64_t mtime_ms = 0;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  __int128 modified = 0;  // nanoseconds from the Unix epoch
};

struct DirectoryListing {
  int open_error = 0;  // the errno of an opening that failed
  int list_error = 0;  // the errno of a listing that failed part-way
  bool identified = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool only_clutter = false;  // no entry at all, or operating-system metadata names alone
  std::vector<ListedEntry> entries;
};

// Lists `directory` as the walk needs it; `buffer` is reused from listing to listing.
DirectoryListing list_directory(const QueuedDirectory& directory, const ScanTreeConfig& config,
                                const filter::PathFilter& filter, std::vector<char>& buffer);

}  // namespace tevra::fs
