#pragma once
// The delivery journal: a small file in the door directory that says, for
// each notification of the group being delivered, which message will carry
// its notice (the area's identity and the token its format gave the
// staged message). It is synced before any of the group's messages gets a
// name, and emptied once their notifications are erased for good, so that
// a run killed (or a machine that lost power) at any moment leaves enough
// for the next run to finish the job exactly once (delivery_recovery.h).
//
// One line per record, with its own checksum, so that a record torn by a
// crash while it was written is known and dropped (its messages had no
// name yet).

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/batch.h"
#include "msgbase/message_base.h"
#include "platform/file_system.h"
#include "support/result_code.h"

namespace driver {

using support::ResultCode;

/// The journal's name in the door directory: hidden, and no "MSG.*".
inline constexpr const char* kJournalName = ".wordpost.journal";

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

class DeliveryJournal {
 public:
  /// The journal of the open door directory `doorDir` (not opened yet).
  explicit DeliveryJournal(int doorDir) : door_(doorDir) {}
  ~DeliveryJournal();
  DeliveryJournal(const DeliveryJournal&) = delete;
  DeliveryJournal& operator=(const DeliveryJournal&) = delete;

  /// The records a run left (none when there is no journal); torn ones
  /// are dropped.
  ResultCode Read(std::vector<DeliveryRecord>* out);
  /// Writes `records` in place of what the journal held and syncs them
  /// (and, the first time, the journal's own name).
  ResultCode Commit(const std::vector<DeliveryRecord>& records);
  /// Empties the journal. Not synced: a record left over from a finished
  /// group names a notification that is gone, and recovery passes it by.
  ResultCode Clear();
  /// Takes the journal out when it holds nothing: the door directory is
  /// left as the run found it. Not synced either; an empty journal that
  /// comes back says nothing.
  void Remove();

 private:
  ResultCode OpenForWriting();

  int door_;
  int fd_ = -1;
  bool empty_ = true;     // known to hold no record
  bool present_ = false;  // known to be there
};

}  // namespace driver
