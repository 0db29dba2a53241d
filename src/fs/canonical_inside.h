// Containment of one canonical path in another, as the folder and image commands judge it.
#pragma once

#include <string_view>

#include "fs/path_guard.h"

namespace tevra::fs {

// Whether `path` equals `root` or lies below it: the root's components are a leading run of
// the path's. Both are canonical texts, so "/notes2" is not inside "/notes".
inline bool is_inside(std::string_view path, std::string_view root) {
  const PathParts p = split_path(path);
  const PathParts r = split_path(root);
  if (p.absolute != r.absolute || p.components.size() < r.components.size()) return false;
  for (std::size_t i = 0; i < r.components.size(); ++i) {
    if (p.components[i] != r.components[i]) return false;
  }
  return true;
}

// Whether two canonical paths name the same place.
inline bool same_path(std::string_view a, std::string_view b) {
  const PathParts pa = split_path(a);
  const PathParts pb = split_path(b);
  return pa.absolute == pb.absolute && pa.components == pb.components;
}

}  // namespace tevra::fs
