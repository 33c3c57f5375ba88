/*
 * Formats a loaded message for reading: HeaderLines gives the block of header fields, and
 * TextLines the body. TextLines goes through the lines once and carries from each to the next
 * whether a wrapped control line is still going on.
 */
#include "tools/message_view.h"

#include "support/string_utils.h"
#include "tools/display_text.h"

namespace tools {

std::string HeaderLines(const msgbase::Message& m) {
  const auto attr = static_cast<std::uint16_t>(m.attributes);
  std::string names = AttributeNames(attr);
  std::string out;
  out += "Message: " + std::to_string(m.number) + "\n";
  out += "From: " + ForDisplay(m.from) + "\n";
  out += "To: " + ForDisplay(m.to) + "\n";
  out += "Subject: " + ForDisplay(m.subject) + "\n";
  out += "Date: " + ForDisplay(m.dateText) + "\n";
  out += "Time: " + ForDisplay(m.timeText) + "\n";
  out += "Orig: " + support::NetAddressText(m.orig).str() + "\n";
  out += "Dest: " + support::NetAddressText(m.dest).str() + "\n";
  // With no bits set the line ends after the hex word, as in "Attr: 0000".
  out += "Attr: " + HexWord(attr) + (names.empty() ? "" : " " + names) + "\n";
  out += "Cost: " + std::to_string(m.cost) + "\n";
  out += "Reply-To: " + std::to_string(m.replyTo) + "\n";
  out += "Next-Reply: " + std::to_string(m.nextReply) + "\n";
  return out;
}

std::string TextLines(const msgbase::Message& m, bool kludges) {
  std::string out;
  bool continuesControl = false;  // the wrapped rest of a control line is part of it
  for (std::size_t i = 0; i < m.lines.size(); ++i) {
    const support::Text& line = m.lines[i].text;
    // An empty text: the first read finds nothing at all.
    if (i == 0 && line.empty() && m.lines.size() == 1) break;
    // Byte 1 marks a control line only where a line begins anew. At the start of a wrapped
    // continuation it is ordinary content and is shown as its glyph.
    bool startsControl = !continuesControl && !line.empty() && line[0] == 1;
    bool control = startsControl || continuesControl;
    // Must be set before the skip below, or the rest of a hidden control line would show up as
    // text. If a control line is wrapped over three entries, their wrapped marks are true, true,
    // false, so all three count as control and the fourth entry starts afresh.
    continuesControl = control && m.lines[i].wrapped;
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
