/*
 * Creates and frees a stored-message area and its record, sets which directory it works in, and
 * clears the record for a new message. The methods share their state through that record, which
 * the area owns. OpenAreaOf picks the directory: a descriptor the caller holds, or else the area
 * path.
 */
#include "storedmsg/stored_msg_area.h"

#include <algorithm>
#include <new>

#include "storedmsg/area_directory.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "support/string_utils.h"

namespace storedmsg {

MessageArea* NewStoredMsgArea() {
  auto* record = new (std::nothrow) StoredMsgRecord;
  if (record == nullptr) return nullptr;
  auto* area = new (std::nothrow) StoredMsgArea(record);
  // Only a constructed area owns the record, so here it must be freed by hand.
  if (area == nullptr) delete record;
  return area;
}

StoredMsgArea::StoredMsgArea(StoredMsgRecord* record) : record_(record) {}

StoredMsgArea::~StoredMsgArea() { delete record_; }

void StoredMsgArea::Release(bool dispose) {
  delete record_;
  // Null makes the destructor's delete do nothing; after Release(false) no method that uses the
  // record may run.
  record_ = nullptr;
  if (dispose) delete this;
}

support::Status OpenAreaOf(const StoredMsgRecord& r, AreaDirectory& dir) {
  if (r.heldDir >= 0) {
    dir.Adopt(r.heldDir);
    return {};
  }
  return dir.Open(r.areaPath.view());
}

Text StoredAreaPath(const Text& path) {
  Text cut = path.Left(110);
  // Added after the cut, which would otherwise take the backslash off a long path.
  support::AddBackslash(cut);
  return cut;
}

void StoredMsgArea::HoldDirectory(int fd) { record_->heldDir = fd; }

void StoredMsgArea::SetAreaPath(const Text& path) { record_->areaPath = StoredAreaPath(path); }

ResultCode StoredMsgArea::OpenArea() { return support::kOk; }
ResultCode StoredMsgArea::CloseArea() { return support::kOk; }
ResultCode StoredMsgArea::ConfigureArea(std::uint16_t, std::uint16_t) { return support::kOk; }
bool StoredMsgArea::AreaProbeD() { return true; }
void StoredMsgArea::SetAreaMode(bool) {}
std::uint16_t StoredMsgArea::AreaStatus() { return record_->lastFailure.code(); }

void StoredMsgArea::StartNewMessage() {
  ClearImage();
  record_->textPos = kHeaderSize;
  record_->destAddr.zone = 0;
  record_->destAddr.point = 0;
  record_->origAddr.zone = 0;
  record_->origAddr.point = 0;
  record_->imageLoaded = false;
}

void StoredMsgArea::ClearImage() {
  auto& image = record_->image;
  // Bytes from zeroFrom on must already be zero: whatever writes beyond it has to raise it, or old
  // text survives into the next message.
  std::fill(image.begin(), image.begin() + record_->zeroFrom, std::uint8_t{0});
  record_->zeroFrom = kHeaderSize;
}

std::int32_t StoredMsgArea::MessageNumber() { return record_->msgNumber; }
std::int32_t StoredMsgArea::CurrentNumber() { return MessageNumber(); }
void StoredMsgArea::SetMessageNumber(std::int32_t number) { record_->msgNumber = number; }
void StoredMsgArea::SetDefaultZone(std::uint16_t zone) { record_->defaultZone = zone; }

}  // namespace storedmsg
