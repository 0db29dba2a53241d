// A chunk stream hands a writer's pieces to a reader on another thread, whole and in order,
// in reads of any size, and tells the writer when the reader has gone.
#include "util/chunk_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tevra::util {
namespace {

using std::chrono::milliseconds;

TEST(ChunkStream, ReadsWhatWasWrittenInAnyReadSize) {
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += "piece " + std::to_string(i) + " 東京\n";
  for (const std::size_t read_size : {1u, 7u, 8192u}) {
    ChunkStream stream;
    std::thread writer([&] {
      for (std::size_t at = 0; at < expected.size(); at += 97) {
        EXPECT_TRUE(stream.write(expected.substr(at, 97)));
      }
      stream.write("");  // an empty piece is no end
      stream.close();
    });
    std::string got;
    std::string buffer(read_size, '\0');
    for (;;) {
      const auto read = stream.read(buffer.data(), buffer.size(), milliseconds(5000));
      ASSERT_TRUE(read.has_value());
      if (*read == 0) break;
      got.append(buffer, 0, *read);
    }
    writer.join();
    EXPECT_EQ(got, expected) << read_size;
  }
}

TEST(ChunkStream, WaitsOnlyAsLongAsAskedAndStopsAWriterWhoseReaderHasGone) {
  ChunkStream stream;
  char byte = 0;
  EXPECT_FALSE(stream.read(&byte, 1, milliseconds(0)).has_value());
  EXPECT_TRUE(stream.write("ab"));
  EXPECT_EQ(stream.read(&byte, 1, milliseconds(0)), 1u);
  EXPECT_EQ(byte, 'a');
  stream.abandon();
  EXPECT_FALSE(stream.write("cd"));
  { const ChunkStreamCloser closer(stream); }
  EXPECT_EQ(stream.read_all(), "");
}

}  // namespace
}  // namespace tevra::util
