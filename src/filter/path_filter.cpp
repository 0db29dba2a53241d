#include "filter/path_filter.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "filter/staging_name.h"
#include "util/utf8.h"

namespace tevra::filter {

struct PathFilter::Exclusions {
  std::once_flag once;
  std::vector<ExcludedPattern> patterns;
  std::atomic<bool> compiled{false};
};

PathFilter::PathFilter() : exclusions_(std::make_unique<Exclusions>()) {}
PathFilter::PathFilter(PathFilter&&) noexcept = default;
PathFilter& PathFilter::operator=(PathFilter&&) noexcept = default;
PathFilter::~PathFilter() = default;

const std::vector<ExcludedPattern>& PathFilter::excluded_patterns() const {
  std::call_once(exclusions_->once, [this] {
    exclusions_->patterns.reserve(excluded_paths.size());
    for (const std::string& entry : excluded_paths) {
      exclusions_->patterns.push_back(compile_excluded_path_pattern(entry, true));
    }
    exclusions_->compiled.store(true, std::memory_order_release);
  });
  return exclusions_->patterns;
}

bool PathFilter::exclusions_compiled() const {
  return exclusions_->compiled.load(std::memory_order_acquire);
}

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The text with each invalid UTF-8 sequence read as U+FFFD; valid text is not copied.
class LossyText {
 public:
  explicit LossyText(std::string_view text) : view_(text) {
    if (!is_ascii(text) && !util::is_valid_utf8(text)) {
      owned_ = util::utf8_lossy(text);
      view_ = owned_;
    }
  }
  std::string_view view() const { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Pieces of `text` between the separators, empty pieces dropped.
template <class Out>
void split_components(std::string_view text, bool backslash_too, Out&& out) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool separator = i == text.size() || text[i] == '/' || (backslash_too && text[i] == '\\');
    if (!separator) continue;
    if (i > start) out(text.substr(start, i - start));
    start = i + 1;
  }
}

}  // namespace

std::optional<std::string> relative_to(std::string_view path, std::string_view base) {
  if (base.empty()) return std::string(path);
  const bool path_absolute = !path.empty() && path.front() == '/';
  const bool base_absolute = base.front() == '/';
  if (path_absolute != base_absolute) return std::nullopt;
  std::vector<std::string_view> path_parts, base_parts;
  const auto keep = [](std::vector<std::string_view>& parts) {
    return [&parts](std::string_view piece) {
      if (piece != ".") parts.push_back(piece);
    };
  };
  split_components(path, false, keep(path_parts));
  split_components(base, false, keep(base_parts));
  if (base_parts.size() > path_parts.size()) return std::nullopt;
  if (!std::equal(base_parts.begin(), base_parts.end(), path_parts.begin())) return std::nullopt;
  std::string relative;
  for (std::size_t i = base_parts.size(); i < path_parts.size(); ++i) {
    if (!relative.empty()) relative += '/';
    relative += path_parts[i];
  }
  return relative;
}

std::string unicode_lowercase(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  wide.toLower(icu::Locale::getRoot());
  return to_utf8(wide);
}

std::string normalize_path_key(std::string_view text, bool convert_separators) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = convert_separators && c == '\\' ? '/' : ascii_lower(c);
    return out;
  }
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (convert_separators) wide.findAndReplace(u"\\", u"/");
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(wide, status);
    if (U_SUCCESS(status)) wide = std::move(composed);
  }
  wide.toLower(icu::Locale::getRoot());
  return to_utf8(wide);
}

ExcludedPattern compile_excluded_path_pattern(std::string_view pattern, bool convert_separators) {
  ExcludedPattern compiled;
  std::string plain = normalize_path_key(pattern, convert_separators);
  const std::size_t first = plain.find_first_not_of('/');
  if (first == std::string::npos) {
    plain.clear();
  } else {
    plain = plain.substr(first, plain.find_last_not_of('/') - first + 1);
  }
  compiled.prefix = plain + "/";
  compiled.slashless = plain.find('/') == std::string::npos;
  compiled.plain = std::move(plain);
  if (compiled.plain.find_first_of("*?") == std::string::npos) return compiled;

  using Kind = GlobToken::Kind;
  const std::u32string characters = util::decode_utf8(compiled.plain);
  const std::size_t length = characters.size();
  std::size_t i = 0;
  while (i < length) {
    const char32_t c = characters[i];
    if (c == U'?') {
      compiled.tokens.push_back({Kind::question, 0});
      ++i;
      continue;
    }
    if (c != U'*') {
      compiled.tokens.push_back({Kind::literal, c});
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < length && characters[end] == U'*') ++end;
    const bool at_component_start = i == 0 || characters[i - 1] == U'/';
    if (end - i == 2 && at_component_start && end == length) {
      compiled.tokens.push_back({Kind::recursive, 0});
      i = end;
    } else if (end - i == 2 && at_component_start && characters[end] == U'/') {
      compiled.tokens.push_back({Kind::prefix, 0});
      i = end + 1;
    } else {
      compiled.tokens.push_back({Kind::star, 0});
      i = end;
    }
  }
  std::u32string run, longest;
  for (const GlobToken& token : compiled.tokens) {
    if (token.kind == Kind::literal) {
      run.push_back(token.ch);
      if (run.size() > longest.size()) longest = run;
    } else {
      run.clear();
    }
  }
  for (const char32_t c : longest) util::append_utf8(compiled.required, c);
  return compiled;
}

