/*
 * Answers the page's menu and resource commands by running each against the resource table of the
 * web view that sent it. Menu commands go through `on`, which finds the table and holds its lock
 * while the command's body runs; those about one object pass through `on_object` as well, which
 * turns a rid and kind into the object first. A body returns a JSON answer or a rejection carrying
 * the error of the step that failed. The readers near the end turn JSON values into kinds and
 * references, checking their shape before use.
 */
#include "shell/menu_plugin.h"

#include <functional>

#include "shell/menu.h"
#include "shell/menu_command_decls.h"
#include "shell/plugin_support.h"
#include "shell/resources_command_decls.h"
#include "util/json_read.h"

namespace tevra::shell {
namespace {

using command::AnswerJson;

AnswerJson entry_json(const MenuObject& object) {
  return AnswerJson::array({object.rid(), object.id(), menu_kind_name(object.kind())});
}

PluginOutcome done(Status<> status) {
  if (!status) return reject_with(status.error());
  return AnswerJson(nullptr);
}

// Appends (no position) or inserts the entries named by `refs`, in their order.
PluginOutcome place(MenuResources& table, MenuObject& target, const std::vector<MenuRef>& refs,
                    std::optional<std::size_t> position) {
  // Every reference is resolved before the first entry moves, so an unknown rid, or one of another
  // kind than named, rejects the command with the menu unchanged.
  std::vector<std::shared_ptr<MenuObject>> items;
  items.reserve(refs.size());
  for (const MenuRef& ref : refs) {
    auto item = table.find(ref.rid, {ref.kind});
    if (!item) return reject_with(item.error());
    items.push_back(std::move(*item));
  }
  // Holds a reference of its own to the target while entries are moved around.
  auto self = target.shared_from_this();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Each insertion goes one place further than the last, which keeps the given order: three
    // entries at position 2 ask for positions 2, 3 and 4. A failure ends the loop at once, and
    // entries already placed stay where they are.
    auto placed = position ? self->insert(items[i], *position + i) : self->append(items[i]);
    if (!placed) return reject_with(placed.error());
  }
  return AnswerJson(nullptr);
}

// Registers its commands in the constructor. The handlers capture no menu state; what they work on
// comes from the locked table on each call.
class MenuPlugin final : public Plugin {
 public:
  MenuPlugin() {
    namespace decl = core_menu::decl;
    on<decl::CreateDefault>(
        [](MenuResources& table, command::InvokeRequest&, const command::Args&) -> PluginOutcome {
          auto menu = table.create_default_menu();
          if (!menu) return reject_with(menu.error());
          return AnswerJson::array({(*menu)->rid(), (*menu)->id()});
        });
    on_object<decl::Items>([](MenuResources&, MenuObject& target, auto) -> PluginOutcome {
      auto entries = target.entries();
      if (!entries) return reject_with(entries.error());
      AnswerJson out = AnswerJson::array();
      for (const auto& entry : *entries) out.push_back(entry_json(*entry));
      return out;
    });
    on_object<decl::Text>([](MenuResources&, MenuObject& target, auto) -> PluginOutcome {
      auto text = target.text();
      if (!text) return reject_with(text.error());
      return AnswerJson(*text);
    });
    on_object<decl::SetText>(
        [](MenuResources&, MenuObject& target, const decl::SetText::Args& args) {
          return done(target.set_text(args.text));
        });
    on_object<decl::IsEnabled>([](MenuResources&, MenuObject& target, auto) -> PluginOutcome {
      auto enabled = target.is_enabled();
      if (!enabled) return reject_with(enabled.error());
      return AnswerJson(*enabled);
    });
    on_object<decl::SetEnabled>(
        [](MenuResources&, MenuObject& target, const decl::SetEnabled::Args& args) {
          return done(target.set_enabled(args.enabled));
        });
    on_object<decl::Append>(
        [](MenuResources& table, MenuObject& target, const decl::Append::Args& args) {
          return place(table, target, args.items, std::nullopt);
        });
    on_object<decl::Insert>(
        [](MenuResources& table, MenuObject& target, const decl::Insert::Args& args) {
          return place(table, target, args.items, args.position);
        });
    // The entry is looked up in the table first, so a rid that is not there rejects. An entry that
    // exists but is not in this menu still answers null, because the boolean from `remove` is not
    // passed on.
    on_object<decl::Remove>([](MenuResources& table, MenuObject& target,
                               const decl::Remove::Args& args) -> PluginOutcome {
      auto item = table.find(args.item.rid, {args.item.kind});
      if (!item) return reject_with(item.error());
      auto removed = target.remove(*item);
      if (!removed) return reject_with(removed.error());
      return AnswerJson(nullptr);
    });
    on_object<decl::RemoveAt>(
        [](MenuResources&, MenuObject& target, const decl::RemoveAt::Args& args) -> PluginOutcome {
          auto entries = target.entries();
          if (!entries) return reject_with(entries.error());
          // A position past the end is no error: with three entries, position 3 answers null and
          // removes nothing.
          if (args.position >= entries->size()) return AnswerJson(nullptr);
          // `entries` is a separate list with its own references, so `entry` stays valid after the
          // menu lets go of it and can still be described in the answer.
          const auto& entry = (*entries)[args.position];
          auto removed = target.remove(entry);
          if (!removed) return reject_with(removed.error());
          return entry_json(*entry);
        });
    // Only one platform has an application-wide Help menu; elsewhere marking one does nothing.
    on_object<decl::SetAsHelpMenuForNsapp>(
        [](MenuResources&, MenuObject&, auto) { return PluginOutcome(AnswerJson(nullptr)); });
    commands_.add_fallback([](const command::Host&, command::InvokeRequest& request) {
      request.responder.reject(not_supported_on_platform("menu", request.command));
    });
  }

