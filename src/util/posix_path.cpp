/*
 * Rewrites path texts purely by their characters. normalize, join and resolve send their text
 * through fold, which returns the components without a leading or trailing slash; the callers put
 * back the slashes they want. dirname, basename and extname skip folding and cut the text as
 * given, so ".." counts there as an ordinary last component.
 */
#include "util/posix_path.h"

namespace tevra::util::posix_path {
namespace {

// The components of a path, with "." and ".." folded away as far as they can be.
std::string fold(std::string_view path, bool absolute) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // A ".." cancels only a real component: "a/../../b" pops "a", keeps the second ".." and
      // gives "../b". In an absolute path `kept` never holds a "..", so a surplus one is dropped
      // at the root.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
    } else {
      kept.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string_view part : kept) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// The end of the last component, trailing separators left out (0 for "/" or "").
std::size_t end_of_last(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return end;
}

std::string_view last_component(std::string_view path) {
  const std::size_t end = end_of_last(path);
  if (end == 1 && path[0] == '/') return {};
  // Searching back from end - 1 steps over trailing slashes: in "a/b/" `end` is 3, the slash is
  // found at 1 and the name is "b".
  const std::size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
  return path.substr(begin, end - begin);
}

}  // namespace

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::string out = fold(path, absolute);
  // "a/.." folds to nothing and becomes "."; this has to come before the trailing slash, so that
  // "a/../" gives "./".
  if (out.empty() && !absolute) out = ".";
  if (!out.empty() && trailing) out += '/';
  return absolute ? "/" + out : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined.empty() ? std::string(".") : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string path;
  bool absolute = false;
  // The walk stops at the rightmost absolute part, which makes everything to its left irrelevant:
  // {"/a", "/b", "c"} gives "/b/c". `cwd` joins in only when no part was absolute.
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    path = path.empty() ? *it : *it + "/" + path;
    absolute = is_absolute(*it);
  }
  if (!absolute) path = path.empty() ? std::string(cwd) : std::string(cwd) + "/" + path;
  return "/" + fold(path, true);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const std::size_t end = end_of_last(path);
  if (end == 1 && path[0] == '/') return "/";
  std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string_view::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string basename(std::string_view path, std::string_view suffix) {
  std::string_view name = last_component(path);
  if (!suffix.empty() && name.size() > suffix.size() &&
      name.substr(name.size() - suffix.size()) == suffix) {
    name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string extname(std::string_view path) {
  const std::string_view name = last_component(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // In ".." the last dot is at index 1, so the test for a leading dot misses it.
  if (name == "..") return {};
  return std::string(name.substr(dot));
}

}  // namespace tevra::util::posix_path