bool glob_matches(const ExcludedPattern& pattern, const std::u32string& key) {
  using Kind = GlobToken::Kind;
  const std::size_t n = key.size();
  if (n == 0) return false;
  // row[i]: the tokens so far can end right after the first i characters of the key. The rows
  // are kept from call to call: a scan asks once per entry.
  thread_local std::vector<unsigned char> current, next;
  current.assign(n + 1, 0);
  next.assign(n + 1, 0);
  current[0] = 1;
  if (pattern.slashless) {
    for (std::size_t i = 1; i <= n; ++i) {
      if (key[i - 1] == U'/') current[i] = 1;
    }
  }
  for (const GlobToken& token : pattern.tokens) {
    switch (token.kind) {
      case Kind::star:
        next[0] = current[0];
        for (std::size_t i = 1; i <= n; ++i)
          next[i] = current[i] || (next[i - 1] && key[i - 1] != U'/');
        break;
      case Kind::recursive:
        next[0] = current[0];
        for (std::size_t i = 1; i <= n; ++i) next[i] = current[i] || next[i - 1];
        break;
      case Kind::prefix: {
        next[0] = current[0];
        bool reached_before = current[0];
        for (std::size_t i = 1; i <= n; ++i) {
          next[i] = current[i] || (reached_before && key[i - 1] == U'/');
          reached_before = reached_before || current[i];
        }
        break;
      }
      case Kind::question:
        next[0] = 0;
        for (std::size_t i = 1; i <= n; ++i) next[i] = current[i - 1] && key[i - 1] != U'/';
        break;
      case Kind::literal:
        next[0] = 0;
        for (std::size_t i = 1; i <= n; ++i) next[i] = current[i - 1] && key[i - 1] == token.ch;
        break;
    }
    current.swap(next);
  }
  for (std::size_t i = 1; i <= n; ++i) {
    if (current[i] && (i == n || key[i] == U'/')) return true;
  }
  return false;
}

bool is_tracked_file_name(std::string_view name, const PathFilter& filter) {
  const LossyText text(name);
  const std::string lower = unicode_lowercase(text.view());
  const auto ends_with_any = [&lower](const std::vector<std::string>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [&lower](const std::string& entry) { return ends_with(lower, entry); });
  };
  if (ends_with_any(filter.excluded_suffixes)) return false;
  if (!lower.empty() && lower.front() == '.' && ends_with_any(filter.dotted_excluded_extensions)) {
    return false;
  }
  return ends_with_any(filter.tracked_extensions);
}

bool is_in_ignored_dir(std::string_view relative_path, const PathFilter& filter) {
  const LossyText text(relative_path);
  std::vector<std::string_view> components;
  split_components(text.view(), true,
                   [&components](std::string_view piece) { components.push_back(piece); });
  for (const std::string_view component : components) {
    for (const std::string& ignored : filter.ignored_dirs) {
      if (component == ignored) return true;
    }
  }
  std::vector<std::string_view> pieces;
  for (const std::string& entry : filter.ignored_dir_paths) {
    pieces.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= entry.size(); ++i) {
      if (i == entry.size() || entry[i] == '/') {
        pieces.push_back(std::string_view(entry).substr(start, i - start));
        start = i + 1;
      }
    }
    if (pieces.size() > components.size()) continue;
    for (std::size_t at = 0; at + pieces.size() <= components.size(); ++at) {
      if (std::equal(pieces.begin(), pieces.end(),
                     components.begin() + static_cast<std::ptrdiff_t>(at)))
        return true;
    }
  }
  return false;
}

bool matches_excluded_path(std::string_view path, std::string_view base, const PathFilter& filter) {
  if (filter.excluded_paths.empty()) return false;
  std::optional<std::string> relative;
  if (!base.empty()) {
    relative = relative_to(path, base);
    if (!relative) return false;
  }
  const LossyText text(relative ? std::string_view(*relative) : path);
  const std::string key = normalize_path_key(text.view(), true);
  std::optional<std::u32string> characters;
  for (const ExcludedPattern& pattern : filter.excluded_patterns()) {
    if (pattern.plain.empty()) continue;
    if (pattern.tokens.empty()) {
      if (key == pattern.plain || starts_with(key, pattern.prefix)) return true;
      continue;
    }
    if (key.find(pattern.required) == std::string::npos) continue;
    if (!characters) characters = util::decode_utf8(key);
    if (glob_matches(pattern, *characters)) return true;
  }
  return false;
}

bool has_asset_extension(std::string_view name, const PathFilter& filter) {
  const LossyText text(name);
  const std::string_view view = text.view();
  const std::size_t dot = view.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(view.substr(dot));
  for (char& c : extension) c = ascii_lower(c);
  return std::find(filter.asset_extensions.begin(), filter.asset_extensions.end(), extension) !=
         filter.asset_extensions.end();
}

std::optional<std::string> last_path_component(std::string_view path) {
  const LossyText text(path);
  std::optional<std::string> last;
  split_components(text.view(), true, [&last](std::string_view piece) { last = piece; });
  return last;
}

bool is_os_junk_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kClutter = {"icon\r", "thumbs.db", ".ds_store",
                                                               ".localized", "desktop.ini"};
  if (starts_with(name, "._")) return true;
  for (const std::string_view clutter : kClutter) {
    if (name.size() == clutter.size() &&
        std::equal(name.begin(), name.end(), clutter.begin(),
                   [](char a, char b) { return ascii_lower(a) == b; })) {
      return true;
    }
  }
  return is_staging_file_name(name);
}

}  // namespace tevra::filter
