// The clipboard plugin's picture, read the way the page reads it: through the transport and the
// permission table, from the display's real clipboard (under the test display).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>

#include "config/app_context.h"
#include "platform/glib_ptr.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "shell/gtk_shell.h"
#include "shell/ipc.h"
#include "test_support/fake_shell.h"

namespace tevra::plugins {
namespace {

using platform::GObjectPtr;

// Puts content on the display's clipboard with GTK, asks the clipboard plugin for the picture
// through a hand-built IPC request, and compares the answer's bytes. The set-up builds an app
// handle over a fake shell, gives it the window "main" and adds the plugin; the request comes from
// a fake web view of the same name. The clipboard belongs to the display and outlives a test, so
// each test sets its own content first. The answer comes by callback while the test runs the
// default main loop itself.
class ClipboardPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the test body, so no test meets a handle that was never set up.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    auto context = config::build_app_context(
        std::make_shared<const config::EmbeddedAssets>(config::compiled_asset_tables()));
    ASSERT_TRUE(context) << context.error();
    handle = shell::AppHandle(shell::make_core(
        std::make_shared<const shell::ApplicationContext>(std::move(*context)), {"tevra"}, &fake));
    fake.window_list["main"] = std::make_shared<testing::FakeWindow>("main");
    ASSERT_TRUE(handle.add_plugin(make_clipboard_plugin()));
  }

  // Asks for the picture as the page does and lets the event loop run until it is answered.
  shell::SchemeResponse read_image() {
    shell::SchemeRequest request;
    request.method = "POST";
    request.path = "/plugin:clipboard-manager|read_image";
    request.headers["origin"] = shell::GtkShell::kAppOrigin;
    request.headers["content-type"] = "application/json";
    request.body = "{}";
    request.webview = std::make_shared<testing::FakeWebView>("main");
    // Stays empty until the responder runs, so an answer with an empty body still ends the wait.
    std::optional<shell::SchemeResponse> answer;
    shell::handle_ipc_request(handle, std::move(request),
                              shell::SchemeResponder([&](shell::SchemeResponse response) {
                                answer = std::move(response);
                              }));
    // Microseconds on a clock that changes of the system time don't move. The loop polls without
    // blocking, so the deadline is noticed even when no event arrives.
    const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!answer && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(answer) << "no answer within 10 s";
    return answer.value_or(shell::SchemeResponse{});
  }

  // Declared before the handle, and so destroyed after it, because the core was given this
  // object's address.
  testing::FakeShell fake;
  shell::AppHandle handle;
};

TEST_F(ClipboardPicture, ComesAsThePngOfThePictureAnotherProgramCopied) {
  // Three by two pixels, each of its own colour.
  const GObjectPtr<GdkPixbuf> copied(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2));
  guchar* pixels = gdk_pixbuf_get_pixels(copied.get());
  // Rows may be padded beyond their 9 bytes of pixels, so the stride steps between them.
  const int stride = gdk_pixbuf_get_rowstride(copied.get());
  for (int y = 0; y < 2; ++y) {
    // All 18 values differ and fit a byte: the last is 40 * (2 + 3) + 2 = 202. A swapped channel
    // or pixel would show.
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 3; ++c)
        pixels[y * stride + x * 3 + c] = static_cast<guchar>(40 * (x + 3 * y) + c);
    }
  }
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), copied.get());

  const shell::SchemeResponse answer = read_image();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/octet-stream");
  // Guards the substr below; a PNG starts with an eight-byte signature whose letters follow one
  // non-text byte.
  ASSERT_GT(answer.body.size(), 8u);
  EXPECT_EQ(answer.body.substr(1, 3), "PNG");
  const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader.get(),
                                      reinterpret_cast<const guchar*>(answer.body.data()),
                                      answer.body.size(), nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader.get(), nullptr));
  // Borrowed from the loader, which must outlive it.
  GdkPixbuf* pasted = gdk_pixbuf_loader_get_pixbuf(loader.get());
  ASSERT_NE(pasted, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(pasted), 3);
  ASSERT_EQ(gdk_pixbuf_get_height(pasted), 2);
  // The decoded picture may carry alpha, so pixels are stepped by its own channel count and only
  // the three colours are compared.
  const int channels = gdk_pixbuf_get_n_channels(pasted);
  const guchar* read = gdk_pixbuf_get_pixels(pasted);
  const int read_stride = gdk_pixbuf_get_rowstride(pasted);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(read[y * read_stride + x * channels + c], pixels[y * stride + x * 3 + c])
            << x << "," << y;
      }
    }
  }
}

TEST_F(ClipboardPicture, IsNothingWhenTheClipboardHoldsText) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "words", -1);
  const shell::SchemeResponse answer = read_image();
  // A clipboard without a picture is a successful, empty answer, not an error.
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
}

}  // namespace
}  // namespace tevra::plugins
