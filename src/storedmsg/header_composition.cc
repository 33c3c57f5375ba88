// Header setters, attribute bits and the address control lines.

#include "storedmsg/stored_msg_area.h"
#include "support/string_utils.h"

namespace storedmsg {

namespace {

const char* MonthAbbrev(std::int32_t month) {
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned m = static_cast<std::uint8_t>(month);  // modulo 256, as the lookup does
  return (m >= 1 && m <= 12) ? kNames[m - 1] : "???";
}

}  // namespace

// Writes text.size() + 1 bytes with no bounds check, so callers cut the text to its field first.
// Bytes after the zero keep their old content.
void StoredMsgArea::PutImageText(const Text& text, std::int32_t index) {
  auto& image = record_->image;
  for (std::size_t i = 0; i < text.size(); ++i) image[index + i] = text[i];
  image[index + text.size()] = 0;
}

// Low byte first: 0x1234 is stored as 34 12.
void StoredMsgArea::PutImageWord(std::uint16_t value, std::int32_t index) {
  record_->image[index] = static_cast<std::uint8_t>(value & 0xFF);
  record_->image[index + 1] = static_cast<std::uint8_t>(value >> 8);
}

// High byte first, the opposite of PutImageWord: 0x01020304 is stored as 01 02 03 04.
void StoredMsgArea::PutImageLong(std::uint32_t value, std::int32_t index) {
  for (int i = 0; i < 4; ++i)
    record_->image[index + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void StoredMsgArea::SetFromName(const Text& name) { PutImageText(name.Left(kNameLength), kFromNameAt); }
void StoredMsgArea::SetToName(const Text& name) { PutImageText(name.Left(kNameLength), kToNameAt); }
void StoredMsgArea::SetSubject(const Text& subject) {
  PutImageText(subject.Left(kSubjectLength), kSubjectAt);
}
void StoredMsgArea::SetCost(std::uint16_t cost) { PutImageWord(cost, kCostAt); }
// The header holds 16 bits, so the number wraps: 65537 is stored as 1.
void StoredMsgArea::SetReplyTo(std::int32_t number) {
  PutImageWord(static_cast<std::uint16_t>(number), kReplyToAt);
}
void StoredMsgArea::SetNextReply(std::int32_t number) {
  PutImageWord(static_cast<std::uint16_t>(number), kNextReplyAt);
}

// The record keeps MM-DD-YY while the image gets layout A of ParseDateField: "03-15-94" becomes
// "15 Mar 94" and two blanks, with the blanks at positions 3 and 11 by which that layout is
// recognised.
void StoredMsgArea::SetDateText(const Text& date) {
  record_->dateText = date.Left(8);
  // The month converts without trimming: a trailing blank makes it fail.
  Text monthText = support::TrimLeadingChar(date.Left(2), ' ');
  std::int32_t month = support::TextToLongChecked(monthText, false).value_or(0);
  Text work = date.substr(3, 2) + " " + MonthAbbrev(month) + " " + date.substr(6, 2) + "  ";
  // A short argument leaves a short work text; blanks keep the field readable.
  work = support::PadToLength(work, ' ', 11);
  // Exactly 11 bytes and no closing zero: a zero would fall on position 12, where layout A's time
  // begins.
  for (std::size_t i = 0; i < 11; ++i) record_->image[kDateFieldAt + i] = work[i];
}

// The appended seconds count only when the argument has none: "12:34" is stored as "12:34:00",
// while "12:34:56" stays whole because the cut drops the extra ":00".
void StoredMsgArea::SetTimeText(const Text& time) {
  record_->timeText = time.Left(5);
  PutImageText((time + ":00").Left(8), kTimeFieldAt);
}

// Reads the word back from the image and changes just the given bits, so the setters below can be
// called in any order.
void StoredMsgArea::SetAttribute(std::uint16_t bit, bool on) {
  std::uint16_t word = ReadImageWord(kAttributeAt);
  word = on ? static_cast<std::uint16_t>(word | bit) : static_cast<std::uint16_t>(word & ~bit);
  PutImageWord(word, kAttributeAt);
}

void StoredMsgArea::SetLocal(bool on) { SetAttribute(kAttrLocal, on); }
void StoredMsgArea::SetReceived(bool on) { SetAttribute(kAttrReceived, on); }
void StoredMsgArea::SetPrivate(bool on) { SetAttribute(kAttrPrivate, on); }
void StoredMsgArea::SetCrash(bool on) { SetAttribute(kAttrCrash, on); }
void StoredMsgArea::SetKillSent(bool on) { SetAttribute(kAttrKillSent, on); }
void StoredMsgArea::SetSent(bool on) { SetAttribute(kAttrSent, on); }
void StoredMsgArea::SetFileAttached(bool on) { SetAttribute(kAttrFileAttached, on); }
void StoredMsgArea::SetReceiptRequest(bool on) { SetAttribute(kAttrReceiptRequest, on); }
void StoredMsgArea::SetAuditRequest(bool on) { SetAttribute(kAttrAuditRequest, on); }
void StoredMsgArea::SetIsReceipt(bool on) { SetAttribute(kAttrIsReceipt, on); }
void StoredMsgArea::SetFileRequest(bool on) { SetAttribute(kAttrFileRequest, on); }

// Keeps a control line from being glued to unfinished text; at the very start of the text no
// carriage return is needed.
void StoredMsgArea::StartNewLine() {
  std::int32_t pos = record_->textPos;
  if (pos == kHeaderSize) return;
  // Outside the image there is no byte before the position to look at.
  if (pos >= 1 && pos <= kImageSize && record_->image[pos - 1] == kCarriageReturn) return;
  AddChar(kCarriageReturn);
}

void StoredMsgArea::AddControlLine(const Text& keywordAndValue) {
  StartNewLine();
  Text line;
  line.push_back(kKludgeLead);
  line += keywordAndValue;
  AddTextLine(line);
}

// The header words take net and node alone, so point and zone travel in control lines. INTL needs
// both addresses: the first setter called finds the other zone still 0 and skips it, the second
// writes it. Calling a setter again adds its lines again.
void StoredMsgArea::SetDestAddress(const NetAddress& a) {
  record_->destAddr = a;
  PutImageWord(a.net, kDestNetAt);
  PutImageWord(a.node, kDestNodeAt);
  if (a.point != 0) AddControlLine(Text("TOPT ") + support::LongToText(a.point));
  if (record_->origAddr.zone != 0)
    AddControlLine(Text("INTL ") + support::NetAddressText(record_->destAddr) + " " +
                   support::NetAddressText(record_->origAddr));
}

// Mirrors SetDestAddress, but INTL still names the destination first, whichever setter writes it.
void StoredMsgArea::SetOrigAddress(const NetAddress& a) {
  record_->origAddr = a;
  PutImageWord(a.net, kOrigNetAt);
  PutImageWord(a.node, kOrigNodeAt);
  if (a.point != 0) AddControlLine(Text("FMPT ") + support::LongToText(a.point));
  if (record_->destAddr.zone != 0)
    AddControlLine(Text("INTL ") + support::NetAddressText(record_->destAddr) + " " +
                   support::NetAddressText(record_->origAddr));
}

// Replaces all 16 bits, so flags set earlier through SetAttribute survive only if they are in
// `word`.
void StoredMsgArea::SetAttributeWord(std::uint16_t word) { PutImageWord(word, kAttributeAt); }

}  // namespace storedmsg
