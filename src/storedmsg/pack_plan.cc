#include "storedmsg/pack_plan.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <unordered_set>

#include "storedmsg/msg_header.h"
#include "storedmsg/area_directory.h"
#include "platform/case_forms.h"
#include "storedmsg/message_name.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/file_system.h"

namespace storedmsg {

using support::ResultCode;

namespace {

std::uint16_t WordAt(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

/// The files' order: by number; the number's own file first, then the
/// others by name.
bool Before(const PackEntry& a, const PackEntry& b) {
  if (a.oldNumber != b.oldNumber) return a.oldNumber < b.oldNumber;
  if (a.numberFile != b.numberFile) return a.numberFile;
  return a.Name() < b.Name();
}

}  // namespace

std::string PackEntry::Name() const {
  std::string name = std::to_string(oldNumber) + ".msg";
  for (std::size_t i = 0; i < 3; ++i)
    if (capitals & (1u << i)) name[name.size() - 3 + i] = "MSG"[i];
  return name;
}

bool PackEntry::SetName(const std::string& name) {
  const std::string digits = std::to_string(oldNumber);
  if (oldNumber < 1 || name.size() != digits.size() + 4 || name.compare(0, digits.size(), digits) != 0 ||
      name[digits.size()] != '.')
    return false;
  unsigned mask = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = name[digits.size() + 1 + i];
    if (c == "MSG"[i]) mask |= 1u << i;
    else if (c != "msg"[i]) return false;
  }
  capitals = static_cast<std::uint8_t>(mask);
  return true;
}

std::string PackEntry::FinalName() const {
  return newNumber == oldNumber ? Name() : storedmsg::NewMessageName(newNumber);
}

namespace {

/// Whether `name` spells message n's file: a case form of "N.MSG".
bool SpellsNumber(const std::string& name, std::int32_t n) {
  return platform::SameNameIgnoringCase(name, storedmsg::MessageFileName(n));
}

/// A file as the file system knows it, whatever its name.
struct FileId {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};
struct FileIdHash {
  std::size_t operator()(const FileId& f) const {
    return std::hash<std::uint64_t>()(f.inode ^ (f.device << 32));
  }
};

/// Gives each entry that may move the number it is to get, in the area's
/// order. A number is taken when a file that stays spells it, or when
/// something that is no planned message (a directory, a FIFO, a link that
/// leads nowhere or to a directory) sits on the name a move would give:
/// the rename could never be made.
class Numbering {
 public:
  /// `spelled`: by number, whether the directory held a name "N.msg" in
  /// any case when it was read; where none, no stat is made.
  Numbering(storedmsg::AreaDirectory& dir, const std::vector<PackEntry>& entries,
            const std::vector<bool>& spelled)
      : dir_(dir), entries_(entries), spelled_(spelled), named_(65536, false), staying_(65536, false) {
    for (const PackEntry& e : entries) {
      if (e.oldNumber >= 65536) continue;
      if (e.capitals == 0) named_[e.oldNumber] = true;  // "N.msg"
      if (e.fixed) staying_[e.oldNumber] = true;
    }
  }

  /// The first number from *next up that is free, into *next (past
  /// kHighestWritableNumber when none is).
  support::Status FirstFree(std::int32_t* next) {
    for (; *next <= kHighestWritableNumber; ++*next) {
      if (staying_[*next]) continue;
      bool taken = false;
      if (support::Status s = Obstacle(*next, &taken); !s.ok()) return s;
      if (!taken) return {};
    }
    return {};
  }
  /// Whether a file that stays spells n.
  bool Staying(std::int32_t n) const { return n >= 0 && n < 65536 && staying_[n]; }

 private:
  support::Status Obstacle(std::int32_t n, bool* taken) {
    *taken = false;
    // A planned message's name: it stays (and holds its number) or moves away first.
    if (named_[n] || !spelled_[n]) return {};
    const std::string name = storedmsg::NewMessageName(n);
    platform::FileStat st;
    const int err = dir_.StatName(name, &st);
    if (err == ENOENT) return {};
    if (err != 0) return support::Status(platform::DosErrorFromErrno(err), err, "examining " + name);
    // Where names ignore case, a message that moves away answers for it.
    *taken = !Moving(st.inode);
    return {};
  }
  /// Whether a file that may move has this inode: asked only where a name
  /// no entry has is taken, so the table is made then.
  bool Moving(std::uint64_t inode) {
    if (!movingKnown_) {
      for (const PackEntry& e : entries_)
        if (!e.fixed) moving_.push_back(e.inode);
      std::sort(moving_.begin(), moving_.end());
      movingKnown_ = true;
    }
    return std::binary_search(moving_.begin(), moving_.end(), inode);
  }

