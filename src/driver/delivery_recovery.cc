#include "driver/delivery_recovery.h"

#include <vector>

#include "platform/context.h"
#include "platform/door_file.h"
#include "platform/dos_files.h"

namespace driver {

using support::Status;

namespace {

/// A step of the journal's, which tells its code alone.
Status JournalStep(ResultCode rc, const char* what) { return Status(rc, 0, what); }

}  // namespace

Status RecoverDeliveries(int doorDir, DeliveryJournal& journal, msgbase::MessageBase* area) {
  std::vector<DeliveryRecord> records;
  if (const ResultCode rc = journal.Read(&records)) return JournalStep(rc, "reading the journal");
  if (records.empty()) return JournalStep(journal.Clear(), "emptying the journal");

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
  std::vector<const DeliveryRecord*> delivered;
  if (!tokens.empty()) {
    support::Result<std::vector<msgbase::Found>> found = area->FindPublished(tokens);
    if (!found.ok()) return found.status;
    for (std::size_t i = 0; i < ours.size(); ++i)
      if (found.value[i].state == msgbase::Found::State::kWhole) delivered.push_back(ours[i]);
    // Found: it must last before its notification goes. Blank (a name that
    // outlasted a cut without its bytes): taken out before the record goes,
    // its notification delivered again.
    if (Status s = area->SettleFound(found.value); !s.ok()) return s;
  }
  if (!delivered.empty()) {
    bool erased = false;
    for (const DeliveryRecord* r : delivered) {
      bool changed = false;
      int err = 0;
      const ResultCode rc =
          platform::EraseDoorFileIfUnchanged(doorDir, r->notification, r->notificationId, &changed, &err);
      if (rc != 0 && rc != support::kFileNotFound) return Status(rc, err, "erasing " + r->notification);
      // Gone already counts: the run that erased it may have died before
      // its own sync, and the erasure must last before the record goes.
      erased = erased || (rc == 0 && !changed) || rc == support::kFileNotFound;
    }
    if (erased) {
      if (const int err = platform::Files().Sync(doorDir))
        return Status(platform::DosErrorFromErrno(err, true), err, "syncing the erasures");
    }
  }
  return JournalStep(journal.Clear(), "emptying the journal");
}

}  // namespace driver
