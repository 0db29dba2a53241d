// The content search against `rg -i -F -l`, side by side in the same run (side_by_side.h),
// with 8 workers and `rg -j 8`: one, two and three terms over the notes of the real-shaped
// folder (target: at most 1.0 times ripgrep's time), and needles beyond ASCII (CJK, German,
// Greek) as extra cases. Ripgrep reads the same notes (`-g '*.md'`); every comparison also says
// whether both found the same documents, leaving out those the search skips by rule (over
// 3 MB). The corpus this benchmark used first (20,000 notes of 4 to 16 KB, one in eight with
// CJK, twenty over 1 MB) is kept as an extra case, with 2 and 8 workers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "real_folder.h"
#include "search/scan.h"
#include "side_by_side.h"

namespace {

namespace stdfs = std::filesystem;

// The notes of the first corpus, built the same way as before.
class UniformCorpus {
 public:
  // The corpus is built the first time a uniform case asks for it, so a run filtered to other
  // cases does not pay for it. Being a static, it is destroyed at normal exit, which removes the
  // folder.
  static const UniformCorpus& get() {
    static const UniformCorpus corpus;
    return corpus;
  }
  const stdfs::path& root() const { return root_; }
  const std::vector<std::string>& files() const { return files_; }
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the program.
  ~UniformCorpus() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

 private:
  UniformCorpus() : root_(tevra::bench::fresh_bench_folder("corpus")) {
    // A fixed xorshift seed, so the texts are the same on every run. 42 times any integer is even,
    // also after wrapping, so adding 1 makes the state odd and therefore not zero; a zero state
    // would yield zeros forever. The draws below all advance this one state, so adding, dropping
    // or reordering one changes the text that follows it.
    std::uint64_t state = 42 * 0x9E3779B97F4A7C15ULL + 1;
    const auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
    };
    std::vector<std::string> words;
    const char* syllables[] = {"ka",  "lo", "mi", "ren", "ta",  "vo", "sel", "dor", "an",  "ti",
                               "gra", "pu", "ne", "os",  "hal", "ru", "bel", "cy",  "fen", "wi"};
    for (const char* a : syllables) {
      for (const char* b : syllables) words.push_back(std::string(a) + b);
    }
    // Twelve copies give these words more weight: 20 x 20 syllable pairs plus 8 x 12 copies make
    // 496 entries, so "river" fills 12 of 496, about 2.4% of the draws.
    for (const char* common : {"the", "and", "of", "river", "stone", "note", "plan", "with"}) {
      for (int i = 0; i < 12; ++i) words.push_back(common);
    }
    const char* cjk[] = {"東京タワーに行って、夜景を見ました。", "今日は川の石を拾った。",
                         "北京的秋天很美，天空很蓝。", "서울에서 친구를 만났습니다."};
    for (int i = 0; i < 20000; ++i) {
      // Notes 0 to 199 go in area-0, 200 to 399 in area-1, and so on up to area-99. The folder is
      // made at the first note of each group, because opening a file stream does not create
      // directories.
      const stdfs::path dir = root_ / ("area-" + std::to_string(i / 200));
      if (i % 200 == 0) stdfs::create_directories(dir);
      std::size_t target = 4000 + next() % 12000;
      if (i % 1000 == 500) target = 1000000 + next() % 1500000;
      std::string text = "# Note " + std::to_string(i) + "\n\n";
      while (text.size() < target) {
        // The index test short-circuits, so notes without CJK spend no draw here; in the others
        // about 4 passes in 10 add a CJK line.
        if (i % 8 == 0 && next() % 10 < 4) {
          text += cjk[next() % 4];
          text += "\n";
          continue;
        }
        for (int w = 0; w < 14; ++w) text += words[next() % words.size()] + (w == 13 ? ".\n" : " ");
      }
      // Both insertions cut at a byte offset, which could split a multi-byte character, but the
      // planted notes have odd indexes (7, 27, 31, 131) and CJK text goes only into multiples of
      // 8, so the text cut here is ASCII. That plants 1,000 and 200 notes, and no note gets both:
      // 31, 131 and so on leave 11 when divided by 20, not 7.
      if (i % 20 == 7) text.insert(text.size() / 2, " the old Lantern ");
      if (i % 100 == 31) text.insert(text.size() / 3, " a quiet harbor ");
      const stdfs::path file = dir / ("note-" + std::to_string(i) + ".md");
      // The temporary stream closes at the end of the statement, so the note is flushed before the
      // folder is read back below.
      std::ofstream(file, std::ios::binary) << text;
      files_.push_back(file.string());
    }
    tevra::bench::warm_page_cache(root_);
  }
  stdfs::path root_;
  std::vector<std::string> files_;
};

