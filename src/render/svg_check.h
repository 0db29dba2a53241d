// Whether an SVG beside a framed document may be served: a single `svg` root element with
// nothing around it but white space, comments, processing instructions and the XML
// declaration; no document type declaration (so no entity definitions), no undefined entity.
// Scripts inside an accepted SVG still never run: image answers forbid them.
#pragma once

#include <string_view>

namespace tevra::render {

bool check_neighbour_svg(std::string_view bytes);

}  // namespace tevra::render
