#include "shell/menu_plugin.h"

#include <functional>

#include "shell/menu.h"
#include "shell/plugin_support.h"
#include "util/json_read.h"

namespace tevra::shell {
namespace {

using command::AnswerJson;
using command::Args;

// An object as the page names it: its resource id and the kind it takes it for.
struct ObjectRef {
  std::uint32_t rid = 0;
  MenuKind kind = MenuKind::item;
};

Result<MenuKind> read_kind(const nlohmann::json& value) {
  auto name = json_read::string(value);
  if (!name) return Err{name.error()};
  const auto kind = menu_kind_from_name(*name);
  if (!kind) {
    return err("unknown variant `" + *name +
               "`, expected one of `Menu`, `MenuItem`, `Submenu`, `Predefined`");
  }
  return *kind;
}

Result<ObjectRef> read_ref(const nlohmann::json& value) {
  if (!value.is_array() || value.size() != 2) {
    return err(json_read::invalid_type(value, "a [rid, kind] pair"));
  }
  auto rid = json_read::u32(value[0]);
  if (!rid) return Err{rid.error()};
  auto kind = read_kind(value[1]);
  if (!kind) return Err{kind.error()};
  return ObjectRef{*rid, *kind};
}

AnswerJson entry_json(const MenuObject& object) {
  return AnswerJson::array({object.rid(), object.id(), menu_kind_name(object.kind())});
}

// A command body over the locked table of the calling web view.
using MenuBody = std::function<PluginOutcome(MenuResources&, Args&)>;

class MenuPlugin final : public Plugin {
 public:
  MenuPlugin() {
    on("create_default", [](MenuResources& table, Args&) -> PluginOutcome {
      auto menu = table.create_default_menu();
      if (!menu) return reject_with(menu.error());
      return AnswerJson::array({(*menu)->rid(), (*menu)->id()});
    });
    on_object("items", [](MenuResources&, MenuObject& target, Args&) -> PluginOutcome {
      auto entries = target.entries();
      if (!entries) return reject_with(entries.error());
      AnswerJson out = AnswerJson::array();
      for (const auto& entry : *entries) out.push_back(entry_json(*entry));
      return out;
    });
    on_object("text", [](MenuResources&, MenuObject& target, Args&) -> PluginOutcome {
      auto text = target.text();
      if (!text) return reject_with(text.error());
      return AnswerJson(*text);
    });
    on_object("set_text", [](MenuResources&, MenuObject& target, Args& args) -> PluginOutcome {
      auto text = args.text("text");
      if (!text) return reject_with(text.error());
      return done(target.set_text(*text));
    });
    on_object("is_enabled", [](MenuResources&, MenuObject& target, Args&) -> PluginOutcome {
      auto enabled = target.is_enabled();
      if (!enabled) return reject_with(enabled.error());
      return AnswerJson(*enabled);
    });
    on_object("set_enabled", [](MenuResources&, MenuObject& target, Args& args) -> PluginOutcome {
      auto enabled = args.boolean("enabled");
      if (!enabled) return reject_with(enabled.error());
      return done(target.set_enabled(*enabled));
    });
    on_object("append", [](MenuResources& table, MenuObject& target, Args& args) {
      return place(table, target, args, std::nullopt);
    });
    on_object("insert", [](MenuResources& table, MenuObject& target, Args& args) -> PluginOutcome {
      auto position = args.u32("position");
      if (!position) return reject_with(position.error());
      return place(table, target, args, *position);
    });
    on_object("remove", [](MenuResources& table, MenuObject& target, Args& args) -> PluginOutcome {
      auto ref = args.read("item", read_ref);
      if (!ref) return reject_with(ref.error());
      auto item = table.find(ref->rid, {ref->kind});
      if (!item) return reject_with(item.error());
      auto removed = target.remove(*item);
      if (!removed) return reject_with(removed.error());
      return AnswerJson(nullptr);
    });
    on_object("remove_at", [](MenuResources&, MenuObject& target, Args& args) -> PluginOutcome {
      auto position = args.u32("position");
      if (!position) return reject_with(position.error());
      auto entries = target.entries();
      if (!entries) return reject_with(entries.error());
      if (*position >= entries->size()) return AnswerJson(nullptr);
      const auto& entry = (*entries)[*position];
      auto removed = target.remove(entry);
      if (!removed) return reject_with(removed.error());
      return entry_json(*entry);
    });
    // Only one platform has an application-wide Help menu; elsewhere marking one does nothing.
    on_object("set_as_help_menu_for_nsapp", [](MenuResources&, MenuObject&, Args&) {
      return PluginOutcome(AnswerJson(nullptr));
    });
    commands_.add_fallback([](const command::Host&, command::InvokeRequest& request) {
      request.responder.reject(not_supported_on_platform("menu", request.command));
    });
  }

