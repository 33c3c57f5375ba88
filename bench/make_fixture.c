/* Writes benchmark fixtures fast:
 *   make_fixture area DIR COUNT   messages 1.msg .. COUNT.msg (notice-sized)
 *   make_fixture door DIR COUNT   notifications MSG.1 .. MSG.COUNT
 * DIR is created when missing.  No fsync: fixtures are copied per run. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/turn_notice_texts.h"

/* Fills a directory with numbered files, either area messages or door notifications, as input for
   timed runs. The mode word picks one of two builders, each of which composes file n in a shared
   buffer and returns its byte count; that count, not a terminator, decides how much is written.
   Files of the same name are truncated and rewritten, others in the directory stay, and the first
   failed write ends the run. */
static int write_file(int dirfd, const char *name, const char *data, size_t size) {
  int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (write(fd, data, size) != (ssize_t)size) {
    close(fd);
    return -1;
  }
  return close(fd);
}

static size_t message(char *buf, long n) {
  size_t pos = 190;
  memset(buf, 0, 190);
  strcpy(buf, TURN_NOTICE_FROM);
  snprintf(buf + 36, 36, "Player %ld", n);
  strcpy(buf + 72, TURN_NOTICE_SUBJECT);
  /* Copies 19 characters without a terminator; the zero fill above supplies it at byte 163. */
  memcpy(buf + 144, "01 Jan 26  12:00:00", 19);
  buf[186] = 0x01;
  buf[187] = 0x01;
  pos += (size_t)sprintf(buf + pos, "%sGame %ld is waiting for you.\r", TURN_NOTICE_COLOUR_LEAD, n);
  pos += (size_t)sprintf(buf + pos, "%s%s\r%s\r", TURN_NOTICE_COLOUR_LEAD, TURN_NOTICE_REMINDER,
                         TURN_NOTICE_LAST_LINE);
  /* The closing NUL is part of the message, so it is counted in the returned size. */
  buf[pos++] = '\0';
  return pos;
}

static size_t notification(char *buf, long n) {
  return (size_t)sprintf(buf,
                         "000042Player %ld\r\n"
                         "Lexigrid game %ld\r\n"
                         "board 7\r\n"
                         "round 3\r\n"
                         "Player %ld played QUIXOTIC for 84 points.\r\n",
                         n, n, (n * 7919) % 1000);
}

int main(int argc, char **argv) {
  char name[32], buf[1024];
  long count, n;
  int dirfd, area;
  if (argc != 4 || (strcmp(argv[1], "area") != 0 && strcmp(argv[1], "door") != 0)) {
    fprintf(stderr, "usage: make_fixture area|door DIR COUNT\n");
    return 1;
  }
  area = strcmp(argv[1], "area") == 0;
  count = strtol(argv[3], NULL, 10);
  if (mkdir(argv[2], 0755) != 0 && errno != EEXIST) {
    perror(argv[2]);
    return 2;
  }
  /* An existing path passes the mkdir check even when it is a plain file; O_DIRECTORY rejects it
     here. */
  dirfd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    perror(argv[2]);
    return 2;
  }
  for (n = 1; n <= count; ++n) {
    size_t size = area ? message(buf, n) : notification(buf, n);
    snprintf(name, sizeof name, area ? "%ld.msg" : "MSG.%ld", n);
    if (write_file(dirfd, name, buf, size) != 0) {
      perror(name);
      return 3;
    }
  }
  close(dirfd);
  return 0;
}
