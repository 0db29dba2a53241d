#include "search/byte_pattern.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "search/literal.h"
#include "search/text_rules.h"
#include "util/utf8.h"

namespace tevra::search {
namespace {

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kReplacement = util::kReplacementCharacter;
// No character at or above this has a case mapping.
constexpr char32_t kCasedLimit = 0x20000;

// Which other document characters a rule maps to a given character: those whose whole mapping
// it is, and those whose longer mapping merely holds it (U+0130 holds "i" and U+0307). A
// character that maps to itself is its own source besides.
struct Sources {
  std::unordered_map<char32_t, std::vector<char32_t>> whole;
  std::unordered_map<char32_t, std::vector<char32_t>> partial;
};

const Sources& sources_of(CaseRule rule) {
  static const auto build = [](CaseRule r) {
    Sources sources;
    for (char32_t c = 0; c < kCasedLimit; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (r == CaseRule::simple_fold) {
        const char32_t folded = simple_case_fold(c);
        if (folded != c) sources.whole[folded].push_back(c);
        continue;
      }
      if (c == kCapitalSigma) {
        // Small or final by its neighbours.
        sources.whole[kSmallSigma].push_back(c);
        sources.whole[kFinalSigma].push_back(c);
        continue;
      }
      char32_t out[3];
      const std::size_t count = lowercase_char(c, out);
      if (count > 1) {
        for (std::size_t k = 0; k < count; ++k) sources.partial[out[k]].push_back(c);
      } else if (out[0] != c) {
        sources.whole[out[0]].push_back(c);
      }
    }
    return sources;
  };
  static const Sources lower = build(CaseRule::lower_case);
  static const Sources folded = build(CaseRule::simple_fold);
  return rule == CaseRule::lower_case ? lower : folded;
}

bool maps_to_itself(CaseRule rule, char32_t c) {
  if (rule == CaseRule::simple_fold) return simple_case_fold(c) == c;
  if (c == kCapitalSigma) return false;
  char32_t out[3];
  return lowercase_char(c, out) == 1 && out[0] == c;
}

// Every document character the rule maps to `c`, wholly or in part.
std::vector<char32_t> sources_of(CaseRule rule, char32_t c) {
  std::vector<char32_t> all;
  if (maps_to_itself(rule, c)) all.push_back(c);
  const Sources& sources = sources_of(rule);
  for (const auto* map : {&sources.whole, &sources.partial}) {
    if (const auto found = map->find(c); found != map->end()) {
      all.insert(all.end(), found->second.begin(), found->second.end());
    }
  }
  return all;
}

bool has_partial_sources(CaseRule rule, char32_t c) {
  return sources_of(rule).partial.count(c) != 0;
}

// How a character stands in a byte run: the bytes the document holds it as, with 0x20 in the
// mask where a byte may also lack that bit (the one other character that maps to it differs
// from it there alone, as ASCII and many accented, Greek and Cyrillic capitals do). None when
// the character has other sources.
struct RunBytes {
  std::string bytes;
  std::string masks;
};

std::optional<RunBytes> run_bytes(CaseRule rule, char32_t c) {
  if (has_partial_sources(rule, c)) return std::nullopt;
  const std::vector<char32_t> sources = sources_of(rule, c);
  if (sources.empty() || sources[0] != c || sources.size() > 2) return std::nullopt;
  RunBytes run;
  util::append_utf8(run.bytes, c);
  run.masks.assign(run.bytes.size(), '\0');
  if (sources.size() == 1) return run;
  std::string other;
  util::append_utf8(other, sources[1]);
  if (other.size() != run.bytes.size()) return std::nullopt;
  std::size_t differing = 0;
  for (std::size_t k = 0; k < other.size(); ++k) {
    if (other[k] == run.bytes[k]) continue;
    // The bit set in the character's own byte: OR-ing it in maps the other byte onto it. Only
    // a continuation byte or an ASCII one, so that a lead byte stays exact.
    const bool one_bit = (run.bytes[k] ^ other[k]) == 0x20 && (run.bytes[k] & 0x20) != 0;
    if (!one_bit || (k == 0 && other.size() > 1)) return std::nullopt;
    run.masks[k] = 0x20;
    ++differing;
  }
  if (differing != 1) return std::nullopt;
  return run;
}

// The character that ends at byte `end` (exclusive) and its length; U+FFFD when the bytes
// before `end` are not one valid sequence ending there. A valid sequence always decodes as
// itself whatever precedes it, since its first byte is never a continuation byte.
char32_t char_before(std::string_view bytes, std::size_t end, std::size_t* length) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t begin = end - 1;
  if (p[begin] < 0x80) {
    *length = 1;
    return p[begin];
  }
  while (begin > 0 && end - begin < 4 && (p[begin] & 0xC0) == 0x80) --begin;
  std::size_t length_at = 0;
  const char32_t c = util::decode_utf8_at(bytes, begin, &length_at);
  *length = end - begin;
  if (c == kReplacement || begin + length_at != end) return kReplacement;
  return c;
}

}  // namespace

