// The security-policy violation log: what is kept of the directive and of the blocked source,
// and the command that always answers null.
#include "render/csp_log.h"

#include <gtest/gtest.h>

#include "render_app.h"

namespace tevra::render {
namespace {

using testing::RenderApp;
using tevra::testing::LogCapture;

// The command table shows the limits of both arguments. A directive is kept only as 1 to 40
// lower-case letters and hyphens: 40 times "a" is logged as it stands, 41 become
// <unknown-directive>, and so do names holding an upper-case letter, a digit, an underscore or a
// space.
TEST(CspLog, KeepsKeywordsAndOriginsOnly) {
  const std::string forty(40, 'a');
  // Length limit of a blocked source that is a bare keyword: 32 lower-case letters are logged
  // unchanged, while 33 are neither a keyword nor a URL and give <unparsable>. "Inline" ends the
  // same way because of its capital.
  const std::string thirty_two(32, 'b');
  const struct {
    std::string directive;
    std::string blocked;
    std::string line;
  } cases[] = {
      {"script-src", "inline", "script-src from inline"},
      {"script-src-elem", "eval", "script-src-elem from eval"},
      {forty, "self", forty + " from self"},
      {forty + "a", "self", "<unknown-directive> from self"},
      {"Script-src", "self", "<unknown-directive> from self"},
      {"img-src2", "self", "<unknown-directive> from self"},
      {"img_src", "self", "<unknown-directive> from self"},
      {"img src", "self", "<unknown-directive> from self"},
      {"", "self", "<unknown-directive> from self"},
      {"img-src", thirty_two, "img-src from " + thirty_two},
      {"img-src", thirty_two + "b", "img-src from <unparsable>"},
      {"img-src", "", "img-src from <unparsable>"},
      {"img-src", "https://Example.com/private/note.png?token=1#x",
       "img-src from https://example.com"},
      {"img-src", "https://user:pw@example.com:8443/a", "img-src from https://example.com:8443"},
      {"img-src", "https://example.com:443/a", "img-src from https://example.com"},
      {"img-src", "http://example.com:80/a", "img-src from http://example.com"},
      {"img-src", "http://[::1]:8080/a", "img-src from http://[::1]:8080"},
      {"img-src", "data:image/png;base64,iVBORw0KGgo=", "img-src from data:"},
      {"worker-src", "blob:app://tevra.localhost/0c7a-11", "worker-src from blob:"},
      {"frame-src", "about:blank", "frame-src from about:"},
      {"connect-src", "asset://localhost/%2Fhome%2Fu%2Fa.png",
       "connect-src from asset://localhost"},
      {"img-src", "https://exa mple.com/", "img-src from <unparsable>"},
      {"img-src", "http:///nohost", "img-src from <unparsable>"},
      {"img-src", "Inline", "img-src from <unparsable>"},
  };
  // Must exist before the first call, since the log lines are read back from it afterwards.
  LogCapture log;
  for (const auto& c : cases) log_csp_violation(c.directive, c.blocked);
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back("[app_lib::csp_log] [csp] blocked " + c.line);
  // Compares the whole list, so each call has to write exactly one line, in table order. Dropping
  // repeated violations would fail here, as would an extra line.
  EXPECT_EQ(log.texts(), expected);
}

TEST(CspLog, TheCommandAnswersNullAlsoWhenNothingIsWritten) {
  RenderApp render;
  {
    // The inner block ends this capture before the next one, with another level, begins.
    LogCapture log;
    EXPECT_EQ(render.call("log_csp_violation", {{"directive", "img-src"}, {"blocked", "data:x"}}),
              "null");
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"[app_lib::csp_log] [csp] blocked img-src from data:"});
  }
  {
    // With the level at error the violation line is not written, yet the page gets the same
    // "null", so the answer says nothing about whether a line was logged.
    LogCapture log(log::Level::error);
    EXPECT_EQ(render.call("log_csp_violation", {{"directive", "img-src"}, {"blocked", "data:x"}}),
              "null");
    EXPECT_TRUE(log.texts().empty());
  }
  // An argument of the wrong type is the exception: the caller gets an error text that names the
  // argument instead of null.
  EXPECT_EQ(render.call("log_csp_violation", {{"directive", "img-src"}, {"blocked", 3}}),
            "invalid args `blocked` for command `log_csp_violation`: invalid type: integer `3`, "
            "expected a string");
}

}  // namespace
}  // namespace tevra::render
