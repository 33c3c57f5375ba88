// The area's last-read file, reached inside the open area directory.

#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/shared_file_access.h"
#include "storedmsg/area_directory.h"

namespace storedmsg {

using support::ResultCode;
using support::Status;

namespace {

/// Looked up without regard to case; a new file gets the lower-case form.
constexpr std::string_view kLastReadName = "LastRead";

/// Byte size the file needs to hold the entry of `user`; 64-bit so that no
/// index overflows.
std::int64_t NeededSize(std::int32_t user) { return (static_cast<std::int64_t>(user) + 1) * 2; }

/// Positions are signed 32-bit: an index whose entry lies beyond them (or a
/// negative one) has no entry.
bool HasEntry(std::int32_t user) { return user >= 0 && NeededSize(user) <= INT32_MAX; }

/// The file's size (any kind of entry, as the DOS size query finds it);
/// *found false when there is none. Ok; else the failure of the search.
Status LastReadSize(int dir, std::int64_t* size, bool* found) {
  platform::DirSearch search;
  const ResultCode rc = search.FindFirstIn(dir, kLastReadName, 0x3F, /*wantSize=*/true);
  *found = rc == support::kOk;
  *size = *found ? search.Current().size : 0;
  if (rc == support::kOk || rc == support::kFileNotFound || rc == support::kNoMoreFiles) return {};
  return Status(rc, search.LastErrno(), "looking up lastread");
}

/// Reads `count` bytes at `at` of the file.
Status ReadLastRead(int dir, std::uint8_t* into, std::uint16_t count, std::int32_t at) {
  int err = 0;
  const ResultCode rc = platform::ReadBytesAtIn(dir, kLastReadName, into, count, at, &err);
  return Status(rc, err, "reading lastread");
}

}  // namespace

Status AreaDirectory::LastReadOf(std::int32_t user, std::int32_t* number) {
  *number = 0;
  if (!HasEntry(user)) return {};
  if (dir_ < 0) return Status(support::kPathNotFound, 0, "reading lastread");
  std::int64_t size = 0;
  bool found = false;
  if (Status s = LastReadSize(dir_, &size, &found); !s.ok()) return s;
  if (!found || NeededSize(user) > size) return {};
  std::uint8_t word[2] = {0, 0};
  if (Status s = ReadLastRead(dir_, word, 2, user * 2); !s.ok()) return s;
  *number = word[0] | (word[1] << 8);
  return {};
}

Status AreaDirectory::SetLastReadOf(std::int32_t user, std::int32_t number) {
  if (!HasEntry(user))
    return Status(support::kGeneralFailure, 0, "user " + std::to_string(user) + " has no entry");
  if (dir_ < 0) return Status(support::kPathNotFound, 0, "writing lastread");
  std::int64_t size = 0;
  bool found = false;
  // A size unknown (the search failed) is taken as too short: lengthening
  // never shortens.
  const bool sized = LastReadSize(dir_, &size, &found).ok() && found;
  Status lengthened;
  if (!sized || NeededSize(user) > size) {
    int err = 0;
    const ResultCode rc = platform::ExtendWithZerosIn(dir_, kLastReadName,
                                                      static_cast<std::int32_t>(NeededSize(user)), &err);
    lengthened = Status(rc, err, "lengthening lastread");
  }
  // The entry is read before it is written: a file that is still not there
  // (its create failed) is not made by the write.
  std::uint8_t scratch[2] = {0, 0};
  if (Status s = ReadLastRead(dir_, scratch, 2, user * 2); !s.ok()) return !lengthened.ok() ? lengthened : s;
  const std::uint8_t word[2] = {static_cast<std::uint8_t>(number & 0xFF),
                                static_cast<std::uint8_t>((number >> 8) & 0xFF)};
  int err = 0;
  const ResultCode rc = platform::WriteBytesAtIn(dir_, kLastReadName, word, 2, user * 2, &err);
  return Status(rc, err, "writing lastread");
}

Status AreaDirectory::CheckLastReadWritable() {
  if (dir_ < 0) return Status(support::kPathNotFound, 0, "writing lastread");
  int err = 0;
  const std::uint8_t none[1] = {0};
  // A write of no bytes: the open and the close of a store, and nothing between.
  const ResultCode rc = platform::WriteBytesAtIn(dir_, kLastReadName, none, 0, 0, &err);
  return Status(rc, err, "opening lastread for writing (a link or a read-only file is never written)");
}

Status AreaDirectory::SyncLastReadFile() {
  if (!syncfsRefused_ || dir_ < 0) return {};
  platform::DirSearch search;
  const ResultCode found = search.FindFirstIn(dir_, kLastReadName, 0x3F, /*wantSize=*/false);
  if (found == support::kFileNotFound || found == support::kNoMoreFiles) return {};
  if (found != support::kOk) return Status(found, search.LastErrno(), "looking up lastread");
  int fd = -1;
  const std::string name = search.EntryName();
  if (const int err = platform::Files().Open(dir_, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0, &fd))
    return Status(platform::DosErrorFromErrno(err, true), err, "opening " + name);
  const int err = platform::Files().Sync(fd);
  (void)platform::Files().Close(fd);  // synced: its close loses nothing
  return Status(platform::DosErrorFromErrno(err, true), err, "syncing " + name);
}

Status AreaDirectory::ReadLastReadFile(std::size_t max, std::vector<std::uint8_t>* bytes, bool* found) {
  bytes->clear();
  *found = false;
  if (dir_ < 0) return Status(support::kPathNotFound, 0, "reading lastread");
  std::int64_t size = 0;
  if (Status s = LastReadSize(dir_, &size, found); !s.ok()) return s;
  // Positions are signed 32-bit.
  size = std::min(size, static_cast<std::int64_t>(std::min<std::size_t>(max, INT32_MAX)));
  bytes->resize(static_cast<std::size_t>(size));
  for (std::int32_t at = 0; at < size;) {
    const auto n = static_cast<std::uint16_t>(std::min<std::int64_t>(size - at, 32768));
    if (Status s = ReadLastRead(dir_, bytes->data() + at, n, at); !s.ok()) return s;
    at += n;
  }
  return {};
}

}  // namespace storedmsg
