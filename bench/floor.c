/* The syscall floor: the least work one notification needs, with nothing
 * else.  For each MSG.* in DOORDIR: read its first five lines, find the
 * highest N.msg in AREADIR by one readdir pass (no stat where d_type
 * answers), take N+1 with an exclusive create, write a notice-sized message,
 * fsync the file and the directory, erase the notification.
 *
 *   floor [-l|-t] [-k] DOORDIR AREADIR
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
 * Prints one line per notice to stdout (buffered), as the program does. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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
  char name[16], temp[32];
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
  char name[16], self[64];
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
  char msg[1024], name[16];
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

int main(int argc, char **argv) {
  int doorfd, areafd, found = 0;
  DIR *door;
  struct dirent *e;
  static char outbuf[1 << 16];
  while (argc > 3 && argv[1][0] == '-') {
    if (strcmp(argv[1], "-l") == 0) by_link = 1;
    else if (strcmp(argv[1], "-t") == 0) by_tmpfile = 1;
    else if (strcmp(argv[1], "-k") == 0) keep_number = 1;
    else break;
    ++argv;
    --argc;
  }
  if (argc != 3 || (by_link && by_tmpfile)) {
    fprintf(stderr, "usage: floor [-l|-t] [-k] DOORDIR AREADIR\n");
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
  while ((e = readdir(door)) != NULL) {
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
