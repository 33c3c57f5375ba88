#include "tools/message_view.h"

#include "support/string_utils.h"
#include "tools/display_text.h"

namespace tools {

std::string HeaderLines(msgarea::MessageArea& area) {
  support::NetAddress orig, dest;
  area.GetOrigAddress(orig);
  area.GetDestAddress(dest);
  std::uint16_t attr = area.ReadImageWord(kAttributeAt);
  std::string names = AttributeNames(attr);
  std::string out;
  out += "Message: " + std::to_string(area.MessageNumber()) + "\n";
  out += "From: " + ForDisplay(area.GetFromName()) + "\n";
  out += "To: " + ForDisplay(area.GetToName()) + "\n";
  out += "Subject: " + ForDisplay(area.GetSubject()) + "\n";
  out += "Date: " + ForDisplay(area.GetDateText()) + "\n";
  out += "Time: " + ForDisplay(area.GetTimeText()) + "\n";
  out += "Orig: " + support::NetAddressText(orig).str() + "\n";
  out += "Dest: " + support::NetAddressText(dest).str() + "\n";
  out += "Attr: " + HexWord(attr) + (names.empty() ? "" : " " + names) + "\n";
  out += "Cost: " + std::to_string(area.GetCost()) + "\n";
  out += "Reply-To: " + std::to_string(area.GetReplyTo()) + "\n";
  out += "Next-Reply: " + std::to_string(area.GetNextReply()) + "\n";
  return out;
}

std::string TextLines(msgarea::MessageArea& area, std::uint16_t width, bool kludges) {
  std::string out;
  bool first = true;
  bool continuesControl = false;  // the wrapped rest of a control line is part of it
  while (!area.AtTextEnd()) {
    support::Text line = area.ReadTextLine(width);
    // An empty text: the first read finds nothing at all.
    if (first && line.empty() && area.AtTextEnd()) break;
    first = false;
    bool startsControl = !continuesControl && !line.empty() && line[0] == 1;
    bool control = startsControl || continuesControl;
    continuesControl = control && area.LineWasWrapped();
    if (control && !kludges) continue;
    if (startsControl) {
      out += '@';
      out += ForDisplay(line.substr(1));
    } else {
      out += ForDisplay(line);
    }
    out += '\n';
  }
  return out;
}

}  // namespace tools
