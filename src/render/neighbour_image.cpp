/*
 * Turns the relative path a framed document asks for into image bytes, or into nothing without
 * saying why. The name is judged first, before the disk is touched: neighbour_segments splits and
 * decodes it, and neighbour_content_type picks the expected type from the last segment.
 * read_neighbour_image then walks the folders, opens the canonical path, and checks the opened
 * file and its content against that type.
 */
#include "render/neighbour_image.h"

#include <sys/stat.h>

#include <array>

#include "fs/path_guard.h"
#include "render/asset_open.h"
#include "render/image_signature.h"
#include "render/svg_check.h"
#include "util/percent.h"
#include "util/utf8.h"

namespace tevra::render {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNeighbourTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
}};

// Changes ASCII letters only, so the bytes of a superscript digit reach the comparison in
// is_reserved_device_stem unchanged.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_reserved_device_stem(std::string_view segment) {
  // The stem ends at the first dot, not the last: "con.tar.png" gives "con" and is refused, as is
  // "aux .png" once its blank is cut. "console.png" passes, since the whole stem has to match.
  std::string_view stem = segment.substr(0, segment.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  const std::string upper = ascii_upper(stem);
  for (const std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == name) return true;
  }
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view digit = std::string_view(upper).substr(3);
  // Exactly one digit from 1 to 9 counts: "COM1" is refused, "COM0" and "COM10" are not. The
  // superscript digits take two bytes in UTF-8 and are compared as text below.
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  return digit == "\u00b9" || digit == "\u00b2" || digit == "\u00b3";
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (byte == 0xc2 && i + 1 < text.size()) {
      // A lone byte from 80 to 9F proves nothing, as it also occurs inside ordinary letters (C3 80
      // is "À"); only after C2 is it a control character.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

bool is_acceptable_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  // The explicit length 10 keeps the final NUL in the set; without it the text would end before
  // that character.
  if (segment.find_first_of(std::string_view("/\\:\"*<>?|\0", 10)) != std::string_view::npos) {
    return false;
  }
  if (segment.ends_with(' ') || segment.ends_with('.')) return false;
  if (has_control_character(segment)) return false;
  return !is_reserved_device_stem(segment);
}

}  // namespace

std::optional<std::vector<std::string>> neighbour_segments(std::string_view relative_path) {
  std::vector<std::string> segments;
  for (;;) {
    const std::size_t slash = relative_path.find('/');
    // Split first, decoded second: "a%2Fb.png" stays one segment, "a/b.png", and is refused for
    // its slash instead of becoming two steps.
    std::string decoded = util::percent_decode_bytes(relative_path.substr(0, slash));
    if (!util::is_valid_utf8(decoded) || !is_acceptable_segment(decoded)) return std::nullopt;
    segments.push_back(std::move(decoded));
    // An empty path or a trailing slash yields an empty segment and is refused above, so a
    // returned list has at least one entry, which read_neighbour_image relies on when it calls
    // back().
    if (slash == std::string_view::npos) return segments;
    relative_path.remove_prefix(slash + 1);
  }
}

std::optional<std::string_view> neighbour_content_type(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A name that is only an extension, such as ".png", has no type.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(file_name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [name, type] : kNeighbourTypes) {
    if (extension == name) return type;
  }
  return std::nullopt;
}

std::optional<NeighbourImage> read_neighbour_image(const std::string& directory,
                                                   std::string_view relative_path) {
  const auto segments = neighbour_segments(relative_path);
  if (!segments) return std::nullopt;
  const auto content_type = neighbour_content_type(segments->back());
  if (!content_type) return std::nullopt;

  // No step of the way may be a link, even one that leads back inside the folder; the file
  // itself must be a regular file, so a pipe or device named like an image is never opened.
  std::string path = directory;
  struct stat st;
  for (const std::string& segment : *segments) {
    path += "/" + segment;
    // lstat describes the link itself, not its target. After the last round `st` describes the
    // file, which the check after the loop uses.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  auto canonical = fs::canonicalize(path);
  if (!canonical || !fs::is_inside(*canonical, directory)) return std::nullopt;

  auto fd = open_asset_checked(*canonical);
  if (!fd) return std::nullopt;
  // The path may have changed since lstat, so type and size are taken again from the descriptor
  // that will be read.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxNeighbourImageBytes) return std::nullopt;
  auto bytes = read_asset_bytes(fd->get(), size, size);
  // A file that grew while it was read is not served half-known.
  if (!bytes || bytes->size() > size) return std::nullopt;

  // SVG is text without a signature, so it is parsed as a whole. The other types must match their
  // leading bytes: PNG data named "photo.jpg" is refused, and so is content of no known type.
  if (*content_type == "image/svg+xml") {
    if (!check_neighbour_svg(*bytes)) return std::nullopt;
  } else if (sniff_image_type(*bytes) != content_type) {
    return std::nullopt;
  }
  // The type is a view of a literal in kNeighbourTypes, so it stays valid after this call.
  return NeighbourImage{std::move(*bytes), *content_type};
}

}  // namespace tevra::render
