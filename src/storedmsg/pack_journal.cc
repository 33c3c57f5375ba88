/*
 * Turns a pack plan into journal text and back, and carries that journal through its phases on
 * disk. The same record functions feed an in-memory string or the pieces of a file write, and the
 * decoder compares against them, so a change of format is made in one place. PackJournal keeps the
 * phase reached in state_: Read expects it absent, Write takes it to moving and then to rewriting,
 * and Remove ends it. The free functions at the end deal with the temp and set-aside files a
 * killed pack can leave.
 */
#include "storedmsg/pack_journal.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/journal_file.h"
#include "storedmsg/area_directory.h"
#include "storedmsg/message_name.h"
#include "support/hex_text.h"

namespace storedmsg {

using support::ResultCode;

namespace {

// Lies in the area itself, beside the journal it is to replace. Write and RemoveJournalTemp must
// agree on it, or a leftover would never be found.
constexpr const char* kTempName = ".msgarea-pack.tmp";
/// Far above a plan of 65535 entries (about 80 bytes each).
constexpr std::size_t kMaxJournalBytes = 64u << 20;

// One bit per fact, so a number's own file that has a header and stays for being read-only gives 1
// + 2 + 4 + 8 = 15. ParseEntry takes the same bits apart; change both together.
unsigned Flags(const PackEntry& e) {
  return (e.hasHeader ? 1u : 0u) | (e.numberFile ? 2u : 0u) | (e.fixed ? 4u : 0u) |
         (e.readOnly ? 8u : 0u);
}

std::string PhaseRecord(PackPhase phase) { return "phase " + std::to_string(static_cast<int>(phase)); }

// A last-read file that is there but empty gives "lastread +" with nothing after it, which keeps
// it distinct from "lastread -", no file at all.
std::string LastReadRecord(const PackPlan& plan) {
  if (!plan.lastReadFound) return "lastread -";
  return "lastread +" + support::HexText({reinterpret_cast<const char*>(plan.lastRead.data()),
                                          plan.lastRead.size()});
}

std::string EntryRecord(const PackEntry& e) {
  char fields[128];
  // Six numbers, each followed by a space; even at their widest they fit the 128 bytes. The name
  // follows in hex, so it is one word for the %s that reads it back.
  std::snprintf(fields, sizeof fields, "%d %" PRIu64 " %d %u %u %u ", e.oldNumber, e.inode,
                e.newNumber, e.replyTo, e.nextReply, Flags(e));
  return fields + support::HexText(e.Name());
}

bool ParseLastRead(const std::string& record, PackPlan* plan) {
  // Compared with the record of a fresh plan, so the spelling of "no file" stays in LastReadRecord
  // alone.
  plan->lastReadFound = record != LastReadRecord(PackPlan());
  plan->lastRead.clear();
  if (!plan->lastReadFound) return true;
  std::string bytes;
  const std::string_view head = "lastread +";
  if (record.compare(0, head.size(), head) != 0 ||
      !support::FromHexText(std::string_view(record).substr(head.size()), &bytes))
    return false;
  plan->lastRead.assign(bytes.begin(), bytes.end());
  return true;
}

bool ParseEntry(const std::string& record, PackEntry* e) {
  unsigned reply = 0, next = 0, flags = 0;
  char nameHex[1024] = {};
  std::string name;
  // sscanf is lenient: it would take "007" for 7 and ignore text after the name. The comparison
  // with EntryRecord at the end rejects both. The width 1023 leaves room for the closing zero.
  if (std::sscanf(record.c_str(), "%d %" SCNu64 " %d %u %u %u %1023s", &e->oldNumber, &e->inode,
                  &e->newNumber, &reply, &next, &flags, nameHex) != 7 ||
      !support::FromHexText(nameHex, &name))
    return false;
  // Tested before the casts below, which would turn 65536 into 0, a link to nothing.
  if (e->newNumber < 0 || e->newNumber > 65535 || reply > 65535 || next > 65535)
    return false;
  e->replyTo = static_cast<std::uint16_t>(reply);
  e->nextReply = static_cast<std::uint16_t>(next);
  // A bit above 8 is dropped here, and the entry then fails, since encoding it again gives another
  // number.
  e->hasHeader = flags & 1u;
  e->numberFile = flags & 2u;
  e->fixed = flags & 4u;
  e->readOnly = flags & 8u;
  // Only message files of this directory that spell their number:
  // whoever wrote the journal, its names reach nothing else. And only the
  // text this encoder writes.
  return e->SetName(name) && EntryRecord(*e) == record;
}

}  // namespace

namespace {

/// The records of the journal, one at a time (a plan's journal is about
/// 80 bytes a message: never held whole).
ResultCode EncodeInto(support::JournalEncoder& encoder, const PackPlan& plan, PackPhase phase) {
  encoder.Add(PhaseRecord(phase));
  encoder.Add(LastReadRecord(plan));
  for (const PackEntry& e : plan.entries) encoder.Add(EntryRecord(e));
  return encoder.Finish();
}

}  // namespace

std::string EncodePackJournal(const PackPlan& plan, PackPhase phase) {
  std::string text;
  support::JournalEncoder encoder(kPackJournalFormat, [&text](std::string_view piece) {
    text += piece;
    return support::kOk;
  });
  (void)EncodeInto(encoder, plan, phase);  // into memory: it cannot fail
  return text;
}

// On false, *plan and *phase may already be partly overwritten, so use them only after true.
bool DecodePackJournal(const std::string& text, PackPlan* plan, PackPhase* phase) {
  const support::JournalContents journal = support::DecodeJournal(text, kPackJournalFormat);
  const std::vector<std::string>& records = journal.records;
  // The phase and last-read records are always written; a plan without messages has just these
  // two.
  if (!journal.whole || records.size() < 2) return false;
  if (records[0] == PhaseRecord(PackPhase::kMoving)) *phase = PackPhase::kMoving;
  else if (records[0] == PhaseRecord(PackPhase::kRewriting)) *phase = PackPhase::kRewriting;
  else return false;
  if (!ParseLastRead(records[1], plan)) return false;
  plan->entries.assign(records.size() - 2, PackEntry());
  for (std::size_t i = 0; i < plan->entries.size(); ++i)
    if (!ParseEntry(records[i + 2], &plan->entries[i])) return false;
  return true;
}

// Something untrusted at the name is still kOk, told through *left. Only for kWhole is *plan
// usable.
ResultCode PackJournal::Read(PackPlan* plan, Left* left, std::string* why) {
  assert(state_ == State::kAbsent && "a pack takes up a journal before it writes its own");
  *left = Left::kNone;
  why->clear();
  platform::FileStat st;
  // Asked before opening, so that a link or a FIFO is told apart by its kind and not read.
  if (const int err = dir_.StatName(kPackJournalName, &st)) {
    return err == ENOENT ? support::kOk : platform::DosErrorFromErrno(err);
  }
  if (st.type != platform::EntryType::kRegular) {
    *left = Left::kUntrusted;
    *why = "is no file (a directory, a link or a FIFO)";
    return support::kOk;
  }
  std::string text;
  bool there = false;
  if (const ResultCode rc =
          platform::ReadJournalFile(dir_.Descriptor(), kPackJournalName, kMaxJournalBytes, &text, &there))
    return rc;
  if (!there) return support::kOk;  // taken out since the stat
  PackPhase phase = PackPhase::kMoving;
  if (!DecodePackJournal(text, plan, &phase)) {
    *left = Left::kUntrusted;
    // Text that begins with the format's kind but lacks the tag expected here is reported as
    // another version; the rest counts as damage.
    const bool tagged = support::DecodeJournal(text, kPackJournalFormat).tagged;
    *why = !tagged && text.compare(0, kPackJournalFormat.kind.size(), kPackJournalFormat.kind) == 0
               ? "is of another version"
               : "is cut short or altered";
    return support::kOk;
  }
  *left = Left::kWhole;
  // Lets the finishing pack go on where the killed one stopped: from moving the next step is Write
  // as rewriting, from rewriting it is Remove.
  state_ = phase == PackPhase::kMoving ? State::kMoving : State::kRewriting;
  return support::kOk;
}

ResultCode PackJournal::Write(const PackPlan& plan, PackPhase phase) {
  // Forward only: the plan before the first move, where each file went
  // after the last one.
  assert(phase == PackPhase::kMoving ? state_ == State::kAbsent : state_ == State::kMoving);
  if (const ResultCode rc = platform::ReplaceJournalFileWith(
          dir_.Descriptor(), kPackJournalName, kTempName, [&](const platform::JournalPieces& write) {
            support::JournalEncoder encoder(kPackJournalFormat, write);
            return EncodeInto(encoder, plan, phase);
          }))
    return rc;
  // Reached only when the replacement succeeded; after a failure the state stays as it was.
  state_ = phase == PackPhase::kMoving ? State::kMoving : State::kRewriting;
  return support::kOk;
}

ResultCode PackJournal::Remove() {
  assert(state_ == State::kRewriting && "the journal goes only after the rewrites");
  const int err = platform::Files().Unlink(dir_.Descriptor(), kPackJournalName);
  // A journal already gone counts as removed, so a call repeated after a failed sync gets through
  // to the sync again.
  if (err != 0 && err != ENOENT) return platform::DosErrorFromErrno(err, true);
  if (const support::Status s = dir_.SyncEntries(); !s.ok()) return s.code();
  state_ = State::kRemoved;
  return support::kOk;
}

std::string PackAsideName(std::int32_t n) { return ".msgarea-pack-aside." + std::to_string(n); }

void PutBackSetAsideFiles(AreaDirectory& dir) {
  // Drops the "0" from the name for number 0, leaving the part all set-aside names share.
  const std::string prefix = PackAsideName(0).substr(0, PackAsideName(0).size() - 1);
  std::unique_ptr<platform::DirStream> stream;
  if (platform::Files().OpenDir(dir.Descriptor(), ".", &stream) != 0) return;
  std::vector<std::string> left;
  platform::DirEntry entry;
  // Names are gathered before any file is renamed, so the moves cannot disturb the read. A read
  // error ends the list like the end does, and the names found so far are still handled.
  for (bool end = false; stream->Next(&entry, &end) == 0 && !end;)
    if (entry.name.size() > prefix.size() && entry.name.compare(0, prefix.size(), prefix) == 0)
      left.push_back(entry.name);
  stream.reset();
  // In the order of their numbers, whatever the directory's.
  std::sort(left.begin(), left.end(), [&prefix](const std::string& a, const std::string& b) {
    return std::atoi(a.c_str() + prefix.size()) < std::atoi(b.c_str() + prefix.size());
  });
  for (const std::string& name : left) {
    const std::int32_t n = std::atoi(name.c_str() + prefix.size());
    // Only EEXIST leads on to the search below; a move that worked or failed otherwise ends this
    // file's turn. Text that is no number gives 0 from atoi and goes straight to the search.
    if (n >= 2 && n <= kHighestWritableNumber && dir.MoveToMessage(name, n) != EEXIST) continue;
    // By a scan: the view, asked now, would answer the plan as of now.
    const support::Result<std::int32_t> highest = dir.ScanHighestNumber();
    if (!highest.ok()) continue;
    // With 5.msg taken and 40 the highest, ".msgarea-pack-aside.5" is tried as 41, then 42 if 41
    // exists. With no number left above the highest, the file keeps its hidden name.
    for (std::int32_t m = highest.value + 1; m <= kHighestWritableNumber; ++m)
      if (dir.MoveToMessage(name, m) != EEXIST) break;
  }
  if (!left.empty()) dir.NewOperation();  // the plan's view reads the changes
}

void RemoveJournalTemp(AreaDirectory& dir) {
  (void)platform::Files().Unlink(dir.Descriptor(), kTempName);
}

}  // namespace storedmsg
