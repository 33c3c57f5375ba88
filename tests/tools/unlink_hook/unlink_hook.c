/* Preloaded into the tool to stand in for another process at the moment
   the tool erases a file:
     UNLINK_HOOK_FAIL=NAME          every erase of an entry named NAME fails (EBUSY),
                                    also under the name it is set aside to first;
     UNLINK_HOOK_RENAME_FROM=PATH   before the first erase, PATH is renamed
     UNLINK_HOOK_RENAME_TO=PATH     over this one, as a writer replaces a file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Interfere(const char* path) {
  static int renamed;
  const char* from = getenv("UNLINK_HOOK_RENAME_FROM");
  const char* to = getenv("UNLINK_HOOK_RENAME_TO");
  if (!renamed && from && to) {
    renamed = 1;
    if (rename(from, to) != 0) abort(); /* the test's setup is wrong */
  }
  const char* fail = getenv("UNLINK_HOOK_FAIL");
  const char* leaf = strrchr(path, '/');
  leaf = leaf ? leaf + 1 : path;
  static const char aside[] = ".msgarea-erasing-";
  if (strncmp(leaf, aside, sizeof aside - 1) == 0) leaf += sizeof aside - 1;
  if (fail && strcmp(leaf, fail) == 0) {
    errno = EBUSY;
    return -1;
  }
  return 0;
}

int unlinkat(int dir, const char* path, int flags) {
  static int (*real)(int, const char*, int);
  /* POSIX allows dlsym's object pointer to be stored as a function pointer. */
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "unlinkat");
  if (Interfere(path) != 0) return -1;
  return real(dir, path, flags);
}

int unlink(const char* path) {
  static int (*real)(const char*);
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "unlink");
  if (Interfere(path) != 0) return -1;
  return real(path);
}