// A registry over `files`, registered as the page registers them (baselines deferred). Never
// destroyed, like the program's.
tevra::search::SearchRegistry& registry_of(const std::vector<std::string>& files) {
  auto* registry = new tevra::search::SearchRegistry(tevra::search::file_document_source());
  std::vector<tevra::search::Registration> entries;
  for (const std::string& file : files) {
    tevra::search::Registration entry;
    // The path doubles as the id, so the id of a hit can be compared as text with the paths
    // ripgrep prints.
    entry.id = file;
    entry.path = file;
    entry.defer_baseline = true;
    entries.push_back(std::move(entry));
  }
  if (!registry->register_entries(entries, registry->reset_generation())) std::abort();
  return *registry;
}

// Splits on spaces: "quiet harbor" gives "quiet" and "harbor". The space appended to the needle
// flushes the last term, and runs of spaces give no empty term, which matters because an empty
// ripgrep pattern matches every line.
std::vector<std::string> terms_of(const std::string& needle) {
  std::vector<std::string> terms;
  std::string term;
  for (const char c : needle + " ") {
    if (c != ' ') {
      term += c;
    } else if (!term.empty()) {
      terms.push_back(std::move(term));
      term.clear();
    }
  }
  return terms;
}

// The documents ripgrep lists that the search may find: not over its read limit, and not
// longer than its document limit once decoded.
std::set<std::string> searchable(const std::string& listing) {
  std::set<std::string> files;
  std::size_t start = 0;
  for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string file = listing.substr(start, end - start);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() >= tevra::search::kScanByteLimit) continue;
    // Counts the UTF-16 length without decoding: a byte that is not a continuation byte starts a
    // character and counts 1, and a lead byte from 0xF0 up counts 1 more for the surrogate pair.
    // "a東😀" is 1 + 3 + 4 bytes and gives 1 + 1 + 2 = 4 units.
    std::size_t units = 0;
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    if (units <= tevra::search::kMaxDocumentUnits) files.insert(std::move(file));
  }
  return files;
}

// Counts the differences in both directions, as equal totals can hide them: {a, b} against {b, c}
// reports 2 hits on each side with 1 only on that side.
std::string compare_hits(const std::set<std::string>& ours, const std::set<std::string>& theirs) {
  std::size_t only_ours = 0;
  for (const std::string& id : ours) only_ours += theirs.count(id) == 0;
  std::size_t only_theirs = 0;
  for (const std::string& id : theirs) only_theirs += ours.count(id) == 0;
  if (only_ours == 0 && only_theirs == 0) return "same " + std::to_string(ours.size()) + " hits";
  return "hits differ: " + std::to_string(ours.size()) + " ours (" + std::to_string(only_ours) +
         " only ours), " + std::to_string(theirs.size()) + " rg's (" + std::to_string(only_theirs) +
         " only rg's)";
}

