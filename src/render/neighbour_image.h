// The images beside a framed document, served from inside the document's folder only: one of
// six image types whose content matches the file's name, reached without links, never larger
// than 50 MiB.
//
//   read_neighbour_image(directory, relative)  the bytes and content type, or none
//   neighbour_segments(relative)               the decoded segments of a request path, or none
//                                              when any segment is refused
//
// Segments are percent-decoded one by one and refused when they are empty, "." or "..", hold a
// separator (a decoded "%2F"), NUL, "\", ":", a control character or one of `"*<>?|`, end in a
// space or a dot, or carry a reserved device stem (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9,
// LPT1-9 and the superscript forms): names a document written for another system may use to
// reach something else than a file in its folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::render {

inline constexpr std::uint64_t kMaxNeighbourImageBytes = 52428800;  // 50 MiB

struct NeighbourImage {
  std::string bytes;
  std::string_view content_type;
};

std::optional<NeighbourImage> read_neighbour_image(const std::string& directory,
                                                   std::string_view relative_path);

std::optional<std::vector<std::string>> neighbour_segments(std::string_view relative_path);

// The content type of a neighbour file by its name's extension (ASCII case ignored): png, jpg,
// jpeg, gif, webp, avif, svg. None for anything else.
std::optional<std::string_view> neighbour_content_type(std::string_view file_name);

}  // namespace tevra::render
