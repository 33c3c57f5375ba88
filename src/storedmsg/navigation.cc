// Moving through the area: every step is one fresh scan of the directory.

#include <limits>

#include "storedmsg/stored_msg_area.h"
#include "storedmsg/area_directory.h"
#include "support/string_utils.h"

namespace storedmsg {

bool StoredMsgArea::MessageMissing() {
  storedmsg::AreaDirectory dir;
  std::string name;
  // Any doubt about the file counts as missing.
  return !OpenAreaOf(*record_, dir).ok() || !dir.MessageFile(record_->msgNumber, &name).ok();
}

namespace {

/// 32-bit arithmetic as the numbers are kept: wraps instead of overflowing.
std::int32_t Plus(std::int32_t n, std::int32_t d) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + static_cast<std::uint32_t>(d));
}

/// One scan of the area: the message number that `better(m, best)`
/// prefers, starting from best = `start`; 0 when no entry was preferred to
/// it. A directory that cannot be read, whole or at all, looks like an
/// empty area: a scan that broke off may have missed the message it seeks,
/// and an answer from its part could pass over messages.
template <typename Better>
std::int32_t BestNumber(StoredMsgRecord& r, std::int32_t start, Better better) {
  std::int32_t best = start;
  bool found = false;
  storedmsg::AreaDirectory dir;
  if (!OpenAreaOf(r, dir).ok()) return 0;
  const support::Status scanned = dir.ForEachMessage([&](const std::string& name, std::int32_t m) {
    r.scanName = support::Text(name).Left(13);
    if (better(m, best)) {
      best = m;
      found = true;
    }
  });
  return found && scanned.ok() ? best : 0;
}

}  // namespace

void StoredMsgArea::SeekNext() {
  StoredMsgRecord& r = *record_;
  const std::int32_t from = r.msgNumber = Plus(r.msgNumber, 1);
  r.msgNumber = BestNumber(r, std::numeric_limits<std::int32_t>::max(),
                           [from](std::int32_t m, std::int32_t best) { return m >= from && m < best; });
}

void StoredMsgArea::SeekPrevious() {
  StoredMsgRecord& r = *record_;
  const std::int32_t from = r.msgNumber = Plus(r.msgNumber, -1);
  r.msgNumber = BestNumber(r, 0, [from](std::int32_t m, std::int32_t best) { return m <= from && m > best; });
}

void StoredMsgArea::SeekMessage(std::int32_t number) {
  record_->msgNumber = Plus(number, -1);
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

void StoredMsgArea::FindNextFor() {
  bool hit = false;
  SeekMessage(Plus(record_->msgNumber, 1));
  while (record_->msgNumber != 0 && !hit) {
    ReadMessage();
    Text to = support::UpperText(GetToName());
    if (to == record_->findName1 || to == record_->findName2) hit = true;
    if (IsReceived()) hit = false;
    if (!hit) SeekNext();
    if (!SeekFound()) hit = true;
  }
}

std::int32_t StoredMsgArea::CountMessages() {
  std::int32_t count = 0;
  storedmsg::AreaDirectory dir;
  if (!OpenAreaOf(*record_, dir).ok()) return 0;
  // The operation has no failure to report: a scan that broke off counts
  // what it saw. (The message base counts with the failure told.)
  dir.ForEachMessage([&count](const std::string&, std::int32_t) { ++count; }).Ignore();
  return count;
}

void StoredMsgArea::DeleteMessage() {
  storedmsg::AreaDirectory dir;
  support::Status s = OpenAreaOf(*record_, dir);
  if (s.ok()) s = dir.Erase(record_->msgNumber);
  record_->lastFailure = std::move(s);
}

}  // namespace storedmsg
