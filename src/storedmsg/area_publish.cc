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
#include "platform/dos_files.h"
#include "platform/durability.h"
#include "storedmsg/message_name.h"

namespace storedmsg {

using support::ResultCode;
using support::Status;

namespace {

constexpr int kTempNameAttempts = 64;
constexpr unsigned kNewFilePerm = 0666;  // narrowed by the umask, as any new file
/// A hidden temp file this old whose lock nobody holds is a dead writer's.
constexpr std::int64_t kDeadTempAgeNs = 10LL * 60 * 1000000000;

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

/// Takes out the hidden temp files of writers that died: old ones that no
/// live writer holds locked. Once per opening of the directory, as it
/// reads the whole directory. Best effort: a temp file left is hidden from
/// every scan, and the next writer that needs temp names tries again.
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
    if (platform::Files().StatOpen(fd, &st) == 0 && st.type == platform::EntryType::kRegular &&
        now - st.modifiedNs > kDeadTempAgeNs && platform::Files().Lock(fd, platform::FileSystem::LockRequest::kTry) == 0) {
      platform::FileStat named;
      if (platform::Files().Stat(dir_, e.name, /*followLinks=*/false, &named) == 0 && named.inode == st.inode)
        (void)platform::Files().Unlink(dir_, e.name);  // best effort, as above
    }
    (void)platform::Files().Close(fd);  // opened to read its stat and lock: nothing to lose
  }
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
      err = platform::Files().Open(dir_, out->temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFilePerm,
                         &out->fd_);
    }
    if (err != 0) out->temp_.clear();
    // Held while this writer lives: a later writer takes the file out only
    // when it can take the lock. Without the lock (a file system that has
    // none) the file is still this writer's: the sweep passes over young
    // files, and the lock is only its guard for old ones.
    if (err == 0) (void)platform::Files().Lock(out->fd_, platform::FileSystem::LockRequest::kTry);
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

/// The way without hard links (FAT, SMB): the whole temp file renamed to
/// N.msg where the name is free, in one step, so that a reader sees the
/// message whole or not at all and a killed writer leaves no claim.
Status AreaDirectory::PublishByRename(StagedMessage& m, std::int32_t* numberUsed) {
  const Placement p = PlaceUnderFreeNumber(*numberUsed, numberUsed, [&](const std::string& t) {
    return platform::Files().RenameNoReplace(dir_, m.temp_, t);
  });
  if (p.kind == Placement::kPlaced) {
    m.temp_.clear();
    m.name_ = p.target;
    m.number_ = *numberUsed;
    return {};
  }
  // Best effort: the failure told is the placement's; a temp name left is
  // hidden, and a later writer's sweep takes it out.
  (void)platform::Files().Unlink(dir_, m.temp_);
  m.temp_.clear();
  if (p.kind == Placement::kRefused && (p.err == EINVAL || p.err == ENOSYS || p.err == EOPNOTSUPP))
    return PublishByExclusiveCreate(m, numberUsed);
  return Unplaced(p, Status(support::kFileNotOpen, p.err, "renaming the message's file to " + p.target));
}

/// The last way, where neither hard links nor a rename that keeps an
/// existing name are there: exclusive create of N.msg, removed again when
/// its write fails. (Here a reader may see the file while it is written.)
Status AreaDirectory::PublishByExclusiveCreate(StagedMessage& m, std::int32_t* numberUsed) {
  Status failed;  // what a refused placement reports
  // The temp file is given up (its name is gone, its bytes are written
  // anew below): a failed close loses nothing.
  if (m.fd_ >= 0) (void)platform::Files().Close(m.fd_);
  m.fd_ = -1;
  const Placement p = PlaceUnderFreeNumber(*numberUsed, numberUsed, [&](const std::string& t) {
    int fd = -1;
    int err = platform::Files().Open(dir_, t, O_RDWR | O_CREAT | O_EXCL, kNewFilePerm, &fd);
    if (err == EEXIST) return EEXIST;
    if (err != 0) {
      failed = Status(support::kFileNotOpen, err, "creating " + t);
      return EIO;
    }
    ResultCode rc = platform::WriteAllTo(fd, m.bytes_.data(), m.bytes_.size(), &err);
    // Named before its bytes are written: synced at once, the window in
    // which a cut leaves it partial is as short as this way allows.
    if (rc == 0 && (err = platform::Files().Sync(fd)) != 0) rc = platform::DosErrorFromErrno(err, true);
    if (rc != 0) {
      failed = Status(rc, err, "writing " + t);
      // The write's failure is the one told; the half-written file goes
      // as far as it can: where its unlink fails too it stays, torn, which
      // this last way cannot rule out.
      (void)platform::Files().Close(fd);
      (void)platform::Files().Unlink(dir_, t);
      return EIO;
    }
    m.fd_ = fd;
    return 0;
  });
  if (p.kind == Placement::kPlaced) {
    m.name_ = p.target;
    m.number_ = *numberUsed;
    return {};
  }
  return Unplaced(p, failed);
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
  if (m.inode_ != 0 && st.inode != m.inode_) return {};  // no longer ours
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