void search_against_ripgrep(benchmark::State& state, const std::string& corpus,
                            tevra::search::SearchRegistry& registry, const stdfs::path& root,
                            const std::string& needle, std::size_t workers) {
  // Shared by all comparisons, so a generation number is not used twice even when several cases
  // search the same registry.
  static std::uint64_t generation = 0;
  std::set<std::string> our_hits;
  std::string listing;  // ripgrep's, sifted after the rounds
  const auto ours = [&] {
    tevra::search::ScanRequest request;
    request.generation = ++generation;
    // Lengths here are in UTF-16 units, not bytes: "東京タワー" is 15 bytes but 5 units.
    request.needle = tevra::search::utf8_to_utf16(needle);
    request.fallback_length = request.needle.size();
    request.captured_reset = registry.reset_generation();
    request.max_workers = workers;
    registry.raise_scan_generation(request.generation, request.captured_reset);
    auto result = tevra::search::run_scan(registry, request);
    if (!result) return false;
    // Cleared on each run, so the set holds the hits of the latest run only instead of a union
    // over the rounds.
    our_hits.clear();
    for (const auto& hit : *result) our_hits.insert(hit.id);
    return true;
  };
  std::vector<std::string> ripgrep = {"rg", "-i",  "-F", "-l", "-j", std::to_string(workers),
                                      "-g", "*.md"};
  // Several -e patterns are alternatives to ripgrep: it lists a note that contains at least one of
  // the terms.
  for (const std::string& term : terms_of(needle)) ripgrep.insert(ripgrep.end(), {"-e", term});
  ripgrep.push_back(root.string());
  const auto baseline = [&] {
    auto output = tevra::bench::run_program(ripgrep);
    if (!output) return false;
    listing = std::move(*output);
    return true;
  };
  std::string name = "search \"" + needle + "\"";
  name += ", " + std::to_string(terms_of(needle).size()) + " term(s), " + std::to_string(workers) +
          " workers, " + corpus;
  tevra::bench::compare(state, {name, "rg -i -F -l", 1.0}, ours, baseline,
                        [&] { return compare_hits(our_hits, searchable(listing)); });
}

void real(benchmark::State& state, const std::string& needle) {
  const tevra::bench::RealFolder& folder = tevra::bench::RealFolder::shared();
  // One registry serves all the real-shaped cases. It is built before the rounds start, so
  // registration is not part of the timing.
  static tevra::search::SearchRegistry& registry = registry_of(folder.notes());
  search_against_ripgrep(state, "real-shaped", registry, folder.root(), needle, 8);
}

void uniform(benchmark::State& state, const std::string& needle) {
  const UniformCorpus& corpus = UniformCorpus::get();
  static tevra::search::SearchRegistry& registry = registry_of(corpus.files());
  search_against_ripgrep(state, "20000 uniform notes", registry, corpus.root(), needle,
                         static_cast<std::size_t>(state.range(0)));
}

void BM_SearchOneTermVsRipgrep(benchmark::State& state) {
  real(state, "lantern");
}
void BM_SearchTwoTermsVsRipgrep(benchmark::State& state) {
  real(state, "quiet harbor");
}
void BM_SearchThreeTermsVsRipgrep(benchmark::State& state) {
  real(state, "river stone lantern");
}
void BM_SearchCjkVsRipgrep(benchmark::State& state) {
  real(state, "東京タワー");
}
void BM_SearchGermanVsRipgrep(benchmark::State& state) {
  real(state, "straße");
}
void BM_SearchGreekVsRipgrep(benchmark::State& state) {
  // Capital Σ has two lower-case forms, σ and the word-final ς, so this needle exercises case
  // folding beyond one-to-one pairs.
  real(state, "ΟΔΟΣ ωμέγα");
}
void BM_UniformSearchOneTermVsRipgrep(benchmark::State& state) {
  uniform(state, "lantern");
}
void BM_UniformSearchThreeTermsVsRipgrep(benchmark::State& state) {
  uniform(state, "river stone lantern");
}

}  // namespace

TEVRA_SIDE_BY_SIDE(BM_SearchOneTermVsRipgrep);
TEVRA_SIDE_BY_SIDE(BM_SearchTwoTermsVsRipgrep);
TEVRA_SIDE_BY_SIDE(BM_SearchThreeTermsVsRipgrep);
TEVRA_SIDE_BY_SIDE(BM_SearchCjkVsRipgrep);
TEVRA_SIDE_BY_SIDE(BM_SearchGermanVsRipgrep);
TEVRA_SIDE_BY_SIDE(BM_SearchGreekVsRipgrep);
// Each Arg registers a separate run, and uniform reads the value through state.range(0) as the
// worker count, so a case built on uniform needs at least one Arg.
TEVRA_SIDE_BY_SIDE(BM_UniformSearchOneTermVsRipgrep)->Arg(2)->Arg(8);
TEVRA_SIDE_BY_SIDE(BM_UniformSearchThreeTermsVsRipgrep)->Arg(2)->Arg(8);
