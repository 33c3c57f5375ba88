/*
 * Converts text between the user's UTF-8 and the CP437 that messages hold, and turns header words
 * into names, hex digits and padded columns.
 */
#include "tools/display_text.h"

#include <cstdio>

#include "support/cp437.h"

namespace tools {

support::Text FromUser(std::string_view utf8) {
  return support::Text(support::Utf8ToCp437(utf8));
}

std::string ForDisplay(const support::Text& text) { return support::Cp437ToUtf8(text.view()); }

// No name holds a blank, because MessageJson splits the result at blanks to get the single names
// back.
std::string AttributeNames(std::uint16_t word) {
  // Bits 10 and 15 have no name of their own in the format.
  static const char* const kNames[16] = {
      "Private",  "Crash", "Received", "Sent",        "FileAttached",   "InTransit",
      "Orphan",   "KillSent", "Local", "Hold",        "Bit10",          "FileRequest",
      "ReceiptRequest", "IsReceipt", "AuditRequest", "UpdateRequest"};
  std::string out;
  for (int bit = 0; bit < 16; ++bit) {
    // Low bits come first: 0x0101 has bits 0 and 8 set and gives "Private Local".
    if (!(word & (1u << bit))) continue;
    if (!out.empty()) out += ' ';
    out += kNames[bit];
  }
  return out;
}

std::string HexWord(std::uint16_t word) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(word));
  return buf;
}

// The caller passes the column count because s.size() counts UTF-8 bytes, and one glyph can take
// several. Text already at or past the width is returned whole, never cut.
std::string PadRight(const std::string& s, std::size_t columns, std::size_t width) {
  return columns >= width ? s : s + std::string(width - columns, ' ');
}

}  // namespace tools
