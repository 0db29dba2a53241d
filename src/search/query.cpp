#include "search/query.h"

#include <algorithm>

namespace tevra::search {
namespace {

// Ranges are kept only for matches this far after the best match's start, beyond the longest
// term; farther ones cannot reach the snippet.
constexpr std::size_t kRangeReach = 60;

// The character index of each code-unit position of a folded text.
std::vector<std::size_t> char_positions(Utf16View text, const std::vector<std::size_t>& units) {
  std::vector<std::size_t> chars;
  chars.reserve(units.size());
  for (const std::size_t unit : units) chars.push_back(term_char_count(text.substr(0, unit)));
  return chars;
}

Utf16View trim_whitespace(Utf16View text) {
  std::size_t front = 0;
  while (front < text.size() && is_search_whitespace(text[front])) ++front;
  std::size_t back = text.size();
  while (back > front && is_search_whitespace(text[back - 1])) --back;
  return text.substr(front, back - front);
}

// A document matched on its UTF-8 bytes by the byte patterns, which find what the automaton
// and the literal find on its UTF-16 text; byte positions become code-unit positions by
// counting, and only the part the snippet shows is converted.
class ByteDocument {
 public:
  ByteDocument(std::string_view text, bool ascii) : text_(text), ascii_(ascii) {}

  std::string_view text() const { return text_; }
  bool boundary(std::size_t at) const {
    return ascii_ ? is_boundary_before(text_, at) : is_boundary_before_utf8(text_, at);
  }
  // Code units before byte `at`; calls must come in increasing order of `at` after `reset`.
  std::size_t units(std::size_t at) {
    if (ascii_) return at;
    if (at < counted_bytes_) reset();
    counted_units_ += utf16_length_of_utf8(text_.substr(counted_bytes_, at - counted_bytes_));
    counted_bytes_ = at;
    return counted_units_;
  }
  void reset() { counted_bytes_ = counted_units_ = 0; }
  // The code units of a match.
  std::size_t units_of(const ByteMatch& match) const {
    const std::size_t bytes = match.end - match.begin;
    return ascii_ ? bytes : utf16_length_of_utf8(text_.substr(match.begin, bytes));
  }
  // The byte at which code unit `unit` starts (or the end).
  std::size_t byte_of_unit(std::size_t unit) const {
    if (ascii_) return std::min(unit, text_.size());
    std::size_t units = 0, at = 0;
    while (at < text_.size() && units < unit) {
      const auto b = static_cast<unsigned char>(text_[at]);
      const std::size_t width = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      units += width == 4 ? 2 : 1;
      at += width;
    }
    return at;
  }
  Snippet snippet(std::size_t start, std::size_t length) {
    if (ascii_) return build_snippet(text_, start, length);
    // The snippet reads no further than its window's end (start + length + 60 units) and needs
    // to see one unit past it to know that more text follows, so only that much is converted.
    std::size_t reach = start;
    const bool overflow = __builtin_add_overflow(reach, length, &reach) ||
                          __builtin_add_overflow(reach, kSnippetUnitsAfter + 1, &reach);
    // A text of n bytes holds at most n code units.
    const std::size_t end = overflow || reach > text_.size() ? text_.size() : byte_of_unit(reach);
    units_of_text_ = utf8_to_utf16(text_.substr(0, end));
    return build_snippet(units_of_text_, start, length);
  }

