#include "storedmsg/area_pack.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <unordered_set>
#include <utility>
#include <vector>

#include "storedmsg/msg_header.h"
#include "storedmsg/pack_journal.h"
#include "storedmsg/area_directory.h"
#include "platform/case_forms.h"
#include "platform/context.h"
#include "platform/directory_lock.h"
#include "platform/dos_files.h"
#include "platform/file_system.h"
#include "storedmsg/message_name.h"

namespace storedmsg {

using support::ResultCode;
using support::Status;

namespace {

/// The last epoch of the moves (InEpochs): at most this many syncs of the
/// directory between them, and a file set aside every this many moves of
/// a chain (a rename more). On a journaled disk a sync costs some 10 ms,
/// a rename some 20 us.
constexpr std::uint8_t kLastEpoch = 8;

/// The failure of a host call on `name`, told as `what` ("examining 5.msg").
Status HostFailure(int err, bool writing, const std::string& what) {
  return Status(platform::DosErrorFromErrno(err, writing), err, what);
}

/// A failed step of the pack: its name ("moving the messages, renaming
/// 5.msg to 2.msg") and errno into the report, and its code.
ResultCode Report(PackReport* report, const Status& s, const char* step) {
  if (s.ok()) return support::kOk;
  report->failedStep = s.step().empty() ? std::string(step) : std::string(step) + ", " + s.step();
  report->failedErrno = s.error();
  return s.code();
}

class Packer {
 public:
  /// `recovering`: the plan is a journal's, and any of its steps may be
  /// done already.
  Packer(storedmsg::AreaDirectory& dir, PackJournal& journal, PackReport* report, bool recovering)
      : dir_(dir), journal_(journal), report_(report), recovering_(recovering) {}

  /// Steps 2 to 6 on `plan`, from where its journal stands.
  ResultCode Finish(PackPlan& plan) {
    if (journal_.state() == PackJournal::State::kMoving) {
      if (Status s = Moves(plan); !s.ok()) return Fail(s, "moving the messages");
      if (ResultCode rc = journal_.Write(plan, PackPhase::kRewriting))
        return Fail(Status(rc, 0, ""), "writing the journal");
    }
    const PackMaps maps(plan);
    if (Status s = Rewrites(plan, maps); !s.ok()) return Fail(s, "rewriting the reply links");
    if (Status s = Pointers(plan, maps); !s.ok()) return Fail(s, "moving the last-read numbers");
    if (report_->pointersMoved > 0)
      if (Status s = dir_.SyncLastReadFile(); !s.ok()) return Fail(s, "moving the last-read numbers");
    if (Status s = dir_.SyncAll(); !s.ok()) return Fail(s, "syncing the area");
    if (ResultCode rc = journal_.Remove()) return Fail(Status(rc, 0, ""), "removing the journal");
    return support::kOk;
  }

 private:
  ResultCode Fail(const Status& s, const char* step) {
    report_->unfinished = true;  // the journal is there, and stays
    if (report_->failedStep.empty()) return Report(report_, s, step);
    return s.code();
  }

  /// One name change of the moves. A move of its own (kDirect: the old
  /// name to the new one), or a move in two: the file set aside under a
  /// hidden name of its own (kAside), and later from there to its new
  /// name (kBack).
  struct Step {
    enum Kind : std::uint8_t { kDirect, kAside, kBack };
    std::uint32_t entry;   // its index in the plan
    std::uint16_t target;  // the planned new number
    Kind kind;
    std::uint8_t epoch;    // the steps of one epoch last together (one sync)
  };

  PackEntry& Of(const Step& s) const { return (*entries_)[s.entry]; }
  std::string From(const Step& s) const {
    return s.kind == Step::kBack ? PackAsideName(s.target) : Of(s).Name();
  }
  static std::string To(const Step& s) {
    return s.kind == Step::kAside ? PackAsideName(s.target) : storedmsg::NewMessageName(s.target);
  }

