#pragma once
// The delivery journal: a small file in the door directory that says, for
// each notification of the group being delivered, which message will carry
// its notice (the area's identity and the token its format gave the
// staged message), so that a run killed (or a machine that lost power) at
// any moment leaves enough for the next run to finish the job exactly
// once (delivery_recovery.h).
//
// Its states, in one run:
//   absent -> committed group -> cleared -> committed group -> ... -> removed
// (recovery, first, reads what a run before left and clears it). A group
// is committed in place, several records at once, the text of
// support/journal_text.h unsealed: a record torn by a crash while it was
// written fails its own checksum and is dropped alone (its message had no
// name yet).
//
// Only a journal this user owns and no one else can write (a regular
// file with one name) is read or written: the door directory is others'
// to write, and whoever could write a record could have a notification
// erased. Anything else at the journal's name is left as it is, with a
// warning, and the run journals in a new file of its own beside it.
//
// Invariants:
// - Commit returns 0 only once the group's records, and the journal's
//   name, are durable; no message of the group gets a number before that.
// - A group's records stay until its notifications are erased for good
//   (the door directory synced): only then is the journal cleared.
// - A record names an entry of the door directory only: no "/", no
//   leading ".", whoever wrote the file.
// - A journal of another format (one an older version wrote, say) holds
//   no records: a crash of that version just before an upgrade can then
//   deliver that group's notices a second time.

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/batch.h"
#include "msgbase/message_base.h"
#include "platform/file_system.h"
#include "platform/journal_file.h"
#include "support/result_code.h"

namespace driver {

using support::ResultCode;

/// The journal's name in the door directory: hidden, and no "MSG.*".
/// Where something else stands there, a run journals in a file of its own
/// named kJournalName "." and a random suffix.
inline constexpr const char* kJournalName = ".wordpost.journal";
/// A journal file holds one group (kGroupNotices): no more records than
/// that are taken from one, and no more bytes read than that many lines
/// of kMaxRecordLine (a record's line is under 1 KiB), whatever it holds.
inline constexpr std::size_t kMaxJournalRecords = 64;
inline constexpr std::size_t kMaxRecordLine = 2048;
/// Journal files beside the name that one run's recovery reads.
inline constexpr std::size_t kMaxLeftOver = 16;

struct DeliveryRecord {
  std::string notification;          // its name in the door directory
  platform::FileStat notificationId;  // device, inode, size, modification time when read
  msgbase::AreaIdentity area;         // the e-mail area the notice went to
  msgbase::Token message;             // the notice, as its area's format knows it again
};

/// One record as a journal line (with its newline), and back; false for a
/// line that is no whole record.
std::string EncodeRecord(const DeliveryRecord& r);
bool DecodeRecord(const std::string& line, DeliveryRecord* r);
/// A journal's whole text holding `records`, and back: the records whose
/// lines are whole (none when the text is no journal of this version).
std::string EncodeDeliveryJournal(const std::vector<DeliveryRecord>& records);
std::vector<DeliveryRecord> DecodeDeliveryJournal(const std::string& text);

class DeliveryJournal {
 public:
  /// The journal of the open door directory `doorDir` (not opened yet).
  explicit DeliveryJournal(int doorDir) : door_(doorDir) {}
  ~DeliveryJournal();
  DeliveryJournal(const DeliveryJournal&) = delete;
  DeliveryJournal& operator=(const DeliveryJournal&) = delete;

  /// The journal files runs before left that this run may trust: the
  /// journal's name when it is this user's own, then those a run put
  /// beside it (at most kMaxLeftOver). Finds out whether the name is
  /// usable (Unusable()).
  ResultCode FindLeftOver(std::vector<std::string>* names);
  /// The records of the journal file `name` (none when it is missing or
  /// not this user's own), at most kMaxJournalRecords, read within a
  /// bound whatever the file's size; torn ones are dropped.
  ResultCode ReadFile(const std::string& name, std::vector<DeliveryRecord>* out);
  /// ReadFile of the journal's name.
  ResultCode Read(std::vector<DeliveryRecord>* out) { return ReadFile(kJournalName, out); }
  /// Done with a journal file recovery has finished: emptied when it is
  /// the one this run writes, else removed. Not synced (see Clear).
  ResultCode Settle(const std::string& name);

  /// Writes the group's `records` (one at least) in place of what the
  /// journal held and syncs them (and the journal's own name).
  ResultCode Commit(const std::vector<DeliveryRecord>& records);
  /// Empties the journal. Not synced: a record left over from a finished
  /// group names a notification that is gone, or one whose notice is
  /// gone, and recovery passes it by.
  ResultCode Clear();
  /// Takes the journal out when it holds nothing: the door directory is
  /// left as the run found it. Not synced either; an empty journal that
  /// comes back says nothing.
  void Remove();

  /// Holds a group, durably (the last Commit succeeded, no Clear since).
  bool Committed() const { return committed_; }
  /// Why the journal's name cannot be used ("a symbolic link", ...), or
  /// "" while it can. This run then journals in a file of its own beside
  /// it (Name()), which the next run's FindLeftOver finds.
  std::string Unusable() const;
  /// The journal file this run writes (beside the journal's name once
  /// that is unusable: known after the first Commit).
  const std::string& Name() const { return name_; }

 private:
  ResultCode OpenForWriting();
  /// Notes what was found at the journal's name.
  void NoteTrust(platform::JournalTrust trust);

  int door_;
  std::string name_ = kJournalName;
  platform::JournalTrust unusable_ = platform::JournalTrust::kOwn;  // kOwn: usable
  int fd_ = -1;
  bool empty_ = true;       // known to hold no record
  bool present_ = false;    // known to be there
  bool nameDurable_ = false;  // its name synced in the door directory
  bool committed_ = false;  // see Committed()
};

}  // namespace driver
