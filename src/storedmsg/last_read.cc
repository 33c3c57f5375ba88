// Per-user last-read numbers, kept in the area directory's last-read file
// (AreaDirectory::LastReadOf).

#include "storedmsg/area_directory.h"
#include "storedmsg/stored_msg_area.h"

namespace storedmsg {

std::int32_t StoredMsgArea::GetLastRead(std::int32_t user) {
  storedmsg::AreaDirectory dir;
  std::int32_t number = 0;
  // A number that cannot be read reads 0.
  if (OpenAreaOf(*record_, dir) != support::kOk || dir.LastReadOf(user, &number) != support::kOk)
    return 0;
  return number;
}

void StoredMsgArea::SetLastRead(std::int32_t user, std::int32_t number) {
  storedmsg::AreaDirectory dir;
  ResultCode rc = OpenAreaOf(*record_, dir);
  if (rc == support::kOk) rc = dir.SetLastReadOf(user, number);
  record_->lastFailure = rc;
}

}  // namespace storedmsg
