// The content search over the registry: which documents are read and skipped, and how a newer
// search, a clear or a removal overtakes a running one.
#include "search/scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "search/fake_source.h"

namespace tevra::search {
namespace {

using testing::FakeSource;

// Documents are put into a fake source and registered without reading them, then scanned for a
// needle, and the ids of the hits are compared. A scan carries two numbers: its own generation,
// which a newer search outruns, and the reset generation captured before it, which a clear
// outruns. The `during_read` hook changes the registry while a document is being read, which is
// how the tests overtake a running scan.
struct SearchScanTest : ::testing::Test {
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  SearchRegistry registry{source};

  void add(const std::string& id, const std::string& path, std::string content) {
    source->put(path, std::move(content));
    register_only(id, path);
  }

  // Deferring the baseline keeps registration from reading, so hooks set by the tests meet only
  // the scan's reads. The function returns void because `ASSERT_TRUE` needs that.
  void register_only(const std::string& id, const std::string& path) {
    Registration r;
    r.id = id;
    r.path = path;
    r.defer_baseline = true;
    ASSERT_TRUE(registry.register_entries({r}, registry.reset_generation()).ok());
  }

  // Raises the generation as the command does, then searches.
  std::vector<std::string> search(std::uint64_t generation, Utf16View needle,
                                  std::size_t workers = kMaxScanWorkers) {
    ScanRequest request;
    request.generation = generation;
    request.needle = Utf16(needle);
    // Captured before the generation is raised, so a clear from here on makes both the raise and
    // the scan outdated.
    request.captured_reset = registry.reset_generation();
    request.max_workers = workers;
    registry.raise_scan_generation(generation, request.captured_reset);
    auto hits = run_scan(registry, request);
    EXPECT_TRUE(hits.ok());
    std::vector<std::string> ids;
    if (hits) {
      for (const ScanHit& hit : *hits) ids.push_back(hit.id);
    }
    // Workers may finish in any order, so hits are compared as a sorted list.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(SearchScanTest, FindsEveryMatchingDocumentWithAnyNumberOfWorkers) {
  for (int i = 0; i < 40; ++i) {
    add("d" + std::to_string(i), "/n/" + std::to_string(i) + ".md",
        i % 3 == 0 ? "has the Needle inside" : "nothing to see");
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 40; i += 3) expected.push_back("d" + std::to_string(i));
  // Ids sort as strings, "d12" before "d3", so the expected list needs the same sort as the
  // answer.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(search(1, u"needle", 1), expected);
  EXPECT_EQ(search(2, u"needle", 2), expected);
  EXPECT_EQ(search(3, u"needle"), expected);
  // Three searches over 40 documents, each document read once per search whatever the number of
  // workers.
  EXPECT_EQ(source->text_reads.load(), 120);
}

// Fewer than three characters find nothing in any script, however they occur; three do.
TEST_F(SearchScanTest, ShortNeedlesFindNothingInAnyScript) {
  add("tokyo", "/n/tokyo.md", "# 旅行\n\n東京タワーに行った 😀\n");
  add("dogs", "/n/dogs.md", "The big dog.\n");
  // The last needle has five characters, but neither of its terms reaches three.
  for (const Utf16View needle : {u"東京", u"旅行", u"😀", u"旅行 東京"}) {
    EXPECT_TRUE(search(1, needle).empty()) << needle.size();
  }
  EXPECT_EQ(search(2, u"東京タワー"), std::vector<std::string>{"tokyo"});
  // Three characters are enough to search, but the text has only a single emoji, so there is still
  // no hit.
  EXPECT_EQ(search(3, u"😀😀😀").size(), 0u);
  EXPECT_EQ(search(4, u"BIG dog"), std::vector<std::string>{"dogs"});
  EXPECT_EQ(search(5, u"タワー"), std::vector<std::string>{"tokyo"});
}

TEST_F(SearchScanTest, SkipsHtmlLargeUnreadableAndShortNeedles) {
  // The extension is compared without regard to case.
  add("html", "/n/page.HTML", "needle 東京都");
  add("htm", "/n/page.htm", "needle 東京都");
  // 3,145,728 bytes of 1,048,576 code units: the largest document searched...
  std::string largest = "東京都";
  // Each character is one UTF-16 unit and three bytes, so this text reaches the unit limit and the
  // byte limit together.
  for (std::size_t i = 3; i < kMaxDocumentUnits; ++i) largest += "東";
  ASSERT_EQ(largest.size(), kScanByteLimit);
  add("limit", "/n/limit.md", largest);
  // ...and one byte more.
  add("big", "/n/big.md", largest + " ");
  // Registered without a file behind it: the scan passes over it and does not fail.
  register_only("gone", "/n/gone.md");
  add("ok", "/n/ok.md", "a needle 東京都");
  add("dotted", "/n/.html", "a needle");  // a dotted name without extension
  EXPECT_EQ(search(1, u"東京都"), (std::vector<std::string>{"limit", "ok"}));
  EXPECT_EQ(search(2, u"needle"), (std::vector<std::string>{"dotted", "ok"}));
  EXPECT_TRUE(search(3, u"ne").empty());
  EXPECT_TRUE(search(4, u"  ").empty());
  // Four UTF-16 units but only two characters: the minimum length counts characters, not units.
  EXPECT_TRUE(search(5, u"😀😀").empty());
}

TEST_F(SearchScanTest, AnOlderGenerationAnswersNothing) {
  add("a", "/n/a.md", "needle");
  EXPECT_EQ(search(5, u"needle").size(), 1u);
  // Raising to 4 leaves the registry at 5, so the scan finds itself outdated and answers an empty
  // list, not an error.
  EXPECT_TRUE(search(4, u"needle").empty());
  EXPECT_EQ(registry.scan_generation(), 5u);
  EXPECT_EQ(search(5, u"needle").size(), 1u);  // the same generation again still runs
}

TEST_F(SearchScanTest, ANewerSearchStopsARunningOne) {
  for (int i = 0; i < 20; ++i) add(std::to_string(i), "/n/" + std::to_string(i) + ".md", "needle");
  source->during_read = [&](const std::string&) {
    source->during_read = nullptr;
    // What a newer request does before its own search, even one too short to search.
    registry.raise_scan_generation(8, registry.reset_generation());
  };
  // Hits already found are dropped as well: an overtaken search gives no partial answer.
  EXPECT_TRUE(search(7, u"needle").empty());
  EXPECT_LT(source->text_reads.load(), 20 + 8);
}

TEST_F(SearchScanTest, AClearDuringASearchMakesItAnswerNothing) {
  for (int i = 0; i < 5; ++i) add(std::to_string(i), "/n/" + std::to_string(i) + ".md", "needle");
  source->during_read = [&](const std::string&) {
    source->during_read = nullptr;
    registry.clear(registry.reset_generation());
  };
  // The clear makes the captured reset generation outdated, so even a document already matched is
  // not reported.
  EXPECT_TRUE(search(1, u"needle").empty());
}

TEST_F(SearchScanTest, ADocumentRemovedOrMovedDuringItsReadIsNoHit) {
  add("stay", "/n/stay.md", "needle");
  add("leave", "/n/leave.md", "needle");
  add("move", "/n/move.md", "needle");
  // All three texts contain the needle. A hit counts only if its id is still registered with the
  // path that was read, so neither the removed id nor the one now at another path is answered.
  source->during_read = [&](const std::string& path) {
    if (path == "/n/leave.md") registry.remove({"leave"}, registry.reset_generation());
    if (path == "/n/move.md") {
      Registration moved;
      moved.id = "move";
      moved.path = "/n/elsewhere.md";
      moved.defer_baseline = true;
      (void)registry.register_entries({moved}, registry.reset_generation());
    }
  };
  EXPECT_EQ(search(1, u"needle"), (std::vector<std::string>{"stay"}));
}

TEST_F(SearchScanTest, AFailingWorkerFailsTheSearch) {
  add("a", "/n/a.md", "needle");
  source->during_read = [](const std::string&) { throw std::runtime_error("worker broke"); };
  ScanRequest request;
  request.generation = 1;
  request.needle = u"needle";
  registry.raise_scan_generation(1, 0);
  // The exception has to be carried from the worker to the caller; one that escaped a
  // `std::thread` function would end the process.
  EXPECT_THROW((void)run_scan(registry, request), std::runtime_error);
}

}  // namespace
}  // namespace tevra::search
