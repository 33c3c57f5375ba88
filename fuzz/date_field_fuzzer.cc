// The header's date field (20 bytes at offset 144) from arbitrary bytes,
// loaded with ReadMessage, against the four layouts taken literally: the
// first matching layout, month names to 01-12 (00 for none), blanks to "0"
// only when a layout matched, and "09-06-89" / "19:76" when none did (an
// empty field, first byte 0, matches none).

#include <cstdint>
#include <string>

#include "area_fixture.h"

namespace {

constexpr std::size_t kHeader = 190;
constexpr std::size_t kDateField = 144;

std::string Month(std::string_view three) {
  static const char* kNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::string up(three);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  for (int i = 0; i < 12; ++i)
    if (up == kNames[i]) return (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
  return "00";
}

/// date, time for the field bytes (up to the first 0, at most 20).
std::pair<std::string, std::string> Reference(std::string_view field) {
  if (field.empty()) return {"09-06-89", "19:76"};
  std::string p(field);
  p.resize(20, ' ');
  auto at = [&](int pos, int n) { return p.substr(static_cast<std::size_t>(pos - 1), n); };
  std::string date, time;
  if (p[2] == ' ' && p[10] == ' ') {
    date = Month(at(4, 3)) + "-" + at(1, 2) + "-" + at(8, 2);
    time = at(12, 5);
  } else if (p[2] == ' ') {
    date = Month(at(4, 3)) + "-" + at(1, 2) + "-" + at(8, 2);
    time = at(11, 5);
  } else if (p[3] == ' ') {
    date = Month(at(8, 3)) + "-" + at(5, 2) + "-" + at(12, 2);
    time = at(15, 5);
  } else if (p[2] == '-') {
    date = at(4, 3) + at(1, 3) + at(9, 2);
    time = at(12, 5);
  } else {
    return {"09-06-89", "19:76"};
  }
  for (char& c : date)
    if (c == ' ') c = '0';
  for (char& c : time)
    if (c == ' ') c = '0';
  return {date, time};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string field(reinterpret_cast<const char*>(data), size < 20 ? size : 20);
  std::string file(kHeader + 1, '\0');
  file.replace(kDateField, field.size(), field);
  fuzz::TheAreaDir().PutMessage("2.MSG", file);

  msgarea::MessageArea* area = fuzz::OpenFuzzArea();
  area->SetMessageNumber(2);
  area->ReadMessage();
  auto [date, time] = Reference(std::string_view(field).substr(0, field.find('\0')));
  fuzz::Check(area->GetDateText().str() == date, "date text differs from the layouts");
  fuzz::Check(area->GetTimeText().str() == time, "time text differs from the layouts");
  area->Release(true);
  return 0;
}
