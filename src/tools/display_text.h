#pragma once
// Text at the tool's edges: UTF-8 from the user becomes CP437 for the area,
// and every byte of a message is shown as its CP437 glyph, never raw.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/text.h"

namespace tools {

/// UTF-8 to CP437 ("?" for what has no CP437 form), cut at 255 bytes.
support::Text FromUser(std::string_view utf8);

/// CP437 bytes to UTF-8 glyphs.
std::string ForDisplay(const support::Text& text);

/// The names of the set attribute bits in bit order, blank-separated.
std::string AttributeNames(std::uint16_t word);

/// Four upper-case hex digits.
std::string HexWord(std::uint16_t word);

/// Pads s with blanks to `width` display columns (one per CP437 byte).
std::string PadRight(const std::string& s, std::size_t columns, std::size_t width);

}  // namespace tools
