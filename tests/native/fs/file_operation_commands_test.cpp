// The file operation commands through the real dispatcher: argument errors before anything
// runs, answers as the page receives them, raw byte answers, and byte arguments in both the
// JSON form and the compact raw form with the paths in headers.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <future>

#include "fs/byte_file_commands.h"
#include "fs/commands.h"
#include "fs/path_guard.h"
#include "fs/relocation_commands.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"
#include "util/path_text.h"
#include "util/percent.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using Kind = command::InvokeResponse::Kind;
using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

// Sends file commands through the dispatcher and checks both the answer and what happened on disk.
// SetUp registers the commands and lays out a small notes folder. Tests then call app.invoke with
// JSON arguments, or invoke_raw with a byte body and the paths in headers. An answer is a JSON
// value, raw bytes or a rejection whose value is the message, so tests check the kind before they
// trust the content. Refused calls are followed by a look at the files they could have touched.
class FileOperationCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_relocation_commands(app.table);
    register_byte_file_commands(app.table);
    base = stdfs::canonical(dir.path());
    stdfs::create_directories(base / "notes" / "Plan.assets");
    write_file(base / "notes" / "a.md", "alpha");
    // The first byte is not valid UTF-8 and the text ends in CR LF, so a read that passed through
    // text decoding or line-end conversion would not return the same bytes.
    write_file(base / "notes" / "img.png", "\x89PNG\r\n");
  }

  std::string p(const std::string& rel) const { return (base / rel).string(); }

  // One call with a raw body and headers, as the page's invoke(cmd, Uint8Array, {headers})
  // sends it.
  command::InvokeResponse invoke_raw(const std::string& command, command::Bytes body,
                                     std::map<std::string, std::string> headers) {
    // The responder shares ownership of the promise, so the promise lives as long as either this
    // call or the responder still needs it.
    auto promise = std::make_shared<std::promise<command::InvokeResponse>>();
    auto answer = promise->get_future();
    command::InvokeRequest request;
    request.command = command;
    request.body = std::move(body);
    request.headers = std::move(headers);
    request.responder = command::Responder(
        [promise](command::InvokeResponse response) { promise->set_value(std::move(response)); });
    EXPECT_TRUE(command::dispatch_command(app.handle, app.table, request));
    // The wait is cut into 5 ms slices so that the shell can be drained in between. Blocking on
    // the future right away would keep this thread from running queued shell work that the answer
    // may depend on.
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      app.shell->drain();
    }
    return answer.get();
  }

  TempDir dir;
  tevra::testing::TestApp app;
  stdfs::path base;
};

// Each row has one bad or missing argument among usable ones, so the message must name exactly
// that key. The rows cover a missing key, a wrong type, a negative number, a fraction and a byte
// one past the top of its range.
TEST_F(FileOperationCommands, ArgumentErrorsComeFirst) {
  const struct {
    std::string command;
    nlohmann::json args;
    std::string message;
  } cases[] = {
      {"fs_move_file",
       {{"from", p("notes/a.md")}, {"to", p("notes/b.md")}, {"fromRoot", p("notes")}},
       "invalid args `toRoot` for command `fs_move_file`: command fs_move_file missing required "
       "key toRoot"},
      {"fs_rename_file",
       {{"from", 5}, {"to", p("notes/b.md")}},
       "invalid args `from` for command `fs_rename_file`: invalid type: integer `5`, expected a "
       "string"},
      {"fs_read_binary_file",
       {{"path", p("notes/img.png")}, {"roots", {p("notes")}}, {"maxBytes", -1}},
       "invalid args `maxBytes` for command `fs_read_binary_file`: invalid value: integer `-1`, "
       "expected u64"},
      {"fs_read_binary_file",
       {{"path", p("notes/img.png")}, {"roots", {p("notes")}}, {"maxBytes", 1.5}},
       "invalid args `maxBytes` for command `fs_read_binary_file`: invalid type: floating point "
       "`1.5`, expected u64"},
      {"fs_write_binary_file",
       {{"path", p("notes/Plan.assets/x.png")}, {"bytes", {1, 256}}, {"root", p("notes")}},
       "invalid args `bytes` for command `fs_write_binary_file`: invalid value: integer `256`, "
       "expected u8"},
  };
  for (const auto& c : cases) {
    const auto response = app.invoke(c.command, c.args);
    EXPECT_EQ(response.kind, Kind::rejection) << c.command;
    EXPECT_EQ(response.value, c.message) << c.command;
  }
  // The refused move and rename both name a.md as their source, and the refused write names x.png,
  // so these two checks cover every row that could have changed the disk.
  EXPECT_EQ(read_file(base / "notes" / "a.md"), "alpha");
  EXPECT_FALSE(stdfs::exists(base / "notes" / "Plan.assets" / "x.png"));
}

