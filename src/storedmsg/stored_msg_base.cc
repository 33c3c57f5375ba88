#include "storedmsg/stored_msg_base.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <set>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "storedmsg/area_pack.h"
#include "platform/directory_lock.h"
#include "storedmsg/message_codec.h"
#include "storedmsg/message_name.h"
#include "storedmsg/msg_header.h"
#include "storedmsg/staged_message.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "storedmsg/stored_msg_batch.h"
#include "support/fnv_hash.h"

namespace storedmsg {

using support::Result;
using support::Status;

namespace {

Status Failed(support::ResultCode code, const std::string& step, int err = 0) {
  return Status(code, err, step);
}

/// Reads up to `count` bytes of fd from its start; the bytes read.
std::vector<std::uint8_t> ReadStart(int fd, std::size_t count, int* err) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t have = 0;
  while (have < bytes.size() && *err == 0) {
    std::size_t got = 0;
    *err = platform::Files().Read(fd, bytes.data() + have, bytes.size() - have, &got);
    if (got == 0) break;
    have += got;
  }
  bytes.resize(have);
  return bytes;
}

bool AllZero(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

/// The whole bytes of `name` in `dir` when it is the regular file `id`
/// says, compared with the hash (or, not holding them, whether it is
/// blank); *err for a failure that leaves the answer unknown.
msgbase::Found::State Examine(int dir, const std::string& name, const StagedIdentity& id, int* err) {
  int fd = -1;
  *err = platform::Files().Open(dir, name, O_RDONLY | O_NONBLOCK, 0, &fd);
  if (*err != 0) {
    if (*err == ENOENT || *err == ELOOP) *err = 0;
    return msgbase::Found::State::kAbsent;
  }
  platform::FileStat st;
  msgbase::Found::State state = msgbase::Found::State::kAbsent;
  if ((*err = platform::Files().StatOpen(fd, &st)) == 0 && st.type == platform::EntryType::kRegular &&
      (id.inode == 0 || st.inode == id.inode)) {
    // Known by its inode but not holding the bytes: torn, or, when all
    // it holds is zeros and no more than the message's size, blank. A
    // token without an inode knows no torn file: only one of its bytes is
    // its message.
    if (id.inode != 0) state = msgbase::Found::State::kTorn;
    if (st.size <= id.size) {
      const std::vector<std::uint8_t> bytes = ReadStart(fd, static_cast<std::size_t>(id.size), err);
      if (*err == 0 && st.size == id.size && static_cast<std::int64_t>(bytes.size()) == id.size &&
          MessageHash(bytes.data(), bytes.size()) == id.hash)
        state = msgbase::Found::State::kWhole;
      else if (*err == 0 && id.inode != 0 && AllZero(bytes))
        state = msgbase::Found::State::kBlank;
    }
  }
  (void)platform::Files().Close(fd);  // read only: a failed close changes nothing found
  return *err == 0 ? state : msgbase::Found::State::kAbsent;
}

/// Two message files alike but for the date field and the written and
/// filed dates (the header's only bytes that say when).
bool AlikeButForDates(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i >= kDateFieldAt && i < kDateFieldAt + kDateFieldLength) continue;
    if (i >= kDateWrittenAt && i < kDateFiledAt + 4) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<msgbase::MessageBase>> StoredMsgBase::Open(const msgbase::AreaSpec& spec) {
  std::unique_ptr<StoredMsgBase> base(new StoredMsgBase);
  if (spec.form == msgbase::AreaSpec::PathForm::kHost) {
    base->where_ = spec.path;
    if (spec.path.empty()) return Failed(support::kPathNotFound, "opening the area: no directory named");
    int fd = -1;
    if (const int err = platform::Files().Open(platform::kCurrentDirectory, spec.path,
                                               O_RDONLY | O_DIRECTORY, 0, &fd)) {
      // A directory that is not there is a path, not a file, that was not found.
      const support::ResultCode code =
          err == ENOENT || err == ENOTDIR ? support::kPathNotFound : platform::DosErrorFromErrno(err);
      return Failed(code, "opening area directory " + spec.path, err);
    }
    base->dir_.Own(fd);
    return std::unique_ptr<msgbase::MessageBase>(std::move(base));
  }
  const Text path = StoredAreaPath(Text(spec.path));
  base->where_ = path.str();
  const Status opened = base->dir_.Open(path.view());
  // A missing directory holds nothing: it opens, and takes no message.
  if (!opened.ok() && opened.code() != support::kPathNotFound)
    return Failed(opened.code(), "opening area directory " + base->where_, opened.error());
  return std::unique_ptr<msgbase::MessageBase>(std::move(base));
}

AreaDirectory& StoredMsgBase::Dir() {
  dir_.NewOperation();
  return dir_;
}

StoredAreaPtr StoredMsgBase::NewArea() {
  StoredAreaPtr area = MakeStoredArea();
  if (area) area->HoldDirectory(dir_.Descriptor());
  return area;
}

msgbase::AreaIdentity StoredMsgBase::Identity() {
  msgbase::AreaIdentity id;
  platform::FileStat st;
  if (!dir_.IsOpen() || platform::Files().StatOpen(dir_.Descriptor(), &st) != 0) return id;
  id.type = Type();
  if (!dir_.InodesStable()) {
    // The directory's device and inode numbers may be others after a
    // remount (FAT, FUSE): it is known by the path it was opened by.
    id.inode = support::Fnv1a(reinterpret_cast<const std::uint8_t*>(where_.data()), where_.size());
    return id;
  }
  id.device = st.device;
  id.inode = st.inode;
  return id;
}

Result<std::vector<std::int32_t>> StoredMsgBase::Numbers() {
  std::vector<std::int32_t> numbers;
  if (!dir_.IsOpen()) return numbers;
  const auto visit = [&numbers](const std::string&, std::int32_t n) { numbers.push_back(n); };
  if (Status s = Dir().ForEachMessage(visit); !s.ok()) return s.Within("reading " + where_);
  std::sort(numbers.begin(), numbers.end());
  // "7.MSG" and "007.MSG" are both message 7, and "5.MSG" and "5.msg" both 5.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

Result<std::int32_t> StoredMsgBase::Highest() {
  Result<std::int32_t> highest = Dir().HighestNumber();
  if (!highest.ok()) return highest.status.Within("reading " + where_);
  return highest;
}

Result<std::int32_t> StoredMsgBase::Count() {
  if (!dir_.IsOpen()) return 0;
  // Each message file once, as the area's CountMessages counts, but with
  // a scan that broke off told instead of a count of what it saw.
  std::int32_t count = 0;
  if (Status s = Dir().ForEachMessage([&count](const std::string&, std::int32_t) { ++count; }); !s.ok())
    return s.Within("counting the messages in " + where_);
  return count;
}

Result<msgbase::Message> StoredMsgBase::Read(std::int32_t n, const msgbase::ReadOptions& options) {
  const std::string step = "reading message " + std::to_string(n);
  if (!dir_.IsOpen()) return Failed(support::kMessageMissing, step);
  MessageFileIdentity id;
  if (Status s = IdentifyMessageFile(Dir(), n, &id); !s.ok())
    return s.code() == support::kFileNotFound ? Failed(support::kMessageMissing, step) : s.Within(step);
  StoredAreaPtr area = NewArea();
  if (!area) return Failed(support::kNotEnoughMemory, step);
  area->SetMessageNumber(n);
  area->ReadMessage();
  if (const Status& s = area->LoadStatus(); !s.ok()) return s.Within(step);
  msgbase::Message m = LoadedMessage(*area, options.width);
  m.readOnly = id.readOnly;
  m.reserved = n == 1;  // 1.msg: a tosser's high-water mark in its reply link
  m.fingerprint = FingerprintOf(id);
  return m;
}

Result<std::vector<std::int32_t>> StoredMsgBase::FindUnreceivedTo(const Text& name1, const Text& name2) {
  std::vector<std::int32_t> found;
  if (!dir_.IsOpen()) return found;
  StoredAreaPtr area = NewArea();
  if (!area) return Failed(support::kNotEnoughMemory, "finding messages");
  for (area->FindFirstFor(name1, name2); area->FindFound(); area->FindNextFor())
    found.push_back(area->MessageNumber());
  return found;
}

Result<std::int32_t> StoredMsgBase::Post(const msgbase::Message& m) {
  StoredAreaPtr area = NewArea();
  if (!area) return Failed(support::kNotEnoughMemory, "composing the message");
  ComposeMessage(*area, m);
  if (!dir_.IsOpen()) area->SetAreaPath(Text(where_));  // missing: the write says so
  if (area->WriteMessage() != support::kOk)
    return area->WriteStatus().Within("writing message " + std::to_string(area->MessageNumber()) + " into " +
                                      where_);
  return area->MessageNumber();
}

Status StoredMsgBase::StillTheOneRead(std::int32_t n, const msgbase::Fingerprint& read,
                                      MessageFileIdentity* now, const std::string& step) {
  const std::optional<MessageFileIdentity> was = IdentityOf(read);
  if (!was) return Status::Changed(step);  // no fingerprint of this format
  if (!dir_.IsOpen()) return Status::Changed(step);
  if (Status s = IdentifyMessageFile(Dir(), n, now); !s.ok())
    return s.code() == support::kFileNotFound ? Status::Changed(step) : s.Within(step);
  if (!(*now == *was)) return Status::Changed(step);
  // A read-only file is the DOS way of saying "keep".
  if (now->readOnly) return Failed(support::kAccessDenied, step + ", which is read-only");
  return {};
}

Status StoredMsgBase::Erase(std::int32_t n, const msgbase::Fingerprint& read) {
  const std::string step = "erasing message " + std::to_string(n);
  MessageFileIdentity now;
  if (Status s = StillTheOneRead(n, read, &now, step); !s.ok()) return s;
  // Only the file compared goes: one a reader renamed over it since the
  // comparison is put back.
  if (Status s = dir_.EraseWhileSame(now); !s.ok()) return s.changed() ? Status::Changed(step) : s.Within(step);
  // Another spelling of the number ("5.msg" after "5.MSG") may be its file now.
  MessageFileIdentity after;
  Status s = IdentifyMessageFile(Dir(), n, &after);
  if (s.code() == support::kFileNotFound || (s.ok() && !(after == now))) return {};
  if (s.ok()) return Failed(support::kAccessDenied, step + ", " + now.name + " still there");
  return s.Within(step);
}

Status StoredMsgBase::Rewrite(const msgbase::Message& m, const msgbase::Fingerprint& read) {
  const std::string step = "rewriting message " + std::to_string(m.number);
  MessageFileIdentity now;
  if (Status s = StillTheOneRead(m.number, read, &now, step); !s.ok()) return s;
  StoredAreaPtr area = NewArea();
  if (!area) return Failed(support::kNotEnoughMemory, step);
  ComposeMessage(*area, m);
  area->SetMessageNumber(m.number);
  if (Status s = area->ReplaceIn(Dir(), m.number); !s.ok()) return s.Within(step);
  return {};
}

Status StoredMsgBase::SetAttributes(std::int32_t n, std::uint32_t attributes,
                                    const msgbase::Fingerprint& read) {
  const std::string step = "setting the attributes of message " + std::to_string(n);
  MessageFileIdentity now;
  if (Status s = StillTheOneRead(n, read, &now, step); !s.ok()) return s;
  // In place, by itself: what another program changes meanwhile in the
  // other words of the header stays.
  const auto word = static_cast<std::uint16_t>(attributes);
  if (Status s = dir_.WriteWordsIn(now.name, {{kAttributeAt, word}}); !s.ok()) return s.Within(step);
  if (Status s = dir_.SyncAll(); !s.ok()) return s.Within(step);
  return {};
}

Result<std::int32_t> StoredMsgBase::LastRead(const msgbase::UserKey& user) {
  std::int32_t number = 0;
  if (!dir_.IsOpen()) return number;
  if (Status s = dir_.LastReadOf(user.record, &number); !s.ok())
    return s.Within("reading the last-read number of user " + std::to_string(user.record));
  return number;
}

Status StoredMsgBase::SetLastRead(const msgbase::UserKey& user, std::int32_t number) {
  const std::string step = "storing the last-read number of user " + std::to_string(user.record);
  if (!dir_.IsOpen()) return Failed(support::kPathNotFound, step);
  if (Status s = dir_.SetLastReadOf(user.record, number); !s.ok()) return s.Within(step);
  return {};
}

namespace {

/// The lock pack takes (area_pack.h): one pack or purge of an area at a time.
class DirectoryHold final : public msgbase::MaintenanceHold {
 public:
  explicit DirectoryHold(int dir) : error_(lock_.Try(dir, ".")) {}
  int Error() const { return error_; }

 private:
  platform::DirectoryLock lock_;
  int error_;
};

}  // namespace

Result<std::unique_ptr<msgbase::MaintenanceHold>> StoredMsgBase::HoldForMaintenance() {
  const std::string step = "locking " + where_;
  if (!dir_.IsOpen()) return Failed(support::kPathNotFound, step);
  auto hold = std::make_unique<DirectoryHold>(dir_.Descriptor());
  if (const int err = hold->Error())
    return err == EAGAIN ? Status::Busy(step) : Failed(platform::DosErrorFromErrno(err), step, err);
  dir_.PutBackSetAside();  // what a killed erase left aside
  return std::unique_ptr<msgbase::MaintenanceHold>(std::move(hold));
}

Result<msgbase::PackOutcome> StoredMsgBase::Pack(bool dryRun) {
  Result<msgbase::PackOutcome> out;
  if (!dir_.IsOpen()) {
    out.status = Failed(support::kPathNotFound, "opening the area");
    return out;
  }
  PackReport report;
  const support::ResultCode rc = PackArea(Dir(), dryRun, &report);
  msgbase::PackOutcome& o = out.value;
  o.pending = report.pending;
  o.resumed = report.resumed;
  std::int32_t next = 2;
  if (dryRun) o.moves.reserve(report.plan.entries.size());
  for (const PackEntry& e : report.plan.entries) {
    if (dryRun)
      o.moves.push_back({e.numberFile ? std::to_string(e.oldNumber) : e.Name(), e.oldNumber, e.newNumber,
                         e.readOnly, e.numberFile});
    if (e.readOnly && e.numberFile && e.oldNumber > next) o.heldUp.push_back(e.oldNumber);
    if (e.newNumber != 0) next = std::max(next, e.newNumber + 1);
    o.highest = std::max(o.highest, e.newNumber);
  }
  o.messages = static_cast<std::int32_t>(report.plan.entries.size());
  if (dryRun) {
    const PackChanges c = CountChanges(report.plan);
    o.renumbered = c.renumbered;
    o.headersRewritten = c.headers;
    o.pointersMoved = c.pointers;
  } else {
    o.renumbered = report.moved;
    o.headersRewritten = report.rewritten;
    o.pointersMoved = report.pointersMoved;
  }
  o.stayed = report.stayed;
  o.unfinished = report.unfinished;
  o.recordUntrusted = report.journalUntrusted;
  if (report.busy)
    out.status = Status::Busy("packing " + where_);
  else if (rc != support::kOk)
    out.status = Failed(rc, report.failedStep, report.failedErrno);
  return out;
}

std::unique_ptr<msgbase::Batch> StoredMsgBase::NewBatch() {
  return std::make_unique<StoredMsgBatch>(dir_, where_);
}

Status StoredMsgBase::TakeOutBlank(const std::string& place) {
  const std::string step = "taking out the empty " + place + " in " + where_;
  int fd = -1;
  if (const int err = platform::Files().Open(dir_.Descriptor(), place, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0, &fd))
    return err == ENOENT ? Status() : Failed(platform::DosErrorFromErrno(err), step, err);
  platform::FileStat st;
  int err = platform::Files().StatOpen(fd, &st);
  bool blank = false;
  // Bounded: a file grown past any message since it was found is no blank.
  constexpr std::int64_t kMostRead = 16 << 20;
  if (err == 0 && st.type == platform::EntryType::kRegular && st.size < kMostRead)
    blank = AllZero(ReadStart(fd, static_cast<std::size_t>(st.size) + 1, &err)) && err == 0;
  (void)platform::Files().Close(fd);  // read only: a failed close changes nothing read
  if (err != 0) return Failed(platform::DosErrorFromErrno(err), step, err);
  platform::FileStat named;
  if (!blank || platform::Files().Stat(dir_.Descriptor(), place, /*followLinks=*/false, &named) != 0 ||
      named.inode != st.inode)
    return {};  // written to, or replaced, since: another writer's now
  if (const int e = platform::Files().Unlink(dir_.Descriptor(), place); e != 0 && e != ENOENT)
    return Failed(platform::DosErrorFromErrno(e, true), step, e);
  return {};
}

Result<std::vector<msgbase::Found>> StoredMsgBase::FindPublished(const std::vector<msgbase::Token>& tokens) {
  std::vector<msgbase::Found> found(tokens.size());
  if (!dir_.IsOpen()) return found;
  // The message files by inode, from one read of the directory.
  struct Candidate {
    std::string name;
    std::int32_t number;
    std::uint64_t inode;
  };
  std::vector<Candidate> candidates;
  {
    std::unique_ptr<platform::DirStream> stream;
    if (const int err = platform::Files().OpenDir(dir_.Descriptor(), ".", &stream))
      return Failed(platform::DosErrorFromErrno(err), "reading " + where_, err);
    platform::DirEntry e;
    for (bool end = false;;) {
      if (const int err = stream->Next(&e, &end))
        return Failed(platform::DosErrorFromErrno(err), "reading " + where_, err);
      if (end) break;
      if (auto n = MessageNumberOfName(e.name)) candidates.push_back({e.name, *n, e.inode});
    }
  }
  std::set<std::string> taken;  // each file answers one token
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::optional<StagedIdentity> id = StagedIdentityOf(tokens[i]);
    // No token of this format, or of a file staged without an inode by
    // an earlier version's exclusive create: nothing tells its message
    // from another one.
    if (!id || (id->inode == 0 && id->above == 0)) continue;
    for (const Candidate& c : candidates) {
      if (c.inode != 0 && id->inode != 0 && c.inode != id->inode) continue;
      // Without an inode: only the numbers its message can have.
      if (id->inode == 0 && c.number <= id->above) continue;
      if (taken.count(c.name) != 0) continue;
      int err = 0;
      const msgbase::Found::State state = Examine(dir_.Descriptor(), c.name, *id, &err);
      if (err != 0) return Failed(platform::DosErrorFromErrno(err), "reading " + c.name + " in " + where_, err);
      if (state == msgbase::Found::State::kAbsent) continue;
      found[i] = {state, c.number, c.name};
      if (state == msgbase::Found::State::kWhole) {
        taken.insert(c.name);
        break;
      }
    }
  }
  return found;
}

Status StoredMsgBase::SettleFound(const std::vector<msgbase::Found>& found) {
  bool any = false;
  for (const msgbase::Found& f : found) {
    if (f.state == msgbase::Found::State::kBlank) {
      // No message: nothing but zeros, under the number it was to have.
      // Taken out while it is still so, and the directory synced below,
      // before its token is forgotten: else it stays for ever.
      if (Status s = TakeOutBlank(f.place); !s.ok()) return s;
      any = true;
      continue;
    }
    if (f.state != msgbase::Found::State::kWhole) continue;
    any = true;
    const std::string step = "syncing " + f.place + " in " + where_;
    int fd = -1;
    if (const int err = platform::Files().Open(dir_.Descriptor(), f.place, O_RDONLY | O_NONBLOCK, 0, &fd))
      return Failed(platform::DosErrorFromErrno(err), step, err);
    const int err = platform::Files().Sync(fd);
    (void)platform::Files().Close(fd);  // opened for its sync alone, which tells what failed
    if (err != 0) return Failed(platform::DosErrorFromErrno(err, true), step, err);
  }
  if (!any) return {};
  if (Status s = dir_.SyncEntries(); !s.ok()) return s.Within("syncing " + where_);
  return {};
}

Result<bool> StoredMsgBase::Holds(const msgbase::Found& found, const msgbase::Message& m) {
  if (found.state != msgbase::Found::State::kWhole || !dir_.IsOpen()) return false;
  StoredAreaPtr area = MakeStoredArea();
  if (!area) return Failed(support::kNotEnoughMemory, "composing a message");
  ComposeMessage(*area, m);
  const std::vector<std::uint8_t> want = area->ComposedBytes();
  const std::string step = "reading " + found.place + " in " + where_;
  int fd = -1;
  if (const int err = platform::Files().Open(dir_.Descriptor(), found.place, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0, &fd))
    return err == ENOENT || err == ELOOP ? Result<bool>(false) : Failed(platform::DosErrorFromErrno(err), step, err);
  platform::FileStat st;
  int err = platform::Files().StatOpen(fd, &st);
  bool same = false;
  if (err == 0 && st.type == platform::EntryType::kRegular && st.size == static_cast<std::int64_t>(want.size())) {
    std::vector<std::uint8_t> have(want.size());
    std::size_t got = 0;
    while (err == 0 && got < have.size()) {
      std::size_t n = 0;
      err = platform::Files().Read(fd, have.data() + got, have.size() - got, &n);
      if (n == 0) break;
      got += n;
    }
    same = err == 0 && got == have.size() && AlikeButForDates(have, want);
  }
  (void)platform::Files().Close(fd);  // read only: a failed close changes nothing read
  if (err != 0) return Failed(platform::DosErrorFromErrno(err), step, err);
  return same;
}

}  // namespace storedmsg
