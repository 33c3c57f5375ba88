/*
 * Reads command-line values strictly: a number within a range, a network address, a date or a
 * time. ParseNetAddress cuts at the separators and leaves each part to ParseInteger, while the
 * date and time checks test two-digit fields at fixed places and convert nothing for the caller.
 */
#include "tools/argument_values.h"

namespace tools {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Two digits at s[at] within [min, max].
bool TwoDigits(std::string_view s, std::size_t at, int min, int max) {
  if (at + 2 > s.size() || !IsDigit(s[at]) || !IsDigit(s[at + 1])) return false;
  int v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return v >= min && v <= max;
}

}  // namespace

std::optional<std::int64_t> ParseInteger(std::string_view s, std::int64_t min, std::int64_t max) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  // Twelve digits at most keep v far inside 64 bits. Leading zeros count too, so a 1 after twelve
  // zeros is refused.
  if (s.empty() || s.size() > 12) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < min || v > max) return std::nullopt;
  return v;
}

std::optional<support::NetAddress> ParseNetAddress(std::string_view s) {
  auto colon = s.find(':');
  auto slash = s.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
    return std::nullopt;
  // Searched from the slash on, so a dot in the zone or net stays in that part and fails there as
  // a non-digit. In "2:5020/10.3" the slash is at 6 and the dot at 9, giving node 10 and point 3.
  auto dot = s.find('.', slash);
  auto part = [&](std::size_t from, std::size_t to) {
    // ParseInteger would take "-0" as 0, within range, hence the separate test for "-" below.
    return ParseInteger(s.substr(from, to - from), 0, 65535);
  };
  std::size_t nodeEnd = dot == std::string_view::npos ? s.size() : dot;
  auto zone = part(0, colon);
  auto net = part(colon + 1, slash);
  auto node = part(slash + 1, nodeEnd);
  std::optional<std::int64_t> point = 0;
  if (dot != std::string_view::npos) point = part(dot + 1, s.size());
  // "-" is no sign here: an address has none.
  if (!zone || !net || !node || !point || s.find('-') != std::string_view::npos)
    return std::nullopt;
  return support::NetAddress{static_cast<std::uint16_t>(*zone), static_cast<std::uint16_t>(*net),
                             static_cast<std::uint16_t>(*node), static_cast<std::uint16_t>(*point)};
}

bool IsDateText(std::string_view s) {
  // The size is tested first, so the fixed indexes exist.
  return s.size() == 8 && TwoDigits(s, 0, 1, 12) && s[2] == '-' && TwoDigits(s, 3, 1, 31) &&
         s[5] == '-' && TwoDigits(s, 6, 0, 99);
}

bool IsTimeText(std::string_view s) {
  if (s.size() != 5 && s.size() != 8) return false;
  if (!TwoDigits(s, 0, 0, 23) || s[2] != ':' || !TwoDigits(s, 3, 0, 59)) return false;
  return s.size() == 5 || (s[5] == ':' && TwoDigits(s, 6, 0, 59));
}

}  // namespace tools
