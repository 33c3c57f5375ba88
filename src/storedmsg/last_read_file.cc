// The area's last-read file, reached inside the open area directory.

#include <algorithm>
#include <climits>

#include "platform/dos_files.h"
#include "platform/shared_file_access.h"
#include "storedmsg/area_directory.h"

namespace storedmsg {

using support::ResultCode;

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
/// *found false when there is none. 0; else the code of a search that failed.
ResultCode LastReadSize(int dir, std::int64_t* size, bool* found) {
  platform::DirSearch search;
  const ResultCode rc = search.FindFirstIn(dir, kLastReadName, 0x3F, /*wantSize=*/true);
  *found = rc == support::kOk;
  *size = *found ? search.Current().size : 0;
  return rc == support::kFileNotFound || rc == support::kNoMoreFiles ? support::kOk : rc;
}

}  // namespace

ResultCode AreaDirectory::LastReadOf(std::int32_t user, std::int32_t* number) {
  *number = 0;
  if (!HasEntry(user)) return support::kOk;
  if (dir_ < 0) return support::kPathNotFound;
  std::int64_t size = 0;
  bool found = false;
  if (const ResultCode rc = LastReadSize(dir_, &size, &found)) return rc;
  if (!found || NeededSize(user) > size) return support::kOk;
  std::uint8_t word[2] = {0, 0};
  if (const ResultCode rc = platform::ReadBytesAtIn(dir_, kLastReadName, word, 2, user * 2))
    return rc;
  *number = word[0] | (word[1] << 8);
  return support::kOk;
}

ResultCode AreaDirectory::SetLastReadOf(std::int32_t user, std::int32_t number) {
  if (!HasEntry(user)) return support::kGeneralFailure;
  if (dir_ < 0) return support::kPathNotFound;
  std::int64_t size = 0;
  bool found = false;
  // A size unknown (the search failed) is taken as too short: lengthening
  // never shortens.
  const bool sized = LastReadSize(dir_, &size, &found) == support::kOk && found;
  ResultCode lengthened = support::kOk;
  if (!sized || NeededSize(user) > size)
    lengthened = platform::ExtendWithZerosIn(dir_, kLastReadName,
                                             static_cast<std::int32_t>(NeededSize(user)));
  // The entry is read before it is written: a file that is still not there
  // (its create failed) is not made by the write.
  std::uint8_t scratch[2] = {0, 0};
  if (const ResultCode rc = platform::ReadBytesAtIn(dir_, kLastReadName, scratch, 2, user * 2))
    return lengthened != support::kOk ? lengthened : rc;
  const std::uint8_t word[2] = {static_cast<std::uint8_t>(number & 0xFF),
                                static_cast<std::uint8_t>((number >> 8) & 0xFF)};
  return platform::WriteBytesAtIn(dir_, kLastReadName, word, 2, user * 2);
}

ResultCode AreaDirectory::ReadLastReadFile(std::size_t max, std::vector<std::uint8_t>* bytes,
                                           bool* found) {
  bytes->clear();
  *found = false;
  if (dir_ < 0) return support::kPathNotFound;
  std::int64_t size = 0;
  if (const ResultCode rc = LastReadSize(dir_, &size, found)) return rc;
  // Positions are signed 32-bit.
  size = std::min(size, static_cast<std::int64_t>(std::min<std::size_t>(max, INT32_MAX)));
  bytes->resize(static_cast<std::size_t>(size));
  for (std::int32_t at = 0; at < size;) {
    const auto n = static_cast<std::uint16_t>(std::min<std::int64_t>(size - at, 32768));
    if (const ResultCode rc = platform::ReadBytesAtIn(dir_, kLastReadName, bytes->data() + at, n, at))
      return rc;
    at += n;
  }
  return support::kOk;
}

}  // namespace storedmsg
