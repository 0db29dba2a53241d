// The child of the save crash test: saves one note over and over with the real careful save,
// alternating two texts of different lengths, until it is killed. It writes one byte to its
// standard output once the first save has landed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fs/text_save.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <note> <size>\n", argv[0]);
    return 2;
  }
  const std::string note = argv[1];
  const std::size_t size = std::strtoull(argv[2], nullptr, 10);
  const std::string texts[] = {std::string(size, 'a'), std::string(size + 4099, 'b')};
  for (unsigned long i = 0;; ++i) {
    auto saved = tevra::fs::write_text_file(note, texts[i % 2]);
    if (!saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
      return 1;
    }
    if (i == 0 && ::write(STDOUT_FILENO, "r", 1) != 1) return 1;
  }
}