  std::string_view name() const override { return "menu"; }

 private:
  // A command over the locked table of the calling web view: `body(table, request, args)`.
  template <class Decl, class Body>
  void on(Body body) {
    // The table's methods do not lock, so the lock taken here covers the whole body. A body must
    // not call `lock()` again, since the mutex is not recursive. `lock` is declared after `table`
    // and is therefore released before it.
    command::add_direct_arm<Decl>(
        commands_,
        plugin_arm([body = std::move(body)](const AppHandle&, command::InvokeRequest& request,
                                            command::Args& args) -> PluginOutcome {
          const auto webview = calling_webview(request);
          const auto table = webview ? webview->menu_resources() : nullptr;
          if (!table) return reject_with("this web view holds no menus");
          const auto lock = table->lock();
          return body(*table, request, args);
        }));
  }

  // A command about one object, named by `rid` and `kind`; the command's other arguments are
  // read once the object is found.
  template <class Decl, class Body>
  void on_object(Body body) {
    on<Decl>([body = std::move(body)](MenuResources& table, command::InvokeRequest& request,
                                      const command::Args& args) -> PluginOutcome {
      // The order decides which error the page sees: with both an unknown rid and a malformed
      // further argument, it hears about the rid. The local `target` keeps the object alive until
      // the body returns, even if the body removes it from a menu.
      auto rid = Decl::read_rid(args);
      if (!rid) return reject_with(rid.error());
      auto kind = Decl::read_kind(args);
      if (!kind) return reject_with(kind.error());
      auto target = table.find(*rid, {*kind});
      if (!target) return reject_with(target.error());
      auto decoded = Decl::decode(request, args);
      if (!decoded) return reject_with(std::move(decoded).error());
      return body(table, **target, std::move(*decoded));
    });
  }
};

// Takes the table's lock itself instead of sharing the menu commands' path, because a web view
// without a table is a success here and a rejection there.
class ResourcesPlugin final : public Plugin {
 public:
  ResourcesPlugin() {
    add_plugin_command<core_resources::decl::Close>(
        commands_,
        [](const AppHandle&, command::InvokeRequest& request,
           const core_resources::decl::Close::Args& args) -> PluginOutcome {
          const auto webview = calling_webview(request);
          // Closing what is already gone, or was never there, changes nothing.
          if (const auto table = webview ? webview->menu_resources() : nullptr) {
            // `close` expects the lock to be held; it is released at the end of this block, before
            // the answer is built.
            const auto lock = table->lock();
            table->close(args.rid);
          }
          return AnswerJson(nullptr);
        });
    commands_.add_fallback([](const command::Host&, command::InvokeRequest& request) {
      request.responder.reject(not_supported_on_platform("resources", request.command));
    });
  }

  std::string_view name() const override { return "resources"; }
};

}  // namespace

// Fails with the string reader's error when the value is no string, and with a list of the
// accepted names when the string is not one of them.
Result<MenuKind> read_menu_kind(const nlohmann::json& value) {
  auto name = json_read::string(value);
  if (!name) return Err{name.error()};
  const auto kind = menu_kind_from_name(*name);
  if (!kind) {
    return err("unknown variant `" + *name +
               "`, expected one of `Menu`, `MenuItem`, `Submenu`, `Predefined`");
  }
  return *kind;
}

Result<MenuRef> read_menu_ref(const nlohmann::json& value) {
  // The size check makes the two index reads below valid, as indexing a const JSON array out of
  // range is undefined. [7, "Submenu"] gives rid 7 and the submenu kind; a third element is
  // refused.
  if (!value.is_array() || value.size() != 2) {
    return err(json_read::invalid_type(value, "a [rid, kind] pair"));
  }
  auto rid = json_read::u32(value[0]);
  if (!rid) return Err{rid.error()};
  auto kind = read_menu_kind(value[1]);
  if (!kind) return Err{kind.error()};
  return MenuRef{*rid, *kind};
}

Result<std::vector<MenuRef>> read_menu_refs(const nlohmann::json& value) {
  return json_read::list(value, read_menu_ref);
}

std::unique_ptr<Plugin> make_menu_plugin() {
  return std::make_unique<MenuPlugin>();
}

std::unique_ptr<Plugin> make_resources_plugin() {
  return std::make_unique<ResourcesPlugin>();
}

}  // namespace tevra::shell
