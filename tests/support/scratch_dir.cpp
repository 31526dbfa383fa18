/*
 * Gives a test a temporary directory and simple file helpers. The constructor changes the working
 * directory of the whole process, so relative names passed to write_bytes and read_bytes land in
 * the scratch directory. The destructor changes back, then remove_tree walks the tree through
 * list_dir.
 */
#include "support/scratch_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vornakel {

void remove_tree(const std::string& path) {
  // lstat does not follow symbolic links, so a link to a directory is itself unlinked and its
  // target stays.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    // The names are collected and the handle closed before the first removal, so deleting cannot
    // disturb the listing.
    for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

ScratchDir::ScratchDir() {
  char cwd[PATH_MAX];
  // On failure previous_dir_ stays empty, and the destructor skips the way back.
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_dir_ = cwd;
  char templ[] = "/tmp/vornakel-test-XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = templ;
  if (chdir(path_.c_str()) != 0) std::abort();
}

ScratchDir::~ScratchDir() {
  // Back where the test started, so the directory can be removed.
  if (!previous_dir_.empty() && chdir(previous_dir_.c_str()) != 0) std::perror("chdir");
  remove_tree(path_);
}

void write_bytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened yields an empty list.
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vornakel
