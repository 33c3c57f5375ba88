#include "storedmsg/pack_plan.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "storedmsg/msg_header.h"
#include "storedmsg/area_directory.h"
#include "platform/case_forms.h"
#include "storedmsg/message_name.h"
#include "platform/dos_files.h"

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
  return a.name < b.name;
}

}  // namespace

std::string PackEntry::FinalName() const {
  return newNumber == oldNumber ? name : storedmsg::NewMessageName(newNumber);
}

support::Status PlanPack(storedmsg::AreaDirectory& dir, PackPlan* plan) {
  plan->entries.clear();
  if (support::Status s = dir.ForEachMessage([&](const std::string& name, std::int32_t number) {
        if (number < 1) return;  // no message the library reads: left alone
        PackEntry e;
        e.name = name;
        e.oldNumber = number;
        plan->entries.push_back(std::move(e));
      });
      !s.ok())
    return s;
  // A number's own file: the first in byte order of the case forms of
  // "N.MSG" that are there.
  std::sort(plan->entries.begin(), plan->entries.end(),
            [](const PackEntry& a, const PackEntry& b) {
              return a.oldNumber != b.oldNumber ? a.oldNumber < b.oldNumber : a.name < b.name;
            });
  std::int32_t ownFound = -1;  // the last number whose own file is known
  for (PackEntry& e : plan->entries) {
    e.numberFile = ownFound != e.oldNumber &&
                   platform::SameNameIgnoringCase(e.name, storedmsg::MessageFileName(e.oldNumber));
    if (e.numberFile) ownFound = e.oldNumber;
  }
  std::sort(plan->entries.begin(), plan->entries.end(), Before);

  std::vector<std::uint8_t> head;
  for (PackEntry& e : plan->entries) {
    platform::FileStat st;
    int readErr = 0;
    if (const ResultCode rc = dir.ReadName(e.name, kHeaderSize, &head, &st, &readErr)) {
      // Not opened as a file: a symbolic link (it stays), or a failure.
      const int err = dir.StatName(e.name, &st);
      if (err != 0) return support::Status(platform::DosErrorFromErrno(err), err, "examining " + e.name);
      if (st.type != platform::EntryType::kSymlink) return support::Status(rc, readErr, "reading " + e.name);
      e.inode = st.inode;
      e.fixed = true;
      continue;
    }
    e.inode = st.inode;
    e.readOnly = !st.ownerWritable;
    e.fixed = e.readOnly || (e.numberFile && e.oldNumber == 1);
    e.hasHeader = head.size() >= static_cast<std::size_t>(kHeaderSize);
    if (e.hasHeader) {
      e.replyTo = WordAt(head, kReplyToAt);
      e.nextReply = WordAt(head, kNextReplyAt);
    }
  }

  // Numbers that a file keeping its name holds: any spelling of "N.MSG"
  // (a new "N.msg" beside it would be taken, or share its number).
  std::unordered_set<std::int32_t> held;
  for (const PackEntry& e : plan->entries)
    if (e.fixed && platform::SameNameIgnoringCase(e.name, storedmsg::MessageFileName(e.oldNumber)))
      held.insert(e.oldNumber);
  std::int32_t next = 2;
  for (PackEntry& e : plan->entries) {
    if (e.fixed) {
      // The files after it stay after it.
      e.newNumber = e.oldNumber;
      next = std::max(next, e.oldNumber + 1);
      continue;
    }
    while (held.count(next)) ++next;
    if (next > kHighestWritableNumber)
      return support::Status(support::kCannotMakeEntry, 0, "numbering " + e.name);
    e.newNumber = next++;
  }
  // The whole file (a failed read is a failure: the pointers would stay behind).
  return dir.ReadLastReadFile(INT32_MAX, &plan->lastRead, &plan->lastReadFound);
}

PackMaps::PackMaps(const PackPlan& plan) : link_(65536, 0), pointer_(65536, 0) {
  for (const PackEntry& e : plan.entries)
    if (e.numberFile && e.oldNumber < 65536) {  // no link word names a higher one
      link_[e.oldNumber] = e.newNumber;
      if (e.newNumber != 0) pointer_[e.oldNumber] = e.newNumber;
    }
  // Highest at or below p: carried up from each message to the next one.
  for (std::size_t p = 1; p < pointer_.size(); ++p)
    if (pointer_[p] == 0) pointer_[p] = pointer_[p - 1];
}

void PackMaps::WordsFor(const PackEntry& e, std::uint16_t* replyTo, std::uint16_t* nextReply) const {
  const bool highWater = e.numberFile && e.oldNumber == 1;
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
