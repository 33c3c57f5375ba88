#pragma once
// A power-cut simulator on the seam: a FileSystem wrapper that forwards
// every call and keeps, beside the real files, what a machine that lost
// power at that moment could still have on its disk. Two models:
//
// The conservative one (DurableStates):
//   - a file's bytes last only once it was synced (fsync of the file, or a
//     sync of its file system); a file never synced is empty after a cut,
//     a file synced before holds the bytes of its last sync;
//   - a name created, linked, renamed or removed lasts only once its
//     directory was synced (fsync of the directory, or a sync of the file
//     system);
//   - nothing else lasts.
// The state on the disk changes only at a sync, so a run's cut points
// fall into as many states as it made syncs, plus the one before the
// first: DurableStates() holds them, each with the number of the call
// after which it holds.
//
// The loose one (LooseStates): what a sync made durable lasts, as above,
// and beside it any subset of the changes not yet synced, as a disk's own
// writeback may keep any of them at any moment: a name without its file's
// bytes, a file's data as a prefix of its writes (the bytes after its
// first k changes), its size without the data (the rest zeros). A change
// to a name (a create, link, unlink, or a rename with both its sides) is
// one change; the data changes of a file are each a write or truncation.
//
// CutTo() turns the watched directories, after the run, into one of the
// states, in place: a file that lasts keeps its inode (the simulator holds
// a link to every file it has seen in a hidden directory beside them), as
// after a real power cut, so that whatever a journal says of inodes still
// holds. Recovery and a clean run then go on from it. ResumeAfterKill()
// turns them into what a run killed at a call leaves (every change made,
// none durable beyond its syncs) and goes on recording from there: the
// run after it, cut in turn, is a recovery cut by the power.
//
// Only the watched directories (flat: regular files only) are modelled;
// they start as they are on the disk when the simulator is made.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/forwarding_file_system.h"

namespace test_common {

class PowerCutFileSystem final : public InstalledFileSystem {
 public:
  /// A file as it lasts: its inode, bytes and modification time.
  struct FileState {
    std::uint64_t inode = 0;
    std::string bytes;
    std::int64_t modifiedNs = 0;
  };
  /// A directory's lasting entries by name.
  using DirState = std::map<std::string, FileState>;
  /// What is on the disk: each watched directory (by its index) and its files.
  struct DurableState {
    std::uint64_t afterCall = 0;  // holds for a cut after this call (0: before any)
    std::string sync;             // the sync that made it ("" for the first)
    std::vector<DirState> dirs;
  };

  /// Watches `dirs`, which must exist, keeping its links in `shadow` (a
  /// new directory on the same file system); installs itself over `inner`.
  PowerCutFileSystem(std::vector<std::filesystem::path> dirs, std::filesystem::path shadow,
                     platform::FileSystem& inner = platform::RealFileSystem());

  const std::vector<DurableState>& DurableStates() const { return states_; }
  std::uint64_t Calls() const { return calls_; }

  /// The changes made up to call `afterCall` and not synced by then.
  std::size_t UnsyncedChanges(std::uint64_t afterCall) const;
  /// States a disk may hold after a cut after call `afterCall` under the
  /// loose model, each distinct: the durable one, the one that kept every
  /// unsynced change, then draws (seeded by `seed` and the call) of a
  /// subset of the changes, each file's data a prefix of its writes,
  /// sometimes with the size of a later write, zero-filled. `count` of
  /// them, or all there are where there are fewer. Each state's `sync`
  /// tells what it kept.
  std::vector<DurableState> LooseStates(std::uint64_t afterCall, std::size_t count, std::uint64_t seed) const;

