// Another program that writes a note the moment a save of it begins, as a sync tool racing the
// save would: it watches the note's folder, and at the first read of the note or the first
// staging file of a save appearing beside it, renames a new file with the given text over it. It
// prints "ready" once it watches and "wrote" once it wrote, then exits; after `seconds` without a
// read it exits with status 1.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <note> <text> <seconds>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path note = argv[1];
  const std::string text = argv[2];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
  const int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0 || ::inotify_add_watch(fd, note.parent_path().c_str(), IN_ACCESS | IN_CREATE) < 0)
    return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  alignas(inotify_event) char buffer[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      const std::string name = event->name;
      const bool staging = (event->mask & IN_CREATE) && name.starts_with(".tevrasyncd-tmp-tv-");
      if (!staging && note.filename() != name) continue;
      const std::filesystem::path fresh = note.parent_path() / ".write-on-read.tmp";
      std::ofstream(fresh, std::ios::binary) << text;
      std::filesystem::rename(fresh, note);
      std::printf("wrote\n");
      return 0;
    }
  }
  return 1;
}
