// The seven `local_search_` commands through the real dispatcher, over real files: argument
// decoding of `Registration` in both forms, the answers' JSON shapes, heads of real files and
// a search whose hits leave out the members that do not apply.
#include "search/commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fs/content_hash.h"
#include "test_support/fake_shell.h"
#include "util/json_payload.h"
#include "util/path_text.h"

namespace tevra::search {
namespace {

using Kind = command::InvokeResponse::Kind;
using nlohmann::json;

// GoogleTest builds a new fixture for each test, so registrations, files and the scan generation
// never carry over from one test to the next. The commands go through the dispatcher, while
// `registry` is the same object they work on, so a test can also look at its state directly.
struct SearchCommandsTest : ::testing::Test {
  // The body runs after all members are built, so `registry` is already set here although it is
  // declared last.
  SearchCommandsTest() { register_commands(app.table, registry); }

  // Binary mode keeps line ends as given, so hashes and lengths computed from `content` hold for
  // the file too. The temporary stream closes at the end of its statement, before a command can
  // read the path.
  std::string write(const std::string& name, const std::string& content) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // Dumping and parsing again gives a plain `json`, whose objects compare without regard to member
  // order. A test that cares about the order or the exact number format has to dump the response
  // itself. A rejection fails the test and shows its text.
  json answer(const std::string& command, json args = json::object()) {
    const auto response = app.invoke(command, std::move(args));
    EXPECT_EQ(response.kind, Kind::json) << response.value.dump();
    return json::parse(response.value.dump());
  }

  // A string comes back without JSON quotes, so it can be compared with the plain message;
  // anything else is dumped, which keeps the failure readable.
  std::string rejection(const std::string& command, json args) {
    const auto response = app.invoke(command, std::move(args));
    EXPECT_EQ(response.kind, Kind::rejection);
    return response.value.is_string() ? response.value.get<std::string>() : response.value.dump();
  }

  // The needle travels as an array of UTF-16 code units, not as a JSON string: u"do" becomes [100,
  // 111]. A character outside the BMP gives two numbers, and even a lone surrogate could be sent
  // this way.
  static json units(std::u16string_view text) {
    json out = json::array();
    for (const char16_t unit : text) out.push_back(static_cast<unsigned>(unit));
    return out;
  }

  testing::TempDir dir;
  testing::TestApp app;
  std::shared_ptr<SearchRegistry> registry =
      std::make_shared<SearchRegistry>(file_document_source());
};

TEST_F(SearchCommandsTest, RegistrationsInObjectAndArrayForm) {
  const std::string a = write("a.md", "alpha");
  const std::string b = write("b.md", "beta");
  // The object form tolerates the unknown member `x`. The array form is positional and may stop
  // after four elements, as `b` does; `c` has a fifth, true, and shares its path with `b`, which
  // the differing ids allow.
  EXPECT_EQ(answer("local_search_register",
                   {{"entries",
                     {{{"id", "a"}, {"path", a}, {"content", "alpha"}, {"mtime", 7}, {"x", 1}},
                      json::array({"b", b, nullptr, nullptr}),
                      json::array({"c", b, nullptr, nullptr, true})}}}),
            3);
  // Only two of the three have a baseline: `c`, with true in fifth place, has none. The baseline
  // of `b` is the hash of its file, as its entry brought no content.
  const json baselines = answer("local_search_baselines", {{"ids", {"a", "b", "c"}}});
  ASSERT_EQ(baselines.size(), 2u);
  EXPECT_EQ(
      baselines[0],
      (json{
          {"id", "a"}, {"hash", fs::content_hash_hex("alpha")}, {"mtime", 7.0}, {"lossy", false}}));
  // Compared as text because the check above cannot see everything: `json` finds 7 equal to 7.0
  // and ignores member order. Here `mtime` must be written as 7.0 and `id` must come first.
  EXPECT_EQ(app.invoke("local_search_baselines", {{"ids", {"a"}}}).value.dump(),
            R"([{"id":"a","hash":")" + fs::content_hash_hex("alpha") +
                R"(","mtime":7.0,"lossy":false}])");
  EXPECT_EQ(baselines[1]["id"], "b");
  EXPECT_EQ(baselines[1]["hash"], fs::content_hash_hex("beta"));
  // The 2 is no count of removals, since only `b` was registered; it matches `a` and `c`, which
  // remain. The unknown id is no error.
  EXPECT_EQ(answer("local_search_remove", {{"ids", {"b", "zzz"}}}), 2);
  EXPECT_EQ(answer("local_search_clear"), 0);
}

