// The content registry: registrations and their baselines, the races with clears and with
// newer registrations of the same id, heads and their limits, link candidates, and the
// generations.
#include "search/registry.h"

#include <gtest/gtest.h>

#include "search/fake_source.h"

namespace tevra::search {
namespace {

using testing::FakeSource;

// Each test gets its own fake source and a registry reading from it; the source is declared first
// because the registry's initialiser uses it. Tests put texts into the source, register entries,
// and then ask for baselines, heads or links. Races are staged on one thread: the source's
// `during_read` hook changes the registry in the middle of a call that is waiting for a read.
// Calls that change the registry also carry a reset generation captured beforehand, which is how
// one overtaken by a clear is recognised.
struct SearchRegistryTest : ::testing::Test {
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  SearchRegistry registry{source};

  // Sets neither content nor time, so registering such an entry reads its head from the source
  // unless the test also sets `defer_baseline`.
  Registration entry(std::string id, std::string path) {
    Registration r;
    r.id = std::move(id);
    r.path = std::move(path);
    return r;
  }
  // Answers the size of the whole registry, not the number of entries added. The reset generation
  // is captured at the call, so only a clear during the registration itself can overtake it.
  std::size_t add(std::vector<Registration> entries) {
    auto size = registry.register_entries(entries, registry.reset_generation());
    EXPECT_TRUE(size.ok());
    return size.ok() ? *size : 0;
  }
  // An unknown id and a registered id without a baseline both give nullopt, so an empty answer
  // alone does not show that the id is unregistered.
  std::optional<SearchBaseline> baseline(const std::string& id) {
    auto found = registry.baselines({id});
    if (found.empty()) return std::nullopt;
    return found[0];
  }
};

TEST_F(SearchRegistryTest, ParentComponentsAreRefusedAfterTheEntriesBeforeThem) {
  auto single = registry.register_entries({entry("a", "/n/../x.md")}, 0);
  ASSERT_FALSE(single.ok());
  EXPECT_EQ(single.error(), "path rejected: '..' components are not allowed");
  EXPECT_EQ(registry.size(), 0u);

  // Entries are taken in order and nothing is rolled back: "b" stays registered, "c" fails the
  // call, and "d" is never reached.
  auto mixed = registry.register_entries(
      {entry("b", "/n/b.md"), entry("c", "/n/../c.md"), entry("d", "/n/d.md")}, 0);
  ASSERT_FALSE(mixed.ok());
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_TRUE(registry.is_registered_with_path("b", "/n/b.md"));
  EXPECT_FALSE(registry.is_registered_with_path("d", "/n/d.md"));
  // A name that merely contains two dots is a plain name.
  EXPECT_EQ(add({entry("e", "/n/..e.md")}), 2u);
}

TEST_F(SearchRegistryTest, BaselinesFromContentOrFromARead) {
  Registration given = entry("x", "/n/x.md");
  given.content = "x";
  given.mtime = 5;
  // U+FFFD in the given content is what marks the baseline as lossy.
  Registration lossy = entry("l", "/n/l.md");
  lossy.content = "bad \xEF\xBF\xBD";
  lossy.mtime = 6;
  // Content without a time gives no baseline, and no read makes up for it.
  Registration no_time = entry("t", "/n/t.md");
  no_time.content = "text";
  source->put("/n/read.md", "on disk");
  source->put("/n/shaky.md", "moving");
  source->unstable.insert("/n/shaky.md");
  EXPECT_EQ(add({given, lossy, no_time, entry("r", "/n/read.md"), entry("s", "/n/shaky.md"),
                 entry("gone", "/n/missing.md")}),
            6u);
  // The reads are those of "r", "s" and "gone"; the attempt on the missing file counts too.
  EXPECT_EQ(source->head_reads.load(), 3);  // only the entries without content

  const auto x = baseline("x");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->id, "x");
  EXPECT_EQ(x->hash, source->content_hash("x"));
  EXPECT_EQ(x->mtime, 5);
  EXPECT_FALSE(x->lossy);
  EXPECT_TRUE(baseline("l")->lossy);
  EXPECT_FALSE(baseline("t"));
  EXPECT_EQ(baseline("r")->hash, source->content_hash("on disk"));
  // The entry carried no time, so the 1000 comes from the source along with the text.
  EXPECT_EQ(baseline("r")->mtime, 1000);
  // An unstable read leaves the entry registered but without a baseline, since its hash might
  // describe a text that was still changing.
  EXPECT_FALSE(baseline("s"));
  EXPECT_FALSE(baseline("gone"));
  // Unknown ids and ids without baseline are left out; repeated ids answer twice.
  EXPECT_TRUE(registry.baselines({"nobody", "t"}).empty());
  EXPECT_EQ(registry.baselines({"x", "x"}).size(), 2u);
}

TEST_F(SearchRegistryTest, DeferredBaselineIsFilledByAStableHeadRead) {
  source->put("/n/d.md", "deferred");
  Registration deferred = entry("d", "/n/d.md");
  deferred.defer_baseline = true;
  add({deferred});
  // Deferring puts the read off entirely; the later `heads` call does it and stores the baseline
  // on the way.
  EXPECT_EQ(source->head_reads.load(), 0);
  EXPECT_FALSE(baseline("d"));
  ASSERT_EQ(registry.heads({"d"}).size(), 1u);
  ASSERT_TRUE(baseline("d"));
  EXPECT_EQ(baseline("d")->hash, source->content_hash("deferred"));
}

TEST_F(SearchRegistryTest, ABaselineOfAnOlderRegistrationIsDropped) {
  source->put("/n/one.md", "first");
  source->put("/n/two.md", "second");
  bool once = false;
  // While "first" is being read for "doc", a newer registration points the same id at another
  // path. It defers its own baseline, so any baseline found afterwards could only have come from
  // the older read. The hook calls back into the registry, which would deadlock if a non-recursive
  // lock were held across reads.
  source->during_read = [&](const std::string& path) {
    if (path != "/n/one.md" || once) return;
    once = true;
    Registration newer = entry("doc", "/n/two.md");
    newer.defer_baseline = true;
    add({newer});
  };
  add({entry("doc", "/n/one.md")});
  EXPECT_TRUE(registry.is_registered_with_path("doc", "/n/two.md"));
  // Keeping the hash of "first" here would tie the text of one.md to an id that now stands for
  // two.md.
  EXPECT_FALSE(baseline("doc"));
}

TEST_F(SearchRegistryTest, ARegistrationOvertakenByAClearRegistersNothing) {
  add({entry("old", "/n/old.md")});
  const std::uint64_t captured = registry.reset_generation();
  EXPECT_EQ(registry.clear(captured), 0u);
  // The clear moved the generation past `captured`. The late call still succeeds and answers the
  // unchanged size 0, so callers cannot take an ok result as proof that their entries are present.
  auto late = registry.register_entries({entry("late", "/n/late.md")}, captured);
  ASSERT_TRUE(late.ok());
  EXPECT_EQ(*late, 0u);
  EXPECT_EQ(registry.size(), 0u);
  // A clear that raced with another clear is absorbed by it.
  add({entry("kept", "/n/kept.md")});
  EXPECT_EQ(registry.clear(captured), 1u);
  // A removal with an outdated generation is ignored in the same way: "kept" survives and the size
  // stays 1.
  EXPECT_EQ(registry.remove({"kept"}, captured), 1u);
}

TEST_F(SearchRegistryTest, AClearDuringARegistrationsReadStopsIt) {
  source->put("/n/a.md", "a");
  source->put("/n/b.md", "b");
  // The clear falls between the two entries of one call: "a" must not come back when its read
  // returns, and "b" must not be added after it.
  source->during_read = [&](const std::string& path) {
    if (path == "/n/a.md") registry.clear(registry.reset_generation());
  };
  auto size = registry.register_entries({entry("a", "/n/a.md"), entry("b", "/n/b.md")},
                                        registry.reset_generation());
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, 0u);
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_TRUE(registry.baselines({"a"}).empty());
}

