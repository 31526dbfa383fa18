// Records the corpus of games that every later build must play the same:
//
//   make_replay_corpus FOLDER
//
// writes FOLDER/r<rules>-<game>.opname for every game of corpus_games(), each
// played by the test player and recorded by the game itself. It refuses to
// replace a corpus of the current rules version: games that no longer check
// out call for a new rules version (replay_rules_version), not new files.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/replay_start.h"
#include "support/recorded_games.h"
#include "support/scratch_dir.h"

int main(int argc, char* argv[]) {
  using namespace vornakel;
  if (argc != 2 || argv[1][0] != '/') {
    std::fputs("usage: make_replay_corpus ABSOLUTE-FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string prefix = "r" + std::to_string(replay_rules_version) + "-";
  for (const std::string& name : list_dir(folder)) {
    if (name.rfind(prefix, 0) == 0) {
      std::fprintf(stderr,
                   "make_replay_corpus: %s/%s exists: the corpus of rules version %u is made;\n"
                   "a game that no longer checks out needs replay_rules_version raised\n",
                   folder.c_str(), name.c_str(), replay_rules_version);
      return 1;
    }
  }
  // The games save their results in a score table of a folder of their own.
  ScratchDir scratch;
  for (const GameToRecord& g : corpus_games()) {
    const RecordedGame played = record_game(g);
    if (played.file.empty()) {
      std::fprintf(stderr, "make_replay_corpus: %s could not be kept\n", g.file);
      return 1;
    }
    const std::string path = folder + "/" + prefix + g.file + ".opname";
    write_bytes(path, played.file);
    std::printf("%s: %s, score %d, %zu bytes\n", path.c_str(),
                played.by_itself ? "tabel" : "Escape", static_cast<int>(played.score),
                played.file.size());
  }
  return 0;
}
