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
  scanFailure_ = {};
  support::Result<std::int32_t> highest;
  if (operationDir_ != nullptr) {
    highest = operationDir_->HighestNumber();
  } else {
    storedmsg::AreaDirectory dir;
    support::Status opened = OpenAreaOf(*record_, dir);
    if (!opened.ok()) {
      // A missing directory holds no messages; one that cannot be opened
      // may hold any number.
      if (opened.code() != support::kPathNotFound) scanFailure_ = std::move(opened);
      return 1;
    }
    highest = dir.HighestNumber();
  }
  scanFailure_ = highest.status;
  return highest.ok() ? highest.value : 1;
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

const support::Status& StoredMsgArea::WriteStatus() const { return record_->writeStatus; }

ResultCode StoredMsgArea::WriteMessage() {
  StoredMsgRecord& r = *record_;
  // One resolution of the area for the whole write: the numbering (through
  // the interface) and the publish both use this directory.
  storedmsg::AreaDirectory dir;
  const support::Status opened = OpenAreaOf(r, dir);
  if (opened.ok()) operationDir_ = &dir;
  const std::int32_t n = HighestMessageNumber() + 1;
  operationDir_ = nullptr;
  // A scan that broke off may have missed the highest message: a number
  // guessed from it would file the new one below messages already read.
  if (!scanFailure_.ok()) {
    r.msgNumber = n;
    r.writeStatus = scanFailure_;
    return r.writeStatus.code();
  }
  StampFilingDates();
  std::int32_t used = n;
  // A directory that could not be opened takes no file (103), for its cause.
  r.writeStatus = !opened.ok()
                      ? support::Status(support::kFileNotOpen, opened.error(), opened.step())
                      : dir.Publish(r.image.data(), static_cast<std::size_t>(StoredLength()), n, &used);
  r.msgNumber = used;
  return r.writeStatus.code();
}

std::vector<std::uint8_t> StoredMsgArea::ComposedBytes() const {
  std::vector<std::uint8_t> bytes(record_->image.begin(), record_->image.begin() + StoredLength());
  bytes.push_back(0);
  return bytes;
}

void StoredMsgArea::StampFilingDates() {
  PutImageLong(platform::PackedNow(), kDateFiledAt);
  PutImageLong(StampOfTexts(record_->dateText, record_->timeText), kDateWrittenAt);
}

support::Status StoredMsgArea::StageMessage(storedmsg::AreaDirectory& dir, storedmsg::StagedMessage* staged) {
  StampFilingDates();
  return dir.Stage(record_->image.data(), static_cast<std::size_t>(StoredLength()), staged,
                   /*identify=*/true);
}

support::Status StoredMsgArea::ReplaceIn(AreaDirectory& dir, std::int32_t n) {
  return dir.Replace(n, record_->image.data(), static_cast<std::size_t>(StoredLength()));
}

void StoredMsgArea::RewriteMessage() {
  storedmsg::AreaDirectory dir;
  support::Status s = OpenAreaOf(*record_, dir);
  if (s.ok()) s = ReplaceIn(dir, record_->msgNumber);
  record_->lastFailure = std::move(s);
}

}  // namespace storedmsg