TEST_F(SearchCommandsTest, RegistrationDecodingErrors) {
  const std::string prefix = "invalid args `entries` for command `local_search_register`: ";
  struct Case {
    json entries;
    std::string reason;
  } cases[] = {
      {json::array({json::object({{"path", "/p"}})}), "missing field `id`"},
      {json::array({json::array({"a", "/p", nullptr})}),
       "invalid length 3, expected struct Registration with 5 elements"},
      {json::array({5}), "invalid type: integer `5`, expected struct Registration"},
      {json::array({json::object({{"id", "a"}, {"path", "/p"}, {"mtime", "now"}})}),
       "invalid type: string \"now\", expected f64"},
      {json::object(), "invalid type: map, expected a sequence"},
  };
  // Every reason follows the same prefix, which names the argument and the command, so a case
  // lists just the part that differs.
  for (const Case& c : cases) {
    EXPECT_EQ(rejection("local_search_register", {{"entries", c.entries}}), prefix + c.reason);
  }
  // A `json` object cannot hold the same member twice, so the duplicate has to be parsed from text
  // and sent through `invoke_raw`.
  auto duplicate = util::parse_payload(R"({"entries": [{"id": "a", "path": "/p", "path": "/q"}]})");
  ASSERT_TRUE(duplicate.ok());
  const auto response = app.invoke_raw("local_search_register", *duplicate);
  EXPECT_EQ(response.value, prefix + "duplicate field `path`");
  // This entry decodes well and is refused for its path, so the message comes without the decoding
  // prefix.
  EXPECT_EQ(
      rejection("local_search_register", {{"entries", {{{"id", "a"}, {"path", "/n/../a.md"}}}}}),
      "path rejected: '..' components are not allowed");
  // None of the refused calls left an entry behind.
  EXPECT_EQ(registry->size(), 0u);
}

// A note whose name is not UTF-8, registered by the name the listing gives it, is read from
// that file and not from the neighbour U+FFFD would have made of its name; a search finds it.
TEST_F(SearchCommandsTest, ANameThatIsNotUtf8IsReadFromItsOwnFile) {
  // The lone byte E9 is not valid UTF-8. The next file's name has EF BF BD, the UTF-8 form of
  // U+FFFD, in that place, so the two names differ only there and their contents tell which one
  // was read.
  const std::string latin = write("caf\xe9.md", "latin words");
  write("caf\xef\xbf\xbd.md", "neighbour words");
  answer("local_search_register",
         {{"entries", {{{"id", "l"}, {"path", util::path_to_text(latin)}}}}});
  const json heads = answer("local_search_heads", {{"ids", {"l"}}});
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0]["content"], "latin words");
  EXPECT_EQ(answer("local_search_baselines", {{"ids", {"l"}}}).size(), 1u);
  const json hits = answer("local_search_scan",
                           {{"generation", 1}, {"needle", units(u"latin")}, {"fallbackLength", 0}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["id"], "l");
}

TEST_F(SearchCommandsTest, HeadsOfRealFiles) {
  const std::string small = write("small.md", "# Title\nsmall body");
  // 70,000 bytes lie above the 65,536 that a head returns but below 1 MiB; the next file is one
  // byte over 1 MiB. Being ASCII, both have as many UTF-16 units as bytes.
  const std::string big = write("big.md", std::string(70000, 'b'));
  const std::string huge = write("huge.md", std::string(1048577, 'h'));
  answer("local_search_register", {{"entries",
                                    {{{"id", "s"}, {"path", small}, {"deferBaseline", true}},
                                     {{"id", "b"}, {"path", big}, {"deferBaseline", true}},
                                     {{"id", "h"}, {"path", huge}, {"deferBaseline", true}},
                                     {{"id", "m"}, {"path", dir / "missing.md"}}}}});
  // `m` was registered although its file does not exist, and `none` was never registered. Both are
  // left out of the answer without an error, so three heads remain.
  const json heads = answer("local_search_heads", {{"ids", {"s", "b", "h", "m", "none"}}});
  ASSERT_EQ(heads.size(), 3u);
  const auto raw = app.invoke("local_search_heads", {{"ids", {"s"}}}).value.dump();
  EXPECT_LT(raw.find("\"content\""), raw.find("\"mtime\""));
  EXPECT_LT(raw.find("\"truncated\""), raw.find("\"utf16Units\""));
  EXPECT_EQ(heads[0]["content"], "# Title\nsmall body");
  EXPECT_EQ(heads[0]["truncated"], false);
  EXPECT_EQ(heads[0]["stable"], true);
  EXPECT_EQ(heads[0]["hash"], fs::content_hash_hex("# Title\nsmall body"));
  EXPECT_EQ(heads[1]["content"].get<std::string>().size(), 65536u);
  EXPECT_EQ(heads[1]["truncated"], true);
  // The length is that of the whole text, not of the 65,536 units returned. The huge file reports
  // its length too, though its content is empty.
  EXPECT_EQ(heads[1]["utf16Units"], 70000);
  EXPECT_EQ(heads[2]["content"], "");
  EXPECT_EQ(heads[2]["truncated"], true);
  EXPECT_EQ(heads[2]["utf16Units"], 1048577);
  // The stable reads filled in the deferred baselines.
  EXPECT_EQ(answer("local_search_baselines", {{"ids", {"s", "b", "h"}}}).size(), 3u);
}

