#pragma once
// The lock a pack or a purge holds on its area: an flock of the area
// directory through a descriptor of its own. Two of them never work on one
// area at once: a purge that erases by number while a pack renumbers would
// erase another message than it chose, and two packs would undo each
// other's moves. Writers take no part: they only add above the highest.

namespace storedmsg {

class MaintenanceLock {
 public:
  /// Tries to take the lock of the directory `path` (relative to the
  /// directory descriptor `dir`), without waiting.
  MaintenanceLock(int dir, const char* path);
  ~MaintenanceLock();
  MaintenanceLock(const MaintenanceLock&) = delete;
  MaintenanceLock& operator=(const MaintenanceLock&) = delete;

  /// 0 when held; EAGAIN while another pack or purge holds it; else errno.
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace storedmsg
