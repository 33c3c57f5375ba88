/*
 * Runs a pack, or a dry run of one, and turns its outcome into messages and an exit code.
 * PackCommand makes a single Pack call and then tests the result from the most specific case to
 * the most general: another run at work, an unfinished pack in the way, a record that can't be
 * used, any other failure, and last success. The outcome is read even when the status is a
 * failure, because its fields choose the wording.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/display_text.h"
#include "tools/area_session.h"

namespace tools {
namespace {

// Three messages with highest number 3, two of them renumbered, start as "3 messages (highest
// number 3): 2 renumbered".
std::string Counts(const msgbase::PackOutcome& o) {
  // An empty area has no highest number.
  const std::string highestText = o.highest > 0 ? " (highest number " + std::to_string(o.highest) + ")" : "";
  return std::to_string(o.messages) + " messages" + highestText + ": " + std::to_string(o.renumbered) +
         " renumbered, " + std::to_string(o.headersRewritten) + " headers rewritten, " +
         std::to_string(o.pointersMoved) + " last-read numbers moved";
}

// Numbers 4 and 9 give "4, 9". An empty list gives an empty string, which PackCommand takes as
// nothing to report.
std::string HeldUp(const msgbase::PackOutcome& o) {
  std::string numbers;
  for (const std::int32_t n : o.heldUp) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
  return numbers;
}

}  // namespace

int PackCommand(const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, OptionSpec{{}, {"dry-run"}}, &p, &error)) return UsageError(error);
  if (p.positionals.size() != 1) return UsageError("pack takes exactly one DIR");
  const std::string& dir = p.positionals[0];
  const bool dryRun = p.Has("dry-run");
  AreaSession session;
  if (!session.Open(dir, &error)) return Failure(error);
  const support::Result<msgbase::PackOutcome> packed = session.Area().Pack(dryRun);
  const msgbase::PackOutcome& report = packed.value;
  if (packed.status.busy()) return Failure("another pack or purge is running in " + dir + "; try again later");
  // Tested before the general failure below, so that the user gets the command that finishes the
  // pack instead of an error text.
  if (report.pending)
    return Failure(dir + " holds an unfinished pack; run \"msgarea pack " + dir +
                   "\" to finish it first");
  // Printed ahead of the remaining failure checks, so the user learns that the earlier pack was
  // completed even if this one then fails.
  if (report.resumed) std::printf("finished an interrupted pack first\n");
  if (report.recordUntrusted)
    return Failure("pack of " + dir + " stopped: " + packed.status.step() +
                   ", so no unfinished pack can be finished from it; nothing was changed. Take it out "
                   "to pack anew (the links and last-read numbers of messages an unfinished pack had "
                   "moved are then not followed)");
  // "nothing was changed" is added only when the pack is neither unfinished nor resumed. After a
  // resumed pack that claim would be wrong, since finishing the earlier one changed the area, so
  // nothing is added.
  if (!packed.ok())
    return Failure("pack of " + dir + " failed " + packed.status.step() + ": " + packed.status.Cause() +
                   " (error " + std::to_string(packed.status.code()) + ")" +
                   (report.unfinished ? "; run it again to finish it"
                     : report.resumed ? "" : "; nothing was changed"));
  if (dryRun) {
    for (const auto& e : report.moves)
      std::printf("%s -> %d\n", e.shownAs.c_str(), static_cast<int>(e.newNumber));
    std::printf("would pack %s\n", Counts(report).c_str());
  } else {
    std::printf("packed %s\n", Counts(report).c_str());
  }
  // Shown for a dry run as well, since these messages also explain gaps in the planned numbers.
  if (const std::string held = HeldUp(report); !held.empty())
    std::printf("read-only messages keep their numbers, and those after them stay above them: %s;"
                " make them writable to pack them too\n",
                held.c_str());
  if (dryRun) return kExitOk;
  // The counts are already on stdout by now; the failing exit code tells a script that another run
  // is needed.
  if (report.stayed > 0)
    return Failure(std::to_string(report.stayed) +
                   " messages kept their numbers: their new names were taken meanwhile; run "
                   "pack again");
  return kExitOk;
}

}  // namespace tools
