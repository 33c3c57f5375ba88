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
  std::printf("%d\n", static_cast<int>(session.Area().CountMessages()));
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
  support::Text name2 = p.positionals.size() == 3 ? FromUser(p.positionals[2]) : name1;
  bool found = false;
  for (area.FindFirstFor(name1, name2); area.FindFound(); area.FindNextFor()) {
    std::printf("%d\n", static_cast<int>(area.MessageNumber()));
    found = true;
  }
  return found ? kExitOk : kExitFailed;  // as grep: a script can test it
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
  auto u = static_cast<std::int32_t>(*user);
  if (number) area.SetLastRead(u, static_cast<std::int32_t>(*number));
  std::int32_t stored = area.GetLastRead(u);
  std::printf("%d\n", static_cast<int>(stored));
  if (number && stored != *number)
    return Failure("the last-read number of user " + std::to_string(u) + " could not be stored");
  return kExitOk;
}

}  // namespace tools
