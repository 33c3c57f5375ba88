// Getters of the current message and the image accessors they build on.
// Offsets come from callers: outside the image they read as 0.

#include "storedmsg/stored_msg_area.h"

namespace storedmsg {

std::uint8_t StoredMsgArea::ReadImageByte(std::uint16_t index) {
  return index < kImageSize ? record_->image[index] : 0;
}

std::uint16_t StoredMsgArea::ReadImageWord(std::uint16_t index) {
  // Low byte first: bytes 0x34, 0x12 give 0x34 + 256 * 0x12 = 0x1234. A word that starts on the
  // last byte of the image takes 0 as its high half.
  return static_cast<std::uint16_t>(ReadImageByte(index) +
                                    256 * ReadImageByte(static_cast<std::uint16_t>(index + 1)));
}

// Ends at the first 0, at maxLength or at the image's end, so a name that fills its field without
// a closing 0 is still read whole and never runs into the next field.
Text StoredMsgArea::ReadImageString(std::uint16_t index, std::uint16_t maxLength) {
  Text s;
  // 32 bits wide, so that counting up from a high index cannot wrap round to the start of the
  // image.
  std::int32_t at = index;
  for (std::uint16_t n = 0; n < maxLength && at < kImageSize; ++n, ++at) {
    std::uint8_t c = record_->image[at];
    if (c == 0) break;
    s.push_back(c);  // a text holds 255 at most; push_back cuts there
  }
  return s;
}

Text StoredMsgArea::GetFromName() { return ReadImageString(kFromNameAt, kNameLength); }
Text StoredMsgArea::GetToName() { return ReadImageString(kToNameAt, kNameLength); }
Text StoredMsgArea::GetSubject() { return ReadImageString(kSubjectAt, kSubjectLength); }
std::uint16_t StoredMsgArea::GetCost() { return ReadImageWord(kCostAt); }
// Taken from the record, not the image: after a load these are the parsed date field, or
// ReadMessage's fixed texts when it does not parse.
Text StoredMsgArea::GetDateText() { return record_->dateText; }
Text StoredMsgArea::GetTimeText() { return record_->timeText; }
std::int32_t StoredMsgArea::GetReplyTo() { return ReadImageWord(kReplyToAt); }
std::int32_t StoredMsgArea::GetNextReply() { return ReadImageWord(kNextReplyAt); }
// The image's net and node words alone would lose what the control lines add: ParseKludgeLine puts
// zones and points into the record's addresses only.
void StoredMsgArea::GetOrigAddress(NetAddress& a) { a = record_->origAddr; }
void StoredMsgArea::GetDestAddress(NetAddress& a) { a = record_->destAddr; }

// Looks at the image afresh on each call. With a mask of several bits, one set bit is enough for
// true.
bool StoredMsgArea::HasAttribute(std::uint16_t bit) { return (ReadImageWord(kAttributeAt) & bit) != 0; }

bool StoredMsgArea::IsLocal() { return HasAttribute(kAttrLocal); }
bool StoredMsgArea::IsCrash() { return HasAttribute(kAttrCrash); }
bool StoredMsgArea::IsKillSent() { return HasAttribute(kAttrKillSent); }
bool StoredMsgArea::IsSent() { return HasAttribute(kAttrSent); }
bool StoredMsgArea::IsFileAttached() { return HasAttribute(kAttrFileAttached); }
bool StoredMsgArea::IsReceiptRequest() { return HasAttribute(kAttrReceiptRequest); }
bool StoredMsgArea::IsAuditRequest() { return HasAttribute(kAttrAuditRequest); }
bool StoredMsgArea::IsReceipt() { return HasAttribute(kAttrIsReceipt); }
bool StoredMsgArea::IsFileRequest() { return HasAttribute(kAttrFileRequest); }
bool StoredMsgArea::IsReceived() { return HasAttribute(kAttrReceived); }
bool StoredMsgArea::IsPrivate() { return HasAttribute(kAttrPrivate); }

}  // namespace storedmsg
