#include "driver/turn_notice.h"

#include "msgarea/stored_msg_area_factory.h"
#include "platform/clock.h"
#include "support/date_time.h"
#include "support/string_utils.h"

namespace driver {
namespace {

const Text kFromName = "Lexigrid Door";
const Text kSubject = "It's your turn...";
const Text kColourLead = "\x03" "2";  // the door's colour code ahead of each line

}  // namespace

ResultCode WriteTurnNotice(const Text& emailDir, const Text& recipient, const Text& personalText,
                           std::int32_t* number) {
  Text areaSpec = Text("F") + emailDir;
  ResultCode areaResult = 0;
  msgarea::MessageArea* area = nullptr;
  if (support::UpperText(areaSpec.Left(1)).view() == "F") {
    area = msgarea::NewStoredMsgArea();
    if (area == nullptr) return kNoAreaObject;
  } else {
    areaResult = kBadAreaType;
  }
  if (areaResult == 0) {
    area->SetAreaPath(areaSpec.substr(1, 128));
    areaResult = area->OpenArea();
  }
  if (areaResult == 0) area->SetAreaMode(true);
  if (area != nullptr) area->StartNewMessage();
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
    area->AddTextLine(kColourLead + personalText);
    area->AddTextLine(kColourLead +
                      "your move as soon as possible as your turn will be passed in 3 days!");
    area->AddTextLine(" ");
    areaResult = area->WriteMessage();
    if (number != nullptr) *number = area->MessageNumber();
    area->CloseArea();
  }
  if (area != nullptr) area->Release(true);
  return areaResult;
}

bool WithdrawTurnNotice(const Text& emailDir, std::int32_t number) {
  msgarea::MessageArea* area = msgarea::NewStoredMsgArea();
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
  area->Release(true);
  return gone;
}

}  // namespace driver
