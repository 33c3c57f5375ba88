/*
 * Posts one message built from the options and from a body read on stdin, and prints the number it
 * was given. PostCommand checks all options first, so a usage error is reported before any input
 * is read. It then reads the body to its end, and only after that opens the area, fills in the
 * message and hands it over in one Post call.
 */
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/cp437.h"
#include "support/date_time.h"
#include "tools/area_session.h"
#include "tools/argument_values.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/display_text.h"

namespace tools {
namespace {

struct Flag {
  const char* option;
  std::uint32_t bit;
};

// The one table serves both PostOptions, which accepts the names, and PostCommand, which sets the
// bits, so a new entry is enough for a new option. An attribute without an entry can't be set from
// the command line.
constexpr Flag kFlags[] = {
    {"private", msgbase::kPrivate},
    {"crash", msgbase::kCrash},
    {"received", msgbase::kReceived},
    {"sent", msgbase::kSent},
    {"file-attached", msgbase::kFileAttached},
    {"kill-sent", msgbase::kKillSent},
    {"local", msgbase::kLocal},
    {"file-request", msgbase::kFileRequest},
    {"receipt-request", msgbase::kReceiptRequest},
    {"is-receipt", msgbase::kIsReceipt},
    {"audit-request", msgbase::kAuditRequest},
};

OptionSpec PostOptions() {
  OptionSpec spec;
  spec.withValue = {"from", "to", "subject", "date", "time", "cost", "reply-to", "dest", "orig"};
  for (const auto& f : kFlags) spec.flags.insert(f.option);
  return spec;
}

}  // namespace

int PostCommand(const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, PostOptions(), &p, &error)) return UsageError(error);
  if (p.positionals.size() != 1) return UsageError("post takes exactly one DIR");

  // An option that wasn't given yields an empty string, so a post without --from, --to or
  // --subject gets that field empty.
  auto value = [&](const char* name) {
    auto it = p.values.find(name);
    return it == p.values.end() ? std::string() : it->second;
  };
  // Both start at 0 so that they can be dereferenced below when the option is absent. The
  // assignment inside each test runs only if the option was given, and a value out of range leaves
  // the optional empty and ends the command.
  std::optional<std::int64_t> cost = 0, replyTo = 0;
  if (p.Has("cost") && !(cost = ParseInteger(value("cost"), 0, 65535)))
    return UsageError("--cost needs a number 0-65535, not \"" + value("cost") + "\"");
  if (p.Has("reply-to") && !(replyTo = ParseInteger(value("reply-to"), 0, 65535)))
    return UsageError("--reply-to needs a message number 0-65535, not \"" + value("reply-to") + "\"");
  // These stay empty when the option is absent, and then neither the address nor its hasDest or
  // hasOrig mark is set below.
  std::optional<support::NetAddress> dest, orig;
  if (p.Has("dest") && !(dest = ParseNetAddress(value("dest"))))
    return UsageError("--dest needs zone:net/node[.point], not \"" + value("dest") + "\"");
  if (p.Has("orig") && !(orig = ParseNetAddress(value("orig"))))
    return UsageError("--orig needs zone:net/node[.point], not \"" + value("orig") + "\"");
  if (p.Has("date") && !IsDateText(value("date")))
    return UsageError("--date needs MM-DD-YY, not \"" + value("date") + "\"");
  if (p.Has("time") && !IsTimeText(value("time")))
    return UsageError("--time needs HH:MM or HH:MM:SS, not \"" + value("time") + "\"");

  // Read the whole body before touching the area: a failed read writes nothing.
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(std::cin, line)) {
    // Input with CR LF line ends leaves the CR on the line, since getline removes only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Not FromUser, which cuts at 255 bytes: a body line may be longer than that.
    std::string cp437 = support::Utf8ToCp437(line);
    // A 0 byte would end the stored text and lose every line after it.
    std::replace(cp437.begin(), cp437.end(), '\0', '?');
    lines.push_back(std::move(cp437));
  }
  // The loop ends in the same way at the end of the input and on a read error; bad() tells the two
  // apart, so that a cut-off body isn't posted.
  if (std::cin.bad()) return Failure("cannot read the message body from stdin");

  AreaSession session;
  if (!session.Open(p.positionals[0], &error)) return Failure(error);
  // The clock is read once for both fields. Two readings around midnight could join the old date
  // to the new time.
  const support::PackedDateTime now = platform::PackedNow();
  msgbase::Message m;
  m.from = FromUser(value("from"));
  m.to = FromUser(value("to"));
  m.subject = FromUser(value("subject"));
  m.dateText = p.Has("date") ? support::Text(value("date")) : support::PackedToDateText(now);
  m.timeText = p.Has("time") ? support::Text(value("time")) : support::PackedToTimeText(now);
  // Both values were checked to lie in 0-65535, so the casts lose nothing.
  m.cost = static_cast<std::uint16_t>(*cost);
  m.replyTo = static_cast<std::int32_t>(*replyTo);
  for (const auto& f : kFlags)
    if (p.flags.count(f.option)) m.attributes |= f.bit;
  if (dest) m.dest = *dest, m.hasDest = true;
  if (orig) m.orig = *orig, m.hasOrig = true;
  m.body = std::move(lines);
  support::Result<std::int32_t> posted = session.Area().Post(m);
  if (!posted.ok()) return Failure("writing the message failed: " + posted.status.Describe());
  // The bare number is all that a successful post prints on stdout, so a script can capture it.
  std::printf("%d\n", static_cast<int>(posted.value));
  return kExitOk;
}

}  // namespace tools
