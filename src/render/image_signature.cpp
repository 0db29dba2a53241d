#include "render/image_signature.h"

#include <cstdint>

namespace tevra::render {
namespace {

std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

bool is_avif_brand(std::string_view brand) {
  return brand == "avif" || brand == "avis";
}

// An ISO base media file whose first box is "ftyp" naming an AVIF brand, as the major brand or
// among the compatible brands of a generic image file ("mif1", "msf1").
bool is_avif(std::string_view bytes) {
  if (bytes.size() < 16 || bytes.substr(4, 4) != "ftyp") return false;
  const std::string_view major = bytes.substr(8, 4);
  if (is_avif_brand(major)) return true;
  if (major != "mif1" && major != "msf1") return false;
  const std::size_t box = std::min<std::size_t>(big_endian_u32(bytes, 0), bytes.size());
  for (std::size_t at = 16; at + 4 <= box; at += 4) {
    if (is_avif_brand(bytes.substr(at, 4))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> sniff_image_type(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (bytes.starts_with("\xff\xd8\xff"sv)) return "image/jpeg";
  if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return "image/gif";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  if (is_avif(bytes)) return "image/avif";
  return std::nullopt;
}

}  // namespace tevra::render
