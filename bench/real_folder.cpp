/*
 * Builds a large folder of Markdown notes, attachments and hidden settings for benchmarks to read,
 * and deletes it when the object goes. The constructor first plans the folders and their shares of
 * the notes, then turns the shares into whole counts, and then writes generated text file by file
 * while adding up the totals. One random generator runs through all of it, so the order of the
 * draws is part of the result: a draw added or removed anywhere changes everything generated after
 * it. The shared instance is built once per process and read through once, so that its files start
 * out in the page cache.
 */
#include "real_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tevra::bench {
namespace {

namespace stdfs = std::filesystem;

// A small deterministic generator, so that every run builds the same folder.
class Random {
 public:
  // The added constant keeps the state away from zero for seed 0.
  explicit Random(std::uint64_t seed)
      : state_(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL) {}
  // The state moves by a fixed odd step and wraps at 64 bits, so it passes through every value
  // before it repeats; the shifts and multiplications only scramble the copy that is returned.
  std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ULL;  // splitmix64
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. For n = 0 it returns 0 without a draw, which avoids the division by zero but
  // is no valid index into an empty list.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  // The top 53 bits over 2^53: a double holds each of these exactly, and the result stays below 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  bool chance(double p) { return unit() < p; }
  double normal() {
    // Box-Muller, from two draws. The floor keeps log() off zero, and it bounds the result to
    // about 7.4 either way.
    const double u = std::max(unit(), 1e-12);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * unit());
  }
  // Log-normal with the given median, the skew of real note sizes: most are a few KB, a long
  // tail reaches a few hundred.
  std::size_t log_normal(double median, double sigma) {
    // normal() is symmetric around 0, so half of the results fall below the median. With 2500 and
    // 1.1, one deviation up gives about 7,500 and one down about 830.
    return static_cast<std::size_t>(median * std::exp(sigma * normal()));
  }

 private:
  std::uint64_t state_;
};

class Vocabulary {
 public:
  Vocabulary() {
    const char* syllables[] = {"ka",  "lo", "mi", "ren", "ta",  "vo", "sel", "dor", "an",  "ti",
                               "gra", "pu", "ne", "os",  "hal", "ru", "bel", "cy",  "fen", "wi"};
    // 20 by 20 syllables in two forms make 800 entries. The 22 common words go in ten times each,
    // 220 entries, so about one draw in five is a common word. Words also become folder and file
    // names, so none may hold a slash.
    for (const char* a : syllables) {
      for (const char* b : syllables) {
        words_.push_back(std::string(a) + b);
        words_.push_back(std::string(a) + b + "s");
      }
    }
    for (const char* common : {"the",     "and",   "of",     "to",   "in",   "a",    "is",   "for",
                               "river",   "stone", "note",   "plan", "with", "that", "from", "into",
                               "meeting", "draft", "review", "todo", "idea", "it"}) {
      for (int i = 0; i < 10; ++i) words_.push_back(common);
    }
    for (const char* accented : {"café", "naïve", "Straße", "İstanbul", "Ωμέγα", "ΟΔΟΣ", "façade",
                                 "Ærø", "smörgåsbord", "Łódź", "über"}) {
      words_.push_back(accented);
    }
  }
  const std::string& word(Random& random) const { return words_[random.below(words_.size())]; }

 private:
  std::vector<std::string> words_;
};

// The list lengths are repeated as plain numbers where a line is drawn: below(8) here and for the
// emoji, below(5) for the code. A longer list needs its number raised too, or the new entries are
// never picked.
const char* const kCjkLines[] = {
    "東京タワーに行って、夜景を見ました。", "今日は川の石を拾った。",
    "会議のメモ：来週の計画を確認する。",   "北京的秋天很美，天空很蓝。",
    "서울에서 친구를 만났습니다.",          "この問題は明日までに解決する必要がある。",
    "项目进度：第二阶段已完成百分之八十。", "読書メモ：第三章の要点をまとめる。",
};

const char* const kEmoji[] = {"🙂", "🚀", "✅", "📌", "🔥", "📝", "👍🏽", "🇯🇵"};

// Each snippet ends in a newline, so that the closing fence starts a line of its own.
const char* const kCode[] = {
    "def load(path):\n    with open(path) as f:\n        return f.read()\n",
    "const total = items.reduce((sum, item) => sum + item.price, 0);\n",
    "SELECT id, title FROM notes WHERE updated_at > now() - interval '7 days';\n",
    "for (auto& entry : entries) {\n  if (entry.dirty) save(entry);\n}\n",
    "git log --oneline --follow -- notes/plan.md\n",
};

