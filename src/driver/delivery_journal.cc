#include "driver/delivery_journal.h"

#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/journal_file.h"
#include "support/hex_text.h"
#include "support/journal_text.h"

namespace driver {
namespace {

/// Records committed in place and kept line by line. Version 3: the tag
/// once, on the first line (version 2 began each record with it); a
/// journal of version 2 is no journal now.
constexpr support::JournalFormat kFormat{"delivery", 3, false};
/// The tag line and a group's records at their longest: what is read of
/// a journal file, however large it is (a sparse one can say any size).
constexpr std::size_t kMaxJournalBytes = 64 + kMaxJournalRecords * kMaxRecordLine;

std::string Body(const DeliveryRecord& r) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %02x %" PRIu64 " %" PRIu64 " ",
                r.notificationId.device, r.notificationId.inode, r.notificationId.size,
                r.notificationId.modifiedNs, static_cast<unsigned char>(r.area.type), r.area.device,
                r.area.inode);
  // Hex, so that neither the token nor the name can hold a blank or a line end.
  return buf + support::HexText(r.message.bytes) + " " + support::HexText(r.notification);
}

bool ParseBody(const std::string& body, DeliveryRecord* r) {
  char token[1024] = {};
  char name[1024] = {};
  unsigned type = 0;
  DeliveryRecord d;
  const int got = std::sscanf(body.c_str(),
                              "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %2x %" SCNu64
                              " %" SCNu64 " %1023s %1023s",
                              &d.notificationId.device, &d.notificationId.inode,
                              &d.notificationId.size, &d.notificationId.modifiedNs, &type,
                              &d.area.device, &d.area.inode, token, name);
  if (got != 9 || !support::FromHexText(token, &d.message.bytes) ||
      !support::FromHexText(name, &d.notification))
    return false;
  d.area.type = static_cast<char>(type);
  // Only the text this encoder writes: nothing more, no other spelling.
  if (Body(d) != body) return false;
  // A name inside the door directory, as its search finds them: the
  // journal's records never reach anything else, whoever wrote the file.
  if (d.notification.empty() || d.notification[0] == '.' ||
      d.notification.find_first_of(std::string("/\0", 2)) != std::string::npos)
    return false;
  *r = d;
  return true;
}

}  // namespace

std::string EncodeRecord(const DeliveryRecord& r) { return support::JournalLine(Body(r)); }

bool DecodeRecord(const std::string& line, DeliveryRecord* r) {
  std::string body;
  return support::JournalLineRecord(line, &body) && ParseBody(body, r);
}

std::string EncodeDeliveryJournal(const std::vector<DeliveryRecord>& records) {
  std::vector<std::string> bodies;
  bodies.reserve(records.size());
  for (const DeliveryRecord& r : records) bodies.push_back(Body(r));
  return support::EncodeJournal(kFormat, bodies);
}

std::vector<DeliveryRecord> DecodeDeliveryJournal(const std::string& text) {
  std::vector<DeliveryRecord> out;
  for (const std::string& body : support::DecodeJournal(text, kFormat).records) {
    DeliveryRecord r;
    if (ParseBody(body, &r)) out.push_back(std::move(r));
  }
  return out;
}

DeliveryJournal::~DeliveryJournal() {
  if (fd_ >= 0) (void)platform::Files().Close(fd_);
}

void DeliveryJournal::NoteTrust(platform::JournalTrust trust) {
  if (trust == platform::JournalTrust::kOwn || trust == platform::JournalTrust::kMissing) return;
  unusable_ = trust;
  if (name_ == kJournalName && fd_ < 0) {
    // Written beside it from now on, under a name Commit makes.
    name_.clear();
    present_ = false;
    empty_ = true;
  }
}

std::string DeliveryJournal::Unusable() const {
  return unusable_ == platform::JournalTrust::kOwn ? std::string() : platform::JournalTrustText(unusable_);
}

