// The writing side of an area directory: new messages published under a
// free number, rewrites and erasures of existing ones. No reader ever sees
// a partial file, no failure leaves one behind, and no new message
// replaces an existing file.

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>

#include "platform/area_directory.h"
#include "platform/area_view.h"
#include "platform/case_forms.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/message_name.h"

namespace platform {

using support::ResultCode;

namespace {

constexpr int kTempNameAttempts = 64;

/// Errors by which a file system says it has no hard links.
bool LinksUnsupported(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == EXDEV || err == ENOSYS;
}

/// A name for a temp file, hidden by its leading dot (the scans skip it),
/// unlikely to be shared by two writers at once; the exclusive create makes
/// sure of it.
std::string TempName() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t processSalt =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(&counter);
  thread_local std::uint64_t threadSalt = reinterpret_cast<std::uintptr_t>(&threadSalt);
  std::uint64_t v = processSalt ^ (threadSalt << 7) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                    static_cast<std::uint64_t>(
                        std::chrono::high_resolution_clock::now().time_since_epoch().count());
  static const char kHex[] = "0123456789abcdef";
  std::string name = ".wp";
  for (int i = 0; i < 16; ++i) name += kHex[(v >> (4 * i)) & 0xF];
  return name + ".tmp";
}

/// The name a new file of message n gets: lower case, as Linux mail
/// software writes and reads it.
std::string NewMessageName(std::int32_t n) { return LowerAscii(MessageFileName(n)); }

/// Writes the bytes and the final 0, syncs and closes. The file is closed
/// on every path.
ResultCode WriteWhole(DosFile& file, const std::uint8_t* bytes, std::size_t count) {
  // One write for a message of ordinary size: the bytes and the 0 together.
  constexpr std::size_t kJoined = 64 * 1024;
  ResultCode rc = support::kOk;
  if (count < kJoined) {
    std::uint8_t joined[kJoined];
    std::copy(bytes, bytes + count, joined);
    joined[count] = 0;
    rc = file.Write(joined, count + 1);
  } else {
    static const std::uint8_t kZero = 0;
    rc = file.Write(bytes, count);
    if (rc == support::kOk) rc = file.Write(&kZero, 1);
  }
  if (rc == support::kOk) rc = file.Sync();
  const ResultCode closed = file.Close();
  return rc != support::kOk ? rc : closed;
}

}  // namespace

ResultCode AreaDirectory::WriteTemp(const std::uint8_t* bytes, std::size_t count,
                                    std::string* temp) {
  DosFile file;
  ResultCode rc = support::kFileExists;
  for (int i = 0; i < kTempNameAttempts && rc == support::kFileExists; ++i) {
    *temp = TempName();
    rc = file.CreateNewIn(dir_, *temp);
  }
  if (rc != support::kOk) return support::kFileNotOpen;
  rc = WriteWhole(file, bytes, count);
  if (rc != support::kOk) (void)Files().Unlink(dir_, *temp);
  return rc;
}

/// Makes a just published name durable. When the directory sync fails the
/// message is taken out again, so that the failure reported is true and a
/// caller that keeps the job writes it once later. A message that cannot be
/// taken out stays whole in the area and counts as written.
ResultCode AreaDirectory::Settle(const std::string& published) {
  const int err = Files().Sync(dir_);
  if (err == 0) return support::kOk;
  const ResultCode rc = DosErrorFromErrno(err, true);
  return Files().Unlink(dir_, published) == 0 ? rc : support::kOk;
}

int AreaDirectory::LinkNew(const std::string& temp, const std::string& target) {
  if (ViewReady()) return Views().LinkMessage(dir_, stat_, temp, target);
  return Files().Link(dir_, temp, target);
}

AreaDirectory::Placement AreaDirectory::PlaceUnderFreeNumber(
    std::int32_t n, std::int32_t* numberUsed, const std::function<int(const std::string&)>& place) {
  for (; n <= kHighestWritableNumber; ++n) {
    *numberUsed = n;
    std::string existing;
    const ResultCode rc = MessageFile(n, &existing);
    if (rc == support::kOk) continue;  // taken
    if (rc != support::kFileNotFound) return {Placement::kLookupFailed, 0, {}};
    std::string target = NewMessageName(n);
    const int err = place(target);
    if (err == 0) return {Placement::kPlaced, 0, std::move(target)};
    // Taken all the same: by a name no message file holds (a link to
    // nowhere, a directory) or by another writer just now.
    if (err != EEXIST) return {Placement::kRefused, err, {}};
  }
  *numberUsed = kHighestWritableNumber + 1;
  return {Placement::kFull, 0, {}};
}

