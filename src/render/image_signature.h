// Recognises raster image formats by their leading bytes: PNG, JPEG, GIF, WebP and AVIF.
#pragma once

#include <optional>
#include <string_view>

namespace tevra::render {

// "image/png", "image/jpeg", "image/gif", "image/webp" or "image/avif"; none for anything
// else.
std::optional<std::string_view> sniff_image_type(std::string_view bytes);

}  // namespace tevra::render
