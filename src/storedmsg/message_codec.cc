#include "storedmsg/message_codec.h"

#include <string_view>

#include "storedmsg/msg_header.h"

namespace storedmsg {
namespace {

/// The attribute bits that have a setter of their own, in bit order: the
/// order the tool always set them in.
struct FlagSetter {
  std::uint32_t bit;
  void (StoredMsgArea::*set)(bool);
};
constexpr FlagSetter kSetters[] = {
    {msgbase::kPrivate, &StoredMsgArea::SetPrivate},
    {msgbase::kCrash, &StoredMsgArea::SetCrash},
    {msgbase::kReceived, &StoredMsgArea::SetReceived},
    {msgbase::kSent, &StoredMsgArea::SetSent},
    {msgbase::kFileAttached, &StoredMsgArea::SetFileAttached},
    {msgbase::kKillSent, &StoredMsgArea::SetKillSent},
    {msgbase::kLocal, &StoredMsgArea::SetLocal},
    {msgbase::kFileRequest, &StoredMsgArea::SetFileRequest},
    {msgbase::kReceiptRequest, &StoredMsgArea::SetReceiptRequest},
    {msgbase::kIsReceipt, &StoredMsgArea::SetIsReceipt},
    {msgbase::kAuditRequest, &StoredMsgArea::SetAuditRequest},
};

/// One body line as one AddTextLine. A line longer than a text goes in
/// 255-byte pieces through AddText first, so nothing of it is cut.
void AddBodyLine(StoredMsgArea& area, std::string_view line) {
  std::size_t at = 0;
  while (line.size() - at > support::Text::kMaxLength) {
    area.AddText(support::Text(line.substr(at, support::Text::kMaxLength)));
    at += support::Text::kMaxLength;
  }
  area.AddTextLine(support::Text(line.substr(at)));
}

}  // namespace

void ComposeMessage(StoredMsgArea& area, const msgbase::Message& m) {
  area.StartNewMessage();
  area.SetFromName(m.from);
  area.SetToName(m.to);
  area.SetSubject(m.subject);
  area.SetDateText(m.dateText);
  area.SetTimeText(m.timeText);
  area.SetCost(m.cost);
  area.SetReplyTo(m.replyTo);
  area.SetNextReply(m.nextReply);
  std::uint32_t rest = m.attributes;
  for (const FlagSetter& f : kSetters) {
    if ((m.attributes & f.bit) != 0) (area.*f.set)(true);
    rest &= ~f.bit;
  }
  // Bits without a setter of their own (in transit, orphan, hold, ...).
  if (rest != 0) area.SetAttributeWord(static_cast<std::uint16_t>(m.attributes));
  if (m.hasDest) area.SetDestAddress(m.dest);
  if (m.hasOrig) area.SetOrigAddress(m.orig);
  for (const std::string& line : m.body) AddBodyLine(area, line);
}

msgbase::Message LoadedMessage(StoredMsgArea& area, std::uint16_t width) {
  msgbase::Message m;
  m.number = area.MessageNumber();
  m.from = area.GetFromName();
  m.to = area.GetToName();
  m.subject = area.GetSubject();
  m.dateText = area.GetDateText();
  m.timeText = area.GetTimeText();
  // The read puts stand-ins in place of a field it cannot parse; parsing
  // again tells the two apart (the texts are taken before it: a failed
  // parse may leave half a date in them).
  m.dateReadable = area.ParseDateField();
  area.GetOrigAddress(m.orig);
  area.GetDestAddress(m.dest);
  m.hasOrig = m.hasDest = true;
  m.attributes = area.ReadImageWord(kAttributeAt);
  m.cost = area.GetCost();
  m.replyTo = area.GetReplyTo();
  m.nextReply = area.GetNextReply();
  if (width != 0) {
    while (!area.AtTextEnd()) {
      msgbase::TextLine line;
      line.text = area.ReadTextLine(width);
      line.wrapped = area.LineWasWrapped();
      m.lines.push_back(std::move(line));
    }
  }
  return m;
}

}  // namespace storedmsg
