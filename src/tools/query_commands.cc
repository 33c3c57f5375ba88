/*
 * Answers three small queries on an area: how many messages it has, which unreceived ones are
 * addressed to a name, and a user's last-read number, which LastReadCommand can also set. Each
 * command parses its words through ParsePlain, checks how many there are, opens a session and
 * prints plain numbers, one to a line. The words are checked before the area is opened, so a usage
 * error never depends on the directory.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "tools/area_session.h"
#include "tools/argument_values.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/display_text.h"

namespace tools {
namespace {

// Parses with an empty OptionSpec, as these commands have no options of their own. On false the
// message is already printed and *exitCode holds the code to return; on true *exitCode is left as
// it was.
bool ParsePlain(const Args& args, ParsedArgs* p, int* exitCode) {
  std::string error;
  if (!ParseArgs(args, OptionSpec{}, p, &error)) {
    *exitCode = UsageError(error);
    return false;
  }
  return true;
}

}  // namespace

int CountCommand(const Args& args) {
  ParsedArgs p;
  int rc = 0;
  if (!ParsePlain(args, &p, &rc)) return rc;
  if (p.positionals.size() != 1) return UsageError("count takes exactly one DIR");
  AreaSession session;
  std::string error;
  if (!session.Open(p.positionals[0], &error)) return Failure(error);
  support::Result<std::int32_t> count = session.Area().Count();
  if (!count.ok()) return Failure("cannot count: " + count.status.Describe());
  std::printf("%d\n", static_cast<int>(count.value));
  return kExitOk;
}

int FindCommand(const Args& args) {
  ParsedArgs p;
  int rc = 0;
  if (!ParsePlain(args, &p, &rc)) return rc;
  if (p.positionals.size() < 2 || p.positionals.size() > 3)
    return UsageError("find takes DIR, NAME and an optional NAME2");
  AreaSession session;
  std::string error;
  if (!session.Open(p.positionals[0], &error)) return Failure(error);
  auto& area = session.Area();
  support::Text name1 = FromUser(p.positionals[1]);
  // The lookup takes two names, so a single one is passed twice.
  support::Text name2 = p.positionals.size() == 3 ? FromUser(p.positionals[2]) : name1;
  support::Result<std::vector<std::int32_t>> found = area.FindUnreceivedTo(name1, name2);
  if (!found.ok()) return Failure("cannot find: " + found.status.Describe());
  for (const std::int32_t n : found.value) std::printf("%d\n", static_cast<int>(n));
  // No match shares exit code 1 with a failed lookup, but only the failure prints a message on
  // stderr.
  return found.value.empty() ? kExitFailed : kExitOk;  // as grep: a script can test it
}

int LastReadCommand(const Args& args) {
  ParsedArgs p;
  int rc = 0;
  if (!ParsePlain(args, &p, &rc)) return rc;
  if (p.positionals.size() < 2 || p.positionals.size() > 3)
    return UsageError("lastread takes DIR, USER and an optional NUMBER");
  // The file holds two bytes per user up to the highest one set: a bound on
  // USER keeps a typo from growing it to gigabytes.
  auto user = ParseInteger(p.positionals[1], 0, 65535);
  if (!user) return UsageError("USER must be a number 0-65535, not \"" + p.positionals[1] + "\"");
  // Stays empty when the command should only read. A separate 0 wouldn't do as a mark for that,
  // because 0 is a number the user may store.
  std::optional<std::int64_t> number;
  if (p.positionals.size() == 3) {
    number = ParseInteger(p.positionals[2], 0, 65535);
    if (!number)
      return UsageError("NUMBER must be a message number 0-65535, not \"" + p.positionals[2] + "\"");
  }
  AreaSession session;
  std::string error;
  if (!session.Open(p.positionals[0], &error)) return Failure(error);
  auto& area = session.Area();
  const msgbase::UserKey u{static_cast<std::int32_t>(*user), {}};
  // Without a NUMBER this keeps its default value, which has to count as ok, because the test at
  // the end looks at it in both cases.
  support::Status set;
  if (number) set = area.SetLastRead(u, static_cast<std::int32_t>(*number));
  // Read back after the store, so the printed number is the one the area holds and not merely the
  // one asked for.
  support::Result<std::int32_t> stored = area.LastRead(u);
  if (!stored.ok()) return Failure("cannot read: " + stored.status.Describe());
  std::printf("%d\n", static_cast<int>(stored.value));
  // Reported only after the number is printed: when the store fails, the user sees the value read
  // back along with the error, and the exit code still tells of the failure.
  if (!set.ok())
    return Failure("the last-read number of user " + std::to_string(u.record) +
                   " could not be stored: " + set.Cause());
  return kExitOk;
}

}  // namespace tools