BytePattern::BytePattern(std::u32string_view mapped, CaseRule rule) : mapped_(mapped), rule_(rule) {
  for (const char32_t c : mapped_) {
    // The exact matchers may find such a unit where the bytes hold an invalid sequence.
    if (c == kReplacement || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) decidable_ = false;
  }
  if (mapped_.empty() || !decidable_) {
    decidable_ = false;
    return;
  }
  // The longest run of characters that stand for fixed bytes, measured in bytes.
  std::vector<std::optional<RunBytes>> runs;
  for (const char32_t c : mapped_) runs.push_back(run_bytes(rule_, c));
  std::size_t best_begin = 0, best_end = 0, best_bytes = 0;
  for (std::size_t i = 0; i < mapped_.size();) {
    if (!runs[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    std::size_t bytes = 0;
    while (j < mapped_.size() && runs[j]) bytes += runs[j++]->bytes.size();
    if (bytes > best_bytes) {
      best_begin = i;
      best_end = j;
      best_bytes = bytes;
    }
    i = j;
  }
  // Failing a good run, the character with the fewest sources, beyond ASCII when possible (its
  // bytes are rarer); each of its sources is searched for.
  std::size_t best_char = 0;
  std::size_t best_cost = SIZE_MAX;
  for (std::size_t i = 0; i < mapped_.size(); ++i) {
    const char32_t c = mapped_[i];
    std::size_t cost = sources_of(rule_, c).size() + (has_partial_sources(rule_, c) ? 4 : 0);
    if (c < 0x80) cost += 8;
    if (cost < best_cost) {
      best_cost = cost;
      best_char = i;
    }
  }
  const bool run_is_good = best_bytes >= 3 || (best_bytes > 0 && mapped_[best_char] < 0x80);
  if (run_is_good) {
    anchor_begin_ = best_begin;
    anchor_end_ = best_end;
    for (std::size_t i = best_begin; i < best_end; ++i) {
      anchor_run_ += runs[i]->bytes;
      anchor_masks_ += runs[i]->masks;
    }
    return;
  }
  anchor_begin_ = best_char;
  anchor_end_ = best_char + 1;
  for (const char32_t source : sources_of(rule_, mapped_[best_char])) {
    std::string encoded;
    util::append_utf8(encoded, source);
    anchor_encodings_.push_back(std::move(encoded));
    anchor_sources_.push_back(source);
  }
  if (anchor_encodings_.empty()) decidable_ = false;  // nothing maps to it: leave it be
}

BytePattern::Mapping BytePattern::map_at(std::string_view bytes, std::size_t at, char32_t c) const {
  Mapping mapping;
  if (rule_ == CaseRule::simple_fold) {
    mapping.chars[0] = simple_case_fold(c);
    mapping.count = 1;
    return mapping;
  }
  if (c != kCapitalSigma) {
    mapping.count = lowercase_char(c, mapping.chars);
    return mapping;
  }
  // Final or small by the characters around it, walked as the decoder reads them.
  std::size_t back = at;
  std::size_t forward = at + util::utf8_length(kCapitalSigma);
  mapping.chars[0] = lowercase_capital_sigma(
      [&]() -> std::optional<char32_t> {
        if (back == 0) return std::nullopt;
        std::size_t length = 0;
        const char32_t before = char_before(bytes, back, &length);
        back -= length;
        return before;
      },
      [&]() -> std::optional<char32_t> {
        if (forward >= bytes.size()) return std::nullopt;
        std::size_t length = 0;
        const char32_t after = util::decode_utf8_at(bytes, forward, &length);
        forward += length;
        return after;
      });
  mapping.count = 1;
  return mapping;
}

// Matches the pattern's characters from `index` to its end against the characters from byte
// `at`; answers the byte after the last one used. A longer mapping may run past the pattern's
// end: the match then ends inside it.
std::optional<std::size_t> BytePattern::match_after(std::string_view bytes, std::size_t at,
                                                    std::size_t index,
                                                    std::vector<CharPlace>* places) const {
  while (index < mapped_.size()) {
    if (at >= bytes.size()) return std::nullopt;
    std::size_t length = 0;
    const char32_t c = util::decode_utf8_at(bytes, at, &length);
    if (c == kReplacement) return std::nullopt;  // the pattern holds no U+FFFD
    const Mapping mapping = map_at(bytes, at, c);
    const std::size_t used = std::min(mapping.count, mapped_.size() - index);
    for (std::size_t k = 0; k < used; ++k) {
      if (mapping.chars[k] != mapped_[index + k]) return std::nullopt;
      if (places) (*places)[index + k] = CharPlace{at, k > 0};
    }
    index += used;
    at += length;
  }
  return at;
}

// Matches the pattern's characters before `index` backwards against the characters before
// byte `at`; answers the byte where the first one used begins. A longer mapping may start
// before the pattern: the match then starts inside it.
std::optional<std::size_t> BytePattern::match_before(std::string_view bytes, std::size_t at,
                                                     std::size_t index, bool* starts_inside,
                                                     std::vector<CharPlace>* places) const {
  while (index > 0) {
    if (at == 0) return std::nullopt;
    std::size_t length = 0;
    const char32_t c = char_before(bytes, at, &length);
    if (c == kReplacement) return std::nullopt;
    at -= length;
    const Mapping mapping = map_at(bytes, at, c);
    const std::size_t used = std::min(mapping.count, index);
    const std::size_t skipped = mapping.count - used;
    for (std::size_t k = 0; k < used; ++k) {
      if (mapping.chars[skipped + k] != mapped_[index - used + k]) return std::nullopt;
      if (places) (*places)[index - used + k] = CharPlace{at, skipped + k > 0};
    }
    if (skipped > 0) *starts_inside = true;
    index -= used;
  }
  return at;
}

std::optional<ByteMatch> BytePattern::match_at_run(std::string_view bytes, std::size_t at,
                                                   std::vector<CharPlace>* places) const {
  ByteMatch match;
  if (places) {
    std::size_t byte = at;
    for (std::size_t index = anchor_begin_; index < anchor_end_; ++index) {
      (*places)[index] = CharPlace{byte, false};
      byte += util::utf8_length(mapped_[index]);
    }
  }
  const auto begin = match_before(bytes, at, anchor_begin_, &match.starts_inside, places);
  if (!begin) return std::nullopt;
  const auto end = match_after(bytes, at + anchor_run_.size(), anchor_end_, places);
  if (!end) return std::nullopt;
  match.begin = *begin;
  match.end = *end;
  return match;
}

// The anchor character found as the document character `c` at byte `at`: its mapping may
// hold the anchor at any of its places.
std::optional<ByteMatch> BytePattern::match_at_char(std::string_view bytes, std::size_t at,
                                                    char32_t c, std::size_t length,
                                                    std::vector<CharPlace>* places) const {
  const Mapping mapping = map_at(bytes, at, c);
  const auto anchor = static_cast<std::ptrdiff_t>(anchor_begin_);
  const auto size = static_cast<std::ptrdiff_t>(mapped_.size());
  for (std::size_t offset = 0; offset < mapping.count; ++offset) {
    if (mapping.chars[offset] != mapped_[anchor_begin_]) continue;
    // The pattern character that the mapping's first character stands for.
    const std::ptrdiff_t first = anchor - static_cast<std::ptrdiff_t>(offset);
    const std::ptrdiff_t after = first + static_cast<std::ptrdiff_t>(mapping.count);
    bool fits = true;
    for (std::ptrdiff_t index = std::max<std::ptrdiff_t>(first, 0); index < std::min(after, size);
         ++index) {
      if (mapping.chars[index - first] != mapped_[static_cast<std::size_t>(index)]) fits = false;
      if (places && fits) {
        (*places)[static_cast<std::size_t>(index)] = CharPlace{at, index - first > 0};
      }
    }
    if (!fits) continue;
    ByteMatch match;
    match.starts_inside = first < 0;
    const auto begin = first <= 0 ? std::optional<std::size_t>(at)
                                  : match_before(bytes, at, static_cast<std::size_t>(first),
                                                 &match.starts_inside, places);
    if (!begin) continue;
    const auto end = after >= size
                         ? std::optional<std::size_t>(at + length)
                         : match_after(bytes, at + length, static_cast<std::size_t>(after), places);
    if (!end) continue;
    match.begin = *begin;
    match.end = *end;
    return match;
  }
  return std::nullopt;
}

std::optional<ByteMatch> BytePattern::find(std::string_view bytes, std::size_t from,
                                           std::vector<CharPlace>* places) const {
  if (places) places->assign(mapped_.size(), CharPlace{});
  // Occurrences come in the order of their anchors, which is the order of their beginnings:
  // the first anchor that verifies and begins at or after `from` is the answer.
  if (!anchor_run_.empty()) {
    for (std::size_t at = from; at < bytes.size(); ++at) {
      const std::size_t found = find_masked(bytes.substr(at), anchor_run_, anchor_masks_);
      if (found == std::string_view::npos) return std::nullopt;
      at += found;
      auto match = match_at_run(bytes, at, places);
      if (match && match->begin >= from) return match;
    }
    return std::nullopt;
  }
  // The next place of each encoding of the anchor character, found once and kept until the
  // search passes it, so that each encoding is searched through the text once.
  std::vector<std::size_t> next(anchor_encodings_.size(), 0);
  std::vector<bool> fresh(anchor_encodings_.size(), false);
  for (std::size_t at = from;;) {
    std::size_t best = std::string_view::npos;
    std::size_t which = 0;
    for (std::size_t k = 0; k < anchor_encodings_.size(); ++k) {
      if (!fresh[k] || (next[k] != std::string_view::npos && next[k] < at)) {
        const std::string& encoding = anchor_encodings_[k];
        const void* found = at >= bytes.size() ? nullptr
                                               : ::memmem(bytes.data() + at, bytes.size() - at,
                                                          encoding.data(), encoding.size());
        next[k] = found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                        : std::string_view::npos;
        fresh[k] = true;
      }
      if (next[k] < best) {
        best = next[k];
        which = k;
      }
    }
    if (best == std::string_view::npos) return std::nullopt;
    at = best + 1;
    auto match =
        match_at_char(bytes, best, anchor_sources_[which], anchor_encodings_[which].size(), places);
    if (match && match->begin >= from) return match;
  }
}

}  // namespace tevra::search
