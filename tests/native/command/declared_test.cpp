// The decoders the build generates from the command declarations, over real declarations: keys
// read in declared order (the first failing one decides), optional and defaulted arguments,
// enumerations with their variants named, lenient arguments, and the raw-byte form whose texts
// travel in headers.
#include "command/declared.h"

#include <gtest/gtest.h>

#include "fs/command_decls.h"
#include "plugins/dialog/command_decls.h"
#include "plugins/updater/command_decls.h"

namespace tevra::command {
namespace {

using nlohmann::json;

// Takes body and headers by value and moves them in, so the request owns its data and a caller can
// reuse one table entry for several requests.
InvokeRequest request_of(std::string_view command, InvokeBody body,
                         std::map<std::string, std::string> headers = {}) {
  InvokeRequest request;
  request.command = std::string(command);
  request.body = std::move(body);
  request.headers = std::move(headers);
  return request;
}

// The decoded arguments of `Decl` for `body`, or the rejection text.
template <class Decl>
Result<typename Decl::Args> decode_body(InvokeBody body,
                                        std::map<std::string, std::string> headers = {}) {
  // The request is a named local declared ahead of `args`, so it exists for as long as `args` may
  // refer to it.
  InvokeRequest request = request_of(Decl::kName, std::move(body), std::move(headers));
  const Args args(request.command, request);
  return Decl::decode(request, args);
}

TEST(DeclaredDecoder, RefusesWithTheFirstFailingKeyInDeclaredOrder) {
  using Move = fs::decl::FsMoveFile;
  // The order is `from`, `to`, `fromRoot`, `toRoot`. In the second case `to` has the wrong type,
  // but the missing `from` is met first and decides. In the third `to` is the number 2 and
  // `toRoot` is missing; `to` comes earlier, so its type error is the one reported.
  const std::pair<json, std::string> cases[] = {
      {json::object(),
       "invalid args `from` for command `fs_move_file`: command fs_move_file missing required "
       "key from"},
      {{{"toRoot", 1}, {"to", 2}},
       "invalid args `from` for command `fs_move_file`: command fs_move_file missing required "
       "key from"},
      {{{"from", "/a"}, {"to", 2}, {"fromRoot", "/"}},
       "invalid args `to` for command `fs_move_file`: invalid type: integer `2`, expected a "
       "string"},
      {{{"from", "/a"}, {"to", "/b"}, {"fromRoot", "/"}},
       "invalid args `toRoot` for command `fs_move_file`: command fs_move_file missing required "
       "key toRoot"},
  };
  for (const auto& [body, expected] : cases) {
    auto decoded = decode_body<Move>(body);
    // Asserted, not just expected, because `error()` on the next line is meaningful only for a
    // failed decode.
    ASSERT_FALSE(decoded) << body.dump();
    EXPECT_EQ(decoded.error(), expected) << body.dump();
  }
  auto decoded =
      decode_body<Move>(json{{"from", "/a"}, {"to", "/b"}, {"fromRoot", "/"}, {"toRoot", "/t"}});
  ASSERT_TRUE(decoded) << decoded.error();
  // Callers send `fromRoot` and messages name it that way, while the decoded field is `from_root`.
  // Distinct values for the two roots would expose a mix-up.
  EXPECT_EQ(decoded->from_root, "/");
  EXPECT_EQ(decoded->to_root, "/t");
}

TEST(DeclaredDecoder, OptionalDefaultedAndEnumeratedArguments) {
  using Message = plugins::dialog::decl::Message;
  using plugins::dialog::decl::MessageButtons;
  using plugins::dialog::decl::MessageKind;
  // An explicit null for `title` reads like an absent key. The missing `kind` stays nullopt,
  // whereas the missing `buttons` gets its default, `ok`, so the handler sees a value there in
  // either case.
  auto plain = decode_body<Message>(json{{"message", "m"}, {"title", nullptr}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->title, std::nullopt);
  EXPECT_EQ(plain->kind, std::nullopt);
  EXPECT_EQ(plain->buttons, MessageButtons::ok);
  auto asked =
      decode_body<Message>(json{{"message", "m"}, {"kind", "error"}, {"buttons", "yesNo"}});
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(asked->kind, MessageKind::error);
  // The text `yesNo` becomes the enumerator `yes_no`; the spelling sent by the page and the C++
  // name differ.
  EXPECT_EQ(asked->buttons, MessageButtons::yes_no);
  // Two separate refusals: a string outside the set is answered with the permitted variants, while
  // a value that is no string fails on its type before variants matter. Being optional does not
  // excuse a wrong `kind`.
  const std::pair<json, std::string> refusals[] = {
      {{{"message", "m"}, {"buttons", "maybe"}},
       "invalid args `buttons` for command `message`: unknown variant `maybe`, expected one of "
       "`ok`, `okCancel`, `yesNo`"},
      {{{"message", "m"}, {"kind", 3}},
       "invalid args `kind` for command `message`: invalid type: integer `3`, expected a string"},
  };
  for (const auto& [body, expected] : refusals) {
    auto decoded = decode_body<Message>(body);
    ASSERT_FALSE(decoded) << body.dump();
    EXPECT_EQ(decoded.error(), expected);
  }
  // A null `directory` and a missing `multiple` both test as false, so a dialog opened without
  // options picks a single file.
  auto open = decode_body<plugins::dialog::decl::Open>(json{{"directory", nullptr}});
  ASSERT_TRUE(open) << open.error();
  EXPECT_FALSE(open->directory);
  EXPECT_FALSE(open->multiple);
}

TEST(DeclaredDecoder, ALenientArgumentReadsAnythingUnreadableAsAbsent) {
  using Check = plugins::updater::decl::Check;
  // The integer 5000 is read as the double 5000.0. A wrong type, a missing key, an array body, raw
  // bytes and text that is not JSON all give nullopt, where a strict argument would refuse the
  // call.
  const std::pair<InvokeBody, std::optional<double>> cases[] = {
      {json{{"timeout", 5000}}, 5000.0}, {json{{"timeout", "soon"}}, std::nullopt},
      {json::object(), std::nullopt},    {json::array(), std::nullopt},
      {Bytes{1, 2}, std::nullopt},       {JsonText{"not json"}, std::nullopt},
  };
  for (const auto& [body, expected] : cases) {
    auto decoded = decode_body<Check>(body);
    // Success is part of the rule: an unreadable timeout must not stop the command from running.
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->timeout, expected);
  }
}

TEST(DeclaredDecoder, RawBytesTakeTheirTextsFromHeaders) {
  using Export = fs::decl::FsWriteExportFile;
  // The body is the file content itself, so the path travels in a header, percent-encoded:
  // `%C3%A4` stands for the bytes C3 A4, which are "ä" in UTF-8. The content bytes 37 and 80
  // arrive unchanged.
  auto raw = decode_body<Export>(Bytes{37, 80}, {{"tevra-path", "/out/%C3%A4.pdf"}});
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->path, "/out/ä.pdf");
  EXPECT_EQ(raw->bytes, (Bytes{37, 80}));
  // The same command sent as JSON: the path is an ordinary key and the bytes are an array of
  // numbers, and both forms fill the same fields.
  auto listed = decode_body<Export>(json{{"path", "/out/a.pdf"}, {"bytes", {1, 2}}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->bytes, (Bytes{1, 2}));
  // With a raw body there is no key to look for, so the refusal names the missing header, though
  // the argument keeps its name `path`.
  auto missing = decode_body<Export>(Bytes{1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `path` for command `fs_write_export_file`: command fs_write_export_file "
            "missing required header Tevra-Path");
}

}  // namespace
}  // namespace tevra::command