ResultCode AreaDirectory::Publish(const std::uint8_t* bytes, std::size_t count, std::int32_t first,
                                  std::int32_t* numberUsed) {
  *numberUsed = first;
  if (first > kHighestWritableNumber) return support::kCannotMakeEntry;
  if (dir_ < 0) return support::kFileNotOpen;
  std::string temp;
  if (const ResultCode rc = WriteTemp(bytes, count, &temp)) return rc;
  const Placement p =
      PlaceUnderFreeNumber(first, numberUsed, [&](const std::string& t) { return LinkNew(temp, t); });
  if (p.kind == Placement::kRefused && LinksUnsupported(p.err))
    return PublishByRename(temp, bytes, count, *numberUsed, numberUsed);
  // Published or not, the temp name goes: after the link it is only a
  // second name of the message.
  (void)Files().Unlink(dir_, temp);
  if (p.kind == Placement::kPlaced) return Settle(p.target);
  return p.kind == Placement::kFull ? support::kCannotMakeEntry : support::kFileNotOpen;
}

/// The way without hard links (FAT, SMB): the whole temp file renamed to
/// N.msg where the name is free, in one step, so that a reader sees the
/// message whole or not at all and a killed writer leaves no claim.
ResultCode AreaDirectory::PublishByRename(const std::string& temp, const std::uint8_t* bytes,
                                          std::size_t count, std::int32_t n,
                                          std::int32_t* numberUsed) {
  const Placement p = PlaceUnderFreeNumber(
      n, numberUsed, [&](const std::string& t) { return Files().RenameNoReplace(dir_, temp, t); });
  if (p.kind == Placement::kPlaced) return Settle(p.target);
  (void)Files().Unlink(dir_, temp);
  if (p.kind == Placement::kRefused && (p.err == EINVAL || p.err == ENOSYS || p.err == EOPNOTSUPP))
    return PublishByExclusiveCreate(bytes, count, *numberUsed, numberUsed);
  return p.kind == Placement::kFull ? support::kCannotMakeEntry : support::kFileNotOpen;
}

/// The last way, where neither hard links nor a rename that keeps an
/// existing name are there: exclusive create of N.msg, removed again when
/// its write fails. (Here a reader may see the file while it is written.)
ResultCode AreaDirectory::PublishByExclusiveCreate(const std::uint8_t* bytes, std::size_t count,
                                                   std::int32_t n, std::int32_t* numberUsed) {
  ResultCode failed = support::kFileNotOpen;  // what a refused placement reports
  const Placement p = PlaceUnderFreeNumber(n, numberUsed, [&](const std::string& t) {
    DosFile file;
    const ResultCode created = file.CreateNewIn(dir_, t);
    if (created == support::kFileExists) return EEXIST;
    if (created != support::kOk) return EIO;
    if ((failed = WriteWhole(file, bytes, count)) != support::kOk) {
      (void)Files().Unlink(dir_, t);
      return EIO;
    }
    return 0;
  });
  if (p.kind == Placement::kPlaced) return Settle(p.target);
  if (p.kind == Placement::kRefused) return failed;
  return p.kind == Placement::kFull ? support::kCannotMakeEntry : support::kFileNotOpen;
}

ResultCode AreaDirectory::Replace(std::int32_t n, const std::uint8_t* bytes, std::size_t count) {
  std::string target;
  ResultCode rc = MessageFile(n, &target);
  if (rc == support::kFileNotFound) {
    target = NewMessageName(n);
  } else if (rc != support::kOk) {
    return rc;
  }
  FileStat st;
  if (Files().Stat(dir_, target, /*followLinks=*/true, &st) == 0 && !st.ownerWritable)
    return support::kAccessDenied;
  std::string temp;
  rc = WriteTemp(bytes, count, &temp);
  if (rc != support::kOk) return rc;
  if (const int err = Files().Rename(dir_, temp, target)) {
    (void)Files().Unlink(dir_, temp);
    return DosErrorFromErrno(err, true);
  }
  return DosErrorFromErrno(Files().Sync(dir_), true);
}

ResultCode AreaDirectory::Erase(std::int32_t n) {
  std::string name;
  const ResultCode rc = MessageFile(n, &name);
  if (rc != support::kOk) return rc;
  return EraseFileIn(dir_, name);
}

}  // namespace platform
