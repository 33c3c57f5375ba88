#include "driver/delivery_recovery.h"

#include <string>
#include <vector>

#include "driver/door_notification.h"
#include "driver/turn_notice.h"
#include "platform/file_system_kind.h"
#include "platform/context.h"
#include "platform/door_file.h"
#include "platform/dos_files.h"

namespace driver {

using support::Status;

namespace {

/// A step of the journal's, which tells its code alone.
Status JournalStep(ResultCode rc, const char* what) { return Status(rc, 0, what); }

/// The identity a record keeps: whatever the change time, which a power
/// cut that undid an erasure cannot give back as it was; and without the
/// inode where the door directory's file system numbers files anew at each
/// mount (FAT, FUSE).
bool SameAsRecorded(const platform::FileStat& recorded, const platform::FileStat& now, bool inodesStable) {
  return (!inodesStable || (recorded.device == now.device && recorded.inode == now.inode)) &&
         recorded.size == now.size && recorded.modifiedNs == now.modifiedNs;
}

/// A record found delivered: its notification as read now.
struct Delivered {
  const DeliveryRecord* record;
  platform::FileStat identity;
};

/// Finishes the records of one journal file.
Status RecoverRecords(int doorDir, const std::vector<DeliveryRecord>& records, msgbase::MessageBase* area) {
  // Only the records of this very area can have their notice here.
  std::vector<const DeliveryRecord*> ours;
  std::vector<msgbase::Token> tokens;
  if (area != nullptr && area->Exists()) {
    const msgbase::AreaIdentity id = area->Identity();
    for (const DeliveryRecord& r : records) {
      if (!(r.area == id)) continue;
      ours.push_back(&r);
      tokens.push_back(r.message);
    }
  }
  if (tokens.empty()) return {};
  support::Result<std::vector<msgbase::Found>> found = area->FindPublished(tokens);
  if (!found.ok()) return found.status;
  std::vector<Delivered> delivered;
  std::vector<msgbase::Found> settle;
  // A notification gone already: the run that erased it may have died
  // before its own sync, and the erasure must last before the record goes.
  bool goneAlready = false;
  const bool inodesStable = platform::KindOf(doorDir).inodesStable;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // Blank (a name that outlasted a cut without its bytes): taken out
    // before the record goes, its notification delivered again.
    if (found.value[i].state == msgbase::Found::State::kBlank) settle.push_back(found.value[i]);
    if (found.value[i].state != msgbase::Found::State::kWhole) continue;
    // The message must be the very notice the notification yields, read
    // now: a record's word alone erases nothing.
    DoorNotification note;
    NotificationRead how = NotificationRead::kNotRegular;
    platform::FileStat now;
    const std::string& name = ours[i]->notification;
    if (const ResultCode rc = ReadNotificationIn(doorDir, name, &note, &how, &now)) {
      if (rc != support::kFileNotFound && rc != support::kPathNotFound) return Status(rc, 0, "reading " + name);
      goneAlready = true;
      settle.push_back(found.value[i]);
      continue;
    }
    if (how != NotificationRead::kRead || !SameAsRecorded(ours[i]->notificationId, now, inodesStable)) continue;
    support::Result<bool> holds = area->Holds(found.value[i], TurnNotice(note.recipient, note.personalText));
    if (!holds.ok()) return holds.status;
    if (!holds.value) continue;
    delivered.push_back({ours[i], now});
    settle.push_back(found.value[i]);
  }
  if (settle.empty()) return {};
  // Found: it must last before its notification goes.
  if (Status s = area->SettleFound(settle); !s.ok()) return s;
  bool erased = goneAlready;
  for (const Delivered& d : delivered) {
    bool changed = false;
    int err = 0;
    const ResultCode rc =
        platform::EraseDoorFileIfUnchanged(doorDir, d.record->notification, d.identity, &changed, &err);
    if (rc != 0 && rc != support::kFileNotFound) return Status(rc, err, "erasing " + d.record->notification);
    erased = erased || (rc == 0 && !changed) || rc == support::kFileNotFound;
  }
  if (erased) {
    if (const int err = platform::Files().Sync(doorDir))
      return Status(platform::DosErrorFromErrno(err, true), err, "syncing the erasures");
  }
  return {};
}

}  // namespace

Status RecoverDeliveries(int doorDir, DeliveryJournal& journal, msgbase::MessageBase* area) {
  std::vector<std::string> files;
  if (const ResultCode rc = journal.FindLeftOver(&files)) return JournalStep(rc, "looking for the journal");
  // One file at a time: what is held stays one group's records.
  for (const std::string& file : files) {
    std::vector<DeliveryRecord> records;
    if (const ResultCode rc = journal.ReadFile(file, &records)) return JournalStep(rc, "reading the journal");
    if (Status s = RecoverRecords(doorDir, records, area); !s.ok()) return s;
    if (const ResultCode rc = journal.Settle(file)) return JournalStep(rc, "emptying the journal");
  }
  return {};
}

}  // namespace driver
