#include "driver/turn_notice.h"

#include "driver/turn_notice_texts.h"
#include "storedmsg/stored_msg_area_factory.h"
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

Text NoticeAreaPath(const Text& emailDir) {
  // The area spec is the type letter "F" (stored messages) and the path.
  return storedmsg::StoredAreaPath((Text("F") + emailDir).substr(1, 128));
}

ResultCode StageTurnNotice(storedmsg::AreaDirectory& area, const Text& recipient,
                           const Text& personalText, storedmsg::StagedMessage* staged) {
  storedmsg::StoredAreaPtr notice = storedmsg::MakeStoredArea();
  if (notice == nullptr) return kNoAreaObject;
  notice->StartNewMessage();
  notice->SetFromName(kFromName);
  notice->SetToName(recipient);
  notice->SetSubject(kSubject);
  notice->SetPrivate(true);
  notice->SetDateText(support::PackedToDateText(platform::PackedNow()));
  notice->SetTimeText(support::PackedToTimeText(platform::PackedNow()));
  notice->SetLocal(true);
  notice->SetScanFlag(true);
  notice->SetReplyTo(0);
  notice->AddTextLine(kColourLead + StorableText(personalText));
  notice->AddTextLine(kColourLead + TURN_NOTICE_REMINDER);
  notice->AddTextLine(TURN_NOTICE_LAST_LINE);
  return notice->StageMessage(area, staged);
}

}  // namespace driver
