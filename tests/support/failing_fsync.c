/* Loaded with LD_PRELOAD into a program under test: fsync and fdatasync fail
 * with EIO, as on a disk that loses the written data, so that the program's
 * handling of a failed flush to the disk can be seen. */
#include <errno.h>

#define EXPORTED __attribute__((visibility("default")))

EXPORTED int fsync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}

EXPORTED int fdatasync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}