 private:
  std::string_view text_;
  bool ascii_;
  std::size_t counted_bytes_ = 0;
  std::size_t counted_units_ = 0;
  Utf16 units_of_text_;
};

// Terms matched pattern by pattern on the bytes: the same answer as the automaton's single
// pass over the lower-cased text. The best match is the earliest of the terms' first valid
// occurrences; the phrase matters only when every term was found; and the ranges the automaton
// keeps and carries into the snippet are exactly the valid occurrences that start inside the
// snippet's window (each starts within the longest term plus 60 units of the best match).
std::optional<HitFields> match_terms_bytes(const SearchQuery& query, ByteDocument& doc) {
  const std::string_view text = doc.text();
  const std::size_t unique = query.unique_terms.size();
  // A one-character term counts only where a word starts, and not inside a longer mapping.
  const auto next_valid = [&](std::size_t term, std::size_t from) {
    const BytePattern& pattern = query.term_patterns[term];
    std::optional<ByteMatch> match = pattern.find(text, from);
    while (match && query.unique_terms[term].single &&
           (match->starts_inside || !doc.boundary(match->begin))) {
      match = pattern.find(text, match->begin + 1);
    }
    return match;
  };

  std::size_t found_count = 0;
  bool long_found = false;
  std::optional<ByteMatch> best;
  std::vector<bool> found(unique, false);
  for (std::size_t term = 0; term < unique; ++term) {
    const std::optional<ByteMatch> match = next_valid(term, 0);
    if (!match) continue;
    found[term] = true;
    ++found_count;
    if (query.unique_terms[term].is_long) long_found = true;
    if (!best || match->begin < best->begin) best = match;
  }
  if (found_count == 0 || !long_found) return std::nullopt;

  bool phrase_found = false;
  std::vector<CharPlace> places;
  for (std::size_t p = 0; found_count == unique && p < query.phrases.size() && !phrase_found; ++p) {
    const BytePattern& pattern = query.phrase_patterns[p];
    const std::vector<std::size_t>& boundaries = query.phrase_boundary_chars[p];
    for (auto match = pattern.find(text, 0, &places); match;
         match = pattern.find(text, match->begin + 1, &places)) {
      const bool starts_words =
          std::all_of(boundaries.begin(), boundaries.end(), [&](std::size_t b) {
            const bool inside = b == 0 ? match->starts_inside : places[b].continues;
            return !inside && doc.boundary(places[b].byte);
          });
      if (starts_words) {
        phrase_found = true;
        break;
      }
    }
  }

  doc.reset();
  Snippet snippet = doc.snippet(doc.units(best->begin), doc.units_of(*best));
  const std::size_t window_byte = doc.byte_of_unit(snippet.window_start);
  std::vector<std::pair<std::size_t, std::size_t>> mapped;
  for (std::size_t term = 0; term < unique; ++term) {
    if (!found[term]) continue;
    doc.reset();
    for (auto match = next_valid(term, window_byte); match;
         match = next_valid(term, match->begin + 1)) {
      const std::size_t start = doc.units(match->begin);
      if (start >= snippet.window_end) break;
      if (auto range = map_snippet_range(snippet, start, doc.units_of(*match))) {
        mapped.push_back(*range);
      }
    }
  }
  HitFields hit;
  hit.snippet = std::move(snippet.units);
  hit.phrase_match = phrase_found && found_count == unique;
  hit.matched_terms = found_count;
  hit.ranges = std::move(mapped);
  return hit;
}

// One-term needles on the bytes: the literal, or the long-needle fallback.
std::optional<HitFields> match_single_bytes(const SearchQuery& query, ByteDocument& doc) {
  if (query.invalid || !query.single_pattern) return std::nullopt;
  const std::optional<ByteMatch> match = query.single_pattern->find(doc.text(), 0);
  if (!match) return std::nullopt;
  const std::size_t start = doc.units(match->begin);
  const std::size_t length =
      query.expression ? doc.units_of(*match)
                       : static_cast<std::size_t>(std::min<std::uint64_t>(
                             query.fallback_length, static_cast<std::uint64_t>(SIZE_MAX)));
  HitFields hit;
  hit.snippet = doc.snippet(start, length).units;
  return hit;
}

// A document as the automaton sees it: its UTF-16 text D and its lower-cased text L with the
// lists back to D (L is absent for the one-term literal, which needs none).
struct Document {
  Utf16View text;
  const LoweredText* lowered = nullptr;

