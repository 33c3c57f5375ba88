/*
 * Writes a message header, and on request its text lines, as a JSON object built by plain string
 * appending. MessageJson first turns each CP437 field into UTF-8 with ForDisplay, then JsonString
 * quotes and escapes it; the number, cost and reply links go in as bare JSON numbers.
 */
#include "tools/message_json.h"

#include <cstdio>

#include "support/string_utils.h"
#include "tools/display_text.h"

namespace tools {

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  // The bytes must be unsigned: as signed chars, those from 0x80 up would be negative, pass the
  // test for c < 0x20 and be escaped one by one, breaking up the UTF-8 sequences.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string MessageJson(const msgbase::Message& m, const std::string* textLines) {
  const auto attr = static_cast<std::uint16_t>(m.attributes);
  std::string names = "[";
  const std::string words = AttributeNames(attr);
  // "Private Local" is cut at 7, then from 8 to the end, giving ["Private","Local"]. With no bits
  // set the loop doesn't run and the array is [].
  for (std::size_t at = 0; at < words.size();) {
    std::size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    if (names.size() > 1) names += ",";
    names += JsonString(words.substr(at, end - at));
    at = end + 1;
  }
  names += "]";
  std::string out = "{\"number\":" + std::to_string(m.number);
  out += ",\"from\":" + JsonString(ForDisplay(m.from));
  out += ",\"to\":" + JsonString(ForDisplay(m.to));
  out += ",\"subject\":" + JsonString(ForDisplay(m.subject));
  out += ",\"date\":" + JsonString(ForDisplay(m.dateText));
  out += ",\"time\":" + JsonString(ForDisplay(m.timeText));
  out += ",\"orig\":" + JsonString(support::NetAddressText(m.orig).str());
  out += ",\"dest\":" + JsonString(support::NetAddressText(m.dest).str());
  out += ",\"attr\":" + JsonString(HexWord(attr));
  out += ",\"attributes\":" + names;
  out += ",\"cost\":" + std::to_string(m.cost);
  out += ",\"replyTo\":" + std::to_string(m.replyTo);
  out += ",\"nextReply\":" + std::to_string(m.nextReply);
  // A null pointer leaves the key out, while an empty string gives an empty array.
  if (textLines != nullptr) {
    out += ",\"text\":[";
    bool first = true;
    // The newline ends a line rather than separating two, so the last one adds no empty entry:
    // "a\n\nb\n" gives "a", "" and "b".
    for (std::size_t at = 0; at < textLines->size();) {
      std::size_t end = textLines->find('\n', at);
      if (end == std::string::npos) end = textLines->size();
      if (!first) out += ",";
      first = false;
      out += JsonString(textLines->substr(at, end - at));
      at = end + 1;
    }
    out += "]";
  }
  return out + "}";
}

}  // namespace tools
