#pragma once
// The journal of a pack: the whole plan, written (whole or not at all)
// before the first file moves, and written again, with where each file
// then is, before the first header is rewritten. A pack killed at any
// moment leaves it, and the next pack finishes that one first: the moves
// are known again by the files' inodes, the rewrites and the last-read
// numbers are set to values that follow from the journal alone, so doing
// a step twice does no harm (area_pack.h).

#include <string>

#include "storedmsg/pack_plan.h"
#include "support/result_code.h"

namespace storedmsg {

class AreaDirectory;


/// Its name in the area: hidden, and no "*.MSG".
inline constexpr const char* kPackJournalName = ".msgarea-pack.journal";

enum class PackPhase : int {
  kMoving = 1,     // newNumber: the planned numbers
  kRewriting = 2,  // newNumber: where each file is after the moves
};

std::string EncodePackJournal(const PackPlan& plan, PackPhase phase);
/// False for a text that is no whole journal.
bool DecodePackJournal(const std::string& text, PackPlan* plan, PackPhase* phase);

/// Writes the journal in place of the one there, durably: a temp file
/// synced and renamed, then the directory synced.
support::ResultCode WritePackJournal(storedmsg::AreaDirectory& dir, const PackPlan& plan,
                                     PackPhase phase);
/// The journal left by a pack that did not finish; *found false when
/// there is none. One that is not whole (its writer died before the
/// rename, or someone else wrote it) is no journal.
support::ResultCode ReadPackJournal(storedmsg::AreaDirectory& dir, PackPlan* plan, PackPhase* phase,
                                    bool* found);
/// Takes the journal out, durably.
support::ResultCode RemovePackJournal(storedmsg::AreaDirectory& dir);
/// Takes out the temp file of the journal that a killed pack left.
void RemoveJournalTemp(storedmsg::AreaDirectory& dir);

}  // namespace storedmsg
