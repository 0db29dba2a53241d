/*
 * Lets the page in web view `main` build its File menu and keep the recent entries current.
 * Creating an entry returns its `rid`; installing checks the numbers sent back, puts the menu in
 * the window and stores the snapshot in `FileMenuState`. Binding stores the channel for menu
 * events and returns the installed snapshot, refreshed from the live items, so a page loaded later
 * can take up the same menu. Where both locks are held, the menu table's is taken first and the
 * state mutex second; reversing that in one place could deadlock two commands.
 */
#include "desktop/file_menu.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <future>

#include "command/declared.h"
#include "desktop/command_decls.h"
#include "desktop/file_menu_recents.h"
#include "shell/app.h"
#include "shell/menu_tree.h"
#include "shell/plugin_support.h"

namespace tevra::desktop {
namespace {

using command::Host;
using command::InvokeRequest;
using command::Outcome;
using shell::MenuKind;
using shell::MenuObject;
using shell::MenuResources;

constexpr const char* kRestricted = "File menu is restricted to the main webview";

// The calling web view when it is web view "main" of window "main"; its menus live there.
std::shared_ptr<shell::WebView> main_webview(const InvokeRequest& request) {
  auto webview = shell::calling_webview(request);
  if (!webview || webview->label() != "main" || webview->window_label() != "main") return nullptr;
  return webview;
}

// Passes null through, so callers can chain it onto `main_webview`.
std::shared_ptr<MenuResources> menus_of(const std::shared_ptr<shell::WebView>& webview) {
  return webview ? webview->menu_resources() : nullptr;
}

constexpr const char* kNoMenus = "this web view holds no menus";

Result<shell::PredefinedItem> predefined_item(const std::optional<std::string>& name) {
  // A missing name equals neither string and ends in the error.
  if (name == "Separator") return shell::PredefinedItem::separator;
  if (name == "CloseWindow") return shell::PredefinedItem::close_window;
  return err("Unsupported File menu predefined item");
}

Result<std::shared_ptr<MenuObject>> create_entry(MenuResources& table,
                                                 const CreateOptions& options) {
  const std::string id = options.id.value_or("");
  const std::string text = options.text.value_or("");
  const bool enabled = options.enabled.value_or(true);
  switch (options.kind) {
    case MenuEntryKind::menu_item:
      return table.create_item(id, text, enabled, options.accelerator);
    case MenuEntryKind::submenu: {
      // Every child is looked up before anything moves, so a refusal leaves every menu as it
      // was and no new submenu behind.
      std::vector<std::shared_ptr<MenuObject>> children;
      children.reserve(options.items.size());
      for (const std::uint32_t rid : options.items) {
        TEVRA_TRY(child,
                  table.find(rid, {MenuKind::item, MenuKind::submenu, MenuKind::predefined}));
        children.push_back(std::move(child));
      }
      TEVRA_TRY(submenu, table.make_submenu(id, text, enabled));
      for (const auto& child : children) {
        if (auto appended = submenu->append(child); !appended) return Err{appended.error()};
      }
      // This comes last, so a refused append returns before the submenu is added to the table.
      table.add(submenu);
      return submenu;
    }
    case MenuEntryKind::predefined: {
      TEVRA_TRY(which, predefined_item(options.item));
      return table.create_predefined(which);
    }
  }
  return err("Unsupported File menu predefined item");
}

// Unlike install and bind, which answer null to any other web view, this rejects the caller, since
// its answer has to carry an entry.
Outcome file_menu_create(const InvokeRequest& request, const CreateOptions& options) {
  const auto webview = main_webview(request);
  if (!webview) return command::reject(kRestricted);
  const auto table = menus_of(webview);
  if (!table) return command::reject(kNoMenus);
  const auto lock = table->lock();
  auto entry = create_entry(*table, options);
  if (!entry) return command::reject(entry.error());
  const MenuObject& object = **entry;
  return command::answer(to_json(CreatedMenuEntry{object.rid(), object.id(), options.kind}));
}

// Checks the whole snapshot before touching the window: each item must exist under its `rid`, be a
// plain item and have the `id` given with it, and the recent entry must be a submenu. A refusal at
// any of these checks leaves the stored snapshot and the window's menu as they were.
Outcome file_menu_install(const Host& host, const InvokeRequest& request, std::uint32_t rid,
                          MenuSnapshot snapshot) {
  const auto webview = main_webview(request);
  if (!webview) return command::answer(nullptr);
  const auto table = menus_of(webview);
  if (!table) return command::reject(kNoMenus);
  const auto lock = table->lock();
  for (const ItemHandle& handle : snapshot.items) {
    auto item = table->find(handle.rid, {MenuKind::item});
    if (!item) return command::reject(item.error());
    if ((*item)->id() != handle.id) return command::reject("Menu item identity mismatch");
  }
  if (auto recent = table->find(snapshot.recent.rid, {MenuKind::submenu}); !recent) {
    return command::reject(recent.error());
  }
  auto menu = table->find(rid, {MenuKind::menu});
  if (!menu) return command::reject(menu.error());
  const auto window = shell::AppHandle::of(host).get_window(webview->window_label());
  if (!window) return command::reject("window not found");
  // The menu is set before the snapshot is stored, so a failure here keeps the earlier snapshot
  // for later binds.
  if (auto shown = window->set_menu(*menu); !shown) return command::reject(shown.error());
  const auto state = host.state<FileMenuState>();
  std::lock_guard state_lock(state->mutex);
  state->installed = std::move(snapshot);
  return command::answer(nullptr);
}

// Connects a page to the menu. Its channel replaces the earlier one at once, even if a later step
// rejects. The answer is the snapshot with current labels, or null when no menu is installed.
Outcome file_menu_bind(const Host& host, const InvokeRequest& request, command::Channel channel) {
  const auto webview = main_webview(request);
  if (!webview) return command::answer(nullptr);
  const auto table = menus_of(webview);
  if (!table) return command::reject(kNoMenus);
  const auto lock = table->lock();
  std::optional<MenuSnapshot> snapshot;
  {
    const auto state = host.state<FileMenuState>();
    std::lock_guard state_lock(state->mutex);
    state->channel = std::move(channel);
    // Copied so that the state mutex is free again before the menu objects are read; the changes
    // below stay in the copy.
    snapshot = state->installed;
  }
  if (!snapshot) {
    // Whatever an earlier page of this web view made without installing it is released, so a
    // page that builds afresh starts from an empty table.
    for (const std::uint32_t rid : table->rids()) table->close(rid);
    return command::answer(nullptr);
  }
  for (ItemHandle& handle : snapshot->items) {
    auto item = table->find(handle.rid, {MenuKind::item});
    if (!item) return command::reject(item.error());
    auto label = (*item)->text();
    if (!label) return command::reject(label.error());
    handle.text = std::move(*label);
  }
  auto recent = table->find(snapshot->recent.rid, {MenuKind::submenu});
  if (!recent) return command::reject(recent.error());
  auto entries = (*recent)->entries();
  if (!entries) return command::reject(entries.error());
  // The count comes from the live submenu, because `apply_recent_items` adds and removes entries
  // without touching the stored snapshot.
  snapshot->attached_recent_count = entries->size();
  return command::answer(to_json(*snapshot));
}

// The slot items of the installed menu and its Open Recent submenu, resolved in the table.
struct RecentTargets {
  // Position n holds slot n, the item that shows text n.
  std::vector<std::shared_ptr<MenuObject>> slots;
  std::shared_ptr<MenuObject> recent;
};

// Collects shared pointers under the table lock, which is released on return; the pointers keep
// the items alive for the task that uses them later.
Result<RecentTargets> resolve_recent_targets(const Host& host, MenuResources& table) {
  const auto lock = table.lock();
  std::optional<MenuSnapshot> snapshot;
  {
    const auto state = host.state<FileMenuState>();
    std::lock_guard state_lock(state->mutex);
    snapshot = state->installed;
  }
  if (!snapshot) return err("File menu is not installed");
  RecentTargets targets;
  TEVRA_TRY(recent, table.find(snapshot->recent.rid, {MenuKind::submenu}));
  targets.recent = std::move(recent);
  TEVRA_TRY(handles, recent_slots(*snapshot));
  targets.slots.reserve(handles.size());
  for (std::size_t n = 0; n < handles.size(); ++n) {
    TEVRA_TRY(item, table.find(handles[n].rid, {MenuKind::item}));
    // Texts are assigned by position, so an item out of order would get another slot's label.
    if (item->id() != recent_slot_id(n)) return err("Recent slot identity mismatch");
    targets.slots.push_back(std::move(item));
  }
  return targets;
}

// Resolves the targets on the calling thread, has the event loop apply the texts and waits for the
// result, so the answer can report an error from the menu itself. The wait blocks the caller, so
// this belongs in a job and not on the event loop, which would be waiting for itself.
Outcome file_menu_set_recents(const Host& host, const std::shared_ptr<MenuResources>& table,
                              std::vector<std::string> texts, bool enabled) {
  auto targets = resolve_recent_targets(host, *table);
  if (!targets) return command::reject(targets.error());
  // One hop to the event loop, which owns the menu, and back with its result. A task that is
  // dropped unrun breaks the promise.
  auto reply = std::make_shared<std::promise<Status<>>>();
  auto answer = reply->get_future();
  const bool posted = shell::AppHandle::of(host).post_to_main(
      [targets = std::move(*targets), texts = std::move(texts), enabled, reply]() mutable {
        reply->set_value(apply_recent_items(targets.slots, *targets.recent, texts, enabled));
        // Gives up this task's references while on the event loop, instead of wherever the closure
        // is destroyed.
        targets = {};
      });
  if (!posted) return command::reject("the event loop is not running");
  try {
    auto applied = answer.get();
    if (!applied) return command::reject(applied.error());
    return command::answer(nullptr);
  } catch (const std::future_error&) {
    return command::reject("Recent menu update was dropped");
  }
}

}  // namespace

// Later events are dropped until a page binds again; the installed snapshot stays.
void unbind_file_menu_channel(FileMenuState& state) {
  std::lock_guard lock(state.mutex);
  state.channel.reset();
}

void forward_file_menu_event(FileMenuState& state, const std::string& id) {
  std::optional<command::Channel> channel;
  {
    std::lock_guard lock(state.mutex);
    // Copied out so that `send` runs without the mutex and a slow send does not hold up a bind.
    channel = state.channel;
  }
  if (channel) channel->send(id);
}

// Carries out the plan in order: relabel the slots in use, clear the submenu if asked, append
// slots, set the enabled state. With `count` 3 and `append_from` 1, slots 0 to 2 get their texts
// and slots 1 and 2 are appended. `plan.count` indexes both `slots` and `texts`, so it must exceed
// neither size. The first error ends the work and the steps already done remain.
Status<> apply_recent_items(const std::vector<std::shared_ptr<MenuObject>>& slots,
                            MenuObject& recent, const std::vector<std::string>& texts,
                            bool enabled) {
  TEVRA_TRY(entries, recent.entries());
  std::vector<std::string> entry_ids;
  entry_ids.reserve(entries.size());
  for (const auto& entry : entries) entry_ids.push_back(entry->id());
  TEVRA_TRY(plan, plan_recent_submenu(entry_ids, slots.size(), texts.size(), enabled));
  for (std::size_t i = 0; i < plan.count; ++i) {
    if (auto relabelled = slots[i]->set_text(texts[i]); !relabelled) return relabelled;
  }
  if (plan.remove_all) {
    for (const auto& entry : entries) {
      if (auto removed = recent.remove(entry); !removed) return Err{removed.error()};
    }
  }
  for (std::size_t i = plan.append_from; i < plan.count; ++i) {
    if (auto appended = recent.append(slots[i]); !appended) return appended;
  }
  return recent.set_enabled(plan.enabled);
}

// The menu bar of window "main" as it shows, for tests driving the program: answered only under
// automation. The bar is the whole menu of the main web view's table that sits in a window.
Outcome automation_menu_tree(const Host& host, const InvokeRequest& request) {
  const auto& args = shell::AppHandle::of(host).args();
  // The search starts after the program name in `args[0]`; with an empty list the offset is 0,
  // which keeps the start within the range.
  if (std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), "--automation") == args.end()) {
    return command::reject("automation_menu_tree is available under automation only");
  }
  const auto table = menus_of(main_webview(request));
  if (!table) return command::reject(kRestricted);
  const auto lock = table->lock();
  for (const std::uint32_t rid : table->rids()) {
    auto menu = table->find(rid, {MenuKind::menu});
    // A GTK widget has no parent until it is put in a container, which tells the installed bar
    // from menus that were only created.
    if (menu && gtk_widget_get_parent((*menu)->widget()) != nullptr) {
      return command::answer(shell::describe_menu_shell((*menu)->widget()));
    }
  }
  return command::answer(nlohmann::json::array());
}

