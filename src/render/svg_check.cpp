/*
 * Feeds the whole text to expat in one call and judges it by what the handlers see. They share one
 * SvgScan, passed as user data, which tracks the nesting depth, whether the root has been seen and
 * whether anything was refused. A document passes only if both expat and the handlers accept it.
 */
#include "render/svg_check.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <memory>

namespace tevra::render {
namespace {

struct SvgScan {
  XML_Parser parser = nullptr;
  int depth = 0;
  bool root_seen = false;
  bool rejected = false;

  void reject() {
    rejected = true;
    // XML_FALSE makes the stop final. The flag is never cleared, so a later handler call cannot
    // undo a refusal.
    XML_StopParser(parser, XML_FALSE);
  }
};

SvgScan& scan_of(void* data) {
  return *static_cast<SvgScan*>(data);
}

void on_start(void* data, const XML_Char* name, const XML_Char**) {
  SvgScan& scan = scan_of(data);
  // Depth is 0 before the root and again after it closes, so this check also meets a second root,
  // which root_seen refuses.
  if (scan.depth == 0) {
    // Without namespace processing the name is written as in the file: "svg:svg" is refused.
    if (scan.root_seen || std::strcmp(name, "svg") != 0) return scan.reject();
    scan.root_seen = true;
  }
  scan.depth += 1;
}

void on_end(void* data, const XML_Char*) {
  SvgScan& scan = scan_of(data);
  if (scan.depth == 0) return scan.reject();
  scan.depth -= 1;
}

void on_text(void* data, const XML_Char* text, int length) {
  SvgScan& scan = scan_of(data);
  // Text inside the root is free; outside it only white space passes.
  if (scan.depth > 0) return;
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return scan.reject();
  }
}

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  // Expat reports the declaration before reading its internal subset, so parsing stops before an
  // entity is defined there.
  scan_of(data).reject();
}

void on_skipped_entity(void* data, const XML_Char*, int) {
  scan_of(data).reject();
}

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

bool check_neighbour_svg(std::string_view bytes) {
  // XML_Parse takes the length as an int.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return false;
  SvgScan scan;
  scan.parser = parser.get();
  XML_SetUserData(parser.get(), &scan);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
  XML_SetSkippedEntityHandler(parser.get(), on_skipped_entity);
  // Expat itself refuses undefined entities, invalid character references, mismatched end
  // tags and anything after the root element.
  const XML_Status status =
      XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
  // For "<svg/>" the depth goes 0, 1, 0 and root_seen is set, so the answer is true.
  return status == XML_STATUS_OK && !scan.rejected && scan.depth == 0 && scan.root_seen;
}

}  // namespace tevra::render
