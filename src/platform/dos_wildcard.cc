#include "platform/dos_files.h"

namespace platform {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

/// One half (name or extension) the DOS way: "*" matches the rest of the
/// half, whatever follows it in the pattern; "?" matches one character, or
/// nothing at the end of the half.
bool MatchHalf(std::string_view pattern, std::string_view text) {
  std::size_t j = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (j < text.size()) ++j;
      continue;
    }
    if (j >= text.size() || UpperAscii(p) != UpperAscii(text[j])) return false;
    ++j;
  }
  return j == text.size();
}

/// Name and extension split at the last dot; no dot is an empty extension.
void SplitAtLastDot(std::string_view s, std::string_view* base, std::string_view* ext) {
  const std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    *base = s;
    *ext = {};
  } else {
    *base = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  SplitAtLastDot(pattern, &pb, &pe);
  SplitAtLastDot(name, &nb, &ne);
  return MatchHalf(pb, nb) && MatchHalf(pe, ne);
}

}  // namespace platform