TEST_F(SearchRegistryTest, RemoveAndClearAnswerTheSize) {
  add({entry("a", "/n/a.md"), entry("b", "/n/b.md")});
  const std::uint64_t now = registry.reset_generation();
  EXPECT_EQ(registry.remove({"zzz"}, now), 2u);
  // Naming an id twice removes it once, leaving only "b".
  EXPECT_EQ(registry.remove({"a", "a"}, now), 1u);
  EXPECT_EQ(registry.clear(now), 0u);
  // Exactly one step for the clear: the two removals before it did not move the generation, so
  // `now` was still valid for each of them.
  EXPECT_EQ(registry.reset_generation(), now + 1);
}

TEST_F(SearchRegistryTest, HeadsAndTheirLimits) {
  const std::string small = "# Small\nbody";
  const std::string big(kHeadByteLimit + 10, 'b');
  // ASCII text, so bytes and UTF-16 units are equal in number and this is one unit over the limit.
  const std::string huge(kHeadUnitLimit + 1, 'h');
  const std::string exact(kHeadByteLimit, 'e');
  // The é takes two bytes, which makes the text one byte too long. A cut at the limit would split
  // it, so the head ends one byte earlier.
  std::string wide = std::string(kHeadByteLimit - 1, 'w') + "é";  // cut before the é
  source->put("/n/small.md", small);
  source->put("/n/big.md", big);
  source->put("/n/huge.md", huge);
  source->put("/n/exact.md", exact);
  source->put("/n/wide.md", wide);
  add({entry("small", "/n/small.md"), entry("big", "/n/big.md"), entry("huge", "/n/huge.md"),
       entry("exact", "/n/exact.md"), entry("wide", "/n/wide.md"),
       entry("missing", "/n/missing.md")});
  // Answers follow the order asked. Of the eight ids the unregistered one and the one without a
  // file drop out, while "small" is answered twice, leaving six.
  const auto heads =
      registry.heads({"huge", "unknown", "small", "missing", "big", "exact", "wide", "small"});
  ASSERT_EQ(heads.size(), 6u);
  EXPECT_EQ(heads[0].id, "huge");
  // Past the unit limit no text is handed out at all, not even a shortened head, but the unit
  // count is still reported.
  EXPECT_EQ(heads[0].content, "");
  EXPECT_TRUE(heads[0].truncated);
  EXPECT_EQ(heads[0].utf16_units, kHeadUnitLimit + 1);
  EXPECT_EQ(heads[1].id, "small");
  EXPECT_EQ(heads[1].content, small);
  EXPECT_FALSE(heads[1].truncated);
  EXPECT_EQ(heads[1].hash, source->content_hash(small));
  EXPECT_TRUE(heads[1].stable);
  EXPECT_EQ(heads[2].id, "big");
  EXPECT_EQ(heads[2].content.size(), kHeadByteLimit);
  EXPECT_TRUE(heads[2].truncated);
  EXPECT_EQ(heads[3].content, exact);
  EXPECT_FALSE(heads[3].truncated);
  EXPECT_EQ(heads[4].content.size(), kHeadByteLimit - 1);
  EXPECT_TRUE(heads[4].truncated);
  EXPECT_EQ(heads[5].id, "small");
}