// Four of the commands are answered directly; setting the recents is a task, because
// `file_menu_set_recents` blocks until the event loop replies.
void register_file_menu_commands(command::CommandTable& table) {
  using command::add_direct;
  add_direct<decl::AutomationMenuTree>(
      table, [](const Host& host, InvokeRequest& request, decl::AutomationMenuTree::Args) {
        return automation_menu_tree(host, request);
      });
  add_direct<decl::FileMenuCreate>(
      table, [](const Host&, InvokeRequest& request, const decl::FileMenuCreate::Args& args) {
        return file_menu_create(request, args.options);
      });
  add_direct<decl::FileMenuInstall>(
      table, [](const Host& host, InvokeRequest& request, decl::FileMenuInstall::Args args) {
        return file_menu_install(host, request, args.rid, std::move(args.snapshot));
      });
  add_direct<decl::FileMenuBind>(
      table, [](const Host& host, InvokeRequest& request, decl::FileMenuBind::Args args) {
        return file_menu_bind(host, request, std::move(args.channel));
      });
  command::add_task<decl::FileMenuSetRecents>(
      table, command::JobFailure::runtime_text(),
      [](const Host& host, InvokeRequest& request,
         decl::FileMenuSetRecents::Args args) -> Result<command::TaskPlan, command::Rejection> {
        // The caller is checked before the job is made, as the job gets no request. The job
        // captures the menu table's shared pointer and the result of `host.share()` instead of the
        // references, which may be gone when it runs.
        const auto webview = main_webview(request);
        if (!webview) return Err{command::Rejection(std::string(kRestricted))};
        auto menus = menus_of(webview);
        if (!menus) return Err{command::Rejection(std::string(kNoMenus))};
        return command::TaskPlan{
            command::Job([host = host.share(), menus = std::move(menus),
                          texts = std::move(args.texts), enabled = args.enabled]() mutable {
              return file_menu_set_recents(*host, menus, std::move(texts), enabled);
            })};
      });
}

}  // namespace tevra::desktop
