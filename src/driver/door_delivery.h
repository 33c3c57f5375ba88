#pragma once
// Delivering a door directory's notifications, in groups: the notices of a
// group are staged, recorded in the delivery journal, published, made
// durable together, and only then are their notifications erased (and the
// erasures synced once). The screen and the log show each notification in
// turn, as it fared, once its group is through. A notification that cannot
// be erased stays, its notice withdrawn, with a warning; the others go on,
// and the run ends with that failure once they are through. A group ends at
// kGroupNotices notifications or kGroupMs after its first, so that no
// notice waits long for its sync however slow the disk or large the door
// directory.

#include <cstddef>
#include <string>

#include "driver/run_log.h"
#include "platform/console.h"
#include "support/result_code.h"
#include "support/text.h"

namespace driver {

using support::ResultCode;
using support::Text;

inline constexpr std::size_t kGroupNotices = 64;
inline constexpr int kGroupMs = 500;

/// How a step of the run ended: 0, or the I/O failure that ends the run.
struct RunOutcome {
  ResultCode failure = 0;
  std::string failedStep;
  int error = 0;  // the errno behind the failure, where known (0 else)
};

/// A warning line on the console (its bullet red), on standard error too
/// when the output is no terminal, and the same text in the log.
RunOutcome Warn(platform::Console& console, RunLog& log, const Text& what);

/// Finishes what an earlier run left in the journal, then delivers every
/// notification of the door directory open as `door` ("No Processing
/// Required..." when there is none). `doorDir` and `emailDir` are the DOS
/// paths of the parameters. A door directory that is missing (`door` -1)
/// holds nothing. A notification that could not be erased ends the run
/// with its failure only after the others are delivered.
RunOutcome DeliverDoor(platform::Console& console, RunLog& log, const Text& doorDir, int door,
                       const Text& emailDir);

}  // namespace driver
