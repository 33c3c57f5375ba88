/*
 * Keeps a pack's plan and phase in a small text file inside the area directory, so that an
 * interrupted pack can be picked up again. Writing encodes the plan, puts it into a temporary file
 * and renames that over the journal; reading loads the journal and decodes it back into a plan.
 * The text holds a tag line, the last-read bytes, a line for each entry and a closing checksum.
 * Encoder and decoder must change together, since fields are known by their position alone.
 */
#include "msgarea/pack_journal.h"

#include <fcntl.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "platform/area_directory.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/message_name.h"
#include "platform/staged_message.h"

namespace msgarea {

using support::ResultCode;

namespace {

constexpr const char* kTag = "msgarea-pack1";
constexpr const char* kTempName = ".msgarea-pack.tmp";

std::uint64_t Checksum(const std::string& s) {
  return platform::MessageHash(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Accepts lower-case digits only, as Hex writes them, and an even count of them; on a bad digit,
// out keeps the bytes converted so far. Empty input succeeds with no bytes.
bool Unhex(const std::string& hex, std::vector<std::uint8_t>* out) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return true;
}

// The bit values are part of the journal format and are taken apart again in DecodePackJournal; a
// read-only entry with a header gives 1 + 8 = 9.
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
  // The plus sign tells a last-read file that was found empty ("+") from one that was not found
  // ("-").
  text += plan.lastReadFound ? "+" + Hex(plan.lastRead.data(), plan.lastRead.size()) : "-";
  text += "\n";
  for (const PackEntry& e : plan.entries) {
    std::snprintf(line, sizeof line, "%d %" PRIu64 " %d %u %u %u ", e.oldNumber, e.inode,
                  e.newNumber, e.replyTo, e.nextReply, Flags(e));
    text += line;
    // Names go out as hex so that blanks in them cannot split the field when the decoder reads by
    // whitespace; "5.MSG" becomes 352e4d5347.
    text += Hex(reinterpret_cast<const std::uint8_t*>(e.name.data()), e.name.size());
    text += "\n";
  }
  std::snprintf(line, sizeof line, "end %016" PRIx64 "\n", Checksum(text));
  return text + line;
}

// Fills plan and phase as it goes, so after a false return they may be half changed and must not
// be used.
bool DecodePackJournal(const std::string& text, PackPlan* plan, PackPhase* phase) {
  // The trailer has to start a line, and its sum covers everything before it; a journal cut short
  // or altered fails here before any field is parsed.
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
  if (plan->lastReadFound && (tag[0] != '+' || !Unhex(tag.substr(1), &plan->lastRead))) return false;
  plan->entries.assign(count, PackEntry());
  for (PackEntry& e : plan->entries) {
    unsigned reply = 0, next = 0, flags = 0;
    std::string nameHex;
    if (!(in >> e.oldNumber >> e.inode >> e.newNumber >> reply >> next >> flags >> nameHex))
      return false;
    std::vector<std::uint8_t> name;
    if (!Unhex(nameHex, &name)) return false;
    e.name.assign(name.begin(), name.end());
    // Only message files of this directory: whoever wrote the journal,
    // its names reach nothing else.
    if (platform::MessageNumberOfName(e.name) != e.oldNumber || e.name.find('/') != std::string::npos)
      return false;
    // Checked while still wide, because the casts below would silently turn a reply of 65537 into
    // 1.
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

// The order matters: write, sync the file, rename, then sync the directory. The journal's name
// thus never stands for half-written bytes, and success is reported only once the name has been
// synced too.
ResultCode WritePackJournal(platform::AreaDirectory& dir, const PackPlan& plan, PackPhase phase) {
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
  // Up to here an earlier journal is still in place untouched, so dropping the temporary file is
  // all the cleanup needed.
  if (rc != support::kOk) {
    (void)fs.Unlink(dir.Descriptor(), kTempName);
    return rc;
  }
  return dir.SyncEntries();
}

// Use plan and phase only when found comes back true; kOk alone also covers an area without a
// journal.
ResultCode ReadPackJournal(platform::AreaDirectory& dir, PackPlan* plan, PackPhase* phase,
                           bool* found) {
  auto& fs = platform::Files();
  *found = false;
  int fd = -1;
  // O_NOFOLLOW refuses a symbolic link under the journal's name, and O_NONBLOCK keeps the open
  // from waiting on a FIFO.
  const int err = fs.Open(dir.Descriptor(), kPackJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &fd);
  if (err == ENOENT) return support::kOk;
  if (err != 0) return platform::DosErrorFromErrno(err);
  std::string text;
  char buf[65536];
  int readErr = 0;
  for (;;) {
    std::size_t got = 0;
    if ((readErr = fs.Read(fd, buf, sizeof buf, &got)) != 0 || got == 0) break;
    text.append(buf, got);
  }
  (void)fs.Close(fd);
  if (readErr != 0) return platform::DosErrorFromErrno(readErr);
  *found = DecodePackJournal(text, plan, phase);
  return support::kOk;
}

ResultCode RemovePackJournal(platform::AreaDirectory& dir) {
  const int err = platform::Files().Unlink(dir.Descriptor(), kPackJournalName);
  // A journal already gone counts as removed, and the directory is synced even then, so repeating
  // the call after an interruption still makes the removal last.
  if (err != 0 && err != ENOENT) return platform::DosErrorFromErrno(err, true);
  return dir.SyncEntries();
}

void RemoveJournalTemp(platform::AreaDirectory& dir) {
  (void)platform::Files().Unlink(dir.Descriptor(), kTempName);
}

}  // namespace msgarea
