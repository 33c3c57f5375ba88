/*
 * Prints one message of an area on stdout. The arguments are checked before the area is opened,
 * and the output, as header and text or as JSON, is built whole in memory before it is written.
 * Bad arguments leave through UsageError and a failed open or read through Failure, so stdout
 * stays empty in those cases.
 */
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/area_session.h"
#include "tools/argument_values.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/message_json.h"
#include "tools/message_view.h"

namespace tools {

int ShowCommand(const Args& args) {
  OptionSpec spec;
  spec.withValue = {"width"};
  spec.flags = {"kludges", "json"};
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, spec, &p, &error)) return UsageError(error);
  if (p.positionals.size() != 2) return UsageError("show takes DIR and NUMBER");
  auto number = ParseInteger(p.positionals[1], INT32_MIN, INT32_MAX);
  if (!number) return UsageError("not a message number: \"" + p.positionals[1] + "\"");
  std::int64_t width = 79;
  if (p.Has("width")) {
    // Width 0 would never advance through the text.
    auto w = ParseInteger(p.values["width"], 1, 255);
    if (!w) return UsageError("--width needs a number 1-255, not \"" + p.values["width"] + "\"");
    width = *w;
  }

  AreaSession session;
  if (!session.Open(p.positionals[0], &error)) return Failure(error);
  // Both casts keep their value: number was parsed within the int32 range, and width is 79 or lies
  // in 1-255.
  support::Result<msgbase::Message> m =
      session.Area().Read(static_cast<std::int32_t>(*number), {static_cast<std::uint16_t>(width)});
  if (m.status.code() == support::kMessageMissing)
    return Failure("no message " + std::to_string(*number) + " (error 200)");
  if (!m.ok()) return Failure("cannot show: " + m.status.Describe());
  const std::string text = TextLines(m.value, p.flags.count("kludges") > 0);
  std::string out;
  if (p.flags.count("json") > 0) {
    out = MessageJson(m.value, &text) + "\n";
  } else {
    out = HeaderLines(m.value) + "\n" + text;
  }
  // Written by length, so a zero byte in the text would not cut the output short.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

}  // namespace tools
