#pragma once
// One message-area directory, opened once from its DOS path and held for the
// length of one operation. Every question about a message by number goes
// through it, so the scans, the reader, the rewriter, the eraser and the
// writer's taken-check cannot disagree about which file is message N:
//
//   Message files are the entries a "*.MSG" scan with mask 21h counts:
//   regular files or links to them, not hidden, named "*.MSG" without regard
//   to case, the part before the first "." a number (message_name.h). The
//   file of message N is, among those, the case form of "N.MSG" first in
//   byte order: "N.MSG" itself when it is there (upper case sorts first),
//   else, say, "N.Msg" before "N.msg". "007.MSG" counts as message 7 in the
//   scans but is not its file.
//
// Names are answered by the area view (no lookups) where it can, else by a
// stat of each case form; the highest number by the view, else by a scan.
// All calls go through the FileSystem of the context, relative to the held
// directory descriptor. A failure is a support::Status: the DOS code that
// callers and exit codes know, the errno of the host call that failed (the
// code alone may be 31 for many causes) and the step, in words, naming the
// file ("opening 5.msg").

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "storedmsg/staged_message.h"
#include "support/result_code.h"
#include "support/status.h"

namespace platform {
struct BlockFile;
}

namespace storedmsg {

class DirHandle;
struct MessageFileIdentity;

class AreaDirectory {
 public:
  AreaDirectory() = default;
  AreaDirectory(const AreaDirectory&) = delete;
  AreaDirectory& operator=(const AreaDirectory&) = delete;
  ~AreaDirectory();

  /// Opens the directory of a DOS-form area path ("" or ending in "\", ""
  /// being the current directory), resolved once. Ok; 3 when it is missing
  /// or no directory; else the DOS code.
  support::Status Open(std::string_view dosDir);
  /// Works in the open directory `fd` instead, which the caller keeps
  /// open for as long as this object lives (it is not closed here). Only
  /// on a closed AreaDirectory (as Open and Own): one object, one directory.
  void Adopt(int fd);
  /// Takes over the open directory `fd`, to close it when this object goes.
  void Own(int fd);
  bool IsOpen() const { return dir_ >= 0; }
  /// Starts a new operation on a directory held over several: its first
  /// question to the view reads the change queue again.
  void NewOperation() { viewAsked_ = false; }

  /// The name of message n's file in *name. Ok; 2 when there is none; else
  /// the failure of a lookup (the answer is unknown).
  support::Status MessageFile(std::int32_t n, std::string* name);
  /// Binds `f` to message n's file for the shared file access (Open,
  /// Read, Close of shared_file_access.h); results as MessageFile.
  support::Status BindMessage(platform::BlockFile& f, std::int32_t n);

  /// Calls visit(name, number) for each message file, from the view (in no
  /// particular order) or from a scan (in directory order). Ok at the end;
  /// else the failure of a scan that broke off.
  support::Status ForEachMessage(
      const std::function<void(const std::string& name, std::int32_t number)>& visit);
  /// The highest number 1-65535 among the message files, 1 when none is
  /// above 1: the view's answer, else the scan's; the failure of a scan
  /// that broke off (a number guessed from it could be too low).
  support::Result<std::int32_t> HighestNumber();
  /// The view's answer alone; nullopt when it declines.
  std::optional<std::int32_t> ViewedHighestNumber();
  /// The scan's answer alone.
  support::Result<std::int32_t> ScanHighestNumber();

  /// Writes `count` bytes and a final 0 byte as the new file "N.msg", N
  /// the first number from `first` up to 65535 that holds no message file,
  /// durably: Stage, a sync of the file, PublishStaged, one of the
  /// directory. *numberUsed is the number written, or the one that was to
  /// be used on failure. A failure reported leaves no new file. Results: ok;
  /// 103 the file cannot be created; 101 disk full; 82 when no number is
  /// left; else the DOS code.
  support::Status Publish(const std::uint8_t* bytes, std::size_t count, std::int32_t first,
                          std::int32_t* numberUsed);

  // A message published in steps goes through the states of
  // staged_message.h: Stage makes it staged, PublishStaged published,
  // Withdraw withdrawn; MakeDurable makes published ones last. Each step
  // takes only a message of this directory in the state before it (Debug
  // builds assert it); a failed step leaves the state as it was, except
  // that a failed PublishStaged may have given up the file (a rename way
  // that failed takes its temp name out): it is not published again.

