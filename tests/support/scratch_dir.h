#pragma once
// A fresh directory under /tmp for a test that works with real files: made on
// construction, made the current directory, and removed with everything in it
// (whatever its permissions) when the test ends.

#include <cstdint>
#include <string>
#include <vector>

namespace vornakel {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory's absolute path.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_dir_;
};

// Writes `bytes` to the file `name`, created or emptied.
void write_bytes(const std::string& name, const std::vector<std::uint8_t>& bytes);
// The whole file `name`; empty when it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::string& name);
// Removes `path` and everything below it, first making each directory writable.
void remove_tree(const std::string& path);
// The names in directory `dir`, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);

}  // namespace vornakel
