#include "plugins/clipboard/clipboard_plugin.h"

#include <gtk/gtk.h>

#include <atomic>

#include "plugins/clipboard/command_decls.h"
#include "shell/plugin_support.h"

namespace tevra::plugins {
namespace {

using shell::AppHandle;
using shell::PluginOutcome;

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