TEST_F(SearchCommandsTest, FrontMatterHeadsOfRealFiles) {
  const std::string body(200000, 'b');
  const std::string closed = "---\nstatus: draft\n---\n";
  const std::string unclosed = "---\n" + std::string(70000, 'u');
  // Each é takes two bytes but one unit, so this text passes 1 MiB in bytes while staying well
  // below it in units.
  std::string wide;  // 1.2 MB on disk, 600,000 UTF-16 units
  for (int i = 0; i < 600000; ++i) wide += "\xC3\xA9";
  const struct {
    std::string id;
    std::string text;
  } files[] = {
      {"fm", closed + "# Title\n" + body},           // read only up to its closing fence
      {"none", "# No front matter\n" + body},        // read no further than its first line
      {"large", closed + wide},                      // past 1 MiB: read whole for its length
      {"huge", closed + std::string(1048577, 'h')},  // over the limit: no text at all
      {"open", unclosed},                            // the limit cuts its front matter
      {"short", "---\na: 1\n"},                      // never closed: no front matter
  };
  json entries = json::array();
  std::vector<std::string> ids;
  for (const auto& file : files) {
    entries.push_back(
        {{"id", file.id}, {"path", write(file.id + ".md", file.text)}, {"deferBaseline", true}});
    // The heads are checked by index below, so the ids must keep the order of `files`.
    ids.push_back(file.id);
  }
  answer("local_search_register", {{"entries", entries}});
  const json heads = answer("local_search_heads", {{"ids", ids}, {"frontMatterOnly", true}});
  ASSERT_EQ(heads.size(), 6u);
  for (const json& head : heads) {
    EXPECT_EQ(head["stable"], true) << head["id"];
  }
  // Read in part: what tells of the whole text is left out.
  EXPECT_EQ(heads[0], (json{{"id", "fm"},
                            {"content", closed},
                            {"mtime", heads[0]["mtime"]},
                            {"stable", true},
                            {"truncated", false}}));
  // Without an opening fence the content is empty, and with the rest unread neither length nor
  // hash can be given.
  EXPECT_EQ(heads[1]["content"], "");
  EXPECT_FALSE(heads[1].contains("utf16Units"));
  EXPECT_FALSE(heads[1].contains("hash"));
  // Read whole: the front matter with the whole text's length and hash.
  EXPECT_EQ(heads[2]["content"], closed);
  EXPECT_EQ(heads[2]["truncated"], false);
  EXPECT_EQ(heads[2]["utf16Units"], closed.size() + 600000);
  EXPECT_EQ(heads[2]["hash"], fs::content_hash_hex(files[2].text));
  // This file has fewer bytes than `large` (1,048,599 against 1,200,022) yet returns no text, so
  // the limit counts UTF-16 units: 1,048,599 here, 600,022 there.
  EXPECT_EQ(heads[3]["content"], "");
  EXPECT_EQ(heads[3]["utf16Units"], closed.size() + 1048577);
  // The closing fence was not found within the limit, so the cut text is returned and marked
  // truncated. `short` ends without a fence before the limit, and therefore answers empty and not
  // truncated.
  EXPECT_EQ(heads[4]["content"], unclosed.substr(0, 65536));
  EXPECT_EQ(heads[4]["truncated"], true);
  EXPECT_EQ(heads[4]["utf16Units"], unclosed.size());
  EXPECT_EQ(heads[5]["content"], "");
  EXPECT_EQ(heads[5]["truncated"], false);
  // Only the whole reads filled in the deferred baselines.
  const json baselines = answer("local_search_baselines", {{"ids", ids}});
  std::vector<std::string> with_baseline;
  for (const json& b : baselines) with_baseline.push_back(b["id"]);
  // `huge` is among them although its head had no text: it was read whole, so its hash is known.
  // `fm` and `none` were read in part and still lack a baseline.
  EXPECT_EQ(with_baseline, (std::vector<std::string>{"large", "huge", "open", "short"}));

  // Without the option, the head as before.
  const json text = answer("local_search_heads", {{"ids", {"fm"}}, {"frontMatterOnly", nullptr}});
  // A null option counts as not given: the content runs past the front matter up to 65,536 units,
  // and the length covers the whole file.
  EXPECT_EQ(text[0]["content"].get<std::string>().size(), 65536u);
  EXPECT_EQ(text[0]["utf16Units"], files[0].text.size());
  EXPECT_EQ(rejection("local_search_heads", {{"ids", {"fm"}}, {"frontMatterOnly", "yes"}}),
            "invalid args `frontMatterOnly` for command `local_search_heads`: invalid type: "
            "string \"yes\", expected a boolean");
}

