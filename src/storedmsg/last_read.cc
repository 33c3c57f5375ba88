// Per-user last-read numbers, kept in the area directory's last-read file
// (AreaDirectory::LastReadOf).

#include "storedmsg/area_directory.h"
#include "storedmsg/stored_msg_area.h"

namespace storedmsg {

std::int32_t StoredMsgArea::GetLastRead(std::int32_t user) {
  storedmsg::AreaDirectory dir;
  std::int32_t number = 0;
  // A number that cannot be read reads 0.
  if (!OpenAreaOf(*record_, dir).ok() || !dir.LastReadOf(user, &number).ok()) return 0;
  return number;
}

void StoredMsgArea::SetLastRead(std::int32_t user, std::int32_t number) {
  storedmsg::AreaDirectory dir;
  support::Status s = OpenAreaOf(*record_, dir);
  if (s.ok()) s = dir.SetLastReadOf(user, number);
  record_->lastFailure = std::move(s);
}

}  // namespace storedmsg