  /// The first half of a publish: the bytes and a final 0 written to a new
  /// file without a name in the area (O_TMPFILE), or where the file system
  /// has none, to a hidden temp file (a dead writer's old ones are taken
  /// out first). Nothing is synced. With `identify` the file's inode and
  /// the bytes' hash are taken, for a journal (the inode is this mount's
  /// only where InodesStable() is false). *out is staged (its file
  /// open) on success, empty on failure. The directory must outlive *out.
  support::Status Stage(const std::uint8_t* bytes, std::size_t count, StagedMessage* out,
                        bool identify);
  /// Makes the bytes of staged messages durable together (not yet their
  /// names): one syncfs, else a sync of each file (platform/durability.h).
  support::Status SyncStaged(const std::vector<StagedMessage*>& staged);
  /// Gives a staged message the first free number from `first` on: a
  /// link of the file, which fails when the name is taken (then the next
  /// number is tried); without hard links the file renamed, by a rename
  /// that keeps an existing name, else under the area's lock after a look
  /// that the name is free (area_publish.cc tells the window that leaves).
  /// The file's bytes are synced first where SyncStaged has not; the name
  /// is not. Results as Publish.
  /// Only a message staged here, not published yet, with its file open.
  support::Status PublishStaged(StagedMessage& m, std::int32_t first, std::int32_t* numberUsed);
  /// Makes published messages durable together, their bytes and their
  /// names: one sync of the file system (syncfs), else a sync of each file
  /// and one of the directory (platform/durability.h). Only messages this
  /// directory published and has not withdrawn.
  support::Status MakeDurable(const std::vector<StagedMessage*>& group);
  /// Takes a published message out again (its name, while it names the
  /// same file); ok also when it is gone already (withdrawn before, or
  /// taken out by another). Only a message this directory published.
  support::Status Withdraw(StagedMessage& m);
  /// Syncs the directory's entries; a failure carries the sync's errno
  /// and no step of its own (the caller names it).
  support::Status SyncEntries();
  /// Whether the file system keeps a file's inode number across a remount
  /// (platform/file_system_kind.h): else a journal knows a message by its
  /// bytes alone.
  bool InodesStable();
  /// The held descriptor, for reading the directory's entries (-1 when closed).
  int Descriptor() const { return dir_; }

  /// Replaces message n's file (or creates "n.msg" when it has none) with
  /// `count` bytes and a final 0 byte, through a temp file renamed over it:
  /// on any failure the old file is intact. A read-only file is not
  /// replaced (5).
  support::Status Replace(std::int32_t n, const std::uint8_t* bytes, std::size_t count);
  /// Erases message n's file: 2 when there is none, 5 when it is read-only.
  support::Status Erase(std::int32_t n);
  /// Erases the file `was` names while it is that file (compared_erase.cc):
  /// renamed aside to a hidden name of its own, compared there, then
  /// unlinked, or put back. Ok; Changed when it is another file or gone;
  /// else the failure of a step.
  support::Status EraseWhileSame(const MessageFileIdentity& was);
  /// Puts back under their names the files an erase killed meanwhile left
  /// aside (one whose name is taken again stays aside).
  void PutBackSetAside();

  // By name, for a caller that renumbers the area (area_pack.h) and so
  // knows its files by name; each is one call, relative to the held
  // directory, and none replaces an existing name.

  /// The stat of `name`, links not followed; errno.
  int StatName(const std::string& name, platform::FileStat* st);
  /// Up to `max` bytes of the file `name` from its start into *bytes, and
  /// its stat into *st. 0; else the DOS code, and in *err (when given) the
  /// errno of the call that failed.
  support::ResultCode ReadName(const std::string& name, std::size_t max,
                               std::vector<std::uint8_t>* bytes, platform::FileStat* st,
                               int* err = nullptr);
  /// Gives the file `from` the name of message n instead ("n.msg"),
  /// never replacing a name: a rename that keeps an existing one; where
  /// the file system has none, a hard link, then the old name's removal
  /// (in between the file has both). 0; EEXIST when the name is taken;
  /// ENOENT when `from` is gone; else errno.
  int MoveToMessage(const std::string& from, std::int32_t n);
  /// The same to any name `to` (a hidden name a pack sets a file aside under).
  int MoveName(const std::string& from, const std::string& to);
  /// Takes the name `name` out; errno.
  int UnlinkName(const std::string& name);
  /// Writes 16-bit words (low byte first) into the file `name` in place,
  /// each by itself, so that a change another program makes to the bytes
  /// between them (a tosser setting a flag) stays. Nothing is synced where
  /// syncfs works (SyncAll).
  support::Status WriteWordsIn(const std::string& name,
                               const std::vector<std::pair<std::size_t, std::uint16_t>>& words);
  /// Makes every change in the directory durable: one syncfs, else a sync
  /// of the directory, WriteWordsIn then syncing each file it rewrites
  /// (platform/durability.h).
  support::Status SyncAll();

