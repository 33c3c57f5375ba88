// The header date field (offset 144) into dateText (MM-DD-YY) and timeText
// (HH:MM), in the four layouts other mail software writes.

#include "storedmsg/stored_msg_area.h"
#include "support/string_utils.h"

namespace storedmsg {

namespace {

std::int32_t MonthNumber(const Text& name) {
  static const char* const kNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  Text upper = support::UpperText(name);
  for (int i = 0; i < 12; ++i)
    if (upper.view() == kNames[i]) return i + 1;
  return 0;
}

Text TwoDigitMonth(const Text& name) {
  Text digits = support::LongToText(MonthNumber(name));
  return digits.size() == 1 ? Text("0") + digits : digits;
}

/// Characters `from` to `to` of the field, counted from 1 as the layouts are.
Text Positions(const Text& field, std::size_t from, std::size_t to) {
  return field.substr(from - 1, to - from + 1);
}

Text BlanksToZeros(const Text& s) {
  Text out;
  for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s[i] == ' ' ? '0' : s[i]);
  return out;
}

}  // namespace

bool StoredMsgArea::ParseDateField() {
  // An empty field is no layout at all (its blanks would pass layout A's test).
  if (ReadImageByte(kDateFieldAt) == 0) return false;
  Text field = support::PadToLength(ReadImageString(kDateFieldAt, kDateFieldLength), ' ', 20);
  auto at = [&field](std::size_t pos) { return field[pos - 1]; };

  Text date;
  Text time;
  if (at(3) == ' ' && at(11) == ' ') {  // A: "DD Mon YY  HH:MM:SS"
    date = TwoDigitMonth(Positions(field, 4, 6)) + "-" + Positions(field, 1, 2) + "-" +
           Positions(field, 8, 9);
    time = Positions(field, 12, 16);
  } else if (at(3) == ' ') {  // B: "DD Mon YY HH:MM:SS"
    date = TwoDigitMonth(Positions(field, 4, 6)) + "-" + Positions(field, 1, 2) + "-" +
           Positions(field, 8, 9);
    time = Positions(field, 11, 15);
  } else if (at(4) == ' ') {  // C: "Www DD Mon YY HH:MM"
    date = TwoDigitMonth(Positions(field, 8, 10)) + "-" + Positions(field, 5, 6) + "-" +
           Positions(field, 12, 13);
    time = Positions(field, 15, 19);
  } else if (at(3) == '-') {  // D: "DD-MM-YYYY HH:MM", day and month exchanged
    date = Positions(field, 4, 6) + Positions(field, 1, 3) + Positions(field, 9, 10);
    time = Positions(field, 12, 16);
  } else {
    return false;
  }
  record_->dateText = BlanksToZeros(date.Left(8));
  record_->timeText = BlanksToZeros(time.Left(5));
  return record_->dateText.size() == 8 && record_->timeText.size() == 5;
}

}  // namespace storedmsg