  /// Turns the watched directories into state `s` (call it once the run
  /// is over: a run installed over this one, or none, may follow).
  void CutTo(const DurableState& s) const;
  /// Names (by their start) that CutTo gives back as files of their own,
  /// with their lasting bytes, not as links to the shadow: files that no
  /// one knows by their inode and that a run trusts only with one name (a
  /// delivery journal), which a second link in the shadow would take away.
  void RestoreAsCopies(std::vector<std::string> prefixes) { copies_ = std::move(prefixes); }
  /// Turns the watched directories into what a process killed after call
  /// `afterCall` leaves (its unnamed files gone, every other change made),
  /// forgets what came after that call, and records on: the next run is
  /// the one after the kill, before any cut.
  void ResumeAfterKill(std::uint64_t afterCall);

  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override;
  int Read(int fd, void* b, std::size_t c, std::size_t* n) override;
  int Write(int fd, const void* b, std::size_t c, std::size_t* n) override;
  int ReadAt(int fd, void* b, std::size_t c, std::int64_t o, std::size_t* n) override;
  int WriteAt(int fd, const void* b, std::size_t c, std::int64_t o, std::size_t* n) override;
  int Seek(int fd, std::int64_t o, int w, std::int64_t* p) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int Stat(int d, const std::string& p, bool f, platform::FileStat* st) override;
  int StatOpen(int fd, platform::FileStat* st) override;
  int OpenDir(int d, const std::string& p, std::unique_ptr<platform::DirStream>* s) override;
  int Unlink(int d, const std::string& p) override;
  int Rename(int d, const std::string& a, const std::string& b) override;
  int RenameNoReplace(int d, const std::string& a, const std::string& b) override;
  int Link(int d, const std::string& a, const std::string& b) override;
  int LinkOpen(int fd, int d, const std::string& to) override;
  int Truncate(int fd, std::int64_t size) override;
  int SyncFileSystem(int fd) override;
  int Lease(int fd, bool take) override;
  int Lock(int fd, LockRequest r) override;
  int LockRange(int fd, RangeLockKind k, bool x, std::int64_t s, std::int64_t l, LockRequest r) override;
  int FileSystemType(int fd, std::uint64_t* t) override;
  int OpenWatchQueue(int* q) override;
  int AddWatch(int q, int d, int* w) override;
  int RemoveWatch(int q, int w) override;
  int ReadWatchEvents(int q, std::vector<platform::WatchEvent>* e) override;

 private:
  void Count() { ++calls_; }
  /// The watched directory the open descriptor is, or -1.
  int WatchedIndex(int fd) const;
  /// The current bytes of the file open as fd (through /proc, as the
  /// descriptor may be write-only).
  std::string CurrentBytes(int fd) const;
  /// The current entries of watched directory i: name -> inode.
  std::map<std::string, std::uint64_t> CurrentEntries(std::size_t i) const;
  void Record(const std::string& what);
  /// Keeps the file open as fd (or named `path`) alive under the shadow
  /// directory, and notes its lasting bytes when `synced`.
  void Keep(std::uint64_t inode, const std::string& source, bool synced);
  /// Every lasting name of the watched directory i is its current one.
  void SyncEntries(std::size_t i);

  /// An unsynced change: to names of one watched directory, or to one
  /// file's data (its bytes after the change).
  struct Change {
    std::uint64_t call = 0;
    std::uint64_t durableAt = kNever;  // the call of the sync that made it last
    int dir = -1;                      // a name change: the directory's index
    std::vector<std::pair<std::string, std::uint64_t>> names;  // name -> inode (0: gone)
    std::uint64_t inode = 0;           // a data change: the file
    FileState after;
  };
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  /// What is durable after a sync: each directory's names, each file's bytes.
  struct Durable {
    std::vector<std::map<std::string, std::uint64_t>> names;
    std::map<std::uint64_t, FileState> bytes;
  };
  /// Notes the names that changed in the watched directories since the last look.
  void NoteNames();
  /// Notes the bytes of the file open as fd after a change.
  void NoteData(int fd);
  /// Marks as durable the unsynced changes a sync covers.
  void Covered(const std::function<bool(const Change&)>& covers);
  /// The index of the last recorded state that holds after call c.
  std::size_t StateAt(std::uint64_t c) const;
  /// A state from the durable one after call c and a choice among its unsynced changes.
  struct Choice {
    std::vector<bool> names;                          // per pending name change
    std::map<std::uint64_t, std::pair<std::size_t, std::size_t>> data;  // inode -> (kept, size of)
  };
  DurableState Build(std::uint64_t c, const std::vector<const Change*>& pending, const Choice& choice) const;
  std::vector<const Change*> Pending(std::uint64_t c) const;

  std::vector<std::filesystem::path> dirs_;
  std::filesystem::path shadow_;
  std::vector<std::string> copies_;
  std::vector<std::uint64_t> dirInodes_;
  std::uint64_t calls_ = 0;
  /// The lasting bytes of each file by inode, and each directory's
  /// lasting names (name -> inode).
  std::map<std::uint64_t, FileState> bytes_;
  std::vector<std::map<std::string, std::uint64_t>> names_;
  std::map<int, std::uint64_t> open_;  // regular files open: fd -> inode
  std::vector<DurableState> states_;
  std::vector<Durable> durable_;  // beside each of states_
  std::vector<Change> changes_;
  std::vector<std::map<std::string, std::uint64_t>> seen_;  // the names at the last look
};

}  // namespace test_common