TEST_F(SearchRegistryTest, HeadsOfARegistrationMovedDuringTheReadAreLeftOut) {
  source->put("/n/a.md", "a");
  add({entry("a", "/n/a.md")});
  // The hook is set only after the first registration, whose own read would otherwise trigger it.
  // The text then read belongs to a.md while the id already stands for b.md, so no head is
  // answered.
  source->during_read = [&](const std::string&) {
    source->during_read = nullptr;
    Registration moved = entry("a", "/n/b.md");
    moved.defer_baseline = true;
    add({moved});
  };
  EXPECT_TRUE(registry.heads({"a"}).empty());
}

TEST_F(SearchRegistryTest, UnstableHeadsAreAnsweredWithoutTouchingTheBaseline) {
  source->put("/n/a.md", "a");
  Registration deferred = entry("a", "/n/a.md");
  deferred.defer_baseline = true;
  add({deferred});
  source->unstable.insert("/n/a.md");
  const auto heads = registry.heads({"a"});
  ASSERT_EQ(heads.size(), 1u);
  // The caller still gets the text, flagged as unstable, but its hash is not stored as the
  // baseline.
  EXPECT_FALSE(heads[0].stable);
  EXPECT_FALSE(baseline("a"));
}

TEST_F(SearchRegistryTest, LinkCandidates) {
  source->put("/n/wiki.md", "see [[Other]]");
  source->put("/n/inline.md", "a [link](x.md)");
  source->put("/n/ref.md", "[ref]: x.md");
  source->put("/n/plain.md", "no links [here] at all");
  source->put("/n/shaky.md", "plain but moving");
  source->unstable.insert("/n/shaky.md");
  // One byte more than 3,145,728, too large to be checked for links.
  source->put("/n/large.md", std::string(3145729, 'x'));
  for (const char* id : {"wiki", "inline", "ref", "plain", "shaky", "large", "missing"}) {
    Registration r = entry(id, std::string("/n/") + id + ".md");
    r.defer_baseline = true;
    add({r});
  }
  // Only a document that was read in full, held still and shows no link form is left out. Whatever
  // cannot be settled counts as linked, so a possible link is not missed; "[here]" alone is no
  // link form.
  EXPECT_EQ(registry.links(
                {"wiki", "inline", "ref", "plain", "shaky", "large", "missing", "unregistered"}),
            (std::vector<std::string>{"wiki", "inline", "ref", "shaky", "large", "missing",
                                      "unregistered"}));
}

TEST_F(SearchRegistryTest, LinkCheckOfAReplacedRegistrationCountsAsLinked) {
  source->put("/n/plain.md", "plain");
  Registration plain = entry("p", "/n/plain.md");
  plain.defer_baseline = true;
  add({plain});
  source->during_read = [&](const std::string&) {
    source->during_read = nullptr;
    add({plain});  // same path, new sequence
  };
  // The text read has no link, but that finding belongs to the replaced registration. The same
  // path is not enough to keep it, so the id is answered as a candidate until a later check
  // settles it.
  EXPECT_EQ(registry.links({"p"}), (std::vector<std::string>{"p"}));
  EXPECT_TRUE(registry.links({"p"}).empty());
}

TEST_F(SearchRegistryTest, ScanGenerationRisesAndAClearResetsIt) {
  const std::uint64_t now = registry.reset_generation();
  registry.raise_scan_generation(5, now);
  // A lower value is ignored, so the generation stays at 5.
  registry.raise_scan_generation(4, now);
  EXPECT_EQ(registry.scan_generation(), 5u);
  registry.clear(now);
  EXPECT_EQ(registry.scan_generation(), 0u);
  registry.raise_scan_generation(9, now);  // captured before the clear
  EXPECT_EQ(registry.scan_generation(), 0u);
  // After the reset the count starts again from 0, so 2 is accepted although 5 was reached before
  // the clear.
  registry.raise_scan_generation(2, registry.reset_generation());
  EXPECT_EQ(registry.scan_generation(), 2u);
}

}  // namespace
}  // namespace tevra::search
