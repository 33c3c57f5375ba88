#pragma once
// Bytes as lower-case hex digits and back: how the journals keep names and
// bytes of any value on one text line.

#include <string>
#include <string_view>

namespace support {

/// Two lower-case hex digits per byte.
std::string HexText(std::string_view bytes);
/// The bytes of a HexText; false (and *bytes unspecified) for any other text.
bool FromHexText(std::string_view hex, std::string* bytes);

}  // namespace support
