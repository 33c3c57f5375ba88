// TextToLong and its checked form against an independent reading of the
// rule: blanks trimmed, optional sign, decimal within the signed 32-bit
// range or "$" hex of at most 32 bits by value, "-" negating with wrap.

#include <cstdint>
#include <optional>

#include "fuzz_input.h"
#include "support/string_utils.h"

namespace {

using support::Text;

// Returns nothing for text that is no number, which keeps a failure apart from a real 0. With trim
// off, a blank at either end counts as a bad character.
std::optional<std::int32_t> Reference(std::string_view s, bool trim) {
  if (trim) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  }
  bool negative = false;
  // Takes one sign at most, and before the "$": "-$10" is -16, while "$-10" and "+-5" fail at the
  // second mark.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool hex = !s.empty() && s.front() == '$';
  if (hex) s.remove_prefix(1);
  // A sign or "$" with no digits after it is no number.
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : s) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (hex && ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (hex && ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Testing after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit arithmetic cannot overflow however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) {
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    // Unsigned subtraction wraps by definition: "-$1" gives 0xFFFFFFFF, read as -1, and
    // "-$FFFFFFFF" gives 1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  if (negative) {
    if (value > 2147483648ull) return std::nullopt;
    // Negates in 64 bits because 2147483648, valid after a minus, does not fit a signed 32-bit
    // value.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  }
  if (value > 2147483647ull) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::int32_t number = static_cast<std::int32_t>(in.Long());
  Text text(in.Rest());

  std::optional<std::int32_t> trimmed = support::TextToLongChecked(text, true);
  std::optional<std::int32_t> untrimmed = support::TextToLongChecked(text, false);
  fuzz::Check(trimmed == Reference(text.view(), true), "TextToLongChecked differs from the rule");
  fuzz::Check(untrimmed == Reference(text.view(), false),
              "TextToLongChecked without trimming differs from the rule");
  fuzz::Check(support::TextToLong(text) == trimmed.value_or(0),
              "TextToLong is not the checked form with 0 on failure");

  // Every number survives the trip through its decimal text.
  Text decimal = support::LongToText(number);
  // Reads without trimming, so padding blanks from LongToText would fail too.
  fuzz::Check(support::TextToLongChecked(decimal, false) == number,
              "LongToText does not read back");
  return 0;
}