// Of six styles, 0 capitalises the first letter, 1 the whole word, and the other four leave it
// alone. The casts matter because toupper is undefined for negative char values.
std::string cased(std::string word, Random& random) {
  const std::size_t style = random.below(6);
  if (style == 0 && !word.empty()) {
    word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  } else if (style == 1) {
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return word;
}

struct NoteStyle {
  bool cjk = false;
  bool emoji = false;
  bool front_matter = false;
};

void append_paragraph(std::string& text, const Vocabulary& words, Random& random,
                      const NoteStyle& style) {
  const std::size_t count = 8 + random.below(40);
  for (std::size_t w = 0; w < count; ++w) {
    text += words.word(random);
    if (style.emoji && random.chance(0.04)) text += std::string(" ") + kEmoji[random.below(8)];
    text += w + 1 == count ? ".\n\n" : (random.chance(0.08) ? ", " : " ");
  }
}

// The text grows block by block until it reaches the target, so a note ends up at least that long
// and usually somewhat over. The style is drawn once per note, and the index alone decides which
// notes get a needle.
std::string note_text(std::size_t index, std::size_t target, const Vocabulary& words,
                      Random& random) {
  NoteStyle style;
  style.cjk = random.chance(0.10);
  style.emoji = random.chance(0.15);
  style.front_matter = random.chance(0.40);
  std::string text;
  text.reserve(target + 256);
  if (style.front_matter) {
    // The ranges keep each date valid without a calendar: years 2017 to 2024, months 01 to 09,
    // days 10 to 19.
    text += "---\ntitle: " + words.word(random) + " " + words.word(random) + "\ntags: [" +
            words.word(random) + ", " + words.word(random) + "]\ncreated: 20" +
            std::to_string(17 + random.below(8)) + "-0" + std::to_string(1 + random.below(9)) +
            "-1" + std::to_string(random.below(10)) + "\n---\n\n";
  }
  text += "# " + words.word(random) + " " + words.word(random) + "\n\n";
  while (text.size() < target) {
    // Out of 20: 0 is a heading, 1 and 2 are links, 3 is code, and 4 is a table three times in
    // ten. What is left of 4, and 5 to 9, becomes a CJK line in CJK notes; the rest are
    // paragraphs.
    const std::size_t kind = random.below(20);
    if (kind == 0) {
      text += "## " + words.word(random) + " " + words.word(random) + "\n\n";
    } else if (kind <= 2) {
      text += "- [" + words.word(random) + "](" + words.word(random) + ".md) " +
              words.word(random) + "\n- [[" + words.word(random) + "]]\n- [ ] " +
              words.word(random) + " " + words.word(random) + "\n\n";
    } else if (kind == 3) {
      text += "```\n";
      text += kCode[random.below(5)];
      text += "```\n\n";
    } else if (kind == 4 && random.chance(0.3)) {
      text += "| " + words.word(random) + " | " + words.word(random) + " |\n|---|---|\n| " +
              words.word(random) + " | " + std::to_string(random.below(1000)) + " |\n\n";
    } else if (style.cjk && kind < 10) {
      text += kCjkLines[random.below(8)];
      text += "\n";
    } else {
      append_paragraph(text, words, random, style);
    }
  }
  // The needles, in mixed case.
  if (index % 20 == 7) text.insert(text.size() / 2, " the old " + cased(kRareWord, random) + " ");
  // One note in a hundred: 31, 131, 231. As 31 % 20 is 11, not 7, no note gets both needles. The
  // two words are cased separately, so "QUIET harbor" can occur.
  if (index % 100 == 31) {
    text.insert(text.size() / 3,
                " a " + cased("quiet", random) + " " + cased("harbor", random) + " ");
  }
  return text;
}

void write_file(const stdfs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Catches a failed open as well, since writing to an unopened stream leaves it failed. The
  // parent folder must already exist.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string two_digits(std::size_t n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

struct FolderPlan {
  stdfs::path path;
  // For the fixed folders this is a number of notes from the start; for the random tree it is a
  // relative weight until plan_folders scales it.
  double weight = 1;
};

// The folders and how many notes each draws: flat inboxes take big fixed shares, the rest a
// Pareto-like weight so that most hold a handful and a few hold hundreds.
std::vector<FolderPlan> plan_folders(const stdfs::path& root, const RealFolderShape& shape,
                                     const Vocabulary& words, Random& random) {
  std::vector<FolderPlan> plan;
  const double total = static_cast<double>(shape.notes);
  plan.push_back({root, total * 0.02});
  // Must stay the second entry: the constructor gives the notes lost to rounding to counts[1].
  plan.push_back({root / "Inbox", total * 0.12});
  plan.push_back({root / "Clippings", total * 0.08});
  for (int year = 2017; year <= 2024; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // 6% of the notes over 8 years of 12 months. With 10,000 notes that is 6.25 a month, of
      // which the constructor keeps 6.
      plan.push_back(
          {root / "Journal" / std::to_string(year) / two_digits(month), total * 0.06 / 96});
    }
  }
  // A dozen levels deep: research kept as nested topics.
  for (int chain = 0; chain < 12; ++chain) {
    stdfs::path deep = root / "Research" / ("thread-" + std::to_string(chain));
    for (int level = 0; level < 12; ++level) {
      deep /= words.word(random) + "-" + std::to_string(level);
      // Each level is an entry of its own, so notes lie at every depth. The weight of 2 to 8 does
      // not grow with the number of notes.
      plan.push_back({deep, 2 + random.unit() * 6});
    }
  }
  // The fixed entries number 3 + 96 + 144 = 243. A shape asking for no more than that gets no
  // random tree.
  const std::size_t rest = shape.folders > plan.size() ? shape.folders - plan.size() : 0;
  std::vector<FolderPlan> tree;
  const char* tops[] = {"Projects", "Areas", "Archive", "Meetings", "Reading", "Work"};
  for (std::size_t i = 0; i < rest; ++i) {
    stdfs::path dir = root / tops[random.below(6)];
    if (!tree.empty() && random.chance(0.6)) {
      dir = tree[random.below(tree.size())].path;  // below an earlier folder
    }
    // The number keeps the paths apart when the same word is drawn twice.
    dir /= words.word(random) + "-" + std::to_string(i);
    // Runs from 1 to about 250 (1000 to the power 0.8), with a middle value near 1.7. The factor
    // 0.999 keeps the base above zero.
    tree.push_back({dir, 1.0 / std::pow(1.0 - random.unit() * 0.999, 0.8)});
  }
  double tree_weight = 0;
  for (const FolderPlan& folder : tree) tree_weight += folder.weight;
  double fixed_weight = 0;
  for (const FolderPlan& folder : plan) fixed_weight += folder.weight;
  // With few notes the fixed folders can claim more than the total; the tree then gets nothing
  // instead of a negative share.
  const double left = std::max(0.0, total - fixed_weight);
  for (FolderPlan& folder : tree) {
    // Makes the tree's weights add up to what is left. Each raw weight is at least 1, so the
    // divisor is not zero whenever this loop runs.
    folder.weight = folder.weight / tree_weight * left;
    plan.push_back(std::move(folder));
  }
  return plan;
}

}  // namespace