  std::string_view name() const override { return "menu"; }

 private:
  static PluginOutcome done(Status<> status) {
    if (!status) return reject_with(status.error());
    return AnswerJson(nullptr);
  }

  // Appends (no position) or inserts the entries named by `items`, in their order.
  static PluginOutcome place(MenuResources& table, MenuObject& target, Args& args,
                             std::optional<std::size_t> position) {
    auto refs = args.read(
        "items", [](const nlohmann::json& value) { return json_read::list(value, read_ref); });
    if (!refs) return reject_with(refs.error());
    std::vector<std::shared_ptr<MenuObject>> items;
    items.reserve(refs->size());
    for (const ObjectRef& ref : *refs) {
      auto item = table.find(ref.rid, {ref.kind});
      if (!item) return reject_with(item.error());
      items.push_back(std::move(*item));
    }
    auto self = target.shared_from_this();
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto placed = position ? self->insert(items[i], *position + i) : self->append(items[i]);
      if (!placed) return reject_with(placed.error());
    }
    return AnswerJson(nullptr);
  }

  void on(std::string_view command, MenuBody body) {
    commands_.add_direct(command, plugin_arm([body = std::move(body)](
                                                 const AppHandle&, command::InvokeRequest& request,
                                                 Args& args) -> PluginOutcome {
                           const auto webview = calling_webview(request);
                           const auto table = webview ? webview->menu_resources() : nullptr;
                           if (!table) return reject_with("this web view holds no menus");
                           const auto lock = table->lock();
                           return body(*table, args);
                         }));
  }

  // A command about one object, named by `rid` and `kind`.
  void on_object(std::string_view command,
                 std::function<PluginOutcome(MenuResources&, MenuObject&, Args&)> body) {
    on(command, [body = std::move(body)](MenuResources& table, Args& args) -> PluginOutcome {
      auto rid = args.u32("rid");
      if (!rid) return reject_with(rid.error());
      auto kind = args.read("kind", read_kind);
      if (!kind) return reject_with(kind.error());
      auto target = table.find(*rid, {*kind});
      if (!target) return reject_with(target.error());
      return body(table, **target, args);
    });
  }
};

class ResourcesPlugin final : public Plugin {
 public:
  ResourcesPlugin() {
    commands_.add_direct("close", plugin_arm([](const AppHandle&, command::InvokeRequest& request,
                                                Args& args) -> PluginOutcome {
                           auto rid = args.u32("rid");
                           if (!rid) return reject_with(rid.error());
                           const auto webview = calling_webview(request);
                           // Closing what is already gone, or was never there, changes nothing.
                           if (const auto table = webview ? webview->menu_resources() : nullptr) {
                             const auto lock = table->lock();
                             table->close(*rid);
                           }
                           return AnswerJson(nullptr);
                         }));
    commands_.add_fallback([](const command::Host&, command::InvokeRequest& request) {
      request.responder.reject(not_supported_on_platform("resources", request.command));
    });
  }

  std::string_view name() const override { return "resources"; }
};

}  // namespace

std::unique_ptr<Plugin> make_menu_plugin() {
  return std::make_unique<MenuPlugin>();
}

std::unique_ptr<Plugin> make_resources_plugin() {
  return std::make_unique<ResourcesPlugin>();
}

}  // namespace tevra::shell
