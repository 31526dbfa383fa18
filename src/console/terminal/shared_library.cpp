#include "console/terminal/shared_library.h"

#include <dlfcn.h>

namespace vornakel {

void* shared_library_load(const char* file_name) {
  if (file_name == nullptr || *file_name == '\0') return nullptr;
  // Local: the library's names serve only the lookups below, never another
  // library's references. Now: a reference it cannot resolve fails here, not
  // at a call in the middle of a game.
  return ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
}

void* shared_library_symbol(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name);
}

}  // namespace vornakel
