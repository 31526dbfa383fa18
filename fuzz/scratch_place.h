#pragma once
// A private directory for the targets that work with real files: made once per
// fuzzing process under /dev/shm (or $TMPDIR, or /tmp), entered for each run
// and left after it, and emptied and removed when the process exits (a crash
// leaves it behind, with the input that broke a rule written elsewhere). Between
// runs the process stays where it was started, so the corpus and artifact
// paths given to libFuzzer keep their meaning.

#include <dirent.h>
#include <fcntl.h>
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

struct ScratchState {
  std::string path;             // the private directory
  int home_fd = -1;             // the directory the process was started in
  std::string artifact_flag;    // -artifact_prefix=<start directory>/
  std::vector<char*> new_argv;  // the arguments with that flag added
};

inline ScratchState& scratch_state() {
  static ScratchState state;
  return state;
}

inline void scratch_remove() {
  const ScratchState& s = scratch_state();
  if (s.path.empty() || chdir(s.path.c_str()) != 0) return;
  for (const std::string& name : scratch_entries()) unlink(name.c_str());
  if (chdir("/") == 0) rmdir(s.path.c_str());
}

}  // namespace scratch_detail

// Makes the private directory; ends the process when it cannot. A crash is
// written while a run is inside the directory, so unless the arguments name
// an artifact prefix, one pointing at the start directory is added to them
// (libFuzzer reads its flags after LLVMFuzzerInitialize, which calls this).
inline void scratch_make(const char* tag, int* argc, char*** argv) {
  scratch_detail::ScratchState& s = scratch_detail::scratch_state();
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  std::string pattern = std::string(base) + "/vornakel-" + tag + ".XXXXXX";
  char start[4096];
  s.home_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mkdtemp(pattern.data()) == nullptr || s.home_fd < 0 ||
      getcwd(start, sizeof start) == nullptr) {
    std::perror("vornakel fuzz: no private directory");
    std::exit(1);
  }
  s.path = pattern;
  std::atexit(scratch_detail::scratch_remove);

  bool has_prefix = false;
  for (int i = 1; i < *argc; ++i)
    has_prefix = has_prefix || std::string((*argv)[i]).rfind("-artifact_prefix=", 0) == 0;
  if (has_prefix) return;
  s.artifact_flag = std::string("-artifact_prefix=") + start + "/";
  s.new_argv.assign(*argv, *argv + *argc);
  s.new_argv.insert(s.new_argv.begin() + 1, s.artifact_flag.data());
  s.new_argv.push_back(nullptr);
  *argc += 1;
  *argv = s.new_argv.data();
}

// Inside the private directory for as long as it lives.
class ScratchVisit {
 public:
  ScratchVisit() {
    if (chdir(scratch_detail::scratch_state().path.c_str()) != 0) std::abort();
  }
  ~ScratchVisit() {
    if (fchdir(scratch_detail::scratch_state().home_fd) != 0) std::abort();
  }
  ScratchVisit(const ScratchVisit&) = delete;
  ScratchVisit& operator=(const ScratchVisit&) = delete;
};

}  // namespace vornakel