  Status Moves(PackPlan& plan) {
    assert(journal_.state() == PackJournal::State::kMoving && "no move before the plan lasts");
    auto& entries = plan.entries;
    std::vector<PackEntry*> order;  // down in ascending order, then up in descending order
    for (PackEntry& e : entries)
      if (e.Moves() && e.newNumber < e.oldNumber) order.push_back(&e);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->Moves() && it->newNumber > it->oldNumber) order.push_back(&*it);
    for (const PackEntry* e : order) highestTarget_ = std::max(highestTarget_, e->newNumber);
    entries_ = &entries;
    const std::vector<Step> steps = InEpochs(entries.data(), order);
    std::vector<PackEntry*>().swap(order);
    std::size_t made = 0;
    if (recovering_) {
      for (const Step& s : steps)
        if (s.kind != Step::kAside) targets_.insert(storedmsg::NewMessageName(s.target));
      if (Status s = StepsMade(steps, &made); !s.ok()) return s;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // A move into a name an earlier one freed waits for that one to
      // last: were it to last alone, the file that had the name would
      // have none.
      if (i > 0 && steps[i].epoch != steps[i - 1].epoch)
        if (Status s = dir_.SyncEntries(); !s.ok()) return s.Within("syncing the moves");
      if (Status s = Move(steps[i], i < made); !s.ok()) return s;
    }
    for (PackEntry& e : entries)
      if (!e.Moves())
        if (Status s = Stay(e); !s.ok()) return s;
    // The moves last before the journal that says they are made.
    if (!steps.empty())
      if (Status s = dir_.SyncEntries(); !s.ok()) return s.Within("syncing the moves");
    return {};
  }

  /// The name changes of the moves in `order`, in epochs; each epoch
  /// lasts (one sync of the directory) before the next begins, so no
  /// change goes into a name freed in its own epoch. A move into a free
  /// name is made in epoch 0, one into the name a move freed in the epoch
  /// after that one's: a chain of moves (a shift by one: each into the
  /// name the one before freed) would need an epoch per move. So a chain
  /// is cut every kLastEpoch moves: that file goes aside in epoch 0 (its
  /// name is free for the next one from epoch 1 on) and to its new name
  /// in the last epoch, kLastEpoch. At most kLastEpoch + 1 syncs, and one
  /// rename more every kLastEpoch moves of a chain. The file that moves
  /// last into a name (nothing moves into its old one) never goes aside,
  /// so the highest of them stays a message throughout, above every name
  /// a move is still to take: a writer writes above it. Derived from the
  /// order alone, so a pack that finishes one from its journal makes the
  /// same steps.
  static std::vector<Step> InEpochs(const PackEntry* base, const std::vector<PackEntry*>& order) {
    constexpr std::uint8_t kNone = UINT8_MAX;
    // Any case form: on a file system that ignores case it is the same name.
    auto freesOwnNumber = [](const PackEntry& e) {
      return e.oldNumber < 65536;  // "N.MSG" in any case: on a file system that ignores case, "N.msg"
    };
    std::vector<bool> target(65536, false);  // by number: a move goes into "N.msg"
    for (const PackEntry* e : order)
      if (e->newNumber < 65536) target[e->newNumber] = true;
    std::vector<std::uint8_t> freedIn(65536, kNone);  // by number: the epoch of the move out of "N.msg"
    // The epoch of each move, kAsideMark for one set aside; then each
    // step in its place, the epochs in order and each in the moves' order.
    constexpr std::uint8_t kAsideMark = kNone - 1;
    std::vector<std::uint8_t> epochOf(order.size());
    std::size_t perEpoch[kLastEpoch + 1] = {};
    for (std::size_t i = 0; i < order.size(); ++i) {
      const PackEntry& e = *order[i];
      std::uint8_t epoch = 0;
      if (e.newNumber < 65536 && freedIn[e.newNumber] != kNone) epoch = freedIn[e.newNumber] + 1;
      const bool frees = freesOwnNumber(e);
      const bool followed = frees && target[e.oldNumber];
      if (epoch < kLastEpoch || !followed) {
        epochOf[i] = epoch;
        if (frees) freedIn[e.oldNumber] = epoch;
        ++perEpoch[epoch];
      } else {
        epochOf[i] = kAsideMark;
        freedIn[e.oldNumber] = 0;
        ++perEpoch[0];
        ++perEpoch[kLastEpoch];
      }
    }
    std::size_t at = 0;
    for (std::size_t& n : perEpoch) at += std::exchange(n, at);
    std::vector<Step> steps(at);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto entry = static_cast<std::uint32_t>(order[i] - base);
      const auto to = static_cast<std::uint16_t>(order[i]->newNumber);
      if (epochOf[i] == kAsideMark) {
        steps[perEpoch[0]++] = {entry, to, Step::kAside, 0};
        steps[perEpoch[kLastEpoch]++] = {entry, to, Step::kBack, kLastEpoch};
      } else {
        steps[perEpoch[epochOf[i]]++] = {entry, to, Step::kDirect, epochOf[i]};
      }
    }
    return steps;
  }

