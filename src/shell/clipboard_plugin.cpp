/*
 * Registers one command that copies the page's text to the GTK clipboard and answers the request.
 * A successful write sets a flag, and the exit event stores the clipboard only if that flag is
 * set.
 */
#include "shell/clipboard_plugin.h"

#include <gtk/gtk.h>

#include <atomic>

#include "command/args.h"
#include "shell/plugin_support.h"

namespace tevra::shell {
namespace {

class ClipboardPlugin final : public Plugin {
 public:
  ClipboardPlugin() {
    for (const char* command : {"write_text"}) {
      commands_.add_direct(command,
                           [this](const command::Host& host, command::InvokeRequest& request) {
                             (void)run_command(AppHandle::of(host), request.command, request);
                           });
    }
  }
  std::string_view name() const override { return "clipboard-manager"; }

  // Answers one of the commands registered in the constructor.
  bool run_command(const AppHandle&, std::string_view command, command::InvokeRequest& request) {
    // False means the name is not ours and the request is still unanswered; every path that
    // returns true has answered it once.
    if (command != "write_text") return false;
    command::Args args(command, request);
    auto text = args.text("text");
    if (!text) {
      request.responder.reject(text.error());
      return true;
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) {
      request.responder.reject("the clipboard is not available");
      return true;
    }
    // The length is given in bytes, and GTK takes its own copy, so text may go away afterwards.
    gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
    // A null list with count 0 marks all offered formats as storable, which gtk_clipboard_store
    // relies on at exit.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    wrote_ = true;
    request.responder.resolve(nullptr);
    return true;
  }

  void on_run_event(const AppHandle&, const RunEvent& event) override {
    if (!std::holds_alternative<run_event::Exit>(event) || !wrote_) return;
    // Our text would vanish with the process; a clipboard manager keeps a copy.
    if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {
      gtk_clipboard_store(clipboard);
    }
  }

 private:
  std::atomic<bool> wrote_{false};
};

}  // namespace

std::unique_ptr<Plugin> make_clipboard_plugin() {
  return std::make_unique<ClipboardPlugin>();
}

}  // namespace tevra::shell