// A NUL in any path argument, roots included, is refused before anything looks at the disk;
// a NUL root never reads as a missing root or as one that is merely skipped.
TEST_F(FileOperationCommands, NulInARootIsRefusedFirst) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL as a character of the string. Appending a plain "\0" literal would
  // add nothing, and the root would be an ordinary good one.
  const std::string notes = p("notes"), nul_root = p("notes") + "\0"s;
  const struct {
    std::string command;
    nlohmann::json args;
  } cases[] = {
      {"fs_move_file",
       {{"from", p("notes/a.md")},
        {"to", p("notes/b.md")},
        {"fromRoot", nul_root},
        {"toRoot", notes}}},
      {"fs_move_dir",
       {{"from", p("notes/Plan.assets")},
        {"to", p("notes/Other.assets")},
        {"fromRoot", notes},
        {"toRoot", nul_root}}},
      {"fs_rename_dir",
       {{"from", p("notes/Plan.assets")}, {"to", p("notes/Other.assets")}, {"root", nul_root}}},
      {"fs_trash_dir", {{"path", p("notes/Plan.assets")}, {"root", nul_root}}},
      {"fs_write_binary_file",
       {{"path", p("notes/Plan.assets/n.png")}, {"bytes", {1}}, {"root", nul_root}}},
      {"fs_copy_file",
       {{"src", p("notes/img.png")}, {"dest", p("notes/Plan.assets/c.png")}, {"root", nul_root}}},
      {"fs_copy_file",
       {{"src", p("notes/img.png") + "\0"s},
        {"dest", p("notes/Plan.assets/c.png")},
        {"root", notes}}},
      // A good root beside it does not make the NUL one harmless.
      {"fs_read_binary_file",
       {{"path", p("notes/img.png")}, {"roots", {notes, nul_root}}, {"maxBytes", 1000}}},
  };
  for (const auto& c : cases) {
    const auto response = app.invoke(c.command, c.args);
    EXPECT_EQ(response.kind, Kind::rejection) << c.command;
    EXPECT_EQ(response.value, kNulRejected) << c.command;
  }
  EXPECT_EQ(read_file(base / "notes" / "a.md"), "alpha");
  EXPECT_TRUE(stdfs::is_directory(base / "notes" / "Plan.assets"));
  // An empty folder shows that neither n.png nor c.png was created. It also relies on SetUp
  // leaving Plan.assets empty.
  EXPECT_TRUE(stdfs::is_empty(base / "notes" / "Plan.assets"));
}

TEST_F(FileOperationCommands, AnswersAsThePageSeesThem) {
  // The steps of this test build on each other: the file renamed to b.md here is the source of the
  // refused move below. A file rename answers with a positive number, while the folder move
  // further down answers null.
  const auto renamed =
      app.invoke("fs_rename_file", {{"from", p("notes/a.md")}, {"to", p("notes/b.md")}});
  ASSERT_EQ(renamed.kind, Kind::json) << renamed.value;
  EXPECT_TRUE(renamed.value.is_number());
  EXPECT_GT(renamed.value.get<double>(), 0);

  // Source and target are the same existing file and both roots are good, so nothing but that
  // equality is left to refuse.
  const auto refused = app.invoke("fs_move_file", {{"from", p("notes/b.md")},
                                                   {"to", p("notes/b.md")},
                                                   {"fromRoot", p("notes")},
                                                   {"toRoot", p("notes")}});
  EXPECT_EQ(refused.kind, Kind::rejection);
  EXPECT_EQ(refused.value, "move rejected: target is the source");

  const auto moved_dir = app.invoke("fs_move_dir", {{"from", p("notes/Plan.assets")},
                                                    {"to", p("notes/Other.assets")},
                                                    {"fromRoot", p("notes")},
                                                    {"toRoot", p("notes")}});
  ASSERT_EQ(moved_dir.kind, Kind::json) << moved_dir.value;
  EXPECT_TRUE(moved_dir.value.is_null());

  const auto read =
      app.invoke("fs_read_binary_file",
                 {{"path", p("notes/img.png")}, {"roots", {p("notes")}}, {"maxBytes", 1000}});
  ASSERT_EQ(read.kind, Kind::bytes) << read.value;
  // The string is built from the byte range, so its length comes from the answer and not from a
  // terminator.
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "\x89PNG\r\n");
}

