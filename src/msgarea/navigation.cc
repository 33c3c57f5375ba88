// Moving through the area: every step is one fresh scan of the directory.

#include <limits>

#include "msgarea/message_scan.h"
#include "msgarea/stored_msg_area.h"
#include "platform/shared_file_access.h"
#include "support/string_utils.h"

namespace msgarea {

bool StoredMsgArea::MessageMissing() { return !platform::FileExists(CurrentFileName(".MSG")); }

// Listing order is not relied on: the whole directory is read and the smallest number not below
// the raised msgNumber is kept. From 5 with messages 3, 7 and 9, the bound becomes 6 and the
// result 7; with nothing left it is 0, which SeekFound takes as not found.
void StoredMsgArea::SeekNext() {
  StoredMsgRecord& r = *record_;
  // Wraps like the 32-bit arithmetic it stands for instead of overflowing.
  r.msgNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.msgNumber) + 1u);
  std::int32_t best = std::numeric_limits<std::int32_t>::max();
  bool found = false;
  r.scanState.emplace();
  for (auto rc = r.scanState->FindFirst(MessagePattern(r.areaPath), kMessageSearchMask); rc == 0;
       rc = r.scanState->FindNext()) {
    r.scanName = support::Text(r.scanState->Current().name);
    auto m = MessageNumberOfName(r.scanState->Current().name);
    if (m && *m >= r.msgNumber && *m < best) {
      best = *m;
      found = true;
    }
  }
  r.scanState.reset();
  r.msgNumber = found ? best : 0;
}

void StoredMsgArea::SeekPrevious() {
  StoredMsgRecord& r = *record_;
  r.msgNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.msgNumber) - 1u);
  // Starting at 0 limits the result to numbers of 1 and up; from 5 with messages 3 and 7, the
  // bound is 4 and the result 3.
  std::int32_t best = 0;
  bool found = false;
  r.scanState.emplace();
  for (auto rc = r.scanState->FindFirst(MessagePattern(r.areaPath), kMessageSearchMask); rc == 0;
       rc = r.scanState->FindNext()) {
    r.scanName = support::Text(r.scanState->Current().name);
    auto m = MessageNumberOfName(r.scanState->Current().name);
    if (m && *m <= r.msgNumber && *m > best) {
      best = *m;
      found = true;
    }
  }
  r.scanState.reset();
  r.msgNumber = found ? best : 0;
}

// One less is stored because SeekNext adds one before it looks, so the number itself can match;
// asked for 7 with only 5 and 9 there, it lands on 9.
void StoredMsgArea::SeekMessage(std::int32_t number) {
  record_->msgNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(number) - 1u);
  SeekNext();
}

bool StoredMsgArea::SeekFound() { return record_->msgNumber != 0; }
bool StoredMsgArea::FindFound() { return SeekFound(); }

void StoredMsgArea::FindFirstFor(const Text& name1, const Text& name2) {
  record_->findName1 = support::UpperText(name1).Left(kNameLength);
  record_->findName2 = support::UpperText(name2).Left(kNameLength);
  record_->msgNumber = 0;
  FindNextFor();
}

// Resumes one above the current message, so the 0 set by FindFirstFor makes it begin at 1.
void StoredMsgArea::FindNextFor() {
  bool hit = false;
  SeekMessage(static_cast<std::int32_t>(static_cast<std::uint32_t>(record_->msgNumber) + 1u));
  while (record_->msgNumber != 0 && !hit) {
    ReadMessage();
    Text to = support::UpperText(GetToName());
    if (to == record_->findName1 || to == record_->findName2) hit = true;
    // Must follow the name test, since it overrides a match.
    if (IsReceived()) hit = false;
    if (!hit) SeekNext();
    // Here hit merely ends the loop; msgNumber 0 tells FindFound that nothing matched.
    if (!SeekFound()) hit = true;
  }
}

// Uses a search object of its own, so the current message and scanName stay as they are.
std::int32_t StoredMsgArea::CountMessages() {
  std::int32_t count = 0;
  platform::DirSearch search;
  for (auto rc = search.FindFirst(MessagePattern(record_->areaPath), kMessageSearchMask); rc == 0;
       rc = search.FindNext()) {
    if (MessageNumberOfName(search.Current().name)) ++count;
  }
  return count;
}

void StoredMsgArea::DeleteMessage() { (void)platform::EraseFile(CurrentFileName(".MSG")); }

}  // namespace msgarea
