// Times of files: whole milliseconds since the Unix epoch as they cross the command interface,
// and exact nanoseconds for comparisons.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace tevra::fs {

// Seconds × 1000 plus the sub-second part's whole milliseconds, as a 64-bit float; 0 for a
// time before the epoch.
inline double unix_time_ms(const struct timespec& time) {
  if (time.tv_sec < 0) return 0;
  return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_nsec / 1000000);
}

// The same as a whole number (directory listings answer integers).
inline std::int64_t unix_time_ms_integer(const struct timespec& time) {
  if (time.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Nanoseconds since the Unix epoch, exact (the fingerprint compares times to the nanosecond).
inline __int128 unix_time_ns(const struct timespec& time) {
  return static_cast<__int128>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace tevra::fs
