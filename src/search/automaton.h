// A multi-pattern substring automaton (Aho-Corasick) over UTF-16 code units. It reports every
// occurrence of every pattern, overlapping ones included, in increasing order of their end.
// Small pattern sets get a dense transition table over a compressed alphabet; very large ones
// keep sparse transitions with failure links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/text_rules.h"
#include "util/result.h"

namespace tevra::search {

class Automaton {
 public:
  // Fails when the patterns are empty or one of them is empty.
  static Result<Automaton> build(const std::vector<Utf16>& patterns);

  std::size_t pattern_count() const { return pattern_lengths_.size(); }
  std::size_t pattern_length(std::size_t pattern) const { return pattern_lengths_[pattern]; }

  // Calls `on_match(pattern, start, end)` for each occurrence in `text`; a false answer stops.
  template <class OnMatch>
  void for_each_match(Utf16View text, OnMatch on_match) const {
    run(text.data(), text.size(), &unit_class_[0], on_match);
  }

 private:
  template <class Unit, class OnMatch>
  void run(const Unit* text, std::size_t size, const std::uint16_t* classes,
           OnMatch& on_match) const {
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint16_t cls = classes[text[i]];
      state = dense_ ? delta_[state * class_count_ + cls] : sparse_next(state, cls);
      const std::uint32_t first = output_start_[state];
      const std::uint32_t last = output_start_[state + 1];
      for (std::uint32_t o = first; o < last; ++o) {
        const std::uint32_t pattern = outputs_[o];
        if (!on_match(static_cast<std::size_t>(pattern), i + 1 - pattern_lengths_[pattern],
                      i + 1)) {
          return;
        }
      }
    }
  }

  std::uint32_t sparse_next(std::uint32_t state, std::uint16_t cls) const;

  bool dense_ = true;
  std::size_t class_count_ = 1;
  std::vector<std::uint16_t> unit_class_;  // 65,536 entries; 0 is "in no pattern"
  std::vector<std::uint32_t> delta_;       // dense: state * class_count_ + class
  // Sparse form: the trie's edges per state (sorted by class) and the failure links.
  std::vector<std::uint32_t> edge_start_;
  std::vector<std::uint16_t> edge_class_;
  std::vector<std::uint32_t> edge_target_;
  std::vector<std::uint32_t> failure_;
  // Patterns ending in each state (its own and those of its failure chain).
  std::vector<std::uint32_t> output_start_;
  std::vector<std::uint32_t> outputs_;
  std::vector<std::size_t> pattern_lengths_;
};

}  // namespace tevra::search
