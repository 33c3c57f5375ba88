// NthWord against the word-splitting steps taken literally, and the other
// text functions that take a control line apart (PadToLength, UpperText,
// the Trim family) against their plain properties, for any bytes and any
// signed 16-bit count.

#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "support/string_utils.h"

namespace {

using support::Text;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }

// Counts words from 1 and returns the n-th, or an empty string when there are fewer or n is below
// 1. For "a ;b" and n = 2, the first pass skips "a", the second skips the blank and the semicolon,
// and the result is ";b".
std::string ReferenceNthWord(std::string_view s, int n) {
  std::string result;
  int count = 0;
  std::size_t pos = 0;
  bool taken = false;
  while (pos < s.size() && !taken) {
    while (pos < s.size() && IsSeparator(s[pos])) ++pos;
    if (pos < s.size()) ++count;
    // The position test matters for n = 0: a string of separators alone leaves count at 0, which
    // would otherwise match.
    if (count == n && pos < s.size()) {
      result.clear();
      // Only a semicolon directly before the word is kept, so the second word of "a; b" is "b".
      if (pos > 0 && s[pos - 1] == ';') result = ";";
      while (pos < s.size() && !IsSeparator(s[pos])) result += s[pos++];
      taken = true;
    } else {
      while (pos < s.size() && !IsSeparator(s[pos])) ++pos;
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::int16_t n = static_cast<std::int16_t>(in.Word());
  char fill = static_cast<char>(in.Byte());
  char trim = static_cast<char>(in.Byte());
  // The checks compare with this text, not with the raw input, so they hold for whatever Text
  // keeps of it.
  Text text(in.Rest());

  Text word = support::NthWord(text, n);
  fuzz::Check(word.view() == ReferenceNthWord(text.view(), n), "NthWord differs from its steps");

  Text padded = support::PadToLength(text, fill, n);
  if (n >= 0 && n <= 255) {
    fuzz::Check(padded.size() == static_cast<std::size_t>(n), "PadToLength length");
    // With 3 bytes padded to 8, the first 3 must match and positions 3 to 7 must hold the fill;
    // with 10 bytes cut to 4, no fill is expected.
    std::size_t keep = text.size() < padded.size() ? text.size() : padded.size();
    fuzz::Check(padded.view().substr(0, keep) == text.view().substr(0, keep),
                "PadToLength changed the text");
    for (std::size_t i = keep; i < padded.size(); ++i)
      fuzz::Check(padded[i] == static_cast<std::uint8_t>(fill), "PadToLength fill");
  } else {
    fuzz::Check(padded.size() <= Text::kMaxLength, "PadToLength out of range");
  }

  Text upper = support::UpperText(text);
  fuzz::Check(upper.size() == text.size(), "UpperText length");
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint8_t c = text[i];
    std::uint8_t want = (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
    fuzz::Check(upper[i] == want, "UpperText touched more than a-z");
  }

  Text lead = support::TrimLeadingChar(text, trim);
  Text both = support::TrimChar(text, trim);
  // The size test comes first because the subtraction after it is unsigned and would wrap if lead
  // were longer.
  fuzz::Check(lead.size() <= text.size() &&
                  text.view().substr(text.size() - lead.size()) == lead.view(),
              "TrimLeadingChar is no suffix");
  fuzz::Check(lead.empty() || lead[0] != static_cast<std::uint8_t>(trim),
              "TrimLeadingChar left a leading one");
  fuzz::Check(both == support::TrimTrailingChar(lead, trim), "TrimChar is not leading then trailing");
  fuzz::Check(both.empty() || both.back() != static_cast<std::uint8_t>(trim),
              "TrimChar left a trailing one");
  return 0;
}