stdfs::path fresh_bench_folder(const std::string& purpose) {
  const char* base = std::getenv("TEVRA_BENCH_DIR");
  if (!base) base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/tevra-bench-" + purpose + "-XXXXXX";
  // mkdtemp fills in the X's in place, so the pattern is then the path of the new folder. Removing
  // it is left to the caller.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
  return pattern;
}

// Reads each file to its end and drops the bytes; the empty loop body is intended. Files that
// cannot be opened are passed over.
void warm_page_cache(const stdfs::path& root) {
  std::vector<char> buffer(1 << 16);
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
}

RealFolder::RealFolder(stdfs::path root, const RealFolderShape& shape) : root_(std::move(root)) {
  const Vocabulary words;
  Random random(shape.seed);
  std::vector<FolderPlan> plan = plan_folders(root_, shape, words, random);
  for (const FolderPlan& folder : plan) stdfs::create_directories(folder.path);

  // Whole notes per folder, by weight, the remainder going to the heaviest.
  std::vector<std::size_t> counts(plan.size());
  std::size_t assigned = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    counts[i] = static_cast<std::size_t>(plan[i].weight);
    assigned += counts[i];
  }
  counts[1] += shape.notes > assigned ? shape.notes - assigned : 0;

  // Runs on through all the notes, the oversize and Latin-1 ones included, so it keeps the file
  // names unique and spreads the needles over the folders.
  std::size_t index = 0;
  for (std::size_t f = 0; f < plan.size(); ++f) {
    for (std::size_t n = 0; n < counts[f]; ++n, ++index) {
      std::size_t target = std::clamp<std::size_t>(random.log_normal(2500, 1.1), 80, 400000);
      // With 10,000 notes and 20 large ones the step is 501, so notes 5, 506 and so on up to 9,524
      // are large, which makes 20. The max() and the + 1 keep both divisors above zero.
      if (index % (shape.notes / std::max<std::size_t>(shape.large_notes, 1) + 1) == 5) {
        target = 1000000 + random.below(1800000);
      }
      const std::string text = note_text(index, target, words, random);
      const stdfs::path file =
          plan[f].path / (words.word(random) + "-" + std::to_string(index) + ".md");
      write_file(file, text);
      notes_.push_back(file.string());
      note_bytes_ += text.size();
    }
  }
  // Over the search's read limit: read by ripgrep, skipped by the search.
  for (std::size_t i = 0; i < shape.oversize_notes; ++i, ++index) {
    // Oversize and Latin-1 notes come on top of the planned counts.
    const std::string text = note_text(index, 3200000 + random.below(1500000), words, random);
    const stdfs::path file = root_ / "Clippings" / ("export-" + std::to_string(i) + ".md");
    write_file(file, text);
    notes_.push_back(file.string());
    note_bytes_ += text.size();
  }
  // Old exports in Latin-1: not valid UTF-8.
  for (std::size_t i = 0; i < shape.not_utf8_notes; ++i, ++index) {
    std::string text = note_text(index, 3000, words, random);
    // A high byte followed by a plain letter or space is not valid UTF-8. The "e" after \xE9 is
    // written \x65 because the hex escape would otherwise swallow it.
    text += "\nCaf\xE9 cr\xE8me br\xFBl\xE9\x65, na\xEFve \xC0 la carte.\n";
    const stdfs::path file = root_ / "Archive" / ("latin1-" + std::to_string(i) + ".md");
    // Archive exists only if the random tree happened to use it, so it is made here.
    stdfs::create_directories(file.parent_path());
    write_file(file, text);
    notes_.push_back(file.string());
    note_bytes_ += text.size();
  }
  total_bytes_ = note_bytes_;
  files_ = notes_.size();

  // Attachments beside the notes: images, PDFs, data files the scan tracks or skips.
  const char* kinds[] = {".png", ".jpg", ".pdf", ".yaml", ".json", ".canvas"};
  for (std::size_t i = 0; i < shape.attachments; ++i) {
    const FolderPlan& folder = plan[random.below(plan.size())];
    const char* kind = kinds[random.below(6)];
    std::string bytes;
    // Compared as string views, since == on two char pointers would compare addresses.
    if (std::string_view(kind) == ".yaml" || std::string_view(kind) == ".json") {
      bytes =
          "name: " + words.word(random) + "\nvalue: " + std::to_string(random.below(1000)) + "\n";
    } else {
      bytes.resize(2000 + random.below(60000));
      for (char& b : bytes) b = static_cast<char>(random.next());
      bytes[3] = '\0';  // binary to every reader
    }
    write_file(folder.path / ("file-" + std::to_string(i) + kind), bytes);
    total_bytes_ += bytes.size();
    ++files_;
  }
  // An editor's hidden settings.
  stdfs::create_directories(root_ / ".obsidian" / "plugins");
  for (const char* name : {"app.json", "workspace.json", "plugins/data.json"}) {
    write_file(root_ / ".obsidian" / name, "{\"theme\": \"dark\"}\n");
    ++files_;
  }
  // Counted on disk because parents such as Journal and its years are created without being in the
  // plan. The root itself is not counted.
  for (const auto& entry : stdfs::recursive_directory_iterator(root_)) {
    if (entry.is_directory()) ++folders_;
  }
}

RealFolder::~RealFolder() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  stdfs::remove_all(root_, ignored);
}

std::string RealFolder::summary() const {
  return std::to_string(files_) + " files (" + std::to_string(notes_.size()) + " notes, " +
         std::to_string(note_bytes_ / 1000000) + " MB of notes) in " + std::to_string(folders_) +
         " folders";
}

const RealFolder& RealFolder::shared() {
  static const RealFolder folder = [] {
    RealFolderShape shape;
    if (const char* notes = std::getenv("TEVRA_BENCH_NOTES")) {
      // Text that is not a number reads as 0 and so becomes 1,000 notes. For 9,600 notes the
      // folders come to 200.
      shape.notes = std::max<std::size_t>(1000, std::strtoull(notes, nullptr, 10));
      shape.folders = std::max<std::size_t>(100, shape.notes / 48);
    }
    // Returned as a temporary, so it is built directly in the static; a separate copy would delete
    // the folder when destroyed.
    return RealFolder(fresh_bench_folder("real"), shape);
  }();
  // A second static, so that the read-through happens once, after the folder is complete.
  static const bool warmed = (warm_page_cache(folder.root()), true);
  (void)warmed;
  return folder;
}

}  // namespace tevra::bench
