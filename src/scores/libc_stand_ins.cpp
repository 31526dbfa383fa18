#include "scores/libc_stand_ins.h"

#ifdef __EMSCRIPTEN__
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vornakel {

ssize_t flistxattr(int, char*, size_t) { return 0; }

ssize_t getrandom(void* buffer, size_t length, unsigned) {
  return length <= 256 && getentropy(buffer, length) == 0 ? static_cast<ssize_t>(length) : -1;
}

// The page runs one program at a time: a name found free stays free until the rename.
int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name,
              unsigned flags) {
  struct stat st {};
  if ((flags & RENAME_NOREPLACE) != 0 &&
      fstatat(new_dir, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(old_dir, old_name, new_dir, new_name);
}

}  // namespace vornakel
#endif
