/*
 * Builds an Aho-Corasick automaton, which finds many patterns in one pass over UTF-16 text. Code
 * units are first numbered into small classes, then the patterns form a trie, and breadth-first
 * failure links join each state to its longest suffix that is also in the trie. Outputs are
 * gathered along those links and flattened. The transitions end up either in a full table or, when
 * that would be too large, in sorted edge lists that sparse_next searches.
 */
#include "search/automaton.h"

#include <algorithm>
#include <deque>
#include <map>

namespace tevra::search {
namespace {

// Above this many table cells the automaton keeps sparse transitions instead.
constexpr std::size_t kDenseCellLimit = std::size_t{1} << 22;
// Class numbers are stored in 16 bits and 0 is taken, so 65535 is the highest one.
constexpr std::size_t kClassLimit = 65535;

}  // namespace

Result<Automaton> Automaton::build(const std::vector<Utf16>& patterns) {
  if (patterns.empty()) return err("automaton build failed: no patterns");
  for (const Utf16& pattern : patterns) {
    if (pattern.empty()) return err("automaton build failed: empty pattern");
  }
  Automaton automaton;
  // One entry for each possible code unit. Class 0 means that the unit occurs in no pattern.
  automaton.unit_class_.assign(65536, 0);
  std::size_t next_class = 1;
  for (const Utf16& pattern : patterns) {
    for (const char16_t unit : pattern) {
      if (automaton.unit_class_[unit] == 0) {
        if (next_class > kClassLimit) return err("automaton build failed: alphabet too large");
        automaton.unit_class_[unit] = static_cast<std::uint16_t>(next_class++);
      }
    }
  }
  // Class 0 is counted too: the patterns "ab" and "bc" give a=1, b=2, c=3 and a count of 4.
  automaton.class_count_ = next_class;

  // The trie, its edges kept in maps while building.
  std::vector<std::map<std::uint16_t, std::uint32_t>> trie(1);
  // Indexed by state like `trie`; the two must grow together.
  std::vector<std::vector<std::uint32_t>> own_outputs(1);
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    std::uint32_t state = 0;
    for (const char16_t unit : patterns[p]) {
      const std::uint16_t cls = automaton.unit_class_[unit];
      auto found = trie[state].find(cls);
      if (found == trie[state].end()) {
        const auto created = static_cast<std::uint32_t>(trie.size());
        trie[state].emplace(cls, created);
        trie.emplace_back();
        own_outputs.emplace_back();
        state = created;
      } else {
        state = found->second;
      }
    }
    // Equal patterns end in the same state, which then lists both indexes.
    own_outputs[state].push_back(static_cast<std::uint32_t>(p));
    automaton.pattern_lengths_.push_back(patterns[p].size());
  }
  const std::size_t states = trie.size();

  // Failure links in breadth-first order; outputs gathered along them.
  std::vector<std::uint32_t> failure(states, 0);
  std::vector<std::uint32_t> order;
  order.reserve(states);
  std::deque<std::uint32_t> queue;
  // The root's children keep failure 0 and start the queue. The root itself never enters `order`.
  for (const auto& [cls, child] : trie[0]) queue.push_back(child);
  while (!queue.empty()) {
    const std::uint32_t state = queue.front();
    queue.pop_front();
    order.push_back(state);
    for (const auto& [cls, child] : trie[state]) {
      // Follows the parent's failure links until a state has an edge for this class. With "he" and
      // "she" the states are h=1, he=2, s=3, sh=4, she=5: sh fails to h, h has an edge for "e", so
      // she fails to he.
      std::uint32_t fallback = failure[state];
      while (fallback != 0 && !trie[fallback].contains(cls)) fallback = failure[fallback];
      auto edge = trie[fallback].find(cls);
      failure[child] = (edge != trie[fallback].end() && edge->second != child) ? edge->second : 0;
      queue.push_back(child);
    }
  }
  std::vector<std::vector<std::uint32_t>> all_outputs = own_outputs;
  // A failure state is always shallower, so in this order its list is already complete when it is
  // copied. State 5 above starts with "she" and inherits "he".
  for (const std::uint32_t state : order) {
    const auto& inherited = all_outputs[failure[state]];
    // Longer patterns (own) first; both end at the same position, so either order is valid.
    all_outputs[state].insert(all_outputs[state].end(), inherited.begin(), inherited.end());
  }
  automaton.output_start_.reserve(states + 1);
  for (std::size_t s = 0; s < states; ++s) {
    automaton.output_start_.push_back(static_cast<std::uint32_t>(automaton.outputs_.size()));
    automaton.outputs_.insert(automaton.outputs_.end(), all_outputs[s].begin(),
                              all_outputs[s].end());
  }
  // The extra entry closes the last range: the outputs of state s run from output_start_[s] up to,
  // but not including, output_start_[s + 1].
  automaton.output_start_.push_back(static_cast<std::uint32_t>(automaton.outputs_.size()));

  // The limit is 4194304 cells: 1000 states with 100 classes need 100000 and get the table, 60000
  // states with 100 classes need 6000000 and do not.
  automaton.dense_ = states * automaton.class_count_ <= kDenseCellLimit;
  if (automaton.dense_) {
    const std::size_t classes = automaton.class_count_;
    automaton.delta_.assign(states * classes, 0);
    // The root's other cells stay 0, so a unit that starts no pattern remains at the root.
    for (const auto& [cls, child] : trie[0]) automaton.delta_[cls] = child;
    // Breadth-first order matters again: a missing edge copies the cell from the failure state's
    // row, which must already be filled.
    for (const std::uint32_t state : order) {
      for (std::size_t cls = 0; cls < classes; ++cls) {
        auto edge = trie[state].find(static_cast<std::uint16_t>(cls));
        automaton.delta_[state * classes + cls] =
            edge != trie[state].end() ? edge->second
                                      : automaton.delta_[failure[state] * classes + cls];
      }
    }
  } else {
    automaton.failure_ = std::move(failure);
    automaton.edge_start_.reserve(states + 1);
    for (std::size_t s = 0; s < states; ++s) {
      automaton.edge_start_.push_back(static_cast<std::uint32_t>(automaton.edge_class_.size()));
      // The map yields its classes in ascending order, which the binary search in sparse_next
      // depends on.
      for (const auto& [cls, child] : trie[s]) {
        automaton.edge_class_.push_back(cls);
        automaton.edge_target_.push_back(child);
      }
    }
    automaton.edge_start_.push_back(static_cast<std::uint32_t>(automaton.edge_class_.size()));
  }
  return automaton;
}

// Works on the arrays that build fills only when the table is not used. Each failure link leads to
// a shallower state, so the loop ends at the root at the latest; class 0 has no edge anywhere and
// always ends there.
std::uint32_t Automaton::sparse_next(std::uint32_t state, std::uint16_t cls) const {
  while (true) {
    const auto first = edge_class_.begin() + edge_start_[state];
    const auto last = edge_class_.begin() + edge_start_[state + 1];
    const auto found = std::lower_bound(first, last, cls);
    if (found != last && *found == cls) return edge_target_[found - edge_class_.begin()];
    if (state == 0) return 0;
    state = failure_[state];
  }
}

}  // namespace tevra::search