TEST_F(FileOperationCommands, BytesInBothForms) {
  // 255 is the largest value that fits a byte, the accepted neighbour of the 256 refused in
  // ArgumentErrorsComeFirst.
  const auto json = app.invoke(
      "fs_write_binary_file",
      {{"path", p("notes/Plan.assets/j.png")}, {"bytes", {1, 2, 255}}, {"root", p("notes")}});
  ASSERT_EQ(json.kind, Kind::json) << json.value;
  EXPECT_EQ(read_file(base / "notes" / "Plan.assets" / "j.png"), "\x01\x02\xff");

  // A path with characters a header cannot carry as they are.
  const std::string image = p("notes/Plan.assets/ä b%.png");
  // In UTF-8 ä is the two bytes C3 A4, a space is 20 and the percent sign itself is 25. Only the
  // file name needs escapes here; the slashes before it may stay as they are.
  const std::string encoded = p("notes/Plan.assets/") + "%C3%A4%20b%25.png";
  const auto raw = invoke_raw("fs_write_binary_file", {7, 8, 9},
                              {{"tevra-path", encoded}, {"tevra-root", p("notes")}});
  ASSERT_EQ(raw.kind, Kind::json) << raw.value;
  EXPECT_EQ(read_file(image), "\x07\x08\x09");

  // An export takes no root, so the path header is enough. The binary write above needs both
  // headers.
  const auto exported =
      invoke_raw("fs_write_export_file", {'%', 'P', 'D', 'F'}, {{"tevra-path", p("report.pdf")}});
  ASSERT_EQ(exported.kind, Kind::json) << exported.value;
  EXPECT_EQ(read_file(base / "report.pdf"), "%PDF");

  // Writes to the same report.pdf as the raw call, so reading "new" also shows that the JSON form
  // replaces an existing export.
  const auto json_export =
      app.invoke("fs_write_export_file", {{"path", p("report.pdf")}, {"bytes", {'n', 'e', 'w'}}});
  ASSERT_EQ(json_export.kind, Kind::json) << json_export.value;
  EXPECT_EQ(read_file(base / "report.pdf"), "new");

  // These rows all carry a one-byte body and fail on their headers or on the body's form. In
  // "bad%2.pdf" the escape has one hex digit before the dot; "bad%FF.pdf" is a complete escape,
  // but its byte cannot occur in UTF-8.
  const struct {
    std::string command;
    std::map<std::string, std::string> headers;
    std::string message;
  } refusals[] = {
      {"fs_write_export_file",
       {},
       "invalid args `path` for command `fs_write_export_file`: command fs_write_export_file "
       "missing required header Tevra-Path"},
      {"fs_write_binary_file",
       {{"tevra-path", p("notes/Plan.assets/k.png")}},
       "invalid args `root` for command `fs_write_binary_file`: command fs_write_binary_file "
       "missing required header Tevra-Root"},
      {"fs_write_export_file",
       {{"tevra-path", p("bad%2.pdf")}},
       "invalid args `path` for command `fs_write_export_file`: invalid value: header "
       "Tevra-Path, expected percent-encoded UTF-8 text"},
      {"fs_write_export_file",
       {{"tevra-path", p("bad%FF.pdf")}},
       "invalid args `path` for command `fs_write_export_file`: invalid value: header "
       "Tevra-Path, expected percent-encoded UTF-8 text"},
      // Other commands read JSON only.
      {"fs_trash_file",
       {{"tevra-path", p("notes/b.md")}},
       "invalid args `path` for command `fs_trash_file`: command fs_trash_file expected a value "
       "for key path but the IPC call used a bytes payload"},
  };
  for (const auto& c : refusals) {
    const auto response = invoke_raw(c.command, {1}, c.headers);
    EXPECT_EQ(response.kind, Kind::rejection) << c.command;
    EXPECT_EQ(response.value, c.message) << c.command;
  }
  EXPECT_FALSE(stdfs::exists(base / "notes" / "Plan.assets" / "k.png"));
}

// Decoding either gives the whole text or nothing: one bad escape fails the entire header, and no
// part of it is passed on.
TEST(PercentDecodeHeader, Strict) {
  EXPECT_EQ(util::percent_decode_header("/a/%C3%A4%20b"), "/a/ä b");
  EXPECT_EQ(util::percent_decode_header("/plain/x.pdf"), "/plain/x.pdf");
  // Hex digits count in both cases, even mixed within one header.
  EXPECT_EQ(util::percent_decode_header("%2f%2F"), "//");
  // "%", "%2" and "/x%" end inside an escape, and "%G0" has a digit that is not hex. "%C3" and
  // "%FF" decode to bytes, but C3 starts a two-byte character that never ends and FF is not UTF-8
  // at all.
  for (const std::string_view bad : {"%", "%2", "%G0", "/x%", "%C3", "%FF"}) {
    EXPECT_EQ(util::percent_decode_header(bad), std::nullopt) << bad;
  }
}

