/* The areas bench/pack_side_by_side.sh and bench/pack_small_side_by_side.sh
 * pack, and a dump of an area to compare what a pack made of it:
 *   pack_fixture make DIR COUNT   COUNT messages from 2 up, every twelfth
 *                                 number missing, reply chains (some to
 *                                 missing messages), 1.msg with a tosser's
 *                                 high-water mark, a LastRead file, a case
 *                                 spelling, a hidden and a non-numeric name,
 *                                 three read-only messages
 *   pack_fixture small DIR MARK   1.msg with the mark MARK, 2, 3, 5, 9, 12
 *                                 (3 next 5; 5 reply 3, next 9; 9 reply 5;
 *                                 9 read-only), 5.MSG beside 5.msg, .7.msg,
 *                                 README.msg, LastRead 3, 9, 10, 12
 *   pack_fixture dump DIR         one line per file, sorted by name:
 *                                 NAME TAG REPLY NEXT MODE HASH (tab-
 *                                 separated; TAG: the number the message
 *                                 was made under; HASH: of its bytes
 *                                 besides the link words); LastRead as
 *                                 its words
 * Every twelfth, not every third: the numbers must stay below 65536, the
 * most a link word or a last-read entry holds.  No fsync: copied per run. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMaxNumber = 65535, kHeader = 190 };

static uint16_t reply_to[kMaxNumber + 1], next_reply[kMaxNumber + 1];
static char present[kMaxNumber + 1];

static void put16(unsigned char *at, unsigned v) {
  at[0] = (unsigned char)(v & 0xff);
  at[1] = (unsigned char)(v >> 8);
}

static unsigned get16(const unsigned char *at) { return at[0] | (unsigned)at[1] << 8; }

static int write_file(int dirfd, const char *name, const void *data, size_t size, mode_t mode) {
  int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, data, size) != (ssize_t)size) {
    perror(name);
    exit(3);
  }
  close(fd);
  if (mode != 0644 && fchmodat(dirfd, name, mode, 0) != 0) exit(3);
  return 0;
}

/* A message as a board would keep it: "Orig TAG" as sender, Local|Sent. */
static size_t message(unsigned char *buf, const char *from, const char *tag, unsigned reply,
                      unsigned attr, unsigned next) {
  size_t pos = kHeader;
  memset(buf, 0, kHeader);
  snprintf((char *)buf, 36, "%s", from);
  strcpy((char *)buf + 36, "All");
  snprintf((char *)buf + 72, 72, "Message %s", tag);
  memcpy(buf + 144, "01 Jan 26  12:00:00", 19);
  put16(buf + 184, reply);
  put16(buf + 186, attr);
  put16(buf + 188, next);
  pos += (size_t)sprintf((char *)buf + pos,
                         "\001MSGID: 2:250/1 %08x\rText of message %s, a line long enough to be a "
                         "line of a real message.\rAnd a second one.\r--- \r * Origin: bench "
                         "(2:250/1)\r",
                         (unsigned)atoi(tag), tag);
  buf[pos++] = 0;
  return pos;
}

/* The area directory, made when missing, opened; -1 (told) on failure. */
static int make_area_dir(const char *dir) {
  if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
    perror(dir);
    return -1;
  }
  const int dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) perror(dir);
  return dirfd;
}

static int make(const char *dir, long count) {
  unsigned char buf[1024];
  char name[32], from[36], tag[16];
  long made = 0;
  unsigned n, highest = 1, p;
  for (n = 2; made < count && n <= kMaxNumber; ++n)
    if (n % 12 != 0) present[n] = 1, ++made, highest = n;
  if (made < count) {
    fprintf(stderr, "pack_fixture: %ld messages do not fit below 65536\n", count);
    return 1;
  }
  for (n = 2; n <= highest; ++n) {
    if (!present[n]) continue;
    if (n % 5 == 0) { /* a reply to the message before it */
      for (p = n - 1; p >= 2 && !present[p]; --p) {
      }
      if (p >= 2) reply_to[n] = (uint16_t)p, next_reply[p] = (uint16_t)n;
    } else if (n % 7 == 0 && n >= 24) { /* a reply to one that is gone */
      reply_to[n] = (uint16_t)(n / 12 * 12);
    }
  }
  const int dirfd = make_area_dir(dir);
  if (dirfd < 0) return 2;
  for (n = 2; n <= highest; ++n) {
    if (!present[n]) continue;
    snprintf(tag, sizeof tag, "%u", n);
    snprintf(from, sizeof from, "Orig %u", n);
    snprintf(name, sizeof name, "%u.msg", n);
    const int readonly = n == 20001 || n == 40001 || n == 60001;
    write_file(dirfd, name, buf, message(buf, from, tag, reply_to[n], 0x0108, next_reply[n]),
               readonly ? 0444 : 0644);
  }
  /* The tosser's mark: it scanned up to the highest gap below the top, a
   * message deleted since. */
  const unsigned mark = highest / 12 * 12;
  message(buf, "CrashMail II", "mark", mark, 0x0009, 0);
  buf[kHeader] = 0; /* as the tosser writes it: a header and no text */
  write_file(dirfd, "1.msg", buf, kHeader + 1, 0644);
  /* Another spelling of 3, and names no pack counts. */
  write_file(dirfd, "3.MSG", buf, message(buf, "Orig 3U", "3U", 0, 0x0108, 0), 0644);
  write_file(dirfd, ".7.msg", buf, message(buf, "Orig hidden", "hidden", 0, 0x0108, 0), 0644);
  write_file(dirfd, "README.msg", buf, message(buf, "Orig readme", "readme", 0, 0x0108, 0), 0644);
  /* Users at nothing, the first message, a gap, the middle, the mark, the
   * top and beyond it. */
  const unsigned pointers[] = {0, 2, 36, 1000, 30000, mark, highest, kMaxNumber};
  unsigned char lastread[sizeof pointers / sizeof pointers[0] * 2];
  for (size_t i = 0; i < sizeof pointers / sizeof pointers[0]; ++i) put16(lastread + 2 * i, pointers[i]);
  write_file(dirfd, "LastRead", lastread, sizeof lastread, 0644);
  close(dirfd);
  return 0;
}

