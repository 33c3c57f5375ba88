#include "driver/door_delivery.h"

#include <cassert>
#include <memory>
#include <vector>

#include "driver/delivery_journal.h"
#include "driver/delivery_recovery.h"
#include "driver/door_notification.h"
#include "driver/io_failure.h"
#include "driver/presentation.h"
#include "driver/turn_notice.h"
#include "msgbase/open_area.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/door_file.h"
#include "platform/dos_files.h"
#include "support/status.h"
#include "support/string_utils.h"

namespace driver {
namespace {

using platform::Console;

static_assert(kGroupNotices <= kMaxJournalRecords, "a journal file is read to one group's records");

/// Why a notification is passed over without a notice, or nullptr when it was read.
const char* PassedOver(NotificationRead how) {
  switch (how) {
    case NotificationRead::kRead: return nullptr;
    case NotificationRead::kLink: return " is a symbolic link, no notification: passed over";
    case NotificationRead::kNotRegular: return " is no regular file: passed over";
    case NotificationRead::kBeingWritten: return " is still being written: kept for the next run";
    case NotificationRead::kTooLong: return " has no fifth line within 65536 bytes: kept for the next run";
  }
  return nullptr;
}

/// One notification of a group and what became of it.
struct Item {
  std::string name;   // as the search shows it
  std::string entry;  // its name in the door directory
  std::string path;   // door directory and name, for an error line
  NotificationRead how = NotificationRead::kRead;
  DoorNotification note;
  platform::FileStat identity;
  std::size_t message = 0;    // its notice's index in the group's batch, once staged
  std::int32_t number = 0;    // the notice's number, once published
  support::Status notWritten;  // the notice failed: the notification stays
  bool changed = false;       // written to while it was read: stays, notice withdrawn
  bool withdrawn = false;     // of one that stays: the notice is gone again
  ResultCode eraseFailure = 0;  // the erase failed: stays, notice withdrawn
  int eraseErrno = 0;
};

struct Group {
  std::vector<std::unique_ptr<Item>> items;
  std::unique_ptr<msgbase::Batch> batch;  // the notices, into the e-mail area
  /// A failure that broke off the reading of the door directory: it ends
  /// the run once the group's items are through.
  RunOutcome readFailure;
  /// The erasures could not be made durable: the run ends once the
  /// group's lines are shown (the journal stays for the next run).
  RunOutcome syncFailure;
  /// The group's first failed erase, told as the run's end once every
  /// notification is through.
  RunOutcome eraseFailure;
  /// A notification that could not be erased may still have its notice
  /// (its withdrawal failed or is not known to last): the journal stays
  /// for the next run's recovery, so the run ends after the group, lest
  /// the next group's records take its place.
  bool eraseEndsRun = false;
  /// The notices could not be made durable and one may still be in the
  /// area beside its notification: the run ends after the group, for the
  /// same reason, with this failure.
  RunOutcome pendingFailure;
};

bool Staged(const Item& item) { return item.how == NotificationRead::kRead && item.notWritten.ok(); }

/// What became of the notice of a notification that stays.
std::string Fate(const Item& item) {
  return item.withdrawn ? "its message taken back" : "its message " + std::to_string(item.number) + " stays";
}

/// Stages the notices of the group's readable notifications in `area`
/// (none when the area could not be opened: `opened` says why).
void StageGroup(Group& group, msgbase::MessageBase* area, const support::Status& opened) {
  if (area != nullptr) group.batch = area->NewBatch();
  for (auto& item : group.items) {
    if (item->how != NotificationRead::kRead) continue;
    if (area == nullptr) {
      item->notWritten = opened;
      continue;
    }
    support::Result<std::size_t> staged =
        group.batch->Stage(TurnNotice(item->note.recipient, item->note.personalText));
    item->notWritten = staged.status;
    item->message = staged.value;
  }
}

/// Publishes the staged notices and makes them durable; then erases their
/// notifications. The journal holds the group for as long as a crash could
/// leave any of this half done. Returns a failure that came before any
/// notice was published; what failed later is kept in the group and its
/// items, to be told after the group's lines.
RunOutcome DeliverGroup(Group& group, msgbase::MessageBase* area, DeliveryJournal& journal,
                        int door, const Text& doorDir) {
  msgbase::AreaIdentity areaId;
  std::vector<DeliveryRecord> records;
  for (auto& item : group.items) {
    if (!Staged(*item)) continue;
    if (records.empty()) areaId = area->Identity();
    DeliveryRecord r;
    r.notification = item->entry;
    r.notificationId = item->identity;
    r.area = areaId;
    r.message = group.batch->TokenOf(item->message);
    records.push_back(std::move(r));
  }
  if (records.empty()) return {};
  if (ResultCode rc = journal.Commit(records); rc != 0)
    return {rc, "writing " + doorDir.str() + kJournalName};

  // No notice gets a number before its record lasts.
  assert(journal.Committed());
  msgbase::Batch& batch = *group.batch;
  bool withdrew = false;
  bool pending = false;  // a notice that may be in the area beside its notification
  for (auto& item : group.items) {
    if (!Staged(*item)) continue;
    support::Result<std::int32_t> published = batch.Publish(item->message);
    item->notWritten = published.status;
    item->number = published.value;
  }
  if (const support::Status durable = batch.MakeDurable(); !durable.ok()) {
    // Not known to last: taken back, so that the failure said is true.
    for (auto& item : group.items) {
      if (!Staged(*item)) continue;
      // What stays is whole, and bound by its record.
      pending = pending || !batch.Withdraw(item->message).ok() || batch.Published(item->message);
      withdrew = true;
      item->notWritten = durable;
    }
    if (pending) group.pendingFailure = {durable.code(), "making the messages last in the e-mail area", durable.error()};
  }

  bool erased = false;
  for (auto& item : group.items) {
    if (!Staged(*item)) continue;
    bool changed = false;
    int err = 0;
    const ResultCode rc = platform::EraseDoorFileIfUnchanged(door, item->entry, item->identity, &changed, &err);
    if (rc != 0 || changed) {
      // The notification stays for the next run; its notice goes, or that
      // run would send it a second time. The rest of the group goes on:
      // one notification that cannot be erased holds up no other.
      item->withdrawn = batch.Withdraw(item->message).ok() && !batch.Published(item->message);
      withdrew = true;
      pending = pending || !item->withdrawn;
      item->changed = changed;
      item->eraseFailure = rc;  // a warning in its turn, and the run's end (DeliverDoor)
      item->eraseErrno = err;
      continue;
    }
    erased = true;
  }
  // A withdrawal that may not last could bring a notice back beside its
  // notification: its record stays, for recovery to settle (a duplicate,
  // never a loss).
  const bool withdrawalsLast = !withdrew || batch.SyncWithdrawals().ok();
  if (!withdrawalsLast) pending = true;
  for (auto& item : group.items) {
    if (item->eraseFailure == 0) continue;
    if (!item->withdrawn || !withdrawalsLast) group.eraseEndsRun = true;
    if (group.eraseFailure.failure == 0)
      group.eraseFailure = {item->eraseFailure, "erasing " + item->path + ", " + Fate(*item), item->eraseErrno};
  }
  if (erased) {
    if (const int err = platform::Files().Sync(door))
      group.syncFailure = {platform::DosErrorFromErrno(err, true), "erasing in " + doorDir.str(), err};
  }
  // The records go once nothing they bind is pending: every erasure
  // durable, every notice taken back durably (a notice that stayed beside
  // its notification keeps its record: the next run's recovery erases the
  // notification then). A journal that could not be emptied keeps records
  // of notifications erased for good: the next group's commit replaces
  // them, or the next run's recovery passes them by.
  if (!pending && !group.eraseEndsRun && group.syncFailure.failure == 0) (void)journal.Clear();
  return {};
}

/// The group's lines, each notification in turn.
RunOutcome PresentGroup(Console& console, RunLog& log, const Group& group) {
  for (const auto& item : group.items) {
    if (const char* why = PassedOver(item->how)) {
      if (RunOutcome o = Warn(console, log, Text(item->name) + why); o.failure != 0) return o;
      continue;
    }
    console.Write("Sending Message to: ");
    console.WriteGlyphs(item->note.recipient.view());
    console.WriteLine();
    if (console.Error() != 0) return {console.Error(), "writing to the console"};
    if (!item->notWritten.ok()) {
      // Kept for the next run rather than lost: say so, in red, and go on. A
      // long name gives way, so the line still names the code and the file.
      // The cause in words beside its number (the general failure's from
      // its errno, which no code of the table names). A full area keeps
      // every notification, run after run, until its numbers are packed
      // down: the line says how.
      const ResultCode code = item->notWritten.code();
      const std::string why = ": " + FailureText(code, item->notWritten.error()) +
                              (code == support::kCannotMakeEntry ? ", run msgarea pack" : "");
      std::string tail = " not written (error " + support::LongToText(code).str() + why + "), " +
                         item->name + " kept for the next run";
      Text head = Text("Message to ") + item->note.recipient;
      std::size_t room = tail.size() < Text::kMaxLength - 11 ? Text::kMaxLength - tail.size() : 11;
      if (RunOutcome o = Warn(console, log, head.Left(room) + tail); o.failure != 0) return o;
      continue;
    }
    if (item->eraseFailure != 0) {
      // Kept, its notice taken back: the run goes on and ends with the
      // failure once every notification is through.
      const Text why = Text(item->name + " could not be erased (error " +
                            support::LongToText(item->eraseFailure).str() + ": " +
                            FailureText(item->eraseFailure, item->eraseErrno) + "): " + Fate(*item) +
                            ", kept for the next run");
      if (RunOutcome o = Warn(console, log, why); o.failure != 0) return o;
      continue;
    }
    if (item->changed) {
      // Written to while it was read (the door had not finished it): the
      // next run reads it whole.
      if (RunOutcome o = Warn(console, log, Text(item->name + " changed while it was read: " + Fate(*item) +
                                                 ", kept for the next run"));
          o.failure != 0)
        return o;
    }
  }
  return {};
}

/// Reads the next notifications of the search into a new group, up to its
/// bounds; *scan is where the search stands afterwards.
void ReadGroup(platform::DirSearch& search, ResultCode* scan, const Text& doorDir, Group* group) {
  platform::Clock& clock = platform::TheClock();
  const std::int64_t start = clock.ElapsedMs();
  for (; *scan == 0; *scan = search.FindNext()) {
    if (group->items.size() >= kGroupNotices ||
        (!group->items.empty() && clock.ElapsedMs() - start >= kGroupMs))
      return;
    auto item = std::make_unique<Item>();
    item->name = search.Current().name;
    item->entry = search.EntryName();
    item->path = doorDir.str() + item->name;
    if (ResultCode rc = ReadFoundNotification(search, &item->note, &item->how, &item->identity); rc != 0) {
      group->readFailure = {rc, "reading " + item->path};
      *scan = support::kNoMoreFiles;
      return;
    }
    group->items.push_back(std::move(item));
  }
}

}  // namespace

RunOutcome Warn(Console& console, RunLog& log, const Text& what) {
  std::uint8_t colour = console.Attribute() & 0x0F;
  FileTextWarningLine(console, what.view());
  console.SetTextColor(colour);
  // Under cron the output goes to /dev/null: standard error is what mails
  // the sysop, exactly when something was left undone.
  console.CopyToStandardError(what.view());
  if (console.Error() != 0) return {console.Error(), "writing to the console"};
  if (ResultCode rc = log.WriteFileTextLine(what); rc != 0) return {rc, "writing the log"};
  return {};
}

namespace {

/// Says once that the journal's name cannot be used, and where it went.
RunOutcome WarnOfUnusableJournal(Console& console, RunLog& log, const Text& doorDir,
                                 const DeliveryJournal& journal, bool* warned) {
  if (*warned || journal.Unusable().empty()) return {};
  *warned = true;
  return Warn(console, log,
              doorDir + kJournalName + " is " + journal.Unusable() +
                  ": left as it is, this run journals in a file of its own beside it");
}

/// DeliverDoor's work from recovery on, with `journal`.
RunOutcome DeliverWithJournal(Console& console, RunLog& log, const Text& doorDir, int door,
                              const msgbase::AreaSpec& notices, DeliveryJournal& journal) {
  platform::DirSearch search;
  const std::string pattern = "MSG.*";
  {
    support::Result<std::unique_ptr<msgbase::MessageBase>> area = msgbase::OpenMessageBase(notices);
    if (const support::Status s = RecoverDeliveries(door, journal, area.value.get()); !s.ok())
      return {s.code(), "finishing the last run's deliveries from " + doorDir.str() + kJournalName, s.error()};
  }
  bool warned = false;
  if (RunOutcome o = WarnOfUnusableJournal(console, log, doorDir, journal, &warned); o.failure != 0) return o;
  bool found = false;
  RunOutcome notErased;  // the first notification that could not be erased
  ResultCode scan = search.FindFirstIn(door, pattern, platform::kAttrArchive);
  while (scan == 0) {
    found = true;
    Group group;
    ReadGroup(search, &scan, doorDir, &group);
    // One opening of the e-mail area per group: the numbering and the
    // publishing use it.
    support::Result<std::unique_ptr<msgbase::MessageBase>> area = msgbase::OpenMessageBase(notices);
    StageGroup(group, area.value.get(), area.status);
    if (RunOutcome delivered = DeliverGroup(group, area.value.get(), journal, door, doorDir);
        delivered.failure != 0)
      return delivered;
    if (RunOutcome o = WarnOfUnusableJournal(console, log, doorDir, journal, &warned); o.failure != 0) return o;
    if (RunOutcome shown = PresentGroup(console, log, group); shown.failure != 0) return shown;
    if (group.eraseEndsRun) return group.eraseFailure;
    if (group.pendingFailure.failure != 0) return group.pendingFailure;
    if (group.syncFailure.failure != 0) return group.syncFailure;
    if (group.readFailure.failure != 0) return group.readFailure;
    if (notErased.failure == 0) notErased = group.eraseFailure;
  }
  // A directory read that breaks off after the first notification leaves
  // the rest unprocessed: a failure of the run, not its normal end.
  if (found && scan != support::kNoMoreFiles) return {scan, "reading " + doorDir.str(), search.LastErrno()};
  if (!found) console.WriteLine("No Processing Required...");
  // Each notification that stayed had its warning in its turn; the first
  // failure is still the run's end (its exit code and error line).
  return notErased;
}

}  // namespace

RunOutcome DeliverDoor(Console& console, RunLog& log, const Text& doorDir, int door,
                       const Text& emailDir) {
  if (door < 0) {
    // A door directory that is missing holds nothing.
    console.WriteLine("No Processing Required...");
    return {};
  }
  DeliveryJournal journal(door);
  const RunOutcome outcome = DeliverWithJournal(console, log, doorDir, door, NoticeArea(emailDir), journal);
  // However the run ends, a journal with nothing pending goes.
  journal.Remove();
  return outcome;
}

}  // namespace driver
