#pragma once
// A private directory for the targets that work with real files: made once per
// fuzzing process under /dev/shm (or $TMPDIR, or /tmp), made the current
// directory, and emptied and removed when the process ends.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vornakel {

// The names in the current directory, without "." and "..".
inline std::vector<std::string> scratch_entries() {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

namespace scratch_detail {

inline std::string& scratch_path() {
  static std::string path;
  return path;
}

inline void scratch_remove() {
  if (scratch_path().empty() || chdir(scratch_path().c_str()) != 0) return;
  for (const std::string& name : scratch_entries()) unlink(name.c_str());
  if (chdir("/") == 0) rmdir(scratch_path().c_str());
}

}  // namespace scratch_detail

// Makes the private directory the current one; ends the process when it cannot.
inline void scratch_enter(const char* tag) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  std::string pattern = std::string(base) + "/vornakel-" + tag + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("vornakel fuzz: no private directory");
    std::exit(1);
  }
  scratch_detail::scratch_path() = pattern;
  std::atexit(scratch_detail::scratch_remove);
}

}  // namespace vornakel