static int small(const char *dir, unsigned mark) {
  static const struct {
    const char *name, *from, *tag;
    unsigned reply, next;
    mode_t mode;
  } files[] = {
      {"2.msg", "Orig 2", "2", 0, 0, 0644},   {"3.msg", "Orig 3", "3", 0, 5, 0644},
      {"5.msg", "Orig 5", "5", 3, 9, 0644},   {"5.MSG", "Orig 5U", "5U", 0, 0, 0644},
      {"9.msg", "Orig 9", "9", 5, 0, 0444},   {"12.msg", "Orig 12", "12", 0, 0, 0644},
      {".7.msg", "Orig hidden", "hidden", 0, 0, 0644},
      {"README.msg", "Orig readme", "readme", 0, 0, 0644},
  };
  unsigned char buf[1024], lastread[8];
  const int dirfd = make_area_dir(dir);
  if (dirfd < 0) return 2;
  message(buf, "CrashMail II", "mark", mark, 0x0009, 0);
  buf[kHeader] = 0;
  write_file(dirfd, "1.msg", buf, kHeader + 1, 0644);
  for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i)
    write_file(dirfd, files[i].name, buf,
               message(buf, files[i].from, files[i].tag, files[i].reply, 0x0108, files[i].next),
               files[i].mode);
  put16(lastread, 3), put16(lastread + 2, 9), put16(lastread + 4, 10), put16(lastread + 6, 12);
  write_file(dirfd, "LastRead", lastread, sizeof lastread, 0644);
  close(dirfd);
  return 0;
}

static int by_name(const struct dirent **a, const struct dirent **b) {
  return strcmp((*a)->d_name, (*b)->d_name);
}

/* FNV-1a over the file with the two link words read as 0: what a pack
 * must leave as it was. */
static unsigned long long hash_without_links(const unsigned char *data, size_t size) {
  unsigned long long h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) {
    const int link = (i >= 184 && i < 186) || (i >= 188 && i < 190);
    h = (h ^ (link ? 0 : data[i])) * 1099511628211ull;
  }
  return h;
}

static int dump(const char *dir) {
  struct dirent **names;
  static unsigned char buf[1 << 16];
  char path[4096];
  int count = scandir(dir, &names, NULL, by_name);
  if (count < 0) {
    perror(dir);
    return 2;
  }
  for (int i = 0; i < count; ++i) {
    const char *name = names[i]->d_name;
    struct stat st;
    snprintf(path, sizeof path, "%s/%s", dir, name);
    if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && lstat(path, &st) == 0 &&
        S_ISREG(st.st_mode)) {
      FILE *f = fopen(path, "rb");
      size_t got = f ? fread(buf, 1, sizeof buf, f) : 0;
      if (f) fclose(f);
      if (strcmp(name, "LastRead") == 0) {
        printf("%s\t-", name);
        for (size_t at = 0; at + 1 < got; at += 2) printf("%c%u", at ? ',' : '\t', get16(buf + at));
        printf("\n");
      } else if (got >= kHeader) {
        const char *from = (const char *)buf;
        const char *tag = strncmp(from, "Orig ", 5) == 0 ? from + 5 : "mark";
        printf("%s\t%.30s\t%u\t%u\t%o\t%016llx\n", name, tag, get16(buf + 184), get16(buf + 188),
               (unsigned)(st.st_mode & 0777), hash_without_links(buf, got));
      } else {
        printf("%s\t-\t-\t-\t%o\t-\n", name, (unsigned)(st.st_mode & 0777));
      }
    }
    free(names[i]);
  }
  free(names);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "make") == 0) return make(argv[2], strtol(argv[3], NULL, 10));
  if (argc == 4 && strcmp(argv[1], "small") == 0) return small(argv[2], (unsigned)atoi(argv[3]));
  if (argc == 3 && strcmp(argv[1], "dump") == 0) return dump(argv[2]);
  fprintf(stderr, "usage: pack_fixture make DIR COUNT | small DIR MARK | dump DIR\n");
  return 1;
}