  /// How many steps a killed pack made: they were made in order, so all
  /// up to the last one found made. Found made: its file under the name
  /// it gives (by inode); or, where a reader has rewritten the files since
  /// (new inodes), a step into a name that nothing held when the pack
  /// began, now taken, or out of one that nothing moves into, now free
  /// (the ends of a chain of moves: within one, every name is taken
  /// before and after).
  Status StepsMade(const std::vector<Step>& steps, std::size_t* made) {
    *made = 0;
    std::vector<bool> held(65536, false), filled(65536, false);  // by number, "N.msg"
    for (const Step& s : steps) {
      const PackEntry& e = Of(s);
      if (e.oldNumber < 65536) held[e.oldNumber] = true;
      if (s.kind != Step::kAside) filled[s.target] = true;
    }
    auto there = [this](const std::string& name, platform::FileStat* st, bool* found) {
      const int err = dir_.StatName(name, st);
      *found = err == 0;
      return err != 0 && err != ENOENT ? HostFailure(err, false, "examining " + name) : Status();
    };
    for (std::size_t i = steps.size(); i-- > 0;) {
      const Step& s = steps[i];
      const PackEntry& e = Of(s);
      platform::FileStat to;
      bool hasTo = false;
      if (Status st = there(To(s), &to, &hasTo); !st.ok()) return st;
      bool found = hasTo && (to.inode == e.inode || (s.kind == Step::kDirect && !held[s.target]));
      if (!found && s.kind != Step::kBack && e.oldNumber < 65536 && !filled[e.oldNumber]) {
        platform::FileStat from;
        bool hasFrom = false;
        if (Status st = there(e.Name(), &from, &hasFrom); !st.ok()) return st;
        found = !hasFrom;
      }
      if (found) {
        *made = i + 1;
        break;
      }
    }
    return {};
  }

  /// Where a file that does not move is: under its name, or gone.
  Status Stay(PackEntry& e) {
    platform::FileStat st;
    const int err = dir_.StatName(e.Name(), &st);
    if (err == ENOENT) e.newNumber = 0;
    else if (err != 0) return HostFailure(err, false, "examining " + e.Name());
    return {};
  }

  /// One step of a plan just made: the names are as planned, unless
  /// another program changed them meanwhile.
  Status StepAsPlanned(const Step& s) {
    PackEntry& e = Of(s);
    const std::string from = From(s), to = To(s);
    const int err = dir_.MoveName(from, to);
    if (err == EEXIST) return s.kind == Step::kBack ? NewNameTaken(s) : Stayed(e);
    if (err == ENOENT) {
      e.newNumber = 0;  // taken out meanwhile
      return {};
    }
    if (err != 0) return HostFailure(err, true, "renaming " + from + " to " + to);
    if (s.kind != Step::kAside) ++report_->moved;
    return {};
  }

  /// A file set aside whose new name another program took meanwhile: back
  /// to its old name, else to the first free number above every new one.
  Status NewNameTaken(const Step& s) {
    PackEntry& e = Of(s);
    const std::string aside = PackAsideName(s.target);
    int err = dir_.MoveName(aside, e.Name());
    if (err == 0) return Stayed(e);
    for (std::int32_t n = highestTarget_ + 1; err == EEXIST && n <= kHighestWritableNumber; ++n) {
      err = dir_.MoveToMessage(aside, n);
      if (err == 0) {
        e.newNumber = n;
        ++report_->stayed;
        return {};
      }
    }
    if (err == EEXIST) err = ENOSPC;
    return HostFailure(err, true, "renaming " + aside + " to a free number");
  }