  storedmsg::AreaDirectory& dir_;
  const std::vector<PackEntry>& entries_;
  const std::vector<bool>& spelled_;
  std::vector<bool> named_;    // by number: an entry is named "N.msg"
  std::vector<bool> staying_;  // by number: a file that stays spells it
  std::vector<std::uint64_t> moving_;
  bool movingKnown_ = false;
};

/// What the symbolic links of the area lead to, whatever their names
/// ("7.msg", "latest.msg", "README"), and by number whether any entry
/// spells "N.msg" in any case: one read of the directory.
support::Status LinkTargets(storedmsg::AreaDirectory& dir, std::unordered_set<FileId, FileIdHash>* targets,
                           std::vector<bool>* spelled) {
  std::unique_ptr<platform::DirStream> stream;
  if (const int err = platform::Files().OpenDir(dir.Descriptor(), ".", &stream))
    return support::Status(platform::DosErrorFromErrno(err), err, "reading the directory");
  platform::DirEntry e;
  for (bool end = false;;) {
    if (const int err = stream->Next(&e, &end))
      return support::Status(platform::DosErrorFromErrno(err), err, "reading the directory");
    if (end) return {};
    if (const auto n = MessageNumberOfName(e.name); n && *n > 0 && *n < 65536 && SpellsNumber(e.name, *n))
      (*spelled)[*n] = true;
    platform::FileStat st;
    // Where the read does not tell the kind, a stat does.
    if (e.type == platform::EntryType::kUnknown && dir.StatName(e.name, &st) == 0) e.type = st.type;
    if (e.type != platform::EntryType::kSymlink) continue;
    // One that leads nowhere holds nothing in place.
    if (platform::Files().Stat(dir.Descriptor(), e.name, /*followLinks=*/true, &st) == 0)
      targets->insert({st.device, st.inode});
  }
}

}  // namespace

support::Status PlanPack(storedmsg::AreaDirectory& dir, PackPlan* plan) {
  plan->entries.clear();
  // Counted first, so that the entries are made once, in one block, and
  // not copied as the vector doubles (twice their size at the peak).
  std::size_t count = 0;
  if (support::Status s = dir.ForEachMessage([&count](const std::string&, std::int32_t) { ++count; }); !s.ok())
    return s;
  plan->entries.reserve(count);
  if (support::Status s = dir.ForEachMessage([&](const std::string& name, std::int32_t number) {
        // No message the library reads: number 0, and names that only scan
        // as a number ("007.MSG", "$A.msg", "+9.msg", "7.old.msg").
        PackEntry e;
        e.oldNumber = number;
        if (number < 1 || !e.SetName(name)) return;
        plan->entries.push_back(e);
      });
      !s.ok())
    return s;
  // A number's own file: the first in byte order of the case forms of
  // "N.MSG" that are there.
  std::sort(plan->entries.begin(), plan->entries.end(),
            [](const PackEntry& a, const PackEntry& b) {
              return a.oldNumber != b.oldNumber ? a.oldNumber < b.oldNumber : a.Name() < b.Name();
            });
  std::int32_t ownFound = -1;  // the last number whose own file is known
  for (PackEntry& e : plan->entries) {
    e.numberFile = ownFound != e.oldNumber;
    if (e.numberFile) ownFound = e.oldNumber;
  }
  std::sort(plan->entries.begin(), plan->entries.end(), Before);

  // A file a link in the area leads to stays, or the link would dangle.
  std::unordered_set<FileId, FileIdHash> linkedTo;
  std::vector<bool> spelled(65536, false);
  if (support::Status s = LinkTargets(dir, &linkedTo, &spelled); !s.ok()) return s;
  std::vector<std::uint8_t> head;
  for (std::size_t i = 0; i < plan->entries.size(); ++i) {
    PackEntry& e = plan->entries[i];
    platform::FileStat st;
    int readErr = 0;
    const std::string name = e.Name();
    if (const ResultCode rc = dir.ReadName(name, kHeaderSize, &head, &st, &readErr)) {
      // Not opened as a file: a symbolic link (it stays), or a failure.
      const int err = dir.StatName(name, &st);
      if (err != 0) return support::Status(platform::DosErrorFromErrno(err), err, "examining " + name);
      if (st.type != platform::EntryType::kSymlink) return support::Status(rc, readErr, "reading " + name);
      e.inode = st.inode;
      e.fixed = true;
      continue;
    }
    e.inode = st.inode;
    e.readOnly = !st.ownerWritable;
    // Any spelling of 1 may be a tosser's high-water mark.
    e.fixed = e.readOnly || e.oldNumber == 1 || (!linkedTo.empty() && linkedTo.count({st.device, st.inode}));
    e.hasHeader = head.size() >= static_cast<std::size_t>(kHeaderSize);
    if (e.hasHeader) {
      e.replyTo = WordAt(head, kReplyToAt);
      e.nextReply = WordAt(head, kNextReplyAt);
    }
  }
  Numbering numbering(dir, plan->entries, spelled);
  std::int32_t next = 2;
  for (PackEntry& e : plan->entries) {
    if (!e.fixed) {
      std::int32_t free = next;
      if (support::Status s = numbering.FirstFree(&free); !s.ok()) return s;
      // A number's own file never goes up past another spelling of its
      // number that stays, which would then be read as that message.
      if (e.numberFile && free > e.oldNumber && numbering.Staying(e.oldNumber)) {
        e.fixed = true;
        next = free;
      } else if (free > kHighestWritableNumber) {
        return support::Status(support::kCannotMakeEntry, 0, "numbering " + e.Name());
      } else {
        e.newNumber = free;
        next = free + 1;
        continue;
      }
    }
    // It keeps its number; the files after it stay after it.
    e.newNumber = e.oldNumber;
    next = std::max(next, e.oldNumber + 1);
  }
  // The whole file (a failed read is a failure: the pointers would stay behind).
  return dir.ReadLastReadFile(INT32_MAX, &plan->lastRead, &plan->lastReadFound);
}

PackMaps::PackMaps(const PackPlan& plan) : link_(65536, 0), pointer_(65536, 0) {
  for (const PackEntry& e : plan.entries)
    if (e.numberFile && e.oldNumber < 65536) {  // no link word names a higher one
      link_[e.oldNumber] = static_cast<std::uint16_t>(e.newNumber);
      if (e.newNumber != 0) pointer_[e.oldNumber] = static_cast<std::uint16_t>(e.newNumber);
    }
  // Highest at or below p: carried up from each message to the next one.
  for (std::size_t p = 1; p < pointer_.size(); ++p)
    if (pointer_[p] == 0) pointer_[p] = pointer_[p - 1];
}

void PackMaps::WordsFor(const PackEntry& e, std::uint16_t* replyTo, std::uint16_t* nextReply) const {
  const bool highWater = e.oldNumber == 1;
  *replyTo = static_cast<std::uint16_t>(highWater ? Pointer(e.replyTo) : Link(e.replyTo));
  *nextReply = static_cast<std::uint16_t>(Link(e.nextReply));
}

PackChanges CountChanges(const PackPlan& plan) {
  const PackMaps maps(plan);
  PackChanges c;
  for (const PackEntry& e : plan.entries) {
    if (e.Moves()) ++c.renumbered;
    std::uint16_t reply = 0, next = 0;
    maps.WordsFor(e, &reply, &next);
    if (e.hasHeader && !e.readOnly && (reply != e.replyTo || next != e.nextReply)) ++c.headers;
  }
  for (std::size_t u = 0; u + 1 < plan.lastRead.size(); u += 2) {
    const std::int32_t was = plan.lastRead[u] | (plan.lastRead[u + 1] << 8);
    if (maps.Pointer(was) != was) ++c.pointers;
  }
  return c;
}

}  // namespace storedmsg
