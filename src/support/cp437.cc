/*
 * Converts text between CP437 bytes and UTF-8. Two code point arrays are the source of both
 * directions: on first use they are expanded into one shared table holding a ready UTF-8 string
 * per byte and a sorted list for going back. Encoding to UTF-8 is then a lookup per byte, while
 * the way back decodes and validates each sequence before searching the list. Bytes 32 to 126
 * stand for themselves and stay out of the arrays and the list.
 */
#include "support/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace support {
namespace {

// Code points of bytes 0-31, 127 and 128-255; 32-126 are ASCII.
constexpr std::array<char32_t, 32> kLow = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char32_t kDel = 0x2302;
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

char32_t CodePoint(std::uint8_t b) {
  if (b < 32) return kLow[b];
  if (b == 127) return kDel;
  if (b >= 128) return kHigh[b - 128];
  return b;
}

// Stops at three-byte forms, enough for the arrays above, whose code points all lie below 0x10000.
// For example 0x2592 becomes E2 96 92.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

struct GlyphTable {
  std::array<std::string, 256> glyph;
  // (code point, byte) for every non-ASCII glyph, sorted for lookup.
  std::array<std::pair<char32_t, std::uint8_t>, 256 - 95> reverse;

  GlyphTable() {
    std::size_t r = 0;
    for (int b = 0; b < 256; ++b) {
      char32_t c = CodePoint(static_cast<std::uint8_t>(b));
      AppendUtf8(glyph[b], c);
      // Must pass exactly 161 times, the size of `reverse`: 0-31, 127 and 128-255. A changed array
      // entry below 0x80 would leave a slot unfilled.
      if (c >= 0x80 || b == 0) reverse[r++] = {c, static_cast<std::uint8_t>(b)};
    }
    // Pairs order by code point first, which the binary search in ByteFor relies on.
    std::sort(reverse.begin(), reverse.end());
  }
};

const GlyphTable& Table() {
  static const GlyphTable table;
  return table;
}

// Alternative code points of characters CP437 shows with a look-alike glyph.
constexpr std::pair<char32_t, std::uint8_t> kAliases[] = {
    {0x03B2, 0xE1},  // Greek beta: the sharp s serves
    {0x03BC, 0xE6},  // Greek mu: the micro sign serves
    {0x2126, 0xEA},  // ohm sign
};

// Returns -1 when no byte fits. Control codes map to themselves, so both U+0000 and U+2400 give
// byte 0.
int ByteFor(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  const auto& rev = Table().reverse;
  auto it = std::lower_bound(rev.begin(), rev.end(), std::make_pair(c, std::uint8_t{0}));
  if (it != rev.end() && it->first == c) return it->second;
  // Aliases work one way only: Greek beta becomes 0xE1, which converts back as U+00DF.
  for (const auto& [alias, byte] : kAliases)
    if (alias == c) return byte;
  return -1;
}

}  // namespace

// The view points into the static table, so it stays valid after the call.
std::string_view Cp437Glyph(std::uint8_t byte) { return Table().glyph[byte]; }

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) out += Cp437Glyph(static_cast<std::uint8_t>(ch));
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  // Enough for the whole result, as each pass consumes at least one byte and appends exactly one.
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(utf8[k]); };
  while (i < n) {
    std::uint8_t lead = at(i);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Well-formed sequences per the Unicode table: the second byte's range
    // excludes overlong forms, surrogates and code points above U+10FFFF.
    int extra = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      // A stray continuation byte or impossible lead costs one "?" by itself.
      out += '?';
      ++i;
      continue;
    }
    std::size_t k = i + 1;
    bool ok = true;
    for (int e = 0; e < extra; ++e, ++k) {
      if (k >= n) { ok = false; break; }
      std::uint8_t b = at(k);
      // Only the second byte has the narrowed range; later ones take any continuation byte.
      std::uint8_t min = e == 0 ? lo : 0x80, max = e == 0 ? hi : 0xBF;
      if (b < min || b > max) { ok = false; break; }
      c = (c << 6) | (b & 0x3F);
    }
    // An ill-formed sequence is one "?" for its maximal valid prefix.
    i = k;
    if (!ok) {
      out += '?';
      continue;
    }
    int byte = ByteFor(c);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

}  // namespace support
