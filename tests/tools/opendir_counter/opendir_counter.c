/* Appends one line to $OPENDIR_COUNT_FILE for every directory the process
   opens for reading, then opens it as asked. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Count(const char* what) {
  const char* file = getenv("OPENDIR_COUNT_FILE");
  if (!file) return;
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  if (write(fd, what, strlen(what)) < 0) { /* counting is best effort */ }
  close(fd);
}

DIR* opendir(const char* name) {
  static DIR* (*real)(const char*);
  /* POSIX allows dlsym's object pointer to be stored as a function pointer. */
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "opendir");
  Count("opendir\n");
  return real(name);
}

DIR* fdopendir(int fd) {
  static DIR* (*real)(int);
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "fdopendir");
  Count("fdopendir\n");
  return real(fd);
}
