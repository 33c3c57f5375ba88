// purge: one pass decides which messages go, then each is erased by number
// once its file is seen to be still the one the pass read. Other writers
// may add messages meanwhile; a number whose file changed, went or came
// anew since the pass is left alone.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tools/area_session.h"
#include "tools/argument_values.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/written_date.h"

namespace tools {
namespace {

struct Rules {
  std::optional<std::int64_t> keep;       // --keep N
  std::optional<std::int64_t> olderThan;  // --older-than DAYS
  bool keepUnread = false;
  bool dryRun = false;
};

struct Candidate {
  std::int32_t number;
  msgbase::Fingerprint read;  // the message as the pass read it
};

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

/// Reads the words into *dir and *rules; the usage error, if any.
std::optional<std::string> ParseRules(const Args& args, std::string* dir, Rules* rules) {
  OptionSpec spec;
  spec.withValue = {"keep", "older-than"};
  spec.flags = {"keep-unread", "dry-run"};
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, spec, &p, &error)) return error;
  if (p.positionals.size() != 1) return "purge takes exactly one DIR";
  if (p.Has("keep") == p.Has("older-than")) return "purge takes one of --keep N and --older-than DAYS";
  const bool byCount = p.Has("keep");
  const std::string option = byCount ? "keep" : "older-than";
  const std::string& text = p.values.at(option);
  const std::optional<std::int64_t> value = ParseInteger(text, 0, kMaxCount);
  if (!value)
    return "--" + option + " needs a number 0-" + std::to_string(kMaxCount) + ", not \"" + text + "\"";
  (byCount ? rules->keep : rules->olderThan) = value;
  rules->keepUnread = p.flags.count("keep-unread") > 0;
  rules->dryRun = p.flags.count("dry-run") > 0;
  *dir = p.positionals[0];
  return std::nullopt;
}

/// The one pass (one directory read) over messages 1 and up: the ones to
/// erase, in number order, and in *total how many messages the pass saw.
support::Result<std::vector<Candidate>> Decide(msgbase::MessageBase& area, const Rules& rules, int* total) {
  const std::int64_t cutoff =
      rules.olderThan ? MinuteOf(platform::TheClock().Now()) - *rules.olderThan * 24 * 60 : 0;
  support::Result<std::vector<std::int32_t>> numbers = area.Numbers();
  if (!numbers.ok()) return numbers.status;
  std::vector<Candidate> erasable;
  *total = 0;
  for (const std::int32_t n : numbers.value) {
    if (n < 1) continue;  // no number a writer gives
    support::Result<msgbase::Message> m = area.Read(n, {});
    // No message by the number (gone since the scan, or only under a name
    // that is not its own): none of its number, as list shows none.
    if (m.status.code() == support::kMessageMissing) continue;
    if (!m.ok()) return m.status;
    ++*total;
    // The area's own data, and what the area says to keep.
    if (m.value.reserved || m.value.readOnly) continue;
    if (rules.keepUnread && !m.value.Has(msgbase::kReceived)) continue;
    if (rules.olderThan) {
      const std::optional<std::int64_t> written = WrittenMinute(m.value);
      if (!written || *written >= cutoff) continue;  // a date it cannot read keeps a message
    }
    erasable.push_back({n, m.value.fingerprint});
  }
  if (rules.keep) {
    // The N highest of those purge may erase stay: what it must keep
    // anyway comes on top of them.
    const auto kept = std::min<std::size_t>(erasable.size(), static_cast<std::size_t>(*rules.keep));
    erasable.resize(erasable.size() - kept);
  }
  return erasable;
}

enum class Outcome { kErased, kLeftAlone, kFailed };

Outcome Erase(msgbase::MessageBase& area, const Candidate& c) {
  const support::Status s = area.Erase(c.number, c.read);
  if (s.ok()) return Outcome::kErased;
  if (s.changed()) {
    std::fprintf(stderr, "msgarea: message %d changed while purge ran; left alone\n",
                 static_cast<int>(c.number));
    return Outcome::kLeftAlone;
  }
  // The host's words where it gave any; else what was found, in the step.
  Failure("cannot erase message " + std::to_string(c.number) + ": " +
          (s.error() != 0 ? s.Cause() : s.Describe()));
  return Outcome::kFailed;
}

}  // namespace

int PurgeCommand(const Args& args) {
  std::string dir;
  Rules rules;
  if (const auto usage = ParseRules(args, &dir, &rules)) return UsageError(*usage);
  int rc = kExitOk;
  AreaSession session;
  std::string error;
  if (!session.Open(dir, &error)) return Failure(error);
  auto& area = session.Area();
  // A dry run too, as pack's: beside a pack its numbers would be half old, half new.
  support::Result<std::unique_ptr<msgbase::MaintenanceHold>> held = area.HoldForMaintenance();
  if (held.status.busy()) return Failure("another pack or purge is running in " + dir + "; try again later");
  if (!held.ok()) return Failure("cannot lock " + dir + ": " + held.status.Cause());
  const std::unique_ptr<msgbase::MaintenanceHold> hold = std::move(held.value);

  int total = 0;
  const support::Result<std::vector<Candidate>> decided = Decide(area, rules, &total);
  if (!decided.ok()) return Failure("cannot purge: " + decided.status.Describe());
  const std::vector<Candidate>& doomed = decided.value;
  int erased = 0;
  for (const Candidate& c : doomed) {
    if (rules.dryRun) {
      std::printf("would erase %d\n", static_cast<int>(c.number));
      ++erased;
      continue;
    }
    switch (Erase(area, c)) {
      case Outcome::kErased:
        std::printf("erased %d\n", static_cast<int>(c.number));
        ++erased;
        break;
      case Outcome::kLeftAlone: break;
      case Outcome::kFailed: rc = kExitFailed; break;
    }
  }
  std::printf(rules.dryRun ? "purge: would erase %d of %d messages, keep %d\n"
                           : "purge: erased %d of %d messages, kept %d\n",
              erased, total, total - erased);
  return rc;
}

}  // namespace tools