  /// One step, or what is left of it after a kill (`made`: the killed
  /// pack made it); the entry's newNumber ends as the number its file has.
  Status Move(const Step& s, bool made) {
    PackEntry& e = Of(s);
    // A file that could not go aside (or went) has no way back.
    if (s.kind == Step::kBack && e.newNumber != s.target) return {};
    if (!recovering_) return StepAsPlanned(s);
    const std::string fromName = From(s), toName = To(s);
    platform::FileStat from, to;
    const int errFrom = dir_.StatName(fromName, &from);
    const int errTo = dir_.StatName(toName, &to);
    if (errFrom != 0 && errFrom != ENOENT) return HostFailure(errFrom, false, "examining " + fromName);
    if (errTo != 0 && errTo != ENOENT) return HostFailure(errTo, false, "examining " + toName);
    const bool hasFrom = errFrom == 0, hasTo = errTo == 0;
    if (hasTo && (to.inode == e.inode || (hasFrom && from.inode == to.inode))) {
      // Linked already: only the old name is left to take out.
      if (hasFrom && from.inode == to.inode) return Unlink(fromName);
      return {};
    }
    // The file under its old name: the one planned, or (its inode changed)
    // a rewrite of it by a reader, unless a later move has put another
    // message there. (No reader sees a file set aside.)
    if (hasFrom && (from.inode == e.inode || !targets_.count(fromName))) {
      if (hasTo) return s.kind == Step::kBack ? NewNameTaken(s) : Stayed(e);
      return StepAsPlanned(s);
    }
    // Neither name has the inode journalled: a reader has rewritten the
    // file, or it went. A move the killed pack did not make still has its
    // file under the old name (no move into it comes before this one) and
    // its new name free (nothing but this move puts a file there).
    if (!made && hasFrom && !hasTo) return StepAsPlanned(s);
    // Set aside and, it may be, moved on from there: the way back tells.
    if (s.kind == Step::kAside && made) return {};
    // Moved before the kill, and rewritten since; or gone.
    if (!hasTo) e.newNumber = 0;
    return {};
  }

  Status Stayed(PackEntry& e) {
    e.newNumber = e.oldNumber;
    ++report_->stayed;
    return {};
  }

  Status Unlink(const std::string& name) {
    const int err = dir_.UnlinkName(name);
    return err == 0 || err == ENOENT ? Status() : HostFailure(err, true, "taking out " + name);
  }

  Status Rewrites(const PackPlan& plan, const PackMaps& maps) {
    assert(journal_.state() == PackJournal::State::kRewriting && "no rewrite before the moves last");
    std::vector<std::uint8_t> head;
    for (const PackEntry& e : plan.entries) {
      if (e.newNumber == 0 || !e.hasHeader || e.readOnly) continue;
      std::uint16_t reply = 0, next = 0;
      maps.WordsFor(e, &reply, &next);
      if (reply == e.replyTo && next == e.nextReply) continue;
      // Only the words that differ: from the plan's reading of the header,
      // or, finishing a killed pack (which may have written some), from
      // the header now.
      std::uint16_t replyNow = e.replyTo, nextNow = e.nextReply;
      if (recovering_) {
        platform::FileStat st;
        int err = 0;
        if (ResultCode rc = dir_.ReadName(e.FinalName(), kHeaderSize, &head, &st, &err)) {
          if (rc == support::kFileNotFound) continue;  // taken out since
          return Status(rc, err, "reading " + e.FinalName());
        }
        if (head.size() < static_cast<std::size_t>(kHeaderSize) ||
            st.type != platform::EntryType::kRegular)
          continue;
        replyNow = static_cast<std::uint16_t>(head[kReplyToAt] | (head[kReplyToAt + 1] << 8));
        nextNow = static_cast<std::uint16_t>(head[kNextReplyAt] | (head[kNextReplyAt + 1] << 8));
      }
      std::vector<std::pair<std::size_t, std::uint16_t>> words;
      if (replyNow != reply) words.emplace_back(kReplyToAt, reply);
      if (nextNow != next) words.emplace_back(kNextReplyAt, next);
      if (words.empty()) continue;
      if (Status s = dir_.WriteWordsIn(e.FinalName(), words); !s.ok()) {
        if (s.code() == support::kFileNotFound) continue;  // taken out since
        return s;
      }
      ++report_->rewritten;
    }
    return {};
  }

