#include <algorithm>
#include <cstdio>
#include <string>

#include "storedmsg/area_pack.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/display_text.h"
#include "platform/working_directory.h"

namespace tools {
namespace {

/// A message file as the mapping shows it: its number, or its name where
/// it is not the file read under that number ("007.MSG", "5.msg" beside
/// "5.MSG").
std::string OldText(const storedmsg::PackEntry& e) {
  return e.numberFile ? std::to_string(e.oldNumber) : e.name;
}

std::string Counts(const storedmsg::PackPlan& plan, std::int32_t renumbered, std::int32_t headers,
                   std::int32_t pointers) {
  std::int32_t highest = 0;
  for (const auto& e : plan.entries)
    if (e.newNumber > highest) highest = e.newNumber;
  return std::to_string(plan.entries.size()) + " messages (highest number " +
         std::to_string(highest) + "): " +
         std::to_string(renumbered) + " renumbered, " + std::to_string(headers) +
         " headers rewritten, " + std::to_string(pointers) + " last-read numbers moved";
}

/// The read-only messages that keep a number above the one they would
/// get: each holds the messages after it up (a full area stays full).
std::string HeldUp(const storedmsg::PackPlan& plan) {
  std::string numbers;
  std::int32_t next = 2;
  for (const auto& e : plan.entries) {
    if (e.readOnly && e.numberFile && e.oldNumber > next)
      numbers += (numbers.empty() ? "" : ", ") + std::to_string(e.oldNumber);
    if (e.newNumber != 0) next = std::max(next, e.newNumber + 1);
  }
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
  std::string reason;
  // Inside DIR, the library's area path is "": no length limit on DIR.
  if (auto code = platform::EnterHostDirectory(dir, &reason); code != 0)
    return Failure("cannot open area directory " + dir + ": " + reason + " (result code " +
                   std::to_string(code) + ")");
  storedmsg::PackReport report;
  const auto rc = storedmsg::PackArea("", dryRun, &report);
  if (report.busy) return Failure("another pack or purge is running in " + dir + "; try again later");
  if (report.pending)
    return Failure(dir + " holds an unfinished pack; run \"msgarea pack " + dir +
                   "\" to finish it first");
  if (report.resumed) std::printf("finished an interrupted pack first\n");
  if (rc != 0)
    return Failure("pack of " + dir + " failed " + report.failedStep + " (result code " +
                   std::to_string(rc) + "); run it again to finish it");
  if (dryRun) {
    for (const auto& e : report.plan.entries)
      std::printf("%s -> %d\n", OldText(e).c_str(), static_cast<int>(e.newNumber));
    const storedmsg::PackChanges c = storedmsg::CountChanges(report.plan);
    std::printf("would pack %s\n", Counts(report.plan, c.renumbered, c.headers, c.pointers).c_str());
  } else {
    std::printf("packed %s\n", Counts(report.plan, report.moved, report.rewritten,
                                      report.pointersMoved).c_str());
  }
  if (const std::string held = HeldUp(report.plan); !held.empty())
    std::printf("read-only messages keep their numbers, and those after them stay above them: %s;"
                " make them writable to pack them too\n",
                held.c_str());
  if (dryRun) return kExitOk;
  if (report.stayed > 0)
    return Failure(std::to_string(report.stayed) +
                   " messages kept their numbers: their new names were taken meanwhile; run "
                   "pack again");
  return kExitOk;
}

}  // namespace tools
