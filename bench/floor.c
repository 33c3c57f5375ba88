/* The syscall floor: the least work one notification needs, with nothing
 * else.  For each MSG.* in DOORDIR: read its first five lines, find the
 * highest N.msg in AREADIR by one readdir pass (no stat where d_type
 * answers), take N+1 with an exclusive create, write a notice-sized message,
 * fsync the file and the directory, erase the notification.
 *
 *   floor [-l|-t] [-k] DOORDIR AREADIR
 *   floor -g N [-m fsync|syncfs|threads] [-j] [-k] DOORDIR AREADIR
 *
 * -l publishes as a writer must for no reader to see a partial message: the
 * bytes go to a hidden temp file, which is synced and then linked to N+1
 * (the link fails when the number is taken), the temp name is removed and
 * the directory synced. -t does the same with an unnamed O_TMPFILE file, so
 * that the directory sees one change (the link) instead of three. -k keeps
 * the number: the area is read once, at the first notice, and each later
 * notice tries the number after the last one used (the exclusive create or
 * link still moves past a taken one), as a writer that keeps the area's
 * numbers in memory does; the bare loop of wordpost's protocol is -l -k.
 *
 * -g N commits in groups of N notices (a group also closes once a second
 * has passed since its first notice): each notice's message goes to an
 * O_TMPFILE file with no sync and is linked under the next free number,
 * then the whole group is made durable at once, then its notifications are
 * erased and the door directory synced once. -m says how the group is made
 * durable:
 *   fsync    each file, after its link, then the area directory once (on
 *            ext4 without a journal a directory fsync leaves an O_TMPFILE
 *            inode's link count unwritten, so the file's sync must follow
 *            the link);
 *   syncfs   one syncfs(2) of the area's file system;
 *   threads  the files' fsyncs from a few threads at once, so that a journal
 *            can take them into one commit, then the area directory.
 * -j adds the group's record: before the links, about 100 bytes per notice
 * written to a file in DOORDIR and fdatasync'ed; emptied after the erase.
 *
 * Prints one line per notice to stdout (buffered), as the program does. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "driver/turn_notice_texts.h"

enum { kHeaderSize = 190, kLineMax = 255 };

static int is_notification(const char *name) {
  if (strncasecmp(name, "msg", 3) != 0) return 0;
  return name[3] == '\0' || (name[3] == '.' && strchr(name + 4, '.') == NULL);
}

static int is_regular(int dirfd, const struct dirent *e) {
  struct stat st;
  if (e->d_type == DT_REG) return 1;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return 0;
  return fstatat(dirfd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

/* N of "N.msg" (any case, 0-65535), or -1. */
static long message_number(const char *name) {
  long n = 0;
  const char *p = name;
  if (!isdigit((unsigned char)*p)) return -1;
  while (isdigit((unsigned char)*p)) {
    n = n * 10 + (*p++ - '0');
    if (n > 65535) return -1;
  }
  return strcasecmp(p, ".msg") == 0 ? n : -1;
}

static long highest_number(int areafd) {
  long best = 1;
  int fd = dup(areafd);
  DIR *d;
  struct dirent *e;
  if (fd < 0) return best;
  lseek(fd, 0, SEEK_SET);
  d = fdopendir(fd);
  if (d == NULL) {
    close(fd);
    return best;
  }
  while ((e = readdir(d)) != NULL) {
    long n;
    if (e->d_name[0] == '.') continue;
    n = message_number(e->d_name);
    if (n > best && is_regular(areafd, e)) best = n;
  }
  closedir(d);
  return best;
}

/* Lines 1 and 5 of a notification (CR LF, CR or LF end a line; ^Z ends it). */
static int read_notification(int doorfd, const char *name, char *line1, char *line5) {
  char buf[4096];
  ssize_t got;
  int fd = openat(doorfd, name, O_RDONLY | O_CLOEXEC), line = 1;
  size_t len = 0, i;
  line1[0] = line5[0] = '\0';
  if (fd < 0) return -1;
  got = read(fd, buf, sizeof buf);
  close(fd);
  if (got < 0) return -1;
  for (i = 0; i < (size_t)got && line <= 5; ++i) {
    char c = buf[i];
    if (c == 26) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < (size_t)got && buf[i + 1] == '\n') ++i;
      ++line;
      len = 0;
      continue;
    }
    if (len < kLineMax && (line == 1 || line == 5)) {
      char *dst = line == 1 ? line1 : line5;
      dst[len++] = c;
      dst[len] = '\0';
    }
  }
  return 0;
}

