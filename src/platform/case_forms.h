#pragma once
// Spellings of a name that differ only in the case of its ASCII letters.
// A name with few letters ("12.msg", "MSG.3") is found without reading its
// directory by asking for each of these; the area view keeps one bit per
// case form of "N.msg". This is the one place that knows the rule.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Names with this many letters or fewer have their case forms looked up
/// one by one; three letters give eight forms.
inline constexpr std::size_t kMaxCaseFormLetters = 3;

/// Every case form of `name`, in byte order (the name itself among them);
/// empty when the name has more than kMaxCaseFormLetters letters.
std::vector<std::string> CaseForms(std::string_view name);

/// The index of `name` among the case forms of its letters folded to lower
/// case, counting form k as letter i upper-cased when bit i of k is set
/// (letters counted from the left); -1 when the name has more letters.
int CaseFormIndex(std::string_view name);

/// The case form of `name` with that index (as CaseFormIndex counts it).
std::string CaseFormOf(std::string_view name, int index);

/// ASCII letters folded; other bytes unchanged.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view s);

}  // namespace platform
