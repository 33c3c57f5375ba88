// Per-user last-read numbers in the area's "LastRead" file: one 16-bit word
// (low byte first) per user index, lengthened only with zero bytes.

#include <cstdint>

#include "storedmsg/stored_msg_area.h"
#include "platform/shared_file_access.h"

namespace storedmsg {

namespace {

/// Byte size the file needs to hold the entry of `user`; 64-bit so that no
/// index overflows.
std::int64_t NeededSize(std::int32_t user) { return (static_cast<std::int64_t>(user) + 1) * 2; }

/// Positions are signed 32-bit: an index whose entry lies beyond them (or a
/// negative one) has no entry.
bool HasEntry(std::int32_t user) { return user >= 0 && NeededSize(user) <= INT32_MAX; }

}  // namespace

std::int32_t StoredMsgArea::GetLastRead(std::int32_t user) {
  if (!HasEntry(user)) return 0;
  const std::string name = std::string(record_->areaPath.view()) + "LastRead";
  if (NeededSize(user) > platform::FileSizeByName(name)) return 0;
  std::uint8_t word[2] = {0, 0};
  if (platform::ReadBytesAt(name, word, 2, user * 2) != support::kOk) return 0;
  return word[0] | (word[1] << 8);
}

void StoredMsgArea::SetLastRead(std::int32_t user, std::int32_t number) {
  if (!HasEntry(user)) return;
  const std::string name = std::string(record_->areaPath.view()) + "LastRead";
  if (NeededSize(user) > platform::FileSizeByName(name))
    (void)platform::ExtendWithZeros(name, static_cast<std::int32_t>(NeededSize(user)));
  std::uint8_t scratch[2] = {0, 0};
  if (platform::ReadBytesAt(name, scratch, 2, user * 2) != support::kOk) return;
  const std::uint8_t word[2] = {static_cast<std::uint8_t>(number & 0xFF),
                                static_cast<std::uint8_t>((number >> 8) & 0xFF)};
  (void)platform::WriteBytesAt(name, word, 2, user * 2);
}

}  // namespace storedmsg