static size_t compose(char *msg, const char *to, const char *text) {
  size_t pos = kHeaderSize;
  memset(msg, 0, kHeaderSize);
  strcpy(msg, TURN_NOTICE_FROM);
  memcpy(msg + 36, to, strnlen(to, 35));
  strcpy(msg + 72, TURN_NOTICE_SUBJECT);
  memcpy(msg + 144, "22 Dec 26  14:00:00", 19);
  msg[186] = 0x01;
  msg[187] = 0x01;
  pos += (size_t)sprintf(msg + pos, "%s%.253s\r", TURN_NOTICE_COLOUR_LEAD, text);
  pos += (size_t)sprintf(msg + pos, "%s%s\r", TURN_NOTICE_COLOUR_LEAD, TURN_NOTICE_REMINDER);
  pos += (size_t)sprintf(msg + pos, "%s\r", TURN_NOTICE_LAST_LINE);
  msg[pos++] = '\0';
  return pos;
}

static long last_used = 0; /* the number the last notice got */

static int publish_by_link(int areafd, const char *msg, size_t size, long n) {
  char name[24], temp[32];
  int fd;
  snprintf(temp, sizeof temp, ".floor%ld.tmp", (long)getpid());
  fd = openat(areafd, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (write(fd, msg, size) != (ssize_t)size || fsync(fd) != 0 || close(fd) != 0) {
    unlinkat(areafd, temp, 0);
    return -1;
  }
  for (;; ++n) {
    if (n > 65535) break;
    snprintf(name, sizeof name, "%ld.msg", n);
    if (linkat(areafd, temp, areafd, name, 0) == 0) {
      last_used = n;
      unlinkat(areafd, temp, 0);
      return fsync(areafd);
    }
    if (errno != EEXIST) break;
  }
  unlinkat(areafd, temp, 0);
  return -1;
}

/* As publish_by_link, with a file that has no name until it is linked. */
static int publish_by_tmpfile(int areafd, const char *msg, size_t size, long n) {
  char name[24], self[64];
  int fd = openat(areafd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (write(fd, msg, size) != (ssize_t)size || fsync(fd) != 0) {
    close(fd);
    return -1;
  }
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  for (;; ++n) {
    if (n > 65535) break;
    snprintf(name, sizeof name, "%ld.msg", n);
    if (linkat(AT_FDCWD, self, areafd, name, AT_SYMLINK_FOLLOW) == 0) {
      last_used = n;
      close(fd);
      return fsync(areafd);
    }
    if (errno != EEXIST) break;
  }
  close(fd);
  return -1;
}

static int by_link = 0, by_tmpfile = 0, keep_number = 0;

static int write_notice(int areafd, const char *to, const char *text) {
  char msg[1024], name[24];
  size_t size = compose(msg, to, text);
  long n = keep_number && last_used > 0 ? last_used + 1 : highest_number(areafd) + 1;
  int fd;
  if (by_link) return publish_by_link(areafd, msg, size, n);
  if (by_tmpfile) return publish_by_tmpfile(areafd, msg, size, n);
  for (;; ++n) {
    if (n > 65535) return -1;
    snprintf(name, sizeof name, "%ld.msg", n);
    fd = openat(areafd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) break;
    if (errno != EEXIST) return -1;
  }
  if (write(fd, msg, size) != (ssize_t)size || fsync(fd) != 0) {
    close(fd);
    unlinkat(areafd, name, 0);
    return -1;
  }
  last_used = n;
  if (close(fd) != 0 || fsync(areafd) != 0) return -1;
  return 0;
}

/* Group commit (-g). */
enum { kGroupMax = 1024, kSyncThreads = 4, kRecordSize = 100 };
enum method { kByFsync, kBySyncfs, kByThreads };

static long group_size = 0;
static enum method method = kByFsync;
static int with_record = 0;

struct member {
  char name[256]; /* the notification in DOORDIR */
  int fd;         /* its message, an O_TMPFILE file; -1 when not written */
  long number;    /* the number it was linked under; 0 when not linked */
};

static double seconds_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The message in a file with no name and no sync yet, or -1. */
static int message_file(int areafd, const char *to, const char *text) {
  char msg[1024];
  size_t size = compose(msg, to, text);
  int fd = openat(areafd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (write(fd, msg, size) != (ssize_t)size) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Links an O_TMPFILE file under the next free number: that number, or 0. */
static long link_message(int areafd, int fd) {
  char name[24], self[64];
  long n = keep_number && last_used > 0 ? last_used + 1 : highest_number(areafd) + 1;
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  for (; n <= 65535; ++n) {
    snprintf(name, sizeof name, "%ld.msg", n);
    if (linkat(AT_FDCWD, self, areafd, name, AT_SYMLINK_FOLLOW) == 0) {
      last_used = n;
      return n;
    }
    if (errno != EEXIST) break;
  }
  return 0;
}

struct sync_work {
  const struct member *members;
  int count, next, failed;
};

/* Takes the next unsynced file of the group until none is left. */
static void *sync_worker(void *arg) {
  struct sync_work *w = arg;
  for (;;) {
    int i = __atomic_fetch_add(&w->next, 1, __ATOMIC_RELAXED);
    if (i >= w->count) return NULL;
    if (w->members[i].number > 0 && fsync(w->members[i].fd) != 0)
      __atomic_store_n(&w->failed, 1, __ATOMIC_RELAXED);
  }
}

static int make_durable(int areafd, const struct member *m, int count) {
  int i;
  if (method == kBySyncfs) return syncfs(areafd);
  if (method == kByThreads) {
    pthread_t threads[kSyncThreads];
    struct sync_work w = {m, count, 0, 0};
    int wanted = count < kSyncThreads ? count : kSyncThreads, started = 0;
    for (i = 0; i < wanted; ++i)
      if (pthread_create(&threads[started], NULL, sync_worker, &w) == 0) ++started;
    if (started == 0) sync_worker(&w);
    for (i = 0; i < started; ++i) pthread_join(threads[i], NULL);
    if (w.failed) return -1;
  } else {
    for (i = 0; i < count; ++i)
      if (m[i].number > 0 && fsync(m[i].fd) != 0) return -1;
  }
  return fsync(areafd);
}

/* One fixed-size line per notice: its name, inode and player. */
static void put_record(char *r, const struct dirent *e, const char *to) {
  int len = snprintf(r, kRecordSize, "%s %lu %s", e->d_name, (unsigned long)e->d_ino, to);
  if (len < 0 || len >= kRecordSize) len = kRecordSize - 1;
  memset(r + len, ' ', (size_t)(kRecordSize - 1 - len));
  r[kRecordSize - 1] = '\n';
}

static const char kRecordName[] = "floor.rec";

static int run_groups(int doorfd, int areafd, DIR *door, int *found) {
  static struct member m[kGroupMax];
  static char records[kGroupMax * kRecordSize];
  int recordfd = -1;
  if (with_record) {
    /* Made once per run, its entry synced once. */
    recordfd = openat(doorfd, kRecordName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (recordfd < 0 || fsync(doorfd) != 0) return 6;
  }
  for (;;) {
    struct dirent *e;
    double start = 0;
    int count = 0, i;
    while (count < group_size && (e = readdir(door)) != NULL) {
      char to[kLineMax + 1], text[kLineMax + 1];
      const char *player;
      if (!is_notification(e->d_name) || !is_regular(doorfd, e)) continue;
      if (read_notification(doorfd, e->d_name, to, text) != 0) return 3;
      if (count == 0) start = seconds_now();
      player = strlen(to) > 6 ? to + 6 : "";
      printf("Sending Message to: %s\n", player);
      snprintf(m[count].name, sizeof m[count].name, "%s", e->d_name);
      m[count].fd = message_file(areafd, player, text);
      m[count].number = 0;
      put_record(records + (size_t)count * kRecordSize, e, player);
      ++count;
      if (seconds_now() - start >= 1.0) break;
    }
    if (count == 0) break;
    *found = 1;
    if (recordfd >= 0) {
      size_t size = (size_t)count * kRecordSize;
      if (pwrite(recordfd, records, size, 0) != (ssize_t)size || fdatasync(recordfd) != 0) return 6;
    }
    for (i = 0; i < count; ++i)
      if (m[i].fd >= 0) m[i].number = link_message(areafd, m[i].fd);
    if (make_durable(areafd, m, count) != 0) return 6;
    for (i = 0; i < count; ++i) {
      if (m[i].fd >= 0) close(m[i].fd);
      if (m[i].number > 0 && unlinkat(doorfd, m[i].name, 0) != 0) return 4;
    }
    if (fsync(doorfd) != 0) return 4;
    if (recordfd >= 0 && ftruncate(recordfd, 0) != 0) return 6;
  }
  if (recordfd >= 0) {
    close(recordfd);
    unlinkat(doorfd, kRecordName, 0);
  }
  return 0;
}

int main(int argc, char **argv) {
  int doorfd, areafd, found = 0, bad = 0;
  DIR *door;
  struct dirent *e;
  static char outbuf[1 << 16];
  const char *usage =
      "usage: floor [-l|-t] [-k] DOORDIR AREADIR\n"
      "       floor -g N [-m fsync|syncfs|threads] [-j] [-k] DOORDIR AREADIR\n";
  int given_method = 0;
  while (argc > 3 && argv[1][0] == '-') {
    int takes_value = strcmp(argv[1], "-g") == 0 || strcmp(argv[1], "-m") == 0;
    if (takes_value && argc < 5) break;
    if (strcmp(argv[1], "-l") == 0) by_link = 1;
    else if (strcmp(argv[1], "-t") == 0) by_tmpfile = 1;
    else if (strcmp(argv[1], "-k") == 0) keep_number = 1;
    else if (strcmp(argv[1], "-j") == 0) with_record = 1;
    else if (strcmp(argv[1], "-g") == 0) {
      char *end;
      group_size = strtol(argv[2], &end, 10);
      if (*end != '\0' || group_size < 1 || group_size > kGroupMax) bad = 1;
    } else if (strcmp(argv[1], "-m") == 0) {
      given_method = 1;
      if (strcmp(argv[2], "fsync") == 0) method = kByFsync;
      else if (strcmp(argv[2], "syncfs") == 0) method = kBySyncfs;
      else if (strcmp(argv[2], "threads") == 0) method = kByThreads;
      else bad = 1;
    } else break;
    argv += takes_value ? 2 : 1;
    argc -= takes_value ? 2 : 1;
  }
  if (group_size > 0 && (by_link || by_tmpfile)) bad = 1;
  if (group_size == 0 && (given_method || with_record)) bad = 1;
  if (argc != 3 || bad || (by_link && by_tmpfile)) {
    fputs(usage, stderr);
    return 1;
  }
  setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
  doorfd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  areafd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (doorfd < 0 || areafd < 0) {
    perror("floor");
    return 2;
  }
  door = fdopendir(dup(doorfd));
  if (door == NULL) return 2;
  if (group_size > 0) {
    int failed = run_groups(doorfd, areafd, door, &found);
    if (failed != 0) return failed;
  }
  while (group_size == 0 && (e = readdir(door)) != NULL) {
    char to[kLineMax + 1], text[kLineMax + 1];
    if (!is_notification(e->d_name) || !is_regular(doorfd, e)) continue;
    found = 1;
    if (read_notification(doorfd, e->d_name, to, text) != 0) return 3;
    printf("Sending Message to: %s\n", strlen(to) > 6 ? to + 6 : "");
    if (write_notice(areafd, strlen(to) > 6 ? to + 6 : "", text) == 0 &&
        unlinkat(doorfd, e->d_name, 0) != 0)
      return 4;
  }
  if (!found) printf("No Processing Required...\n");
  closedir(door);
  close(areafd);
  close(doorfd);
  return fflush(stdout) == 0 ? 0 : 5;
}
