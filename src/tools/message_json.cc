#include "tools/message_json.h"

#include <cstdio>

#include "support/string_utils.h"
#include "tools/display_text.h"
#include "tools/message_view.h"

namespace tools {

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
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

std::string MessageJson(msgarea::MessageArea& area, const std::string* textLines) {
  support::NetAddress orig, dest;
  area.GetOrigAddress(orig);
  area.GetDestAddress(dest);
  const std::uint16_t attr = area.ReadImageWord(kAttributeAt);
  std::string names = "[";
  const std::string words = AttributeNames(attr);
  for (std::size_t at = 0; at < words.size();) {
    std::size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    if (names.size() > 1) names += ",";
    names += JsonString(words.substr(at, end - at));
    at = end + 1;
  }
  names += "]";
  std::string out = "{\"number\":" + std::to_string(area.MessageNumber());
  out += ",\"from\":" + JsonString(ForDisplay(area.GetFromName()));
  out += ",\"to\":" + JsonString(ForDisplay(area.GetToName()));
  out += ",\"subject\":" + JsonString(ForDisplay(area.GetSubject()));
  out += ",\"date\":" + JsonString(ForDisplay(area.GetDateText()));
  out += ",\"time\":" + JsonString(ForDisplay(area.GetTimeText()));
  out += ",\"orig\":" + JsonString(support::NetAddressText(orig).str());
  out += ",\"dest\":" + JsonString(support::NetAddressText(dest).str());
  out += ",\"attr\":" + JsonString(HexWord(attr));
  out += ",\"attributes\":" + names;
  out += ",\"cost\":" + std::to_string(area.GetCost());
  out += ",\"replyTo\":" + std::to_string(area.GetReplyTo());
  out += ",\"nextReply\":" + std::to_string(area.GetNextReply());
  if (textLines != nullptr) {
    out += ",\"text\":[";
    bool first = true;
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
