#include "driver/turn_notice.h"

#include "driver/turn_notice_texts.h"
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

msgbase::AreaSpec NoticeArea(const Text& emailDir) {
  return msgbase::ParseAreaSpec((Text("F") + emailDir).Left(129).view());
}

msgbase::Message TurnNotice(const Text& recipient, const Text& personalText) {
  msgbase::Message m;
  m.from = kFromName;
  m.to = recipient;
  m.subject = kSubject;
  m.attributes = msgbase::kPrivate | msgbase::kLocal;
  const support::PackedDateTime now = platform::PackedNow();
  m.dateText = support::PackedToDateText(now);
  m.timeText = support::PackedToTimeText(now);
  m.body = {(kColourLead + StorableText(personalText)).str(), (kColourLead + TURN_NOTICE_REMINDER).str(),
            Text(TURN_NOTICE_LAST_LINE).str()};
  return m;
}

}  // namespace driver
