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

  Status Moves(PackPlan& plan) {
    assert(journal_.state() == PackJournal::State::kMoving && "no move before the plan lasts");
    auto& entries = plan.entries;
    std::vector<PackEntry*> order;  // down in ascending order, then up in descending order
    for (PackEntry& e : entries)
      if (e.Moves() && e.newNumber < e.oldNumber) order.push_back(&e);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->Moves() && it->newNumber > it->oldNumber) order.push_back(&*it);
    const std::vector<std::uint32_t> layers = InLayers(&order);
    std::size_t made = 0;
    if (recovering_) {
      for (PackEntry* e : order) targets_.insert(storedmsg::NewMessageName(e->newNumber));
      if (Status s = MovesMade(order, &made); !s.ok()) return s;
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      // A move into a name an earlier move freed waits for that one to
      // last: were it to last alone, the file that had the name would
      // have none.
      if (i > 0 && layers[i] != layers[i - 1])
        if (Status s = dir_.SyncEntries(); !s.ok()) return s.Within("syncing the moves");
      if (Status s = Move(*order[i], i < made); !s.ok()) return s;
    }
    for (PackEntry& e : entries)
      if (!e.Moves())
        if (Status s = Stay(e); !s.ok()) return s;
    // The moves last before the journal that says they are made.
    if (!order.empty())
      if (Status s = dir_.SyncEntries(); !s.ok()) return s.Within("syncing the moves");
    return {};
  }

  /// Puts the moves in layers, stably: a move whose new name is the old
  /// name of an earlier move comes a layer after that one; each layer
  /// lasts (one sync of the directory) before the next begins. Most areas
  /// need few: the moves of a shift by one need one layer each, but the
  /// gaps of an area shorten its chains. The layer of each move, in order.
  static std::vector<std::uint32_t> InLayers(std::vector<PackEntry*>* order) {
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> freedAt(65536, kNone);  // by number: the layer of the move out of "N.msg"
    std::vector<std::uint32_t> layers;
    layers.reserve(order->size());
    std::vector<std::size_t> perLayer;
    for (PackEntry* e : *order) {
      std::uint32_t layer = 0;
      if (e->newNumber < 65536 && freedAt[e->newNumber] != kNone) layer = freedAt[e->newNumber] + 1;
      // Any case form: on a file system that ignores case it is the same name.
      if (e->oldNumber < 65536 && platform::SameNameIgnoringCase(e->name, storedmsg::NewMessageName(e->oldNumber)))
        freedAt[e->oldNumber] = layer;
      layers.push_back(layer);
      if (perLayer.size() <= layer) perLayer.resize(layer + 1, 0);
      ++perLayer[layer];
    }
    // A stable counting sort: where each layer begins, then each move in.
    std::size_t at = 0;
    for (std::size_t& n : perLayer) at += std::exchange(n, at);
    std::vector<PackEntry*> sorted(order->size());
    for (std::size_t i = 0; i < order->size(); ++i) sorted[perLayer[layers[i]]++] = (*order)[i];
    *order = std::move(sorted);
    std::sort(layers.begin(), layers.end());
    return layers;
  }

  /// How many moves a killed pack made: they were made in order, so all
  /// up to the last one whose file is under its new name (by inode).
  Status MovesMade(const std::vector<PackEntry*>& order, std::size_t* made) {
    *made = 0;
    for (std::size_t i = order.size(); i-- > 0;) {
      platform::FileStat to;
      const std::string target = storedmsg::NewMessageName(order[i]->newNumber);
      const int err = dir_.StatName(target, &to);
      if (err != 0 && err != ENOENT) return HostFailure(err, false, "examining " + target);
      if (err == 0 && to.inode == order[i]->inode) {
        *made = i + 1;
        break;
      }
    }
    return {};
  }

  /// Where a file that does not move is: under its name, or gone.
  Status Stay(PackEntry& e) {
    platform::FileStat st;
    const int err = dir_.StatName(e.name, &st);
    if (err == ENOENT) e.newNumber = 0;
    else if (err != 0) return HostFailure(err, false, "examining " + e.name);
    return {};
  }

  /// One move of a plan just made: the names are as planned, unless
  /// another program changed them meanwhile.
  Status MoveAsPlanned(PackEntry& e) {
    const int err = dir_.MoveToMessage(e.name, e.newNumber);
    if (err == EEXIST) return Stayed(e);
    if (err == ENOENT) {
      e.newNumber = 0;  // taken out meanwhile
      return {};
    }
    if (err != 0)
      return HostFailure(err, true, "renaming " + e.name + " to " + storedmsg::NewMessageName(e.newNumber));
    ++report_->moved;
    return {};
  }

  /// One move, or what is left of it after a kill (`made`: the killed
  /// pack made it); e.newNumber ends as the number the file has.
  Status Move(PackEntry& e, bool made) {
    if (!recovering_) return MoveAsPlanned(e);
    const std::string target = storedmsg::NewMessageName(e.newNumber);
    platform::FileStat from, to;
    const int errFrom = dir_.StatName(e.name, &from);
    const int errTo = dir_.StatName(target, &to);
    if (errFrom != 0 && errFrom != ENOENT) return HostFailure(errFrom, false, "examining " + e.name);
    if (errTo != 0 && errTo != ENOENT) return HostFailure(errTo, false, "examining " + target);
    const bool hasFrom = errFrom == 0, hasTo = errTo == 0;
    if (hasTo && (to.inode == e.inode || (hasFrom && from.inode == to.inode))) {
      // Linked already: only the old name is left to take out.
      if (hasFrom && from.inode == to.inode) return Unlink(e.name);
      return {};
    }
    // The file under its old name: the one planned, or (its inode changed)
    // a rewrite of it by a reader, unless a later move has put another
    // message there.
    if (hasFrom && (from.inode == e.inode || !targets_.count(e.name))) {
      if (hasTo) return Stayed(e);
      return MoveAsPlanned(e);
    }
    // Neither name has the inode journalled: a reader has rewritten the
    // file, or it went. A move the killed pack did not make still has its
    // file under the old name (no move into it comes before this one) and
    // its new name free (nothing but this move puts a file there).
    if (!made && hasFrom && !hasTo) return MoveAsPlanned(e);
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
