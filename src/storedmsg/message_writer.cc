// Numbering and writing: new messages and rewrites of the current one.

#include "storedmsg/stored_msg_area.h"
#include "storedmsg/area_directory.h"
#include "platform/clock.h"
#include "support/date_time.h"
#include "support/string_utils.h"

namespace storedmsg {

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
  if (operationDir_ != nullptr) return operationDir_->HighestNumber(&scanFailure_);
  storedmsg::AreaDirectory dir;
  const ResultCode rc = OpenAreaOf(*record_, dir);
  if (rc != support::kOk) {
    // A missing directory holds no messages; one that cannot be opened
    // may hold any number.
    if (rc != support::kPathNotFound) scanFailure_ = rc;
    return 1;
  }
  return dir.HighestNumber(&scanFailure_);
}

std::int32_t StoredMsgArea::StoredLength() const {
  const StoredMsgRecord& r = *record_;
  if (r.imageLoaded) {
    for (std::int32_t i = kHeaderSize; i < kImageSize; ++i)
      if (r.image[i] == 0) return i;
    return kImageSize;
  }
  // The header is always whole, whatever position a caller set.
  if (r.textPos < kHeaderSize) return kHeaderSize;
  return r.textPos > kImageSize ? kImageSize : r.textPos;
}

ResultCode StoredMsgArea::WriteMessage() {
  StoredMsgRecord& r = *record_;
  // One resolution of the area for the whole write: the numbering (through
  // the interface) and the publish both use this directory.
  storedmsg::AreaDirectory dir;
  const ResultCode opened = OpenAreaOf(r, dir);
  if (opened == support::kOk) operationDir_ = &dir;
  const std::int32_t n = HighestMessageNumber() + 1;
  operationDir_ = nullptr;
  // A scan that broke off may have missed the highest message: a number
  // guessed from it would file the new one below messages already read.
  if (scanFailure_ != support::kOk) {
    r.msgNumber = n;
    return scanFailure_;
  }
  StampFilingDates();
  std::int32_t used = n;
  const ResultCode rc = opened != support::kOk
                            ? support::kFileNotOpen
                            : dir.Publish(r.image.data(), static_cast<std::size_t>(StoredLength()), n, &used);
  r.msgNumber = used;
  return rc;
}

void StoredMsgArea::StampFilingDates() {
  PutImageLong(platform::PackedNow(), kDateFiledAt);
  PutImageLong(StampOfTexts(record_->dateText, record_->timeText), kDateWrittenAt);
}

ResultCode StoredMsgArea::StageMessage(storedmsg::AreaDirectory& dir, storedmsg::StagedMessage* staged) {
  StampFilingDates();
  return dir.Stage(record_->image.data(), static_cast<std::size_t>(StoredLength()), staged,
                   /*identify=*/true);
}

ResultCode StoredMsgArea::ReplaceIn(AreaDirectory& dir, std::int32_t n) {
  return dir.Replace(n, record_->image.data(), static_cast<std::size_t>(StoredLength()));
}

void StoredMsgArea::RewriteMessage() {
  storedmsg::AreaDirectory dir;
  ResultCode rc = OpenAreaOf(*record_, dir);
  if (rc == support::kOk)
    rc = dir.Replace(record_->msgNumber, record_->image.data(),
                     static_cast<std::size_t>(StoredLength()));
  record_->lastFailure = rc;
}

}  // namespace storedmsg
