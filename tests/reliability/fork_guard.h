#pragma once
// Children started from one thread while another writes a file: a child
// inherits every descriptor the process holds at its fork, and until it
// closes them (before its exec) a file being written by another thread
// counts as open for writing in the child too. A run over that file then
// finds it still being written (no read lease) and leaves it, so a test
// that writes notifications in one thread while it starts runs in others
// would see a notification kept now and then, under load. The guard makes
// that impossible: a writer holds it shared while its file is open, a
// start holds it alone from the fork until the child has closed what it
// inherited.

#include <shared_mutex>

namespace reliability {

inline std::shared_mutex& ForkGuard() {
  static std::shared_mutex guard;
  return guard;
}

}  // namespace reliability
