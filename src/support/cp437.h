#pragma once
// The DOS code page (CP437) and UTF-8. Messages hold CP437 bytes; text becomes
// UTF-8 only where it meets a person (console, the msgarea tool).

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

/// The UTF-8 glyph of one CP437 byte. Every byte has a visible glyph, so no
/// byte reaches a terminal raw: 1-31 and 127 are the PC's picture glyphs
/// (☺ ... ▼, ⌂), and 0 is "␀" (U+2400) so that it survives a round trip.
std::string_view Cp437Glyph(std::uint8_t byte);

/// Converts CP437 bytes to UTF-8, every byte through Cp437Glyph.
std::string Cp437ToUtf8(std::string_view bytes);

/// Converts UTF-8 to CP437. ASCII (controls included) stays as it is; every
/// glyph of Cp437Glyph maps back to its byte; a character with no CP437 form
/// and each ill-formed sequence become "?".
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace support