  Status Pointers(const PackPlan& plan, const PackMaps& maps) {
    if (!plan.lastReadFound) return {};
    const std::size_t users = plan.lastRead.size() / 2;
    for (std::size_t u = 0; u < users; ++u) {
      const std::int32_t was = plan.lastRead[2 * u] | (plan.lastRead[2 * u + 1] << 8);
      const std::int32_t now = maps.Pointer(was);
      const auto user = static_cast<std::int32_t>(u);
      if (now == was) continue;
      ++report_->pointersMoved;
      std::int32_t stored = 0;
      if (Status s = dir_.LastReadOf(user, &stored); !s.ok()) return s;
      if (stored == now) continue;  // done before a kill
      if (Status s = dir_.SetLastReadOf(user, now); !s.ok()) return s;
    }
    return {};
  }

  storedmsg::AreaDirectory& dir_;
  PackJournal& journal_;
  PackReport* report_;
  bool recovering_;
  std::unordered_set<std::string> targets_;
  std::int32_t highestTarget_ = 0;  // the highest new number of a move
  std::vector<PackEntry>* entries_ = nullptr;  // the plan's, while moving
};

}  // namespace

ResultCode PackArea(const std::string& areaPath, bool dryRun, PackReport* report) {
  storedmsg::AreaDirectory dir;
  if (Status s = dir.Open(areaPath); !s.ok()) {
    *report = PackReport();
    return Report(report, s, "opening the area");
  }
  return PackArea(dir, dryRun, report);
}

ResultCode PackArea(storedmsg::AreaDirectory& dir, bool dryRun, PackReport* report) {
  *report = PackReport();
  // One pack or purge of an area at a time: a purge that erases by number
  // while a pack renumbers would erase another message than it chose, and
  // two packs would undo each other's moves. Writers take no part: they
  // only add above the highest.
  platform::DirectoryLock lock;
  if (const int err = lock.Try(dir.Descriptor(), ".")) {
    report->busy = err == EAGAIN;
    if (report->busy) return Report(report, Status(support::kAccessDenied, 0, ""), "locking the area");
    return Report(report, HostFailure(err, false, ""), "locking the area");
  }
  if (!dryRun) RemoveJournalTemp(dir);
  PackPlan left;
  PackJournal unfinished(dir);
  PackJournal::Left found = PackJournal::Left::kNone;
  std::string why;
  if (ResultCode rc = unfinished.Read(&left, &found, &why))
    return Report(report, Status(rc, 0, ""), "reading the journal");
  if (found == PackJournal::Left::kUntrusted) {
    report->journalUntrusted = true;
    report->failedStep = std::string("the journal ") + kPackJournalName + " " + why;
    return support::kGeneralFailure;
  }
  if (found == PackJournal::Left::kNone && !dryRun) PutBackSetAsideFiles(dir);
  if (found == PackJournal::Left::kWhole && dryRun) {
    report->pending = true;
    return support::kOk;
  }
  if (found == PackJournal::Left::kWhole) {
    report->resumed = true;
    // Finds out, as a fresh pack does after its journal, whether the file
    // system syncs itself whole, before the rewrites count on it.
    if (Status s = dir.SyncAll(); !s.ok()) {
      report->unfinished = true;
      return Report(report, s, "syncing the area");
    }
    if (ResultCode rc = Packer(dir, unfinished, report, true).Finish(left)) return rc;
    *report = PackReport();
    report->resumed = true;
  }
  if (Status s = PlanPack(dir, &report->plan); !s.ok()) return Report(report, s, "reading the area");
  const PackChanges changes = CountChanges(report->plan);
  // Step 6 writes the last-read file: one that cannot be written (a link,
  // read-only) would leave every pack after the moves failing there.
  if (changes.pointers > 0)
    if (Status s = dir.CheckLastReadWritable(); !s.ok())
      return Report(report, s, "checking the last-read file before anything moves");
  if (dryRun || !changes.Any()) return support::kOk;
  PackJournal journal(dir);
  if (ResultCode rc = journal.Write(report->plan, PackPhase::kMoving))
    return Report(report, Status(rc, 0, ""), "writing the journal");
  // Syncs the journal's bytes with its name (and so finds out whether the
  // file system can sync itself whole, before the rewrites count on it).
  if (Status s = dir.SyncAll(); !s.ok()) {
    report->unfinished = true;
    return Report(report, s, "syncing the journal");
  }
  return Packer(dir, journal, report, false).Finish(report->plan);
}

}  // namespace storedmsg
