/* LD_PRELOAD shim that turns fsync and fdatasync into no-ops, so that
 * bench/e2e can compare wordpost with a tosser that never syncs on equal
 * terms. Benchmarks only: a run under it is not durable. */
#define _GNU_SOURCE
#include <unistd.h>

int fsync(int fd) {
  (void)fd;
  return 0;
}

int fdatasync(int fd) {
  (void)fd;
  return 0;
}