// A picture whose name is not UTF-8 beside the name U+FFFD would make of it: the escaped name
// reads, writes and exports that file in the JSON form and in headers, never the neighbour.
TEST_F(FileOperationCommands, ANameThatIsNotUtf8ReachesItsOwnFileInEveryForm) {
  // The lone byte E9 is not valid UTF-8. Lossy decoding would turn it into EF BF BD, which is
  // exactly the name of the next file, so the different contents tell which of the two was opened.
  write_file(base / "notes" / "caf\xe9.png", "latin");
  write_file(base / "notes" / "caf\xef\xbf\xbd.png", "utf8");
  const std::string row = util::path_to_text(p("notes/caf\xe9.png"));
  // As the page's encodeURIComponent writes a path into a header.
  const auto header = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      // A plain char may be negative, which std::isalnum does not accept. The cast makes E9 the
      // number 233, which is then written as "%E9".
      const auto byte = static_cast<unsigned char>(c);
      out += std::isalnum(byte) || c == '.' || c == '-' || c == '/' ? std::string(1, c)
                                                                    : fmt::format("%{:02X}", byte);
    }
    return out;
  };
  const std::string neighbour = p("notes/caf\xef\xbf\xbd.png");

  const auto read = app.invoke("fs_read_binary_file",
                               {{"path", row}, {"roots", {p("notes")}}, {"maxBytes", 100}});
  ASSERT_EQ(read.kind, Kind::bytes) << read.value;
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "latin");
  // A root whose own name is not UTF-8 holds its files as well.
  stdfs::create_directory(base / "d\xe9");
  write_file(base / "d\xe9" / "x.png", "inside");
  // The root goes through the same text form as the path, and "/x.png" is appended to that text.
  // The read works only if the escaped folder name is turned back into its real bytes in both
  // arguments.
  const std::string odd_root = util::path_to_text(p("d\xe9"));
  const auto inside =
      app.invoke("fs_read_binary_file",
                 {{"path", odd_root + "/x.png"}, {"roots", {odd_root}}, {"maxBytes", 100}});
  ASSERT_EQ(inside.kind, Kind::bytes) << inside.value;

  // Each write names a new file "<form>\xe9.<ext>"; none may land on "<form>\ufffd.<ext>".
  const struct {
    const char* form;
    const char* ext;
    // Each entry hides its own way of calling, so the loop below can put all three forms through
    // the same checks.
    std::function<command::InvokeResponse(const std::string&)> write;
  } writes[] = {
      {"json", ".png",
       [&](const std::string& path) {
         return app.invoke("fs_write_binary_file",
                           {{"path", path}, {"bytes", {'j'}}, {"root", p("notes")}});
       }},
      {"header", ".png",
       [&](const std::string& path) {
         return invoke_raw("fs_write_binary_file", {'j'},
                           {{"tevra-path", header(path)}, {"tevra-root", p("notes")}});
       }},
      {"export", ".pdf",
       [&](const std::string& path) {
         return invoke_raw("fs_write_export_file", {'j'}, {{"tevra-path", header(path)}});
       }},
  };
  for (const auto& w : writes) {
    const std::string name = std::string("notes/") + w.form;
    // For the first entry this is notes/json, the byte E9 and .png, turned into text before it is
    // sent. The checks below use the raw bytes, so they look for the real file and not for its
    // escaped spelling.
    const auto answer = w.write(util::path_to_text(p(name + "\xe9" + w.ext)));
    ASSERT_EQ(answer.kind, Kind::json) << w.form << " " << answer.value;
    EXPECT_EQ(read_file(base / (name + "\xe9" + w.ext)), "j") << w.form;
    EXPECT_FALSE(stdfs::exists(base / (name + "\xef\xbf\xbd" + w.ext))) << w.form;
  }
  // Read after all the writes, so it also shows that none of them landed on the existing
  // neighbour.
  EXPECT_EQ(read_file(neighbour), "utf8");

  // SetUp does not register this group, and the presence command called next comes from it.
  register_commands(app.table);
  const auto present =
      app.invoke("fs_canonical_files_present",
                 {{"paths", {row, neighbour, util::path_to_text(p("notes/x\xe9"))}}});
  // The answers follow the order of the paths. The first two names exist as separate files, while
  // the third was never created and must not be taken for either of them.
  EXPECT_EQ(present.value, (nlohmann::json{true, true, false}));
}

}  // namespace
}  // namespace tevra::fs
