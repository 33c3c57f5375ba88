#pragma once
// Stateless text functions used to build and take apart header fields,
// control lines and file names.

#include <cstdint>
#include <optional>

#include "support/net_address.h"
#include "support/text.h"

namespace support {

/// zone:net/node, with ".point" only when the point is not 0.
Text NetAddressText(const NetAddress& a);
/// Appends "\" unless the path is empty or already ends in "\".
void AddBackslash(Text& path);
/// Signed 32-bit number of a text (blanks trimmed, "+"/"-", decimal or "$" hex);
/// 0 when the text is no number.
std::int32_t TextToLong(const Text& s);
/// The same rule, telling a failure apart (nullopt). `trim` false keeps blanks.
std::optional<std::int32_t> TextToLongChecked(const Text& s, bool trim = true);
/// Decimal text, no leading zeros; a negative number begins with "-".
Text LongToText(std::int32_t n);
/// Word n (from 1) split at blank, tab and ";"; a word right after ";" keeps it.
Text NthWord(const Text& s, std::int16_t n);
/// Exactly n characters: cut, or filled with `fill`.
Text PadToLength(const Text& s, char fill, std::int16_t n);
/// a-z to A-Z; every other byte unchanged.
Text UpperText(const Text& s);
Text TrimLeadingChar(const Text& s, char c);
Text TrimTrailingChar(const Text& s, char c);
Text TrimChar(const Text& s, char c);

}  // namespace support
