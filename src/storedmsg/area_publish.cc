// The writing side of an area directory: new messages published under a
// free number, rewrites and erasures of existing ones. No reader ever sees
// a partial file, no failure leaves one behind, and no new message
// replaces an existing file.

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "storedmsg/area_directory.h"
#include "storedmsg/area_view.h"
#include "platform/case_forms.h"
#include "platform/context.h"
#include "platform/directory_lock.h"
#include "platform/dos_files.h"
#include "platform/durability.h"
#include "platform/file_system_kind.h"
#include "storedmsg/message_name.h"

namespace storedmsg {

using support::ResultCode;
using support::Status;

namespace {

constexpr int kTempNameAttempts = 64;
constexpr unsigned kNewFilePerm = 0666;  // narrowed by the umask, as any new file
/// A hidden temp file this old, on a file system without locks, is a dead
/// writer's.
constexpr std::int64_t kDeadTempAgeNs = 10LL * 60 * 1000000000;
/// How long a publish without links waits for another writer of ours that
/// holds the area's lock (a pack holds it longer: the publish then fails,
/// and its job stays for the next run).
constexpr int kPublishLockWaitMs = 10000;

/// Errors by which a file system says it has no hard links.
bool LinksUnsupported(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == EXDEV || err == ENOSYS;
}

/// Errors by which a file system says it has no unnamed files: EISDIR and
/// EINVAL from kernels and file systems that do not know O_TMPFILE.
bool UnnamedUnsupported(int err) {
  return err == EOPNOTSUPP || err == ENOTSUP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

constexpr const char kTempPrefix[] = ".wp";
constexpr const char kTempSuffix[] = ".tmp";

bool IsTempName(const std::string& name) {
  const std::size_t p = sizeof kTempPrefix - 1, s = sizeof kTempSuffix - 1;
  return name.size() > p + s && name.compare(0, p, kTempPrefix) == 0 &&
         name.compare(name.size() - s, s, kTempSuffix) == 0;
}

/// A name for a temp file, hidden by its leading dot (the scans skip it),
/// unlikely to be shared by two writers at once; the exclusive create makes
/// sure of it.
std::string TempName() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t processSalt =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(&counter);
  thread_local std::uint64_t threadSalt = reinterpret_cast<std::uintptr_t>(&threadSalt);
  std::uint64_t v = processSalt ^ (threadSalt << 7) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                    static_cast<std::uint64_t>(
                        std::chrono::high_resolution_clock::now().time_since_epoch().count());
  static const char kHex[] = "0123456789abcdef";
  std::string name = kTempPrefix;
  for (int i = 0; i < 16; ++i) name += kHex[(v >> (4 * i)) & 0xF];
  return name + kTempSuffix;
}

}  // namespace

/// Takes out the hidden temp files of writers that died: those whose lock
/// nobody holds, whatever their age (a live writer holds its own from the
/// moment it has the name: CreateTemp). On a file system without locks,
/// only old ones. Once per opening of the directory, as it reads the whole
/// directory. Best effort: a temp file left is hidden from every scan, and
/// the next writer that needs temp names tries again.
void AreaDirectory::RemoveDeadTemps() {
  if (deadTempsSwept_) return;
  deadTempsSwept_ = true;
  std::unique_ptr<platform::DirStream> stream;
  if (platform::Files().OpenDir(dir_, ".", &stream) != 0) return;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  platform::DirEntry e;
  bool end = false;
  while (stream->Next(&e, &end) == 0 && !end) {
    if (!IsTempName(e.name)) continue;
    int fd = -1;
    if (platform::Files().Open(dir_, e.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &fd) != 0) continue;
    platform::FileStat st;
    if (platform::Files().StatOpen(fd, &st) == 0 && st.type == platform::EntryType::kRegular) {
      const int locked = platform::Files().Lock(fd, platform::FileSystem::LockRequest::kTry);
      const bool dead = locked == 0 || (locked != EAGAIN && now - st.modifiedNs > kDeadTempAgeNs);
      platform::FileStat named;
      if (dead && platform::Files().Stat(dir_, e.name, /*followLinks=*/false, &named) == 0 &&
          named.inode == st.inode)
        (void)platform::Files().Unlink(dir_, e.name);  // best effort, as above
    }
    (void)platform::Files().Close(fd);  // opened to read its stat and lock: nothing to lose
  }
}

/// Creates the hidden temp file `name`, exclusively, and takes its lock
/// for as long as this writer lives. A sweep (RemoveDeadTemps) of another
/// writer may come between the create and the lock: when it holds the lock
/// now, or has taken the name out already, the file is given up and EEXIST
/// tells the caller to try another name. Without locks (a file system that
/// has none) the file is this writer's all the same: the sweep then goes
/// by age.
int AreaDirectory::CreateTemp(const std::string& name, int* fd) {
  if (const int err = platform::Files().Open(dir_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                             kNewFilePerm, fd))
    return err;
  const int locked = platform::Files().Lock(*fd, platform::FileSystem::LockRequest::kTry);
  if (locked != 0 && locked != EAGAIN) return 0;
  int err = locked;
  if (err == 0) {
    platform::FileStat mine, named;
    err = platform::Files().StatOpen(*fd, &mine);
    if (err == 0) err = platform::Files().Stat(dir_, name, /*followLinks=*/false, &named);
    if (err == 0 && named.inode == mine.inode) return 0;
    // Not known to be this file's name: taken out by a sweep (or another
    // file's now), or a stat that failed, which ends the stage; the name
    // goes as far as it can.
    if (err != 0 && err != ENOENT) (void)platform::Files().Unlink(dir_, name);
  }
  (void)platform::Files().Close(*fd);  // empty: nothing to lose
  *fd = -1;
  return err == 0 || err == EAGAIN || err == ENOENT ? EEXIST : err;
}

Status AreaDirectory::Stage(const std::uint8_t* bytes, std::size_t count, StagedMessage* out,
                            bool identify) {
  *out = StagedMessage();
  if (dir_ < 0) return Status(support::kFileNotOpen, 0, "creating the message's file");
  out->dir_ = dir_;
  out->bytes_.reserve(count + 1);
  out->bytes_.assign(bytes, bytes + count);
  out->bytes_.push_back(0);
  const bool named = unnamedRefused_ || namedWanted_;
  int err = named ? EOPNOTSUPP
                  : platform::Files().Open(dir_, ".", O_TMPFILE | O_WRONLY, kNewFilePerm, &out->fd_);
  if (err != 0 && UnnamedUnsupported(err)) {
    if (!named) unnamedRefused_ = true;
    // Where this writer needs temp names, dead writers may have left some.
    if (unnamedRefused_) RemoveDeadTemps();
    err = EEXIST;
    for (int i = 0; i < kTempNameAttempts && err == EEXIST; ++i) {
      out->temp_ = TempName();
      err = CreateTemp(out->temp_, &out->fd_);
    }
    if (err != 0) out->temp_.clear();
  }
  if (err != 0) {
    out->fd_ = -1;
    return Status(support::kFileNotOpen, err, "creating the message's file");
  }
  if (const ResultCode rc = platform::WriteAllTo(out->fd_, out->bytes_.data(), out->bytes_.size(), &err)) {
    out->Discard();
    return Status(rc, err, "writing the message's file");
  }
  if (identify) {
    platform::FileStat st;
    if (const int e = platform::Files().StatOpen(out->fd_, &st)) {
      out->Discard();
      return Status(platform::DosErrorFromErrno(e), e, "examining the message's file");
    }
    out->inode_ = st.inode;
    out->hash_ = MessageHash(out->bytes_.data(), out->bytes_.size());
  }
  return {};
}

int AreaDirectory::LinkNew(StagedMessage& m, const std::string& target) {
  auto link = [&] {
    return m.temp_.empty() ? platform::Files().LinkOpen(m.fd_, dir_, target) : platform::Files().Link(dir_, m.temp_, target);
  };
  if (ViewReady()) return Views().LinkMessage(stat_, target, link);
  return link();
}

AreaDirectory::Placement AreaDirectory::PlaceUnderFreeNumber(
    std::int32_t n, std::int32_t* numberUsed, const std::function<int(const std::string&)>& place) {
  for (; n <= kHighestWritableNumber; ++n) {
    *numberUsed = n;
    std::string existing;
    Status found = MessageFile(n, &existing);
    if (found.ok()) continue;  // taken
    if (found.code() != support::kFileNotFound) return {Placement::kLookupFailed, 0, {}, std::move(found)};
    std::string target = NewMessageName(n);
    const int err = place(target);
    if (err == 0) return {Placement::kPlaced, 0, std::move(target), {}};
    // Taken all the same: by a name no message file holds (a link to
    // nowhere, a directory) or by another writer just now.
    if (err != EEXIST) return {Placement::kRefused, err, std::move(target), {}};
  }
  *numberUsed = kHighestWritableNumber + 1;
  return {Placement::kFull, 0, {}, {}};
}

Status AreaDirectory::Unplaced(const Placement& p, Status refused) const {
  switch (p.kind) {
    case Placement::kFull: return Status(support::kCannotMakeEntry, 0, "finding a free number");
    // A number whose file cannot be looked up cannot be taken: the file
    // is not made (103), for the lookup's cause.
    case Placement::kLookupFailed: return Status(support::kFileNotOpen, p.lookup.error(), p.lookup.step());
    case Placement::kRefused: return refused;
    case Placement::kPlaced: break;
  }
  return {};
}

Status AreaDirectory::PublishStaged(StagedMessage& m, std::int32_t first, std::int32_t* numberUsed) {
  *numberUsed = first;
  if (first > kHighestWritableNumber) return Status(support::kCannotMakeEntry, 0, "finding a free number");
  if (dir_ < 0) return Status(support::kFileNotOpen, 0, "naming the message's file");
  assert(m.dir_ == dir_ && "PublishStaged of a message staged elsewhere");
  assert(!m.Published() && m.number_ == 0 && "PublishStaged of a message published before");
  assert(m.fd_ >= 0 && "PublishStaged of a message without its file");
  if (m.fd_ < 0) return Status(support::kFileNotOpen, 0, "naming the message's file");
  if (Status s = SyncBytes(m); !s.ok()) return s;
  Placement p = PlaceUnderFreeNumber(first, numberUsed,
                                     [&](const std::string& t) { return LinkNew(m, t); });
  if (p.kind == Placement::kRefused && LinksUnsupported(p.err) && m.temp_.empty()) {
    // An unnamed file that cannot be linked: the ways without links need a
    // named one.
    StagedMessage named;
    unnamedRefused_ = true;
    if (Status s = Stage(m.bytes_.data(), m.bytes_.size() - 1, &named, m.inode_ != 0); !s.ok()) return s;
    m = std::move(named);
    if (Status s = SyncBytes(m); !s.ok()) return s;
    p = PlaceUnderFreeNumber(*numberUsed, numberUsed,
                             [&](const std::string& t) { return LinkNew(m, t); });
  }
  if (p.kind == Placement::kRefused && LinksUnsupported(p.err)) return PublishByRename(m, numberUsed);
  // Published or not, the temp name goes: after the link it is only a
  // second name of the message. Best effort: a name left is hidden, and a
  // later writer's sweep takes it out.
  if (!m.temp_.empty()) {
    (void)platform::Files().Unlink(dir_, m.temp_);
    m.temp_.clear();
  }
  if (p.kind == Placement::kPlaced) {
    m.name_ = std::move(p.target);
    m.number_ = *numberUsed;
    return {};
  }
  return Unplaced(p, Status(support::kFileNotOpen, p.err, "linking the message's file as " + p.target));
}

Status AreaDirectory::SyncBytes(StagedMessage& m) {
  if (m.bytesDurable_) return {};
  if (const int err = platform::Files().Sync(m.fd_))
    return Status(platform::DosErrorFromErrno(err, true), err, "syncing the message's file");
  m.bytesDurable_ = true;
  return {};
}

Status AreaDirectory::SyncStaged(const std::vector<StagedMessage*>& staged) {
  std::vector<int> files;
  for (const StagedMessage* m : staged) {
    assert(m->dir_ == dir_ && !m->Published() && "SyncStaged of a message this directory has not staged");
    if (!m->bytesDurable_ && m->fd_ >= 0) files.push_back(m->fd_);
  }
  if (files.empty()) return {};
  if (const int err = platform::SyncData(dir_, files, &syncfsRefused_))
    return Status(platform::DosErrorFromErrno(err, true), err, "syncing the new messages' files");
  for (StagedMessage* m : staged) m->bytesDurable_ = m->bytesDurable_ || m->fd_ >= 0;
  return {};
}

/// The way without hard links (FAT, SMB): the whole temp file, synced,
/// renamed to N.msg where the name is free, in one step, so that a reader
/// sees the message whole or not at all and a killed writer leaves no
/// claim. Synced first because nothing there orders a rename after the
/// bytes of the file renamed: a power cut could leave the name over bytes
/// never written.
Status AreaDirectory::PublishByRename(StagedMessage& m, std::int32_t* numberUsed) {
  Status failed = SyncBytes(m);  // done already where PublishStaged came this way
  if (failed.ok()) {
    Placement p = PlaceUnderFreeNumber(*numberUsed, numberUsed, [&](const std::string& t) {
      return platform::Files().RenameNoReplace(dir_, m.temp_, t);
    });
    if (p.kind == Placement::kRefused && (p.err == EINVAL || p.err == ENOSYS || p.err == EOPNOTSUPP))
      p = PlaceByLockedRename(m, numberUsed, &failed);
    if (p.kind == Placement::kPlaced) {
      m.temp_.clear();
      m.name_ = p.target;
      m.number_ = *numberUsed;
      return {};
    }
    if (failed.ok())
      failed = Unplaced(p, Status(support::kFileNotOpen, p.err, "renaming the message's file to " + p.target));
  }
  // Best effort: the failure told is the placement's; a temp name left is
  // hidden, and a later writer's sweep takes it out.
  (void)platform::Files().Unlink(dir_, m.temp_);
  m.temp_.clear();
  return failed;
}

/// The last way, where a rename cannot keep an existing name either (FAT
/// through FUSE): under the area's lock, which every writer of ours takes
/// here, a fresh look that the name is free, then a plain rename. Our
/// writers never meet; a program that does not take the lock (a tosser)
/// and creates the same name between the look and the rename has its file
/// replaced: a window of one call, which no other way there closes
/// (docs/reliability.md). A file system without locks leaves the window
/// to our own writers too. A lock that stays taken (a pack at work) sets
/// *failed and places nothing.
AreaDirectory::Placement AreaDirectory::PlaceByLockedRename(StagedMessage& m, std::int32_t* numberUsed,
                                                            Status* failed) {
  platform::DirectoryLock lock;
  const int locked = lock.TryFor(dir_, ".", kPublishLockWaitMs);
  if (locked == EAGAIN || lock.Descriptor() < 0) {
    *failed = Status(locked == EAGAIN ? support::kAccessDenied : platform::DosErrorFromErrno(locked), locked,
                     "taking the area's lock to name the message's file");
    return {Placement::kRefused, locked, {}, {}};
  }
  return PlaceUnderFreeNumber(*numberUsed, numberUsed, [&](const std::string& t) {
    platform::FileStat st;
    const int err = platform::Files().Stat(dir_, t, /*followLinks=*/false, &st);
    if (err == 0) return EEXIST;
    if (err != ENOENT) return err;
    return platform::Files().Rename(dir_, m.temp_, t);
  });
}

bool AreaDirectory::InodesStable() {
  if (dir_ < 0) return true;
  if (!inodesStable_) inodesStable_ = platform::KindOf(dir_).inodesStable;
  return *inodesStable_;
}

Status AreaDirectory::MakeDurable(const std::vector<StagedMessage*>& group) {
  if (group.empty()) return {};
  std::vector<int> files;
  for (const StagedMessage* m : group) {
    assert(m->dir_ == dir_ && m->Published() && "MakeDurable of a message this directory has not published");
    if (m->fd_ >= 0) files.push_back(m->fd_);
  }
  const int err = platform::SyncTogether(dir_, files);
  return Status(platform::DosErrorFromErrno(err, true), err, "syncing the new messages");
}

Status AreaDirectory::Withdraw(StagedMessage& m) {
  assert(m.dir_ == dir_ && m.number_ != 0 && "Withdraw of a message this directory has not published");
  if (!m.Published()) return {};
  platform::FileStat st;
  if (const int err = platform::Files().Stat(dir_, m.name_, /*followLinks=*/false, &st))
    return err == ENOENT ? Status() : Status(platform::DosErrorFromErrno(err), err, "examining " + m.name_);
  // Compared with the open file itself, not the inode staged: the
  // exclusive-create way gives the message a file of its own.
  platform::FileStat own;
  if (const int err = platform::Files().StatOpen(m.fd_, &own))
    return Status(platform::DosErrorFromErrno(err), err, "examining the message's file");
  if (st.inode != own.inode || st.device != own.device) return {};  // no longer ours
  if (const int err = platform::Files().Unlink(dir_, m.name_))
    return Status(platform::DosErrorFromErrno(err, true), err, "taking out " + m.name_);
  m.name_.clear();
  return {};
}

Status AreaDirectory::Publish(const std::uint8_t* bytes, std::size_t count, std::int32_t first,
                              std::int32_t* numberUsed) {
  *numberUsed = first;
  if (first > kHighestWritableNumber) return Status(support::kCannotMakeEntry, 0, "finding a free number");
  StagedMessage m;
  if (Status s = Stage(bytes, count, &m, /*identify=*/false); !s.ok()) return s;
  // The file's bytes are synced before its link (PublishStaged), its name
  // after: a disk that keeps the name early keeps it with the bytes.
  if (Status s = PublishStaged(m, first, numberUsed); !s.ok()) return s;
  return Settle(m.name_);
}

/// A just published message taken out again after its sync failed, so
/// that the failure reported is true and a caller that keeps the job writes
/// it once later. A message that cannot be taken out stays whole in the
/// area and counts as written.
Status AreaDirectory::TakeBack(const std::string& published, Status failure) {
  return platform::Files().Unlink(dir_, published) == 0 ? failure : Status();
}

/// Makes a just published name durable, or takes the message back.
Status AreaDirectory::Settle(const std::string& published) {
  const int err = platform::Files().Sync(dir_);
  if (err == 0) return {};
  return TakeBack(published, Status(platform::DosErrorFromErrno(err, true), err, "syncing the directory"));
}

Status AreaDirectory::Replace(std::int32_t n, const std::uint8_t* bytes, std::size_t count) {
  std::string target;
  if (Status s = MessageFile(n, &target); s.code() == support::kFileNotFound) {
    target = NewMessageName(n);
  } else if (!s.ok()) {
    return s;
  }
  platform::FileStat st;
  if (platform::Files().Stat(dir_, target, /*followLinks=*/true, &st) == 0 && !st.ownerWritable)
    return Status(support::kAccessDenied, 0, "replacing the read-only " + target);
  // A named temp file: an unnamed one cannot replace a name.
  StagedMessage m;
  namedWanted_ = true;
  Status staged = Stage(bytes, count, &m, /*identify=*/false);
  namedWanted_ = false;
  if (!staged.ok()) return staged;
  if (const int err = platform::Files().Sync(m.fd_))
    return Status(platform::DosErrorFromErrno(err, true), err, "syncing the new " + target);
  if (const int err = platform::Files().Rename(dir_, m.temp_, target))
    return Status(platform::DosErrorFromErrno(err, true), err, "renaming the new " + target + " over it");
  m.temp_.clear();
  const int err = platform::Files().Sync(dir_);
  return Status(platform::DosErrorFromErrno(err, true), err, "syncing the directory");
}

Status AreaDirectory::SyncEntries() {
  const int err = platform::Files().Sync(dir_);
  return Status(platform::DosErrorFromErrno(err, true), err, "");
}

Status AreaDirectory::Erase(std::int32_t n) {
  std::string name;
  if (Status s = MessageFile(n, &name); !s.ok()) return s;
  int err = 0;
  const ResultCode rc = platform::EraseFileIn(dir_, name, &err);
  return Status(rc, err, "erasing " + name);
}

}  // namespace storedmsg
