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
// - Only a whole journal is one: one cut short, altered, or of another
//   format (version 1, which an older version wrote, say) is none, and the
//   pack plans afresh from the files as they are. For a pack killed under
//   that older version the links and last-read numbers of the messages it
//   had moved are then not followed.
// - Its entries name message files of the area only ("N.MSG" in any
//   case, N their old number), and its numbers lie within 0-65535.

#include <string>

#include "storedmsg/pack_plan.h"
#include "support/journal_text.h"
#include "support/result_code.h"

namespace storedmsg {

class AreaDirectory;

/// Its name in the area: hidden, and no "*.MSG".
inline constexpr const char* kPackJournalName = ".msgarea-pack.journal";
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

  /// The journal left by a pack that did not finish; *found false when
  /// there is none. One that is not whole (its writer died before the
  /// rename, or someone else wrote it) is no journal. Found, this journal
  /// is in the state of its phase.
  support::ResultCode Read(PackPlan* plan, bool* found);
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

}  // namespace storedmsg
