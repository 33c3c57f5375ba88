#include "support/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace support {
namespace {

TEST(Cp437, EveryByteRoundTripsThroughItsOwnGlyph) {
  std::set<std::string> seen;
  for (int b = 0; b < 256; ++b) {
    std::string byte(1, static_cast<char>(b));
    std::string glyph = Cp437ToUtf8(byte);
    EXPECT_EQ(glyph, Cp437Glyph(static_cast<std::uint8_t>(b))) << b;
    EXPECT_EQ(Utf8ToCp437(glyph), byte) << "byte " << b;
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph shared by byte " << b;
    // Never raw on a terminal: no C0 control, DEL or C1 control in any glyph.
    for (unsigned char c : glyph) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << b;
    bool c1 = glyph.size() == 2 && glyph[0] == '\xC2' &&
              static_cast<unsigned char>(glyph[1]) < 0xA0;
    EXPECT_FALSE(c1) << "byte " << b;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
}

TEST(Cp437, FixedGlyphs) {
  struct Case {
    int byte;
    const char* utf8;
  } cases[] = {
      {0x00, "␀"}, {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1B, "←"},
      {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"},
      {0xB0, "░"}, {0xC4, "─"}, {0xC9, "╔"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE3, "π"},
      {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437Glyph(static_cast<std::uint8_t>(c.byte)), c.utf8) << c.byte;
  }
  EXPECT_EQ(Cp437ToUtf8("Gr\x81\xE1" "e \xC9\xCD\xBB"), "Grüße ╔═╗");
  EXPECT_EQ(Utf8ToCp437("Grüße ╔═╗"), "Gr\x81\xE1" "e \xC9\xCD\xBB");
}

TEST(Cp437, AsciiAndItsControlsPassThrough) {
  std::string ascii;
  for (int b = 0; b < 128; ++b) ascii += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp437(ascii), ascii);
}

TEST(Cp437, LookAlikesMapToTheirCp437Form) {
  EXPECT_EQ(Utf8ToCp437("β μ Ω"), "\xE1 \xE6 \xEA");
}

TEST(Cp437, UnmappableAndIllFormedBecomeQuestionMarks) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"€", "?"},                      // no CP437 form
      {"a😀b", "a?b"},                 // four-byte character
      {"日本", "??"},
      {"\xFF", "?"},                   // never a lead byte
      {"\x80x", "?x"},                 // stray continuation byte
      {"\xC3", "?"},                   // truncated at the end
      {"\xE2\x94", "?"},               // truncated three-byte sequence: one "?"
      {"\xE2\x94z", "?z"},             // the byte that broke it is kept
      {"\xC0\xAF", "??"},              // overlong "/"
      {"\xE0\x80\xAF", "???"},         // overlong three-byte form
      {"\xED\xA0\x80", "???"},         // UTF-16 surrogate
      {"\xF4\x90\x80\x80", "????"},    // above U+10FFFF
      {"\xC3\xA9\xC3", "\x82?"},       // "é" then a cut sequence
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp437(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace support