ResultCode DeliveryJournal::FindLeftOver(std::vector<std::string>* names) {
  names->clear();
  platform::JournalTrust trust = platform::JournalTrust::kMissing;
  if (const int err = platform::ExamineJournalFile(door_, kJournalName, &trust))
    return platform::DosErrorFromErrno(err);
  NoteTrust(trust);
  std::vector<std::string> beside;
  if (const ResultCode rc = platform::FindJournalsBeside(door_, kJournalName, kMaxLeftOver, &beside)) return rc;
  if (trust == platform::JournalTrust::kOwn) names->push_back(kJournalName);
  for (std::string& n : beside)
    if (n != name_) names->push_back(std::move(n));
  return support::kOk;
}

ResultCode DeliveryJournal::ReadFile(const std::string& name, std::vector<DeliveryRecord>* out) {
  out->clear();
  std::string text;
  platform::JournalTrust trust = platform::JournalTrust::kMissing;
  if (const ResultCode rc = platform::ReadOwnJournalFile(door_, name, kMaxJournalBytes, &text, &trust)) return rc;
  if (name == kJournalName) NoteTrust(trust);
  if (trust != platform::JournalTrust::kOwn) return support::kOk;
  *out = DecodeDeliveryJournal(text);
  if (out->size() > kMaxJournalRecords) out->resize(kMaxJournalRecords);
  if (name == name_) {
    present_ = true;
    empty_ = out->empty() && text.empty();
  }
  return support::kOk;
}

ResultCode DeliveryJournal::Settle(const std::string& name) {
  if (name == name_) return Clear();
  const int err = platform::Files().Unlink(door_, name);
  return err == 0 || err == ENOENT ? support::kOk : platform::DosErrorFromErrno(err, true);
}

ResultCode DeliveryJournal::OpenForWriting() {
  if (fd_ >= 0) return support::kOk;
  std::int64_t size = 0;
  if (name_ == kJournalName) {
    platform::JournalTrust trust = platform::JournalTrust::kMissing;
    if (const ResultCode rc = platform::OpenOwnJournalFile(door_, kJournalName, &fd_, &size, &trust)) return rc;
    if (fd_ < 0) NoteTrust(trust);
  }
  if (fd_ < 0) {
    if (const ResultCode rc = platform::CreateJournalBeside(door_, kJournalName, &fd_, &name_)) {
      name_.clear();
      return rc;
    }
  }
  // Its name is synced by the first Commit, not here: emptying it after
  // recovery needs no sync, and recovery syncs its own erasures.
  nameDurable_ = false;
  present_ = true;
  empty_ = size == 0;
  return support::kOk;
}

ResultCode DeliveryJournal::Commit(const std::vector<DeliveryRecord>& records) {
  assert(!records.empty() && "a group without notices has nothing to journal");
  committed_ = false;
  if (const ResultCode rc = OpenForWriting()) return rc;
  // The name lasts before any record in it counts (also for a journal
  // found there: the run that made it may have died before its sync).
  if (!nameDurable_) {
    if (const int e = platform::Files().Sync(door_)) return platform::DosErrorFromErrno(e, true);
    nameDurable_ = true;
  }
  const std::string text = EncodeDeliveryJournal(records);
  const ResultCode rc = platform::RewriteJournalFile(fd_, text, !empty_);
  // Whatever failed, bytes may be there now.
  empty_ = false;
  committed_ = rc == support::kOk;
  return rc;
}

ResultCode DeliveryJournal::Clear() {
  committed_ = false;
  if (empty_) return support::kOk;
  if (const ResultCode rc = OpenForWriting()) return rc;
  if (const int e = platform::Files().Truncate(fd_, 0)) return platform::DosErrorFromErrno(e, true);
  empty_ = true;
  return support::kOk;
}

void DeliveryJournal::Remove() {
  if (!present_ || !empty_ || name_.empty()) return;
  if (fd_ >= 0) (void)platform::Files().Close(fd_);
  fd_ = -1;
  if (platform::Files().Unlink(door_, name_) == 0) present_ = false;
}

}  // namespace driver
