// The dispatcher and the argument glue, through dispatch_command: exact names, the rejection
// texts of every value kind, records in both forms, raw byte payloads and task failures.
#include <gtest/gtest.h>

#include <map>

#include "command/table.h"
#include "test_support/fake_shell.h"
#include "util/json_payload.h"

namespace tevra::command {
namespace {

using testing::TestApp;
using Kind = InvokeResponse::Kind;

// A record with a required member, a defaulted one and an optional one.
struct Sample {
  std::string id;
  // The initialisers repeat the defaults that read_sample passes to optional(), 0 and false, so a
  // Sample made by hand and one read from {"id": "a"} agree.
  std::uint64_t count = 0;
  bool flag = false;
};

// Reads one record in either form. The names given to open() also fix the positions of the array
// form, so ["b", 4] gives id "b", count 4 and flag false. Reordering them would change what an
// array means.
Result<Sample> read_sample(const nlohmann::json& value) {
  auto record = json_read::Record::open(value, "Sample", {"id", "count", "flag"});
  if (!record) return Err{record.error()};
  Sample sample;
  TEVRA_TRY(id, record->required("id", json_read::string));
  TEVRA_TRY(count, record->optional("count", json_read::u64, std::uint64_t{0}));
  TEVRA_TRY(flag, record->optional("flag", json_read::boolean, false));
  // finish() has to succeed before the sample is filled, so a record it refuses ends as an error
  // and not as a half-filled Sample.
  TEVRA_TRY(done, record->finish());
  (void)done;
  sample.id = std::move(id);
  sample.count = count;
  sample.flag = flag;
  return sample;
}

// Test arms registered under real command names in a table of the test's own.
void register_probes(CommandTable& table) {
  // The keys are read in the order generation, needle, fallbackLength, and each failure returns at
  // once. The argument error test depends on this order: with a bad generation and a bad needle,
  // the text names generation.
  table.add_task("local_search_scan", JobFailure::runtime_text(),
                 [](const Host&, const InvokeRequest&, Args& args) -> Result<TaskPlan, Rejection> {
                   auto generation = args.u64("generation");
                   if (!generation) return Err{Rejection(generation.error())};
                   // The needle arrives as a list of 16-bit units, not as a string: [104] is
                   // accepted, while "h" and the unit 70000 are refused.
                   auto needle = args.utf16("needle");
                   if (!needle) return Err{Rejection(needle.error())};
                   auto fallback = args.u64("fallbackLength");
                   if (!fallback) return Err{Rejection(fallback.error())};
                   // The job captures plain values and nothing from args, because it runs only
                   // after this function has returned the plan. It answers the needle's length in
                   // units, so [1, 2] comes back as units 2.
                   return TaskPlan{
                       Job([g = *generation, n = needle->size(), f = *fallback] {
                         return answer(Json{{"generation", g}, {"units", n}, {"fallback", f}});
                       }),
                       true};
                 });
  table.add_task("local_search_register", JobFailure::runtime_text(),
                 [](const Host&, const InvokeRequest&, Args& args) -> Result<TaskPlan, Rejection> {
                   // read() takes a reader of the caller's own. An error from read_sample inside
                   // the list still comes out with the key and the command in front, as in
                   // "invalid args `entries` for command ...: missing field `id`".
                   auto entries = args.read("entries", [](const nlohmann::json& v) {
                     return json_read::list(v, read_sample);
                   });
                   if (!entries) return Err{Rejection(entries.error())};
                   // Starting from an explicit array makes an empty entries list answer []; a
                   // default-constructed Json would answer null.
                   Json out = Json::array();
                   for (const auto& e : *entries)
                     out.push_back(Json{{"id", e.id}, {"count", e.count}, {"flag", e.flag}});
                   return TaskPlan{Job([out = std::move(out)] { return answer(out); }), true};
                 });
  table.add_task("fs_create_dir_all", JobFailure::runtime_text(),
                 [](const Host&, const InvokeRequest&, Args& args) -> Result<TaskPlan, Rejection> {
                   // The path is only checked and never answered. It is read before root, so a bad
                   // path hides a bad root.
                   auto path = args.text("path");
                   if (!path) return Err{Rejection(path.error())};
                   // Two layers are told apart here: the outer result fails when root has the
                   // wrong type, and the inner optional is empty when root is missing or null. The
                   // job turns the empty optional into a JSON null.
                   auto root = args.optional_text("root");
                   if (!root) return Err{Rejection(root.error())};
                   return TaskPlan{
                       Job([root = *root] { return answer(root ? Json(*root) : Json(nullptr)); }),
                       true};
                 });
  table.add_task(
      "fs_write_export_file", JobFailure::runtime_text(),
      [](const Host&, const InvokeRequest&, Args& args) -> Result<TaskPlan, Rejection> {
        auto bytes = args.bytes("bytes");
        if (!bytes) return Err{Rejection(bytes.error())};
        // The lambda is mutable so that it can move its buffer into the answer. It can therefore
        // give the bytes only once; a second run would find the buffer moved from.
        return TaskPlan{
            Job([b = std::move(*bytes)]() mutable { return answer_bytes(std::move(b)); }), true};
      });
  // The job throws instead of returning an outcome. With JobFailure::code the caller gets an
  // object whose error_type is the given code and whose message carries the exception's text.
  table.add_task(
      "git_fetch", JobFailure::code("git_task_failed"),
      [](const Host&, const InvokeRequest&, Args&) -> Result<TaskPlan, Rejection> {
        return TaskPlan{Job([]() -> Outcome { throw std::runtime_error("boom"); }), true};
      });
  // With JobFailure::fixed the same kind of throw is no rejection: the caller gets the fixed value
  // true, and the exception's text does not reach it.
  table.add_task(
      "fs_path_exists", JobFailure::fixed(true),
      [](const Host&, const InvokeRequest&, Args&) -> Result<TaskPlan, Rejection> {
        return TaskPlan{Job([]() -> Outcome { throw std::runtime_error("disk gone"); }), true};
      });
  table.add_task("fs_read_dir", JobFailure::runtime_text(),
                 [](const Host&, const InvokeRequest&, Args&) -> Result<TaskPlan, Rejection> {
                   // An int is not a std::exception and has no what(), so this covers the failure
                   // text that ends in "panicked" with no message after it.
                   return TaskPlan{Job([]() -> Outcome { throw 7; }), true};
                 });
}

class DispatcherTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the probes are registered again in a fresh
  // app and no test sees another's state.
  void SetUp() override { register_probes(app.table); }
  TestApp app;
};

std::string rejection_text(const InvokeResponse& r) {
  // EXPECT is used because ASSERT cannot return from a function with a result. The caller's
  // comparison therefore still runs after a wrong kind, and the dump below gives it a text to
  // show.
  EXPECT_EQ(r.kind, Kind::rejection) << r.value.dump();
  return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
}

TEST_F(DispatcherTest, ArgumentErrorsNameTheKeyTheCommandAndTheReason) {
  struct Case {
    const char* command;
    // The braces follow nlohmann::json's rule: a list made up of pairs that start with a string
    // becomes an object, any other list an array. So {"needle", {104}} is the member needle
    // holding [104], and {{"count", 1}} is an object.
    nlohmann::json args;
    const char* expected;
  };
  const Case cases[] = {
      {"local_search_scan",
       {{"needle", {104}}, {"fallbackLength", 1}},
       "invalid args `generation` for command `local_search_scan`: command local_search_scan "
       "missing required key generation"},
      {"local_search_scan",
       {{"generation", -1}, {"needle", {104}}, {"fallbackLength", 1}},
       "invalid args `generation` for command `local_search_scan`: invalid value: integer `-1`, "
       "expected u64"},
      {"local_search_scan",
       {{"generation", 1.5}, {"needle", {104}}, {"fallbackLength", 1}},
       "invalid args `generation` for command `local_search_scan`: invalid type: floating point "
       "`1.5`, expected u64"},
      {"local_search_scan",
       {{"generation", 2.0}, {"needle", {104}}, {"fallbackLength", 1}},
       "invalid args `generation` for command `local_search_scan`: invalid type: floating point "
       "`2.0`, expected u64"},
      {"local_search_scan",
       {{"generation", "1"}, {"needle", {104}}, {"fallbackLength", 1}},
       "invalid args `generation` for command `local_search_scan`: invalid type: string \"1\", "
       "expected u64"},
      {"local_search_scan",
       {{"generation", 1}, {"needle", {104, 70000}}, {"fallbackLength", 1}},
       "invalid args `needle` for command `local_search_scan`: invalid value: integer `70000`, "
       "expected u16"},
      {"local_search_scan",
       {{"generation", 1}, {"needle", "h"}, {"fallbackLength", 1}},
       "invalid args `needle` for command `local_search_scan`: invalid type: string \"h\", "
       "expected a sequence"},
      // The first bad key decides; later ones are not examined.
      {"local_search_scan",
       {{"generation", true}, {"needle", nullptr}},
       "invalid args `generation` for command `local_search_scan`: invalid type: boolean `true`, "
       "expected u64"},
      {"fs_create_dir_all",
       {{"path", 5}, {"root", "r"}},
       "invalid args `path` for command `fs_create_dir_all`: invalid type: integer `5`, expected a "
       "string"},
      {"fs_create_dir_all",
       {{"path", "p"}, {"root", 3}},
       "invalid args `root` for command `fs_create_dir_all`: invalid type: integer `3`, expected a "
       "string"},
      {"fs_write_export_file",
       {{"bytes", {1, 256}}},
       "invalid args `bytes` for command `fs_write_export_file`: invalid value: integer `256`, "
       "expected u8"},
      {"local_search_register",
       {{"entries", {{{"count", 1}}}}},
       "invalid args `entries` for command `local_search_register`: missing field `id`"},
      {"local_search_register",
       {{"entries", {nlohmann::json::array()}}},
       "invalid args `entries` for command `local_search_register`: invalid length 0, expected "
       "struct Sample with 3 elements"},
      {"local_search_register",
       {{"entries", {{"a", 1, false, "extra"}}}},
       "invalid args `entries` for command `local_search_register`: invalid length 4, expected "
       "fewer elements in array"},
      {"local_search_register",
       {{"entries", {7}}},
       "invalid args `entries` for command `local_search_register`: invalid type: integer `7`, "
       "expected struct Sample"},
  };
  for (const Case& c : cases) {
    // The whole text is compared, so a change of wording, quoting or number format fails here. A
    // whole-valued float keeps its fraction, for example: 2.0 is reported as `2.0` and is not
    // taken as the integer 2.
    EXPECT_EQ(rejection_text(app.invoke(c.command, c.args)), c.expected)
        << c.command << " " << c.args.dump();
  }
}

TEST_F(DispatcherTest, DuplicatedRecordMembersAreRefusedByName) {
  // An nlohmann::json object cannot hold one key twice, so the arguments start as text and the
  // parsed body goes through invoke_raw.
  auto body = util::parse_payload(R"({"entries": [{"id": "a", "count": 1, "id": "b"}]})");
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(rejection_text(app.invoke_raw("local_search_register", *body)),
            "invalid args `entries` for command `local_search_register`: duplicate field `id`");
  // An unknown member given twice is ignored like any unknown member.
  auto unknown = util::parse_payload(R"({"entries": [{"id": "a", "x": 1, "x": 2}]})");
  EXPECT_EQ(app.invoke_raw("local_search_register", *unknown).kind, Kind::json);
}

TEST_F(DispatcherTest, RecordsArriveAsObjectsOrArraysWithTheirDefaults) {
  // Three shapes go in: an object with an unknown member, an array that stops after id, and a full
  // array whose flag is null. The null counts as not given, so the third record gets flag false.
  const auto r = app.invoke(
      "local_search_register",
      {{"entries", {{{"id", "o"}, {"flag", true}, {"other", 1}}, {"a"}, {"b", 4, nullptr}}}});
  ASSERT_EQ(r.kind, Kind::json);
  // Comparing the dumped text checks the order of the members as well as their values.
  EXPECT_EQ(
      r.value.dump(),
      R"([{"id":"o","count":0,"flag":true},{"id":"a","count":0,"flag":false},{"id":"b","count":4,"flag":false}])");
}

TEST_F(DispatcherTest, OptionalKeysMayBeMissingOrNullAndExtraKeysAreIgnored) {
  // The probe answers null for an absent root, so a null value here means that the call was
  // accepted, not that it failed.
  EXPECT_EQ(app.invoke("fs_create_dir_all", {{"path", "p"}}).value, nullptr);
  EXPECT_EQ(app.invoke("fs_create_dir_all", {{"path", "p"}, {"root", nullptr}, {"foo", 1}}).value,
            nullptr);
  EXPECT_EQ(app.invoke("fs_create_dir_all", {{"path", "p"}, {"root", "r"}}).value, "r");
}

TEST_F(DispatcherTest, BytesTravelBothWays) {
  // The values include both ends of the byte range, 0 and 255; the first value beyond it, 256, is
  // among the refused arguments above.
  const auto r = app.invoke("fs_write_export_file", {{"bytes", {0, 1, 255}}});
  ASSERT_EQ(r.kind, Kind::bytes);
  EXPECT_EQ(r.bytes, (Bytes{0, 1, 255}));
  // A raw byte payload has no keys to read.
  EXPECT_EQ(rejection_text(app.invoke_raw("fs_write_export_file", Bytes{1, 2})),
            "invalid args `bytes` for command `fs_write_export_file`: command fs_write_export_file "
            "expected a value "
            "for key bytes but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, PayloadTextIsReadInTheTask) {
  // Here the arguments are handed over as unparsed text, and the probe reads its keys from it just
  // as it does from a parsed object.
  EXPECT_EQ(app.invoke_raw("fs_create_dir_all", JsonText{R"({"path": "p", "root": "r"})"}).value,
            "r");
  // A text that is not JSON fails the first key read, in the usual form.
  const std::string refused =
      rejection_text(app.invoke_raw("fs_create_dir_all", JsonText{"{\"path\": "}));
  // Only the start of the text is compared, which leaves the reason given for the broken JSON free
  // to change.
  EXPECT_TRUE(refused.starts_with("invalid args `path` for command `fs_create_dir_all`: "))
      << refused;
}

TEST_F(DispatcherTest, UnknownAndUnregisteredNamesAreNotFound) {
  // register_probes adds none of these names to the table, so the lookup itself must fail.
  for (const char* name : {"quit_Ack", "no_such_command", "md_default_set"}) {
    EXPECT_EQ(rejection_text(app.invoke(name)), std::string("Command ") + name + " not found");
    // The rejection still reaches the caller, but last_handled has to stay false, which sets an
    // unknown name apart from a command that ran and was refused.
    EXPECT_FALSE(app.last_handled);
  }
}

TEST_F(DispatcherTest, FailedJobsAreMappedPerCommand) {
  const auto git = app.invoke("git_fetch");
  ASSERT_EQ(git.kind, Kind::rejection);
  EXPECT_EQ(git.value["error_type"], "git_task_failed");
  // The message is searched for a fragment and not compared whole, so the words around the
  // exception's text are left open.
  EXPECT_TRUE(git.value["message"].get<std::string>().find("panicked with message \"boom\"") !=
              std::string::npos)
      << git.value.dump();
  EXPECT_EQ(app.invoke("fs_path_exists").value, true);
  EXPECT_TRUE(rejection_text(app.invoke("fs_read_dir")).ends_with(" panicked"));
}

TEST_F(DispatcherTest, ManyTasksAnswerIndependently) {
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 16; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // The app and the counter are captured by reference, which holds because all threads are
    // joined before the test ends.
    callers.emplace_back([&, i] {
      const auto r = app.invoke("local_search_scan",
                                {{"generation", i}, {"needle", {1, 2}}, {"fallbackLength", 0}});
      // Each caller sends its own index as generation and counts only an answer that echoes it, so
      // an answer delivered to the wrong caller lowers the total.
      if (r.kind == Kind::json && r.value["generation"] == i) answered += 1;
    });
  }
  // The joins must come before the count is read, and before the vector goes away, since
  // destroying a thread that is still joinable ends the program.
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered, 16);
}

}  // namespace
}  // namespace tevra::command
