#pragma once
// The journal of a pack: the whole plan, written (whole or not at all)
// before the first file moves, and written again, with where each file
// then is, before the first header is rewritten. A pack killed at any
// moment leaves it, and the next pack finishes that one first: the moves
// are known again by the files' inodes, the rewrites and the last-read
// numbers are set to values that follow from the journal alone, so doing
// a step twice does no harm (area_pack.h).
//
// Its states, in one pack:
//   absent -> moving -> rewriting -> removed
// A pack that finds a journal a killed pack left takes it up in the state
// it was left in, finishes it, and then packs anew from absent.
//
// The text is support/journal_text.h, sealed: the tag, a record for the
// phase, one for the last-read bytes, one per entry, and the seal.
//
// Invariants:
// - The journal is whole on the disk (synced, renamed, its directory
//   synced) before the first move, and again, as rewriting, after the
//   last move and before the first header is rewritten.
// - Within one pack its phase only moves forward.
// - Only a whole journal is taken up. Written under a temp name and then
//   renamed, it is whole whenever it is there; one cut short, altered
//   (its checksums do not hold), of another format (version 1, which an
//   older version wrote, say) or no regular file (a directory, a link, a
//   FIFO) cannot be trusted, and no pack starts beside it: a plan made
//   afresh from half-moved files would send links and last-read numbers
//   to the wrong messages. The pack stops with nothing changed, and the
//   sysop decides (takes it out to pack anew).
// - Its entries name message files of the area only ("N.MSG" in any
//   case, N their old number), and its numbers lie within 0-65535.

#include <cstdint>
#include <string>

#include "storedmsg/pack_plan.h"
#include "support/journal_text.h"
#include "support/result_code.h"

namespace storedmsg {

class AreaDirectory;

/// Its name in the area: hidden, and no "*.MSG".
inline constexpr const char* kPackJournalName = ".msgarea-pack.journal";
/// The hidden name a pack sets the file aside under that is to get
/// number n (area_pack.h): no "*.MSG", so no reader takes it for a
/// message; known from the journal's plan alone, so the pack that
/// finishes a killed one finds it.
std::string PackAsideName(std::int32_t n);
/// Taken only whole. Version 2: the text of support/journal_text.h
/// (version 1 had one checksum after a header line); a journal of
/// version 1 is no journal now.
inline constexpr support::JournalFormat kPackJournalFormat{"msgarea-pack", 2, true};

enum class PackPhase : int {
  kMoving = 1,     // newNumber: the planned numbers
  kRewriting = 2,  // newNumber: where each file is after the moves
};

std::string EncodePackJournal(const PackPlan& plan, PackPhase phase);
/// False for a text that is no whole journal.
bool DecodePackJournal(const std::string& text, PackPlan* plan, PackPhase* phase);

/// The journal of one pack in the open area `dir`.
class PackJournal {
 public:
  enum class State { kAbsent, kMoving, kRewriting, kRemoved };

  explicit PackJournal(AreaDirectory& dir) : dir_(dir) {}

  /// What is left at the journal's name.
  enum class Left {
    kNone,       // nothing
    kWhole,      // the journal of a pack that did not finish
    kUntrusted,  // something no pack may finish nor pack beside
  };
  /// The journal left by a pack that did not finish, into *plan, and in
  /// *left what was there; for kUntrusted, in *why what is wrong with it
  /// ("is cut short or altered"). Found whole, this journal is in the
  /// state of its phase. 0; else the DOS code of a stat or read that failed.
  support::ResultCode Read(PackPlan* plan, Left* left, std::string* why);
  /// Writes the journal in `phase` in place of the one there, durably: a
  /// temp file synced and renamed, then the directory synced. Moving from
  /// absent, rewriting from moving.
  support::ResultCode Write(const PackPlan& plan, PackPhase phase);
  /// Takes the journal out, durably, once rewriting is done.
  support::ResultCode Remove();

  State state() const { return state_; }

 private:
  AreaDirectory& dir_;
  State state_ = State::kAbsent;
};

/// Takes out the temp file of the journal that a killed pack left.
void RemoveJournalTemp(AreaDirectory& dir);
/// Gives each file a pack set aside (PackAsideName) its message name
/// again, where no journal says where it goes (one taken out by hand):
/// "N.msg", else, that name taken, the first free number above the
/// highest. Only with no journal there; what cannot be put back stays.
void PutBackSetAsideFiles(AreaDirectory& dir);

}  // namespace storedmsg
