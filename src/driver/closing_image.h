#pragma once
// The closing picture in screen-image code, generated at build time from
// art/closing_art.txt by art/closing_art_encoder.

#include <cstddef>
#include <cstdint>

namespace driver {

extern const std::uint8_t kClosingImage[];
extern const std::size_t kClosingImageSize;

}  // namespace driver
