/*
 * Answers the page's "open", "save" and "message" commands with GTK dialogs, without blocking the
 * event loop. Each command turns its arguments into an options struct, builds the dialog and
 * returns at once; a copy of the request's responder waits in a heap object handed to the
 * "response" signal. The signal's handler resolves the responder with the user's choice and frees
 * that object and the dialog. When initialize has stored a preset, the commands answer from it and
 * show nothing.
 */
#include "plugins/dialog/dialog_plugin.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "command/args.h"
#include "platform/glib_ptr.h"
#include "plugins/dialog/command_decls.h"
#include "shell/app.h"
#include "shell/dialog_preset.h"
#include "shell/gtk_window.h"
#include "shell/plugin_support.h"
#include "util/log.h"
#include "util/utf8.h"

namespace tevra::plugins {
namespace {

using nlohmann::json;
using shell::add_plugin_arm;
using shell::answer_request;
using shell::AppHandle;
using shell::DialogPreset;
using shell::GtkWindowImpl;
using shell::PluginOutcome;
using shell::reject_with;

Result<FileFilter> read_filter(const json& value) {
  auto record = json_read::Record::open(value, "DialogFilter", {"name", "extensions"});
  if (!record) return Err{record.error()};
  TEVRA_TRY(name, record->required("name", json_read::string));
  TEVRA_TRY(extensions, record->required("extensions", json_read::string_list));
  TEVRA_TRY(finished, record->finish());
  (void)finished;
  return FileFilter{std::move(name), std::move(extensions)};
}

// What the open and save commands share. A save leaves both flags false, since file_options does
// not set them.
struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool directory = false;
  bool multiple = false;
};

struct MessageOptions {
  std::string message;
  std::optional<std::string> title;
  GtkMessageType type = GTK_MESSAGE_INFO;
  // An underscore in a label marks the next letter as its keyboard shortcut.
  std::string ok_label;
  std::optional<std::string> cancel_label;  // none: a single button
};

// A template because the arguments of open and save are separate types with these same three
// members. Absent filters become an empty list, which adds no filter to the chooser.
template <class DialogArgs>
FileDialogOptions file_options(const DialogArgs& args) {
  FileDialogOptions options;
  options.title = args.title;
  options.default_path = args.default_path;
  options.filters = args.filters.value_or(std::vector<FileFilter>{});
  return options;
}

// The button set gives the default labels, and the caller's own labels then replace them: yes_no
// with the ok label "Delete" shows "Delete" and "_No". An absent kind stays an information
// message.
MessageOptions message_options(dialog::decl::Message::Args args) {
  using dialog::decl::MessageButtons;
  using dialog::decl::MessageKind;
  MessageOptions options;
  options.message = std::move(args.message);
  options.title = std::move(args.title);
  if (args.kind) {
    options.type = *args.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                   : *args.kind == MessageKind::error ? GTK_MESSAGE_ERROR
                                                      : GTK_MESSAGE_INFO;
  }
  switch (args.buttons) {
    case MessageButtons::ok:
      options.ok_label = "_OK";
      break;
    case MessageButtons::ok_cancel:
      options.ok_label = "_OK";
      options.cancel_label = "_Cancel";
      break;
    case MessageButtons::yes_no:
      options.ok_label = "_Yes";
      options.cancel_label = "_No";
      break;
  }
  if (args.ok_label) options.ok_label = std::move(*args.ok_label);
  // Used only if the button set has a second button; otherwise a label given with `ok` would add
  // one, as show_message goes by whether cancel_label is set.
  if (args.cancel_label && options.cancel_label)
    options.cancel_label = std::move(*args.cancel_label);
  return options;
}

// Null when the request has no web view, or its window is gone or not a GTK one. GTK accepts that
// and shows the dialog without a parent.
GtkWindow* parent_window(const AppHandle& app, const command::InvokeRequest& request) {
  if (!request.webview) return nullptr;
  auto window =
      std::dynamic_pointer_cast<GtkWindowImpl>(app.get_window(request.webview->window_label()));
  GtkWidget* native = window ? window->native_window() : nullptr;
  return native ? GTK_WINDOW(native) : nullptr;
}

// File names may hold any bytes, while the JSON answer needs valid UTF-8. A null name becomes
// empty text.
std::string path_text(const char* filename) {
  return util::utf8_lossy(filename ? filename : "");
}

// The chooser is kept alive by this record until it answers.
struct ChooserCall {
  // GTK does not own a native chooser as it does a toplevel widget, so this is the reference that
  // keeps it alive.
  platform::GObjectPtr<GtkFileChooserNative> chooser;
  command::Responder responder;
  // Decides the form of the answer: a list, or a single path.
  bool multiple;
};

// Any response other than accept, such as cancelling or closing, answers null. With `multiple` the
// answer is a list even for one file; otherwise it is a plain string.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<ChooserCall*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  command::AnswerJson answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (call->multiple) {
      answer = command::AnswerJson::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      // The caller owns both the strings and the list: each string is freed by its GCharPtr, and
      // g_slist_free then frees only the nodes.
      for (GSList* item = names; item; item = item->next) {
        const platform::GCharPtr name(static_cast<gchar*>(item->data));
        answer.push_back(path_text(name.get()));
      }
      g_slist_free(names);
    } else if (const platform::GCharPtr name{gtk_file_chooser_get_filename(chooser)}) {
      answer = path_text(name.get());
    }
  }
  // The responder lives in the record, so it must be resolved before the delete.
  call->responder.resolve(std::move(answer));
  delete call;  // and with it the chooser
}

// Each filter is one choice in the dialog, and a file passes it by matching any one of its
// patterns: "png" and "jpg" in one filter show both kinds.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