  // The per-user last-read numbers (last_read_file.cc), in the file
  // "lastread" or the existing entry of any case ("LastRead", say): entry i,
  // 16 bits low byte first, at bytes 2i and 2i+1, and nothing else.
  // Indexes below 0, and those whose entry lies beyond 32-bit positions,
  // have no entry.

  /// The number stored for user index `user`: 0 in *number when the file
  /// or the entry (not wholly inside the file) is missing. Ok; else the
  /// failure of a read (the number is then unknown).
  support::Status LastReadOf(std::int32_t user, std::int32_t* number);
  /// Stores `number` (its low 16 bits) for `user`. A file too short for the
  /// entry is first lengthened with zero bytes under an exclusive lock
  /// (ExtendWithZeros), so that users stored at once lose no entry; then
  /// only the entry's two bytes are written. "lastread" is created when
  /// there is none; a read-only file, or a symbolic link in its place, is
  /// left as it is (5). Ok; 31 for an index without an entry; else the
  /// failure of the step.
  support::Status SetLastReadOf(std::int32_t user, std::int32_t number);
  /// Whether SetLastReadOf could store into the existing file: it is
  /// opened for writing as a store opens it, and closed, nothing written.
  /// Ok; else the failure of that open (5 for a link or a read-only file).
  support::Status CheckLastReadWritable();
  /// Where syncfs is refused (SyncAll), syncs the file's bytes, as
  /// WriteWordsIn does a message's: SyncAll then syncs only the directory.
  support::Status SyncLastReadFile();
  /// The file's bytes from its start, at most `max`, into *bytes; *found
  /// false (and no bytes) when there is none. Ok; else the failure of a read.
  support::Status ReadLastReadFile(std::size_t max, std::vector<std::uint8_t>* bytes, bool* found);

 private:
  /// The scan alone, in directory order.
  support::Status ScanMessages(
      const std::function<void(const std::string& name, std::int32_t number)>& visit);
  /// Opens the directory by the resolver's fast path (the name as given,
  /// then its last component in lower case); false when neither is there.
  bool OpenByFastPath(std::string_view dosDir);
  /// Whether the view may be asked (the directory's identity is known).
  bool ViewReady();
  /// True for the operation's first question to the view, which reads the
  /// change queue; later ones are answered as of that moment.
  bool Fresh();
  /// What became of putting a new message under a free number.
  struct Placement {
    enum Kind : unsigned char { kPlaced, kFull, kLookupFailed, kRefused } kind;
    int err;                 // kRefused: the errno that ended the search
    std::string target;      // kPlaced: the name it went in under; kRefused: the one refused
    support::Status lookup;  // kLookupFailed: why
  };
  /// Tries place(name) for each number from n on that holds no message
  /// file: place returns 0 when the message is in, EEXIST when the name is
  /// taken (the next number is tried), else an errno that ends the search.
  /// *numberUsed follows the numbers tried (one past the last when full).
  Placement PlaceUnderFreeNumber(std::int32_t n, std::int32_t* numberUsed,
                                 const std::function<int(const std::string&)>& place);
  /// The link of a staged file to a new message name, told to the view.
  int LinkNew(StagedMessage& m, const std::string& target);
  void RemoveDeadTemps();
  support::Status TakeBack(const std::string& published, support::Status failure);
  support::Status Settle(const std::string& published);
  /// Syncs a staged message's file unless it was synced already.
  support::Status SyncBytes(StagedMessage& m);
  support::Status PublishByRename(StagedMessage& m, std::int32_t* numberUsed);
  Placement PlaceByLockedRename(StagedMessage& m, std::int32_t* numberUsed, support::Status* failed);
  int CreateTemp(const std::string& name, int* fd);
  /// What a placement that did not put the message in tells.
  support::Status Unplaced(const Placement& p, support::Status refused) const;

  int dir_ = -1;
  bool adopted_ = false;  // dir_ is the caller's
  std::shared_ptr<DirHandle> shared_;  // set when dir_ is a view's descriptor
  platform::FileStat stat_;
  bool statDone_ = false;
  bool statOk_ = false;
  bool viewAsked_ = false;
  bool unnamedRefused_ = false;  // the file system has no O_TMPFILE
  bool namedWanted_ = false;     // Replace: a temp name to rename over the old file
  bool deadTempsSwept_ = false;
  std::optional<bool> inodesStable_;
  bool syncfsRefused_ = false;    // SyncAll: WriteWordsIn syncs its file
};

}  // namespace storedmsg