TEST_F(SearchCommandsTest, LinksAnswerDocumentIds) {
  const std::string linked = write("linked.md", "see [[Other note]]");
  const std::string plain = write("plain.md", "nothing here");
  answer("local_search_register", {{"entries",
                                    {{{"id", "l"}, {"path", linked}, {"deferBaseline", true}},
                                     {{"id", "p"}, {"path", plain}, {"deferBaseline", true}}}}});
  // An id in the answer does not prove a link: `x` was never registered and comes back as well.
  // `p`, whose text has no link, is left out.
  EXPECT_EQ(answer("local_search_links", {{"ids", {"l", "p", "x"}}}), json({"l", "x"}));
}

TEST_F(SearchCommandsTest, ScanAnswersHitsWithTheirOptionalMembers) {
  const std::string dog = write("dog.md", "# Pets\n\nThe big dog sleeps.");
  // Holds the whole phrase and still gives no hit below, so its text is not what keeps it out.
  const std::string page = write("page.html", "the big dog");
  const std::string cat = write("cat.md", "A CAT and a Big one");
  answer("local_search_register", {{"entries",
                                    {{{"id", "dog"}, {"path", dog}, {"deferBaseline", true}},
                                     {{"id", "page"}, {"path", page}, {"deferBaseline", true}},
                                     {{"id", "cat"}, {"path", cat}, {"deferBaseline", true}}}}});

  json two = answer("local_search_scan",
                    {{"generation", 1}, {"needle", units(u"big dog")}, {"fallbackLength", 7}});
  ASSERT_EQ(two.size(), 2u);
  // Sorted by id so that the checks do not depend on the order in which the scan answers; `cat`
  // comes before `dog`.
  std::sort(two.begin(), two.end(), [](const json& x, const json& y) { return x["id"] < y["id"]; });
  EXPECT_EQ(two[0]["id"], "cat");
  EXPECT_EQ(two[0]["contentPhraseMatch"], false);
  EXPECT_EQ(two[0]["contentMatchedTerms"], 1);
  // Ranges are half-open and matching ignores case: in "A CAT and a Big one" the word Big covers
  // 12 to 14, hence [12, 15].
  EXPECT_EQ(two[0]["contentMatchRanges"], json::parse("[[12, 15]]"));
  EXPECT_EQ(two[1]["id"], "dog");
  EXPECT_EQ(two[1]["snippet"], "# Pets The big dog sleeps.");
  EXPECT_EQ(two[1]["contentPhraseMatch"], true);
  EXPECT_EQ(two[1]["contentMatchedTerms"], 2);
  // Offsets count in the snippet, not in the file. The blank line became one space there, so "big"
  // starts at 11, while in the file it starts at 12.
  EXPECT_EQ(two[1]["contentMatchRanges"], json::parse("[[11, 14], [15, 18]]"));

  const json one = answer("local_search_scan",
                          {{"generation", 2}, {"needle", units(u"SLEEPS")}, {"fallbackLength", 6}});
  ASSERT_EQ(one.size(), 1u);
  // The whole object is compared, which proves that a hit for a single word carries no phrase,
  // term or range members.
  EXPECT_EQ(one[0], (json{{"id", "dog"}, {"snippet", "# Pets The big dog sleeps."}}));

  // A short needle answers nothing but still raises the generation; an older one then stops.
  EXPECT_EQ(answer("local_search_scan",
                   {{"generation", 9}, {"needle", units(u"do")}, {"fallbackLength", 2}}),
            json::array());
  EXPECT_EQ(registry->scan_generation(), 9u);
  // "dog" does stand in dog.md; the answer is empty because generation 8 is below the 9 already
  // recorded.
  EXPECT_EQ(answer("local_search_scan",
                   {{"generation", 8}, {"needle", units(u"dog")}, {"fallbackLength", 3}}),
            json::array());
  EXPECT_EQ(rejection("local_search_scan",
                      {{"generation", -1}, {"needle", json::array()}, {"fallbackLength", 0}}),
            "invalid args `generation` for command `local_search_scan`: invalid value: integer "
            "`-1`, expected u64");
}

}  // namespace
}  // namespace tevra::search
