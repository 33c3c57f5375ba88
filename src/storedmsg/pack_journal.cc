#include "storedmsg/pack_journal.h"

#include <fcntl.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "storedmsg/area_directory.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "storedmsg/message_name.h"
#include "storedmsg/staged_message.h"
#include "support/hex_text.h"

namespace storedmsg {

using support::ResultCode;

namespace {

constexpr const char* kTag = "msgarea-pack1";
constexpr const char* kTempName = ".msgarea-pack.tmp";
/// Far above a plan of 65535 entries (about 60 bytes each).
constexpr std::size_t kMaxJournalBytes = 64u << 20;

std::uint64_t Checksum(const std::string& s) {
  return storedmsg::MessageHash(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

unsigned Flags(const PackEntry& e) {
  return (e.hasHeader ? 1u : 0u) | (e.numberFile ? 2u : 0u) | (e.fixed ? 4u : 0u) |
         (e.readOnly ? 8u : 0u);
}

}  // namespace

std::string EncodePackJournal(const PackPlan& plan, PackPhase phase) {
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line, "%s %d %zu\n", kTag, static_cast<int>(phase), plan.entries.size());
  text += line;
  text += "lastread ";
  text += plan.lastReadFound
              ? "+" + support::HexText({reinterpret_cast<const char*>(plan.lastRead.data()),
                                        plan.lastRead.size()})
              : "-";
  text += "\n";
  for (const PackEntry& e : plan.entries) {
    std::snprintf(line, sizeof line, "%d %" PRIu64 " %d %u %u %u ", e.oldNumber, e.inode,
                  e.newNumber, e.replyTo, e.nextReply, Flags(e));
    text += line;
    text += support::HexText(e.name);
    text += "\n";
  }
  std::snprintf(line, sizeof line, "end %016" PRIx64 "\n", Checksum(text));
  return text + line;
}

bool DecodePackJournal(const std::string& text, PackPlan* plan, PackPhase* phase) {
  const std::size_t endAt = text.rfind("end ");
  if (endAt == std::string::npos || (endAt > 0 && text[endAt - 1] != '\n')) return false;
  std::uint64_t sum = 0;
  if (std::sscanf(text.c_str() + endAt, "end %16" SCNx64, &sum) != 1 ||
      sum != Checksum(text.substr(0, endAt)))
    return false;
  std::istringstream in(text.substr(0, endAt));
  std::string tag, word;
  int ph = 0;
  std::size_t count = 0;
  if (!(in >> tag >> ph >> count) || tag != kTag || (ph != 1 && ph != 2)) return false;
  *phase = static_cast<PackPhase>(ph);
  if (!(in >> word >> tag) || word != "lastread") return false;
  plan->lastReadFound = tag != "-";
  plan->lastRead.clear();
  if (plan->lastReadFound) {
    std::string bytes;
    if (tag[0] != '+' || !support::FromHexText(std::string_view(tag).substr(1), &bytes)) return false;
    plan->lastRead.assign(bytes.begin(), bytes.end());
  }
  plan->entries.assign(count, PackEntry());
  for (PackEntry& e : plan->entries) {
    unsigned reply = 0, next = 0, flags = 0;
    std::string nameHex;
    if (!(in >> e.oldNumber >> e.inode >> e.newNumber >> reply >> next >> flags >> nameHex))
      return false;
    if (!support::FromHexText(nameHex, &e.name)) return false;
    // Only message files of this directory: whoever wrote the journal,
    // its names reach nothing else.
    if (storedmsg::MessageNumberOfName(e.name) != e.oldNumber || e.name.find('/') != std::string::npos)
      return false;
    if (e.newNumber < 0 || e.newNumber > 65535 || reply > 65535 || next > 65535) return false;
    e.replyTo = static_cast<std::uint16_t>(reply);
    e.nextReply = static_cast<std::uint16_t>(next);
    e.hasHeader = flags & 1u;
    e.numberFile = flags & 2u;
    e.fixed = flags & 4u;
    e.readOnly = flags & 8u;
  }
  return true;
}

ResultCode WritePackJournal(storedmsg::AreaDirectory& dir, const PackPlan& plan, PackPhase phase) {
  auto& fs = platform::Files();
  const std::string text = EncodePackJournal(plan, phase);
  int fd = -1;
  if (const int err = fs.Open(dir.Descriptor(), kTempName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW,
                              0600, &fd))
    return platform::DosErrorFromErrno(err, true);
  ResultCode rc = platform::WriteAllTo(fd, text.data(), text.size());
  if (rc == support::kOk) rc = platform::DosErrorFromErrno(fs.Sync(fd), true);
  (void)fs.Close(fd);
  if (rc == support::kOk)
    rc = platform::DosErrorFromErrno(fs.Rename(dir.Descriptor(), kTempName, kPackJournalName), true);
  if (rc != support::kOk) {
    (void)fs.Unlink(dir.Descriptor(), kTempName);
    return rc;
  }
  return dir.SyncEntries();
}

ResultCode ReadPackJournal(storedmsg::AreaDirectory& dir, PackPlan* plan, PackPhase* phase,
                           bool* found) {
  *found = false;
  std::vector<std::uint8_t> bytes;
  platform::FileStat st;
  const ResultCode rc = dir.ReadName(kPackJournalName, kMaxJournalBytes, &bytes, &st);
  if (rc == support::kFileNotFound) return support::kOk;
  if (rc != support::kOk) return rc;
  *found = DecodePackJournal(std::string(bytes.begin(), bytes.end()), plan, phase);
  return support::kOk;
}

ResultCode RemovePackJournal(storedmsg::AreaDirectory& dir) {
  const int err = platform::Files().Unlink(dir.Descriptor(), kPackJournalName);
  if (err != 0 && err != ENOENT) return platform::DosErrorFromErrno(err, true);
  return dir.SyncEntries();
}

void RemoveJournalTemp(storedmsg::AreaDirectory& dir) {
  (void)platform::Files().Unlink(dir.Descriptor(), kTempName);
}

}  // namespace storedmsg
