#include "driver/turn_notice.h"

#include "driver/turn_notice_texts.h"
#include "msgarea/area_ptr.h"
#include "platform/clock.h"
#include "support/date_time.h"

namespace driver {
namespace {

const Text kFromName = TURN_NOTICE_FROM;
const Text kSubject = TURN_NOTICE_SUBJECT;
const Text kColourLead = TURN_NOTICE_COLOUR_LEAD;

/// A 0 byte would end the stored text for every reader, and the notice's
/// later lines with it: it is stored as "?", as `msgarea post` does.
Text StorableText(const Text& text) {
  Text out;
  for (std::size_t i = 0; i < text.size(); ++i) out.push_back(text[i] == 0 ? '?' : text[i]);
  return out;
}

}  // namespace

ResultCode WriteTurnNotice(const Text& emailDir, const Text& recipient, const Text& personalText,
                           std::int32_t* number) {
  // The area spec is the type letter "F" (stored messages) and the path.
  Text areaSpec = Text("F") + emailDir;
  msgarea::AreaPtr area = msgarea::MakeStoredMsgArea();
  if (area == nullptr) return kNoAreaObject;
  area->SetAreaPath(areaSpec.substr(1, 128));
  ResultCode areaResult = area->OpenArea();
  if (areaResult == 0) area->SetAreaMode(true);
  area->StartNewMessage();
  if (areaResult == 0) {
    area->SetFromName(kFromName);
    area->SetToName(recipient);
    area->SetSubject(kSubject);
    area->SetPrivate(true);
    area->SetDateText(support::PackedToDateText(platform::PackedNow()));
    area->SetTimeText(support::PackedToTimeText(platform::PackedNow()));
    area->SetLocal(true);
    area->SetScanFlag(true);
    area->SetReplyTo(0);
    area->AddTextLine(kColourLead + StorableText(personalText));
    area->AddTextLine(kColourLead + TURN_NOTICE_REMINDER);
    area->AddTextLine(TURN_NOTICE_LAST_LINE);
    areaResult = area->WriteMessage();
    if (number != nullptr) *number = area->MessageNumber();
    area->CloseArea();
  }
  return areaResult;
}

bool WithdrawTurnNotice(const Text& emailDir, std::int32_t number) {
  msgarea::AreaPtr area = msgarea::MakeStoredMsgArea();
  if (area == nullptr) return false;
  // The same path as the notice was written under, cut the same way.
  area->SetAreaPath((Text("F") + emailDir).substr(1, 128));
  bool gone = false;
  if (area->OpenArea() == 0) {
    area->SetMessageNumber(number);
    area->DeleteMessage();
    gone = area->MessageMissing();
    area->CloseArea();
  }
  return gone;
}

}  // namespace driver
