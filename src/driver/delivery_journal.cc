#include "driver/delivery_journal.h"

#include <fcntl.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "support/fnv_hash.h"
#include "support/hex_text.h"

namespace driver {
namespace {

constexpr const char* kTag = "delivery2";

std::uint64_t Checksum(const std::string& s) {
  return support::Fnv1a(s.data(), s.size());
}

std::string Body(const DeliveryRecord& r) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%s %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %02x %" PRIu64 " %" PRIu64 " ",
                kTag, r.notificationId.device, r.notificationId.inode, r.notificationId.size,
                r.notificationId.modifiedNs, static_cast<unsigned char>(r.area.type), r.area.device,
                r.area.inode);
  // Hex, so that neither the token nor the name can hold a blank or a line end.
  return buf + support::HexText(r.message.bytes) + " " + support::HexText(r.notification);
}

}  // namespace

std::string EncodeRecord(const DeliveryRecord& r) {
  const std::string body = Body(r);
  char sum[32];
  std::snprintf(sum, sizeof sum, " %016" PRIx64 "\n", Checksum(body));
  return body + sum;
}

bool DecodeRecord(const std::string& line, DeliveryRecord* r) {
  const std::size_t cut = line.rfind(' ');
  if (cut == std::string::npos) return false;
  const std::string body = line.substr(0, cut);
  std::uint64_t sum = 0;
  if (std::sscanf(line.c_str() + cut + 1, "%16" SCNx64, &sum) != 1 || sum != Checksum(body))
    return false;
  char tag[16] = {};
  char token[1024] = {};
  char name[1024] = {};
  unsigned type = 0;
  DeliveryRecord d;
  const int got = std::sscanf(body.c_str(),
                              "%15s %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %2x %" SCNu64
                              " %" SCNu64 " %1023s %1023s",
                              tag, &d.notificationId.device, &d.notificationId.inode,
                              &d.notificationId.size, &d.notificationId.modifiedNs, &type,
                              &d.area.device, &d.area.inode, token, name);
  if (got != 10 || std::string(tag) != kTag || !support::FromHexText(token, &d.message.bytes) ||
      !support::FromHexText(name, &d.notification))
    return false;
  d.area.type = static_cast<char>(type);
  // A name inside the door directory, as its search finds them: the
  // journal's records never reach anything else, whoever wrote the file.
  if (d.notification.empty() || d.notification[0] == '.' ||
      d.notification.find_first_of(std::string("/\0", 2)) != std::string::npos)
    return false;
  *r = d;
  return true;
}

DeliveryJournal::~DeliveryJournal() {
  if (fd_ >= 0) (void)platform::Files().Close(fd_);
}

ResultCode DeliveryJournal::Read(std::vector<DeliveryRecord>* out) {
  out->clear();
  int fd = -1;
  const int err = platform::Files().Open(door_, kJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &fd);
  if (err == ENOENT) return support::kOk;
  if (err != 0) return platform::DosErrorFromErrno(err);
  present_ = true;
  std::string text;
  char buf[4096];
  for (;;) {
    std::size_t got = 0;
    if (const int e = platform::Files().Read(fd, buf, sizeof buf, &got)) {
      (void)platform::Files().Close(fd);
      return platform::DosErrorFromErrno(e);
    }
    if (got == 0) break;
    text.append(buf, got);
  }
  (void)platform::Files().Close(fd);
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    DeliveryRecord r;
    if (DecodeRecord(text.substr(at, nl - at), &r)) out->push_back(r);
  }
  empty_ = out->empty() && text.empty();
  return support::kOk;
}

ResultCode DeliveryJournal::OpenForWriting() {
  if (fd_ >= 0) return support::kOk;
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK;
  int err = platform::Files().Open(door_, kJournalName, flags | O_CREAT | O_EXCL, 0600, &fd_);
  if (err == 0) present_ = true;
  if (err == 0) {
    // A new journal: its name must last as its records will.
    if (const int e = platform::Files().Sync(door_)) return platform::DosErrorFromErrno(e, true);
    return support::kOk;
  }
  if (err == EEXIST) err = platform::Files().Open(door_, kJournalName, flags, 0, &fd_);
  if (err != 0) {
    fd_ = -1;
    return platform::DosErrorFromErrno(err, true);
  }
  present_ = true;
  platform::FileStat st;
  if (const int e = platform::Files().StatOpen(fd_, &st)) return platform::DosErrorFromErrno(e);
  // Anything but a regular file is no journal of ours to write into.
  if (st.type != platform::EntryType::kRegular) return support::kAccessDenied;
  empty_ = st.size == 0;
  return support::kOk;
}

ResultCode DeliveryJournal::Commit(const std::vector<DeliveryRecord>& records) {
  if (const ResultCode rc = OpenForWriting()) return rc;
  if (!empty_) {
    if (const int e = platform::Files().Truncate(fd_, 0)) return platform::DosErrorFromErrno(e, true);
  }
  std::string text;
  for (const DeliveryRecord& r : records) text += EncodeRecord(r);
  if (const ResultCode rc = platform::WriteAllTo(fd_, text.data(), text.size())) return rc;
  empty_ = text.empty();
  return platform::DosErrorFromErrno(platform::Files().Sync(fd_), true);
}

ResultCode DeliveryJournal::Clear() {
  if (empty_) return support::kOk;
  if (const ResultCode rc = OpenForWriting()) return rc;
  if (const int e = platform::Files().Truncate(fd_, 0)) return platform::DosErrorFromErrno(e, true);
  empty_ = true;
  return support::kOk;
}

}  // namespace driver

namespace driver {

void DeliveryJournal::Remove() {
  if (!present_ || !empty_) return;
  if (fd_ >= 0) (void)platform::Files().Close(fd_);
  fd_ = -1;
  if (platform::Files().Unlink(door_, kJournalName) == 0) present_ = false;
}

}  // namespace driver
