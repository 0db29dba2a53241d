#include "plugins/clipboard/clipboard_plugin.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/glib_ptr.h"
#include "plugins/clipboard/command_decls.h"
#include "shell/plugin_support.h"

namespace tevra::plugins {
namespace {

using shell::AppHandle;
using shell::PluginOutcome;

// The picture as PNG bytes; none for no picture, or one that cannot be written.
std::vector<std::uint8_t> png_bytes(GdkPixbuf* picture) {
  if (!picture) return {};
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", nullptr, nullptr)) return {};
  const platform::GCharPtr owned(buffer);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(owned.get());
  return {bytes, bytes + size};
}

// The answer of one picture request, kept until GTK has the clipboard's picture (from another
// program, over the display connection).
void answer_with_picture(GtkClipboard*, GdkPixbuf* picture, gpointer data) {
  const std::unique_ptr<command::Responder> responder(static_cast<command::Responder*>(data));
  responder->resolve_bytes(png_bytes(picture));
}

class ClipboardPlugin final : public shell::Plugin {
 public:
  ClipboardPlugin() {
    namespace decl = clipboard::decl;
    shell::add_plugin_command<decl::WriteText>(
        commands_,
        [this](const AppHandle&, command::InvokeRequest&,
               const decl::WriteText::Args& args) -> PluginOutcome {
          GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
          if (!clipboard) return shell::reject_with("the clipboard is not available");
          gtk_clipboard_set_text(clipboard, args.text.data(), static_cast<gint>(args.text.size()));
          gtk_clipboard_set_can_store(clipboard, nullptr, 0);
          wrote_ = true;
          return command::AnswerJson(nullptr);
        });
    // Asked without waiting: the program holding the picture answers through the event loop,
    // which must go on meanwhile.
    shell::add_plugin_arm<decl::ReadImage>(commands_, [](const AppHandle&,
                                                         command::InvokeRequest& request,
                                                         const decl::ReadImage::Args&) {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      if (!clipboard) {
        return shell::answer_request(request, shell::reject_with("the clipboard is not available"));
      }
      gtk_clipboard_request_image(clipboard, answer_with_picture,
                                  new command::Responder(request.responder));
    });
  }
  std::string_view name() const override { return "clipboard-manager"; }

  void on_run_event(const AppHandle&, const shell::RunEvent& event) override {
    if (!std::holds_alternative<shell::run_event::Exit>(event) || !wrote_) return;
    // Our text would vanish with the process; a clipboard manager keeps a copy.
    if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {
      gtk_clipboard_store(clipboard);
    }
  }

 private:
  std::atomic<bool> wrote_{false};
};

}  // namespace

std::unique_ptr<shell::Plugin> make_clipboard_plugin() {
  return std::make_unique<ClipboardPlugin>();
}

}  // namespace tevra::plugins
