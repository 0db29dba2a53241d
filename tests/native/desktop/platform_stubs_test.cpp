// The sync and default-app commands through the dispatcher: their argument checks come first,
// then every call is refused with this platform's texts.
#include "desktop/platform_stubs.h"

#include <gtest/gtest.h>

#include "app/states.h"
#include "test_support/fake_shell.h"

namespace tevra::desktop {
namespace {

using testing::TestApp;
using Kind = command::InvokeResponse::Kind;

// ordered_json keeps the members as written here, so comparing dumps checks their order as well as
// their values.
const nlohmann::ordered_json kRefusal = {
    {"error_type", "platform_unsupported"},
    {"message",
     "Tevra Sync is not available on this platform (linux). The sync daemon ships for macOS "
     "only."}};

// Puts both groups of commands into one table of a fresh app, so each test goes through the
// dispatcher and its argument reading instead of calling the functions directly.
class PlatformStubsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.handle.manage(std::make_shared<desktop::SidecarState>());
    register_sync_commands(app.table);
    register_md_default_commands(app.table);
  }
  TestApp app;
};

TEST_F(PlatformStubsTest, EverySyncCommandIsRefusedWithTheSameRecord) {
  // An empty pair of braces makes a JSON null, which stands for a command without arguments.
  // sync_prepare_folders gets an array as `req` and still reaches the refusal, so the shape of
  // that value is not checked, unlike the `req` of sync_enroll.
  const std::pair<const char*, nlohmann::json> calls[] = {
      {"sync_status", {}},
      {"sync_conflicts", {}},
      {"sync_diagnostics", {}},
      {"sync_uninstall", {}},
      {"sync_start", {}},
      {"sync_stop", {}},
      {"sync_profiles", {}},
      {"sync_setup_present", {}},
      {"sync_enroll", {{"req", nlohmann::json::object()}}},
      {"sync_prepare_folders", {{"req", {1, 2}}}},
      {"sync_finish_folder_preparation", {{"receipt", "r"}, {"rollback", true}}},
      {"sync_remove_autostart", {}},
  };
  for (const auto& [command, args] : calls) {
    // The null marker becomes an empty object, since arguments are passed as an object of named
    // keys.
    const auto r = app.invoke(command, args.is_null() ? nlohmann::json::object() : args);
    EXPECT_EQ(r.kind, Kind::rejection) << command;
    // The record's members come in their declared order.
    EXPECT_EQ(r.value.dump(), kRefusal.dump()) << command;
  }
}

TEST_F(PlatformStubsTest, ArgumentsAreCheckedBeforeTheRefusal) {
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* expected;
  };
  // Rows pair a missing key with a key of the wrong type. sync_enroll needs an object for `req`,
  // so both 5 and [1] fail, the latter as a sequence. With a good receipt and a bad rollback, the
  // text names rollback, the argument that failed.
  const Case cases[] = {
      {"sync_enroll", nlohmann::json::object(),
       "invalid args `req` for command `sync_enroll`: command sync_enroll missing required key "
       "req"},
      {"sync_enroll",
       {{"req", 5}},
       "invalid args `req` for command `sync_enroll`: invalid type: integer `5`, expected struct "
       "EnrollRequest"},
      {"sync_enroll",
       {{"req", {1}}},
       "invalid args `req` for command `sync_enroll`: invalid type: sequence, expected struct "
       "EnrollRequest"},
      {"sync_finish_folder_preparation",
       {{"receipt", "r"}, {"rollback", "yes"}},
       "invalid args `rollback` for command `sync_finish_folder_preparation`: invalid type: "
       "string \"yes\", expected a boolean"},
      {"sync_finish_folder_preparation",
       {{"rollback", true}},
       "invalid args `receipt` for command `sync_finish_folder_preparation`: command "
       "sync_finish_folder_preparation missing required key receipt"},
      {"sync_prepare_folders", nlohmann::json::object(),
       "invalid args `req` for command `sync_prepare_folders`: command sync_prepare_folders "
       "missing required key req"},
      {"md_default_set", nlohmann::json::object(),
       "invalid args `id` for command `md_default_set`: command md_default_set missing required "
       "key id"},
      {"md_default_set",
       {{"id", 1}},
       "invalid args `id` for command `md_default_set`: invalid type: integer `1`, expected a "
       "string"},
  };
  for (const Case& c : cases) {
    const auto r = app.invoke(c.command, c.args);
    EXPECT_EQ(r.kind, Kind::rejection) << c.command;
    // The whole text is compared, so the command name, the key and the reason in it are all fixed.
    EXPECT_EQ(r.value, c.expected) << c.command << " " << c.args.dump();
  }
}

TEST_F(PlatformStubsTest, DefaultAppCommandsAnswerUnsupported) {
  // These commands refuse with the bare string "unsupported", not with the record the sync
  // commands use. The status command takes no argument, so the extra key "anything" changes
  // nothing.
  for (const auto& [command, args] : std::vector<std::pair<const char*, nlohmann::json>>{
           {"md_default_status", nlohmann::json::object()},
           {"md_default_status", {{"anything", 1}}},
           {"md_default_set", {{"id", "x"}}},
       }) {
    const auto r = app.invoke(command, args);
    EXPECT_EQ(r.kind, Kind::rejection) << command;
    EXPECT_EQ(r.value, "unsupported") << command;
  }
}

TEST_F(PlatformStubsTest, CommandsThatReadNothingIgnoreAnyPayload) {
  // Nine commands meet four bodies each: raw bytes, a bare number, an object whose `req` is null,
  // and text that is not JSON.
  for (const char* command :
       {"sync_status", "sync_conflicts", "sync_diagnostics", "sync_uninstall", "sync_start",
        "sync_stop", "sync_profiles", "sync_setup_present", "sync_remove_autostart"}) {
    for (const command::InvokeBody& body :
         {command::InvokeBody(command::Bytes{1, 2, 3}), command::InvokeBody(nlohmann::json(5)),
          command::InvokeBody(nlohmann::json{{"req", nullptr}}),
          command::InvokeBody(command::JsonText{"{not json"})}) {
      // The usual refusal for "{not json" shows that the body is not parsed for these commands;
      // parsing it first would end in an argument error instead.
      const auto r = app.invoke_raw(command, body);
      EXPECT_EQ(r.value.dump(), kRefusal.dump()) << command;
    }
  }
  // The default-app status command is held to the same rule, with bytes and with broken JSON text.
  EXPECT_EQ(app.invoke_raw("md_default_status", command::Bytes{9}).value, "unsupported");
  EXPECT_EQ(app.invoke_raw("md_default_status", command::JsonText{"]"}).value, "unsupported");
  // A command that reads a key still refuses such a payload, naming the key.
  const auto enroll = app.invoke_raw("sync_enroll", command::JsonText{"{not json"});
  // Stops here if the value is not a string, because the `get<std::string>()` below would throw on
  // the refusal record.
  ASSERT_TRUE(enroll.value.is_string()) << enroll.value.dump();
  // Just the beginning is compared: it names the key and the command, while the reason that
  // follows for the broken text is left open.
  EXPECT_TRUE(
      enroll.value.get<std::string>().starts_with("invalid args `req` for command `sync_enroll`: "))
      << enroll.value.dump();
}

}  // namespace
}  // namespace tevra::desktop
