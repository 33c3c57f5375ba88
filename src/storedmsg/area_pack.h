#pragma once
// Pack: renumbers the messages of an area 2, 3, ... in their order
// (pack_plan.h), rewrites the reply links and moves the last-read numbers
// with them, beside writers that keep adding messages and so that a pack
// killed at any moment is finished by the next one.
//
//   1. The plan is journalled (pack_journal.h).
//   2. The moves: each file gets its new name by a rename that keeps an
//      existing name (where the file system has none, by a link, then its
//      old name goes: a reader may see it under two numbers for a moment,
//      never under none). Files that move down go in ascending order,
//      files pushed up in descending order, so a new name is always free
//      by then; and in epochs, each made to last (a sync of the
//      directory) before the next, so that no move can last without the
//      one that freed its name (the file that had the name would be left
//      with none): a move into the name an earlier move freed comes in
//      the epoch after that one's, and where a chain of them would need
//      more than nine, a file of it is set aside under a hidden name
//      (PackAsideName) in the first and given its new name in the last
//      (area_pack.cc, InEpochs). A writer, which numbers above
//      the highest message, never writes into the range: every move left
//      goes below a file that is still there (down), or above the files
//      already pushed up. A new name taken all the same (by another
//      program) leaves that file where it is. A pack that finishes one
//      from a journal first checks each move by inode against the names,
//      so a move done already is not done again; where a reader has
//      rewritten a file since (a new inode), the order tells: every move
//      up to the last one found made was made.
//   3. The journal again, with where each file now is, once the moves
//      last (a sync of the directory first: else the journal could last
//      without some of them).
//   4. The rewrites: each header whose links change gets the new numbers,
//      each word written in place by itself, so that a flag a tosser sets
//      meanwhile (Sent, in the word between them) stays.
//   5. The last-read numbers, from the values journalled in 1.
//   6. One sync, and the journal goes. Without syncfs (SyncAll), each
//      header rewritten in 4 and the last-read file are synced first.

#include <cstdint>
#include <string>

#include "storedmsg/pack_plan.h"
#include "support/result_code.h"
#include "support/status.h"

namespace storedmsg {

struct PackReport {
  bool busy = false;         // another pack holds the area
  bool pending = false;      // a dry run found an unfinished pack
  bool resumed = false;      // an unfinished pack was finished first
  PackPlan plan;             // the entries with their new numbers
  std::int32_t moved = 0;
  std::int32_t stayed = 0;   // could not move: its new name was taken
  std::int32_t rewritten = 0;
  std::int32_t pointersMoved = 0;
  std::string failedStep;    // what failed, with a result code other than 0
  int failedErrno = 0;       // and the errno of its host call (0 for none)
  /// Failed with its journal left: the next pack finishes what this one began.
  bool unfinished = false;
  /// A journal was there that no pack may take up (pack_journal.h):
  /// nothing was changed; what is wrong with it ends failedStep.
  bool journalUntrusted = false;
};

class AreaDirectory;

/// Packs the open area `dir`; with `dryRun` only plans. 0; 5 with
/// report->busy when another pack or a purge runs there
/// (DirectoryLock::Try on the area); 31 with report->journalUntrusted for
/// a journal that cannot be trusted; else the DOS code of the step in
/// report->failedStep (where the journal stays, report->unfinished, for
/// the next pack). What would stop the pack midway is found before
/// anything moves, in a dry run too: a last-read file that cannot be
/// written while its numbers are to move. With no journal there, files a
/// pack set aside are first given message names again
/// (PutBackSetAsideFiles).
support::ResultCode PackArea(AreaDirectory& dir, bool dryRun, PackReport* report);
/// The same for the area at the DOS-form path `areaPath` ("" for the
/// current directory, else ending in "\"), opened first: 3 when it is
/// missing ("opening the area").
support::ResultCode PackArea(const std::string& areaPath, bool dryRun, PackReport* report);

}  // namespace storedmsg