  bool lists() const { return lowered != nullptr && lowered->has_lists(); }
  std::size_t start_of(std::size_t l) const { return lists() ? lowered->starts[l] : l; }
  std::size_t end_of(std::size_t l_end) const { return lists() ? lowered->ends[l_end - 1] : l_end; }
  // Lowered unit `l` continues the character of unit l - 1 (both came from one character).
  bool inside_character(std::size_t l) const {
    return lists() && l > 0 && lowered->starts[l - 1] == lowered->starts[l];
  }
};

std::optional<HitFields> match_terms(const SearchQuery& query, const Document& doc) {
  const std::size_t unique = query.unique_terms.size();
  const std::size_t reach = query.longest_term + kRangeReach;
  std::vector<bool> found(unique, false);
  std::size_t found_count = 0;
  bool long_found = false;
  bool phrase_found = false;
  bool have_best = false;
  std::size_t best_start = 0, best_length = 0, best_pattern = 0;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> ranges(unique);

  query.automaton->for_each_match(
      doc.lowered->text, [&](std::size_t pattern, std::size_t s, std::size_t e) {
        if (pattern < unique) {
          const QueryTerm& term = query.unique_terms[pattern];
          const std::size_t ds = doc.start_of(s);
          if (term.single) {
            if (doc.inside_character(s)) return true;
            if (!is_boundary_before(doc.text, ds)) return true;
          }
          if (!found[pattern]) {
            found[pattern] = true;
            ++found_count;
          }
          const std::size_t de = doc.end_of(e);
          if (!have_best || ds < best_start || (ds == best_start && pattern < best_pattern)) {
            have_best = true;
            best_start = ds;
            best_length = de - ds;
            best_pattern = pattern;
          }
          if (term.is_long) long_found = true;
          if (ds < best_start + reach) ranges[pattern].emplace_back(ds, de - ds);
        } else if (!phrase_found) {
          bool failed = false;
          for (const std::size_t boundary : query.phrases[pattern - unique].boundaries) {
            const std::size_t q = s + boundary;
            if (doc.inside_character(q) || !is_boundary_before(doc.text, doc.start_of(q))) {
              failed = true;
              break;
            }
          }
          if (!failed) phrase_found = true;
        }
        // Once every term and the phrase are found and the matches have moved past the reach of
        // the best one, nothing more can change the hit.
        if (phrase_found && found_count == unique && !doc.lists() && e >= query.longest_term &&
            e - query.longest_term >= best_start + reach) {
          return false;
        }
        return true;
      });

  if (found_count == 0 || !long_found) return std::nullopt;
  HitFields hit;
  Snippet snippet = build_snippet(doc.text, best_start, best_length);
  std::vector<std::pair<std::size_t, std::size_t>> mapped;
  for (const auto& list : ranges) {
    for (const auto& [start, length] : list) {
      if (auto range = map_snippet_range(snippet, start, length)) mapped.push_back(*range);
    }
  }
  hit.snippet = std::move(snippet.units);
  hit.phrase_match = phrase_found && found_count == unique;
  hit.matched_terms = found_count;
  hit.ranges = std::move(mapped);
  return hit;
}

std::optional<HitFields> match_single(const SearchQuery& query, const Document& doc) {
  if (query.invalid) return std::nullopt;
  std::size_t start = 0;
  std::size_t length = 0;
  if (query.expression) {
    const std::optional<LiteralMatch> match = query.expression->find(doc.text);
    if (!match) return std::nullopt;
    start = match->start;
    length = match->length;
  } else {
    const std::optional<std::size_t> at =
        find_with_prefix_function(doc.lowered->text, query.folded_needle, query.prefix_table);
    if (!at) return std::nullopt;
    // Mapped back through the lists, so that text lower-cased to another length before the
    // match does not shift the snippet.
    start = *at < doc.text.size() ? doc.start_of(*at) : doc.text.size();
    length = static_cast<std::size_t>(
        std::min<std::uint64_t>(query.fallback_length, static_cast<std::uint64_t>(SIZE_MAX)));
  }
  HitFields hit;
  hit.snippet = build_snippet(doc.text, start, length).units;
  return hit;
}

std::optional<HitFields> match(const SearchQuery& query, const Document& doc) {
  if (!query.unique_terms.empty()) return match_terms(query, doc);
  return match_single(query, doc);
}

}  // namespace

Result<SearchQuery> compile_query(Utf16View needle, std::uint64_t fallback_length) {
  SearchQuery query;
  query.fallback_length = fallback_length;
  const std::vector<Utf16View> terms = split_utf16_whitespace_to_vec(needle);
  query.term_count = terms.size();
  bool dropped = false;
  if (terms.size() >= 2) {
    for (const Utf16View term : terms) {
      Utf16 folded = fold_utf16_for_search(term);
      const std::size_t n = term_char_count(term);
      auto existing = std::find_if(query.unique_terms.begin(), query.unique_terms.end(),
                                   [&](const QueryTerm& t) { return t.folded == folded; });
      if (existing != query.unique_terms.end()) {
        existing->single = existing->single && n == 1;
        existing->is_long = existing->is_long || n >= 3;
      } else if (query.unique_terms.size() < kMaxUniqueTerms) {
        query.unique_terms.push_back(QueryTerm{std::move(folded), n == 1, n >= 3});
      } else {
        dropped = true;
        continue;
      }
      query.kept_terms.emplace_back(term);
    }
  } else if (needle.size() <= kMaxExpressionUnits) {
    if (is_well_formed_utf16(needle)) {
      query.expression.emplace(needle);
    } else {
      query.invalid = true;
    }
  }
  query.folded_needle = fold_utf16_for_search(needle);
  query.prefix_table = prefix_function(query.folded_needle);

  if (!query.unique_terms.empty()) {
    query.phrases.push_back(split_needle_terms(join_utf16_with_space(query.kept_terms)));
    if (!dropped) {
      PreparedPhrase typed = split_needle_terms(trim_whitespace(needle));
      if (typed.folded != query.phrases[0].folded) query.phrases.push_back(std::move(typed));
    }
    std::vector<Utf16> patterns;
    for (const QueryTerm& term : query.unique_terms) {
      patterns.push_back(term.folded);
      query.longest_term = std::max(query.longest_term, term.folded.size());
    }
    for (const PreparedPhrase& phrase : query.phrases) patterns.push_back(phrase.folded);
    auto automaton = Automaton::build(patterns);
    if (!automaton) return Err{std::move(automaton).error()};
    query.automaton.emplace(std::move(*automaton));
    for (const QueryTerm& term : query.unique_terms) {
      query.term_patterns.emplace_back(utf16_to_chars(term.folded), CaseRule::lower_case);
    }
    for (const PreparedPhrase& phrase : query.phrases) {
      query.phrase_patterns.emplace_back(utf16_to_chars(phrase.folded), CaseRule::lower_case);
      query.phrase_boundary_chars.push_back(char_positions(phrase.folded, phrase.boundaries));
    }
  } else if (query.expression) {
    query.single_pattern.emplace(query.expression->folded(), CaseRule::simple_fold);
  } else if (!query.invalid) {
    query.single_pattern.emplace(utf16_to_chars(query.folded_needle), CaseRule::lower_case);
  }
  const auto decidable = [](const BytePattern& pattern) { return pattern.decidable(); };
  query.bytes_decide =
      std::all_of(query.term_patterns.begin(), query.term_patterns.end(), decidable) &&
      std::all_of(query.phrase_patterns.begin(), query.phrase_patterns.end(), decidable) &&
      (!query.single_pattern || query.single_pattern->decidable());
  return query;
}

std::optional<HitFields> match_document_content(const SearchQuery& query, std::string_view text) {
  // Needles of short terms only can never make a hit: skip the document unread.
  if (!query.unique_terms.empty() &&
      std::none_of(query.unique_terms.begin(), query.unique_terms.end(),
                   [](const QueryTerm& term) { return term.is_long; })) {
    return std::nullopt;
  }
  const bool ascii = is_ascii(text);
  // A text holds no more UTF-16 code units than UTF-8 bytes: only a long one needs counting.
  if (text.size() > kMaxDocumentUnits &&
      (ascii || utf16_length_of_utf8(text) > kMaxDocumentUnits)) {
    return std::nullopt;
  }
  if (!query.bytes_decide) return match_utf16_document(query, utf8_to_utf16(text));
  ByteDocument doc(text, ascii);
  return query.unique_terms.empty() ? match_single_bytes(query, doc)
                                    : match_terms_bytes(query, doc);
}

bool may_hit_bytes(const SearchQuery& query, std::string_view bytes) {
  if (!query.unique_terms.empty()) {
    // A hit needs a long term; a long term needs no word start, so one found is a hit.
    for (std::size_t term = 0; term < query.unique_terms.size(); ++term) {
      if (query.unique_terms[term].is_long && query.term_patterns[term].may_occur(bytes)) {
        return true;
      }
    }
    return false;
  }
  return !query.invalid && query.single_pattern && query.single_pattern->may_occur(bytes);
}

std::optional<HitFields> match_utf16_document(const SearchQuery& query, Utf16View units) {
  if (units.size() > kMaxDocumentUnits) return std::nullopt;
  // The one-term literal needs no lower-cased text; everything else does.
  if (query.unique_terms.empty() && query.expression) {
    return match(query, Document{units, nullptr});
  }
  const LoweredText lowered = lower_with_positions(units);
  return match(query, Document{units, &lowered});
}

}  // namespace tevra::search
