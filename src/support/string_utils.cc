/*
 * Converts numbers and addresses to and from Text, and cuts, pads and trims it. The functions keep
 * no state and, but for AddBackslash, which changes its argument, return a new value. Results are
 * Text, so they stop at 255 bytes. TextToLong is TextToLongChecked with failure folded into 0, so
 * a caller who must tell "0" from a bad number needs the checked one.
 */
#include "support/string_utils.h"

#include <cstdint>

namespace support {

namespace {

bool IsWordSeparator(std::uint8_t c) { return c == ' ' || c == '\t' || c == ';'; }

int HexDigitValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Text NetAddressText(const NetAddress& a) {
  Text t = LongToText(a.zone);
  t += ':';
  t += LongToText(a.net);
  t += '/';
  t += LongToText(a.node);
  if (a.point != 0) {
    t += '.';
    t += LongToText(a.point);
  }
  return t;
}

void AddBackslash(Text& path) {
  // Emptiness is tested first because back() reads the byte before the end.
  if (!path.empty() && path.back() != '\\') path += '\\';
}

std::optional<std::int32_t> TextToLongChecked(const Text& s, bool trim) {
  const Text t = trim ? TrimChar(s, ' ') : s;
  std::size_t i = 0;
  bool negative = false;
  // The sign stands before the "$", so "-$10" is -16. A sign or "$" with nothing after it is no
  // number.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const bool hex = i < t.size() && t[i] == '$';
  if (hex) ++i;
  if (i >= t.size()) return std::nullopt;

  // Accumulated in 64 bits and judged by value, so leading zeros never overflow.
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  // The limits make "$FFFFFFFF" give -1, and let "-2147483648" through while "2147483648" is
  // refused.
  std::uint64_t value = 0;
  for (; i < t.size(); ++i) {
    const int d = hex ? HexDigitValue(t[i]) : (t[i] >= '0' && t[i] <= '9' ? t[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    // Tested after every digit, so value is at most 0xFFFFFFFF before the next multiplication and
    // cannot overflow 64 bits, however long the text.
    if (value > limit) return std::nullopt;
  }
  // Two's complement throughout: hex takes all 32 bits, and negation wraps.
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

std::int32_t TextToLong(const Text& s) { return TextToLongChecked(s).value_or(0); }

Text LongToText(std::int32_t n) {
  // Room enough: a 32-bit magnitude has at most ten digits.
  char digits[12];
  std::size_t len = 0;
  // Magnitude in unsigned arithmetic so that the most negative value has one.
  std::uint32_t m = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  do {
    digits[len++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  // The digits were produced lowest first, so they are appended from the end of the buffer.
  Text t;
  if (n < 0) t += '-';
  while (len > 0) t += digits[--len];
  return t;
}

Text NthWord(const Text& s, std::int16_t n) {
  Text result;
  if (n < 1) return result;
  std::int16_t count = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    while (pos < s.size() && IsWordSeparator(s[pos])) ++pos;
    if (pos >= s.size()) break;
    ++count;
    const std::size_t start = pos;
    while (pos < s.size() && !IsWordSeparator(s[pos])) ++pos;
    if (count == n) {
      // Only a ";" directly before the word is kept: in "a;b c" word 2 is ";b" and word 3 is "c",
      // while in "a; b" word 2 is plain "b".
      if (start > 0 && s[start - 1] == ';') result += ';';
      result += s.substr(start, pos - start);
      break;
    }
  }
  return result;
}

Text PadToLength(const Text& s, char fill, std::int16_t n) {
  // Bounded to what a Text can hold, so a wrong length never overruns.
  const std::size_t want =
      n < 0 ? 0 : (static_cast<std::size_t>(n) > Text::kMaxLength ? Text::kMaxLength
                                                                   : static_cast<std::size_t>(n));
  // Left cuts a longer text and returns a shorter one whole, which the loop then fills. As want is
  // at most 255, the loop ends.
  Text t = s.Left(want);
  while (t.size() < want) t += fill;
  return t;
}

Text UpperText(const Text& s) {
  Text t;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::uint8_t c = s[i];
    t.push_back(c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c);
  }
  return t;
}

Text TrimLeadingChar(const Text& s, char c) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == static_cast<std::uint8_t>(c)) ++i;
  return s.substr(i);
}

Text TrimTrailingChar(const Text& s, char c) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == static_cast<std::uint8_t>(c)) --n;
  return s.Left(n);
}

Text TrimChar(const Text& s, char c) { return TrimTrailingChar(TrimLeadingChar(s, c), c); }

}  // namespace support
