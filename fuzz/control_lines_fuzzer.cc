// The control-line parsers (ParseKludgeLine, ParseIntlLine, ParsePointLine)
// over arbitrary lines, one after another on one message, against the rules
// for zones (INTL words 2 and 3 before ":", 0 when no number) and points
// (TOPT / FMPT word 2, only when the whole word is a number).

#include <cstdint>

#include "area_fixture.h"
#include "support/string_utils.h"

namespace {

using support::NetAddress;
using support::Text;

struct Expected {
  NetAddress dest;
  NetAddress orig;
};

std::uint16_t IntlZone(const Text& line, int word) {
  Text w = support::TrimChar(support::NthWord(line, static_cast<std::int16_t>(word)), ' ');
  std::size_t colon = w.view().find(':');
  Text before = colon == std::string_view::npos ? Text() : w.Left(colon);
  return static_cast<std::uint16_t>(support::TextToLong(before));
}

void ApplyKludge(Text line, Expected& e) {
  if (!line.empty() && line[0] == 10) line = line.substr(1);
  if (!line.empty() && line[0] == 1) line = line.substr(1);
  std::string key = support::UpperText(line.Left(4)).str();
  if (key == "INTL") {
    e.dest.zone = IntlZone(line, 2);
    e.orig.zone = IntlZone(line, 3);
  }
  auto point = support::TextToLongChecked(support::TrimChar(support::NthWord(line, 2), ' '));
  if (key == "TOPT" && point) e.dest.point = static_cast<std::uint16_t>(*point);
  if (key == "FMPT" && point) e.orig.point = static_cast<std::uint16_t>(*point);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::string_view rest = in.Rest();
  msgarea::MessageArea* area = storedmsg::NewStoredMsgArea();
  if (!area) fuzz::Fail("NewStoredMsgArea gave no object");
  area->StartNewMessage();
  Expected e;
  // Lines are split at CR, as the kludge scan hands them over; an LF stays
  // in the line so the leading-LF rule is reached.
  while (true) {
    std::size_t cr = rest.find('\r');
    Text line(rest.substr(0, cr));
    area->ParseKludgeLine(line);
    ApplyKludge(line, e);
    NetAddress dest, orig;
    area->GetDestAddress(dest);
    area->GetOrigAddress(orig);
    fuzz::Check(dest.zone == e.dest.zone && dest.point == e.dest.point,
                "destination zone or point differs from the control-line rule");
    fuzz::Check(orig.zone == e.orig.zone && orig.point == e.orig.point,
                "origin zone or point differs from the control-line rule");
    if (cr == std::string_view::npos) break;
    rest.remove_prefix(cr + 1);
  }
  area->Release(true);
  return 0;
}
