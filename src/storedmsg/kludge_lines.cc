// Control lines of a loaded text: zones from INTL, points from TOPT / FMPT.
// A line counts with or without its leading byte 1.

#include "storedmsg/stored_msg_area.h"
#include "support/string_utils.h"

namespace storedmsg {

namespace {

bool HasKeyword(const Text& line, const char* keyword) {
  return support::UpperText(line.Left(4)).view() == keyword;
}

/// Zone of an address word "zone:net/node": the part before ":", 0 without one.
std::uint16_t ZoneOf(const Text& word) {
  Text trimmed = support::TrimChar(word, ' ');
  std::size_t colon = trimmed.view().find(':');
  Text zone = colon == std::string_view::npos ? Text() : trimmed.Left(colon);
  return static_cast<std::uint16_t>(support::TextToLong(zone));
}

}  // namespace

void StoredMsgArea::ParseKludgeLine(const Text& line) {
  Text rest = line;
  if (!rest.empty() && rest[0] == kLineFeed) rest = rest.substr(1);
  if (!rest.empty() && rest[0] == kKludgeLead) rest = rest.substr(1);
  ParseIntlLine(rest);
  ParsePointLine(rest);
}

void StoredMsgArea::ParseIntlLine(const Text& line) {
  if (!HasKeyword(line, "INTL")) return;
  record_->destAddr.zone = ZoneOf(support::NthWord(line, 2));
  record_->origAddr.zone = ZoneOf(support::NthWord(line, 3));
}

void StoredMsgArea::ParsePointLine(const Text& line) {
  auto point = [&line]() {
    return support::TextToLongChecked(support::TrimChar(support::NthWord(line, 2), ' '));
  };
  if (HasKeyword(line, "TOPT")) {
    if (auto p = point()) record_->destAddr.point = static_cast<std::uint16_t>(*p);
  }
  if (HasKeyword(line, "FMPT")) {
    if (auto p = point()) record_->origAddr.point = static_cast<std::uint16_t>(*p);
  }
}

}  // namespace storedmsg
