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

using msgarea::MessageArea;

struct FlagSetter {
  const char* option;
  void (MessageArea::*set)(bool);
};

// In attribute-bit order, which is the order the setters are called in.
constexpr FlagSetter kFlags[] = {
    {"private", &MessageArea::SetPrivate},
    {"crash", &MessageArea::SetCrash},
    {"received", &MessageArea::SetReceived},
    {"sent", &MessageArea::SetSent},
    {"file-attached", &MessageArea::SetFileAttached},
    {"kill-sent", &MessageArea::SetKillSent},
    {"local", &MessageArea::SetLocal},
    {"file-request", &MessageArea::SetFileRequest},
    {"receipt-request", &MessageArea::SetReceiptRequest},
    {"is-receipt", &MessageArea::SetIsReceipt},
    {"audit-request", &MessageArea::SetAuditRequest},
};

OptionSpec PostOptions() {
  OptionSpec spec;
  spec.withValue = {"from", "to", "subject", "date", "time", "cost", "reply-to", "dest", "orig"};
  for (const auto& f : kFlags) spec.flags.insert(f.option);
  return spec;
}

// One body line as one AddTextLine. A line longer than a text goes in
// 255-byte pieces through AddText first, so nothing of it is cut.
void AddBodyLine(MessageArea& area, const std::string& cp437) {
  std::size_t at = 0;
  while (cp437.size() - at > support::Text::kMaxLength) {
    area.AddText(support::Text(std::string_view(cp437).substr(at, support::Text::kMaxLength)));
    at += support::Text::kMaxLength;
  }
  area.AddTextLine(support::Text(std::string_view(cp437).substr(at)));
}

}  // namespace

int PostCommand(const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, PostOptions(), &p, &error)) return UsageError(error);
  if (p.positionals.size() != 1) return UsageError("post takes exactly one DIR");

  auto value = [&](const char* name) {
    auto it = p.values.find(name);
    return it == p.values.end() ? std::string() : it->second;
  };
  std::optional<std::int64_t> cost = 0, replyTo = 0;
  if (p.Has("cost") && !(cost = ParseInteger(value("cost"), 0, 65535)))
    return UsageError("--cost needs a number 0-65535, not \"" + value("cost") + "\"");
  if (p.Has("reply-to") && !(replyTo = ParseInteger(value("reply-to"), 0, 65535)))
    return UsageError("--reply-to needs a message number 0-65535, not \"" + value("reply-to") + "\"");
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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string cp437 = support::Utf8ToCp437(line);
    // A 0 byte would end the stored text and lose every line after it.
    std::replace(cp437.begin(), cp437.end(), '\0', '?');
    lines.push_back(std::move(cp437));
  }
  if (std::cin.bad()) return Failure("cannot read the message body from stdin");

  AreaSession session;
  if (!session.Open(p.positionals[0], &error)) return Failure(error);
  MessageArea& area = session.Area();

  support::PackedDateTime now = platform::PackedNow();
  area.StartNewMessage();
  area.SetFromName(FromUser(value("from")));
  area.SetToName(FromUser(value("to")));
  area.SetSubject(FromUser(value("subject")));
  area.SetDateText(p.Has("date") ? support::Text(value("date")) : support::PackedToDateText(now));
  area.SetTimeText(p.Has("time") ? support::Text(value("time")) : support::PackedToTimeText(now));
  area.SetCost(static_cast<std::uint16_t>(*cost));
  area.SetReplyTo(static_cast<std::int32_t>(*replyTo));
  for (const auto& f : kFlags)
    if (p.flags.count(f.option)) (area.*f.set)(true);
  if (dest) area.SetDestAddress(*dest);
  if (orig) area.SetOrigAddress(*orig);
  for (const auto& l : lines) AddBodyLine(area, l);

  if (auto rc = area.WriteMessage(); rc != 0)
    return Failure("writing the message failed (result code " + std::to_string(rc) + ")");
  std::printf("%d\n", static_cast<int>(area.MessageNumber()));
  return kExitOk;
}

}  // namespace tools
