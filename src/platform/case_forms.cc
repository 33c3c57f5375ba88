/*
 * Treats letter case as a bit mask: a letter's rank among the letters, not its place in the
 * string, picks its bit, so digits and dots never shift the numbering. Listing, indexing and
 * rebuilding share that numbering, and folding uses plain ASCII ranges, independent of locale.
 */
#include "platform/case_forms.h"

#include <algorithm>

namespace platform {

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char UpperAscii(char c) { return IsLower(c) ? static_cast<char>(c - 32) : c; }
char LowerOf(char c) { return IsUpper(c) ? static_cast<char>(c + 32) : c; }

}  // namespace

std::vector<std::string> CaseForms(std::string_view name) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (IsLower(name[i]) || IsUpper(name[i])) letters.push_back(i);
  std::vector<std::string> forms;
  // A name without letters passes and yields one form, itself, since 1 << 0 is 1.
  if (letters.size() > kMaxCaseFormLetters) return forms;
  for (unsigned bits = 0; bits < (1u << letters.size()); ++bits) {
    std::string v(name);
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const char lower = LowerOf(v[letters[k]]);
      v[letters[k]] = (bits >> k) & 1u ? UpperAscii(lower) : lower;
    }
    forms.push_back(std::move(v));
  }
  // Upper case sorts first, so "12.MSG", mask 7, leads; a position here is no CaseFormIndex.
  std::sort(forms.begin(), forms.end());
  return forms;
}

int CaseFormIndex(std::string_view name) {
  int index = 0;
  std::size_t letter = 0;
  for (char c : name) {
    if (!IsLower(c) && !IsUpper(c)) continue;
    // Reached only at a fourth letter; "12.msG" gives 4.
    if (letter == kMaxCaseFormLetters) return -1;
    if (IsUpper(c)) index |= 1 << letter;
    ++letter;
  }
  return index;
}

std::string CaseFormOf(std::string_view name, int index) {
  std::string out(name);
  int letter = 0;
  for (char& c : out) {
    if (!IsLower(c) && !IsUpper(c)) continue;
    const char lower = LowerOf(c);
    // Folding first makes the input's own case irrelevant: index 5 turns "12.msg" into "12.MsG".
    c = (index >> letter) & 1 ? UpperAscii(lower) : lower;
    ++letter;
  }
  return out;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] in range.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerOf(c);
  return out;
}

}  // namespace platform