bool is_directory(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

// An existing folder is simply opened. For "/tmp/a.txt", a save opens "/tmp" and offers "a.txt"
// even if no such file exists, while an open selects the file only if it does. For a relative
// "a.txt" the folder is left as it is, and a save still offers the name.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  if (path.empty()) return;
  if (is_directory(path)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  const platform::GCharPtr folder(g_path_get_dirname(path.c_str()));
  const platform::GCharPtr name(g_path_get_basename(path.c_str()));
  if (g_path_is_absolute(path.c_str()) && is_directory(folder.get())) {
    gtk_file_chooser_set_current_folder(chooser, folder.get());
  }
  if (save) {
    gtk_file_chooser_set_current_name(chooser, name.get());
  } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
}

// Returns as soon as the dialog is shown; on_chooser_response gives the answer later. `save`
// outranks the `directory` and `multiple` options.
void show_file_chooser(const AppHandle& app, const command::InvokeRequest& request,
                       const FileDialogOptions& options, bool save) {
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* fallback_title = save ? "Save File" : options.directory ? "Open Folder" : "Open File";
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(options.title.value_or(fallback_title).c_str(),
                                  parent_window(app, request), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, !save && options.multiple);
  // Never replace a file without the user's word.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (options.default_path) apply_default_path(chooser, *options.default_path, save);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // The record takes over the reference from gtk_file_chooser_native_new and is freed in the
  // response handler, so neither may be used after that. `multiple` repeats the expression given
  // to the chooser, so that the answer's form fits what could be selected.
  auto* call = new ChooserCall{platform::GObjectPtr<GtkFileChooserNative>(native),
                               request.responder, !save && options.multiple};
  g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// True only for the OK response; the second button, Escape and closing the window all give false.
// The dialog is a toplevel widget, which GTK keeps until it is destroyed here.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* responder = static_cast<command::Responder*>(data);
  responder->resolve(response == GTK_RESPONSE_OK);
  delete responder;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(const AppHandle& app, const command::InvokeRequest& request,
                  const MessageOptions& options) {
  // The text goes in as an argument, never as the format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_window(app, request),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), options.type,
      GTK_BUTTONS_NONE, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.value_or("Tevra").c_str());
  // The response id carries the answer, not the label: "_No" is added as GTK_RESPONSE_CANCEL and
  // gives false, "_Yes" as GTK_RESPONSE_OK and gives true.
  if (options.cancel_label) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_OK);
  // Makes Enter choose the OK button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                   new command::Responder(request.responder));
  gtk_widget_show(dialog);
}

class DialogPlugin final : public shell::Plugin {
 public:
  // The handlers capture `this` and look at preset_ at each call, so a preset stored later by
  // initialize takes effect although they are registered here.
  DialogPlugin() {
    namespace decl = dialog::decl;
    add_plugin_arm<decl::Open>(
        commands_, [this](const AppHandle& app, command::InvokeRequest& request,
                          const decl::Open::Args& args) {
          if (preset_) return answer_request(request, preset_answer("open", preset_->open));
          FileDialogOptions options = file_options(args);
          options.directory = args.directory;
          options.multiple = args.multiple;
          show_file_chooser(app, request, options, false);
        });
    add_plugin_arm<decl::Save>(
        commands_, [this](const AppHandle& app, command::InvokeRequest& request,
                          const decl::Save::Args& args) {
          if (preset_) return answer_request(request, preset_answer("save", preset_->save));
          show_file_chooser(app, request, file_options(args), true);
        });
    add_plugin_arm<decl::Message>(
        commands_,
        [this](const AppHandle& app, command::InvokeRequest& request, decl::Message::Args args) {
          if (preset_) return answer_request(request, preset_answer("message", preset_->message));
          show_message(app, request, message_options(std::move(args)));
        });
  }
  std::string_view name() const override { return "dialog"; }

  // A preset that cannot be read is returned as an error, so the plugin does not quietly go on
  // with real dialogs.
  Status<> initialize(const AppHandle& app, const json&) override {
    auto preset = shell::dialog_preset(app.args(), std::getenv(shell::kDialogPresetVariable));
    if (!preset) return Err{preset.error()};
    preset_ = std::move(*preset);
    return ok_status();
  }

 private:
  static PluginOutcome preset_answer(const char* kind, const std::optional<json>& value) {
    // Written to the log file, so a test can count the dialogs the page asked for.
    log::warn("app_lib::dialog", "dialog test mode: answering the `{}` dialog", kind);
    // Refused rather than shown for real, since a dialog would wait for someone to click it.
    if (!value) {
      return reject_with(std::string("dialog test mode: no preset answer for the `") + kind +
                         "` dialog");
    }
    // The preset and the answer are declared as different JSON types, so the value is carried over
    // as text.
    return command::AnswerJson::parse(value->dump());
  }

  std::optional<DialogPreset> preset_;
};

}  // namespace

Result<std::vector<FileFilter>> read_dialog_filters(const nlohmann::json& value) {
  return json_read::list(value, read_filter);
}

// Patterns are case-sensitive, so each ASCII letter becomes a pair: "png" and ".png" both give
// "*.[pP][nN][gG]". One leading dot is dropped, and an empty extension, "." or "*" matches every
// file.
std::string extension_pattern(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension == "*" || extension.empty()) return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == '\\') {
      // In brackets a wildcard stands for itself: "c?" gives "*.[cC][?]", which matches a real
      // question mark only.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::unique_ptr<shell::Plugin> make_dialog_plugin() {
  return std::make_unique<DialogPlugin>();
}

}  // namespace tevra::plugins
