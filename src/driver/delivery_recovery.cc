#include "driver/delivery_recovery.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/door_file.h"
#include "platform/dos_files.h"
#include "storedmsg/message_name.h"
#include "storedmsg/staged_message.h"

namespace driver {
namespace {

using platform::Files;

struct Candidate {
  std::string name;
  std::uint64_t inode;
};

/// Whether `name` in `dir` is the message a record describes, whole.
/// *err set for a failure that leaves the answer unknown.
bool IsRecordedMessage(int dir, const std::string& name, const DeliveryRecord& r, int* err) {
  int fd = -1;
  *err = Files().Open(dir, name, O_RDONLY | O_NONBLOCK, 0, &fd);
  if (*err != 0) {
    if (*err == ENOENT || *err == ELOOP) *err = 0;
    return false;
  }
  platform::FileStat st;
  bool same = false;
  if ((*err = Files().StatOpen(fd, &st)) == 0 && st.type == platform::EntryType::kRegular &&
      st.inode == r.messageInode && st.size == r.messageSize) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(r.messageSize));
    std::size_t have = 0;
    while (have < bytes.size() && *err == 0) {
      std::size_t got = 0;
      *err = Files().Read(fd, bytes.data() + have, bytes.size() - have, &got);
      if (got == 0) break;
      have += got;
    }
    same = *err == 0 && have == bytes.size() &&
           storedmsg::MessageHash(bytes.data(), bytes.size()) == r.messageHash;
    // Found: it must last before its notification goes.
    if (same) *err = Files().Sync(fd);
  }
  (void)Files().Close(fd);
  return same && *err == 0;
}

/// The message files of the area by inode, from one read of the directory.
int ReadCandidates(int dir, std::vector<Candidate>* out) {
  std::unique_ptr<platform::DirStream> stream;
  if (const int err = Files().OpenDir(dir, ".", &stream)) return err;
  platform::DirEntry e;
  for (bool end = false;;) {
    if (const int err = stream->Next(&e, &end)) return err;
    if (end) return 0;
    if (storedmsg::MessageNumberOfName(e.name)) out->push_back({e.name, e.inode});
  }
}

}  // namespace

ResultCode RecoverDeliveries(int doorDir, DeliveryJournal& journal, storedmsg::AreaDirectory& area) {
  std::vector<DeliveryRecord> records;
  if (const ResultCode rc = journal.Read(&records)) return rc;
  if (records.empty()) return journal.Clear();

  platform::FileStat areaId;
  const bool areaOpen =
      area.IsOpen() && Files().StatOpen(area.Descriptor(), &areaId) == 0;
  std::vector<Candidate> candidates;
  if (areaOpen) {
    if (const int err = ReadCandidates(area.Descriptor(), &candidates))
      return platform::DosErrorFromErrno(err);
  }
  std::vector<const DeliveryRecord*> delivered;
  std::set<std::string> taken;  // each file answers one record
  for (const DeliveryRecord& r : records) {
    if (!areaOpen || r.areaDevice != areaId.device || r.areaInode != areaId.inode) continue;
    for (const Candidate& c : candidates) {
      if (c.inode != 0 && c.inode != r.messageInode) continue;
      if (taken.count(c.name) != 0) continue;
      int err = 0;
      if (IsRecordedMessage(area.Descriptor(), c.name, r, &err)) {
        taken.insert(c.name);
        delivered.push_back(&r);
        break;
      }
      if (err != 0) return platform::DosErrorFromErrno(err);
    }
  }
  if (!delivered.empty()) {
    if (const ResultCode rc = area.SyncEntries()) return rc;
    bool erased = false;
    for (const DeliveryRecord* r : delivered) {
      bool changed = false;
      const ResultCode rc =
          platform::EraseDoorFileIfUnchanged(doorDir, r->notification, r->notificationId, &changed);
      if (rc != 0 && rc != support::kFileNotFound) return rc;
      erased = erased || (rc == 0 && !changed);
    }
    if (erased) {
      if (const int err = Files().Sync(doorDir)) return platform::DosErrorFromErrno(err, true);
    }
  }
  return journal.Clear();
}

}  // namespace driver
