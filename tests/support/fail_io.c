/* A preloaded library that makes chosen renames and fsyncs fail, for the
 * tests of what a writer leaves when the system refuses the last steps:
 *
 *   FYLK_FAIL_RENAME=TEXT  rename() to a path containing TEXT fails (EIO)
 *   FYLK_FAIL_FSYNC=TEXT   fsync() and fdatasync() of a file whose path contains
 *                          TEXT fail (EIO), as on a disk that loses the data
 *
 * Everything else goes to the C library's own calls. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int matches(const char* variable, const char* path) {
  const char* text = getenv(variable);
  return text && *text && path && strstr(path, text) != NULL;
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  if (matches("FYLK_FAIL_RENAME", to)) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

// Whether the file open as fd has a path that FYLK_FAIL_FSYNC names.
static int fails_to_flush(int fd) {
  char link[64], path[PATH_MAX + 1];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, PATH_MAX);
  if (n <= 0) return 0;
  path[n] = '\0';
  return matches("FYLK_FAIL_FSYNC", path);
}

__attribute__((visibility("default"))) int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (fails_to_flush(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  if (fails_to_flush(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}
