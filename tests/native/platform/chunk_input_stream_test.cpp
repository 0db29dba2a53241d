// The stream the engine reads a streamed answer from: the bytes arrive whole and in order
// whether the reader reads synchronously or asynchronously, ahead of the writer or behind it,
// and a reader that closes the stream stops the writer.
#include "platform/chunk_input_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tevra::platform {
namespace {

std::string answer_text() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "{\"name\":\"note " + std::to_string(i) + " 東京\"},";
  return text;
}

// Writes the text in pieces, pausing now and then, so that the reader finds bytes waiting at
// some reads and none at others.
std::thread write_slowly(const std::shared_ptr<util::ChunkStream>& chunks,
                         const std::string& text) {
  return std::thread([chunks, text] {
    for (std::size_t at = 0; at < text.size(); at += 5000) {
      chunks->write(text.substr(at, 5000));
      if (at % 20000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    chunks->close();
  });
}

TEST(ChunkInputStream, ReadsTheWholeTextSynchronouslyAndAsynchronously) {
  const std::string text = answer_text();
  for (const bool asynchronous : {false, true}) {
    auto chunks = std::make_shared<util::ChunkStream>();
    auto stream = chunk_input_stream(chunks);
    std::thread writer = write_slowly(chunks, text);
    std::string got;
    char buffer[8192];
    for (;;) {
      gssize n = 0;
      if (asynchronous) {
        struct Read {
          gssize n = -2;
        } read;
        g_input_stream_read_async(
            stream.get(), buffer, sizeof buffer, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              static_cast<Read*>(data)->n =
                  g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
            },
            &read);
        while (read.n == -2) g_main_context_iteration(nullptr, TRUE);
        n = read.n;
      } else {
        n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
      }
      ASSERT_GE(n, 0);
      if (n == 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_EQ(got, text) << (asynchronous ? "asynchronous" : "synchronous");
  }
}

TEST(ChunkInputStream, ClosingItStopsTheWriter) {
  auto chunks = std::make_shared<util::ChunkStream>();
  auto stream = chunk_input_stream(chunks);
  EXPECT_TRUE(chunks->write("{\"files\":["));
  ASSERT_TRUE(g_input_stream_close(stream.get(), nullptr, nullptr));
  EXPECT_FALSE(chunks->write("more"));
}

}  // namespace
}  // namespace tevra::platform
