#pragma once
// The three calls of the C library that the score file's save uses and the web
// page's C library lacks, made of what it has. Only the web build has them;
// elsewhere this header declares nothing and the C library's own are used.

#ifdef __EMSCRIPTEN__
#include <sys/types.h>

namespace vornakel {

// The page's files carry no extended attributes: answers 0, none.
ssize_t flistxattr(int fd, char* list, size_t size);
// Random bytes from the browser's generator, at most 256 at a time.
ssize_t getrandom(void* buffer, size_t length, unsigned flags);
// A rename that, with RENAME_NOREPLACE, refuses a name that is taken (EEXIST).
constexpr unsigned RENAME_NOREPLACE = 1;
int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name, unsigned flags);

}  // namespace vornakel
#endif
