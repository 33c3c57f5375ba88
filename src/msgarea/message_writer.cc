// Numbering and writing: new messages and rewrites of the current one.

#include "msgarea/message_publisher.h"
#include "msgarea/message_scan.h"
#include "msgarea/stored_msg_area.h"
#include "platform/clock.h"
#include "support/date_time.h"
#include "support/string_utils.h"

namespace msgarea {

namespace {

/// The date-time of the message's own date and time texts (seconds 0).
support::PackedDateTime StampOfTexts(const Text& date, const Text& time) {
  auto part = [](const Text& s, std::size_t from) { return support::TextToLong(s.substr(from, 2)); };
  std::int32_t year = part(date, 6);
  year += year <= 79 ? 2000 : 1900;
  return support::PackDateTime(year, part(date, 0), part(date, 3), part(time, 0), part(time, 3), 0);
}

}  // namespace

std::int32_t StoredMsgArea::HighestMessageNumber() {
  scanFailure_ = support::kOk;
  if (auto viewed = ViewedHighestMessageNumber(record_->areaPath)) return *viewed;
  return ScanHighestMessageNumber(record_->areaPath, &scanFailure_);
}

std::int32_t StoredMsgArea::StoredLength() const {
  const StoredMsgRecord& r = *record_;
  if (r.imageLoaded) {
    for (std::int32_t i = kHeaderSize; i < kImageSize; ++i)
      if (r.image[i] == 0) return i;
    return kImageSize;
  }
  if (r.textPos < 0) return 0;
  return r.textPos > kImageSize ? kImageSize : r.textPos;
}

ResultCode StoredMsgArea::WriteMessage() {
  StoredMsgRecord& r = *record_;
  const std::int32_t n = HighestMessageNumber() + 1;
  // A scan that broke off may have missed the highest message: a number
  // guessed from it would file the new one below messages already read.
  if (scanFailure_ != support::kOk) {
    r.msgNumber = n;
    return scanFailure_;
  }
  PutImageLong(platform::PackedNow(), kDateFiledAt);
  PutImageLong(StampOfTexts(r.dateText, r.timeText), kDateWrittenAt);
  std::int32_t used = n;
  ResultCode rc = PublishNewMessage(std::string(r.areaPath.view()), r.image.data(),
                                    static_cast<std::size_t>(StoredLength()), n, &used);
  r.msgNumber = used;
  return rc;
}

void StoredMsgArea::RewriteMessage() {
  (void)ReplaceMessageFile(CurrentFileName(".Msg"), record_->image.data(),
                           static_cast<std::size_t>(StoredLength()));
}

}  // namespace msgarea
