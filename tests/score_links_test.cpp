// Links and folders of another user on the table's way, tried as the players
// themselves (real users, where the suite runs as root): from the first folder
// that someone other than the player or root may change, a link is followed
// only when it belongs to the player or to root, and a table in another user's
// folder is read but never written through a link, and nothing is made there.
// The kernel's own rule (fs.protected_symlinks) plays no part: the game walks
// the path itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "scores/score_file.h"
#include "support/score_tables.h"
#include "support/score_users.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

void make_link(const std::string& target, const std::string& path, const TestUser* owner) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  const uid_t uid = owner != nullptr ? owner->uid : 0;
  const gid_t gid = owner != nullptr ? owner->gid : 0;
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
}

// A second name of the symbolic link at `path` itself (not of its target), as
// anyone may make one where the kernel allows it (fs.protected_hardlinks=0);
// root may make one anywhere.
void link_the_link(const std::string& path, const std::string& second) {
  ASSERT_EQ(linkat(AT_FDCWD, path.c_str(), AT_FDCWD, second.c_str(), 0), 0) << second;
  struct stat st {};
  ASSERT_EQ(lstat(second.c_str(), &st), 0);
  ASSERT_TRUE(S_ISLNK(st.st_mode)) << second;
  ASSERT_EQ(st.st_nlink, 2u) << second;
}

// One way the table's path is laid, under `base`: what it sets up, who plays,
// and what the game must do.
struct LinkCase {
  const char* label;
  std::function<void(const std::string& base)> lay;  // makes the folders, links and files
  const TestUser* player;                            // nullptr: root
  std::string dir;                                   // the game's current directory, under base
  std::string top;                                   // VORNAKEL_TOP under base, "" for none
  ScoreFault fault;
  const char* line;   // the line under the table
  std::string saved;  // the table that keeps the result, under base; "" for none
};

// Every player has private notes in a home of their own; root has a copy of a
// password file. None of them may change, nor get a file beside it.
const char* const privates[] = {"home_a/notes.txt", "home_a/vornakel.top", "home_b/notes.txt",
                                "root/shadow", "root/vornakel.top"};

void lay_homes(const std::string& base) {
  make_dir(base + "/home_a", 0700, player_a.uid, player_a.gid);
  make_file(base + "/home_a/notes.txt", table_of({"SECRET"}), 0600, player_a.uid, player_a.gid);
  make_dir(base + "/home_b", 0700, player_b.uid, player_b.gid);
  make_file(base + "/home_b/notes.txt", table_of({"SECRET"}), 0600, player_b.uid, player_b.gid);
  make_dir(base + "/root", 0700, 0, 0);
  make_file(base + "/root/shadow", table_of({"SECRET"}), 0600, 0, 0);
  // The README's group directory, and a world-writable sticky one like /tmp.
  make_dir(base + "/games", 02775, 0, games);
  make_dir(base + "/tmp", 01777, 0, 0);
}

TEST_F(SharedTable, OnlyThePlayersAndRootsLinksAreFollowed) {
  const std::string not_followed = "Score niet bewaard: de tabel is andermans link";
  const LinkCase cases[] = {
      {"another player's link in the group's directory",
       [](const std::string& base) {
         make_link(base + "/home_a/notes.txt", base + "/games/vornakel.top", &player_b);
       },
       &player_a, "games", "", ScoreFault::foreign_link, not_followed.c_str(), ""},
      {"another player's link to a name that is not there",
       [](const std::string& base) {
         make_link(base + "/home_a/new.txt", base + "/games/vornakel.top", &player_b);
       },
       &player_a, "games", "", ScoreFault::foreign_link, not_followed.c_str(), ""},
      {"root playing, a player's link to root's private file",
       [](const std::string& base) {
         make_link(base + "/root/shadow", base + "/games/vornakel.top", &player_b);
       },
       nullptr, "games", "", ScoreFault::foreign_link, not_followed.c_str(), ""},
      {"a link in a folder another user made in a sticky directory",
       [](const std::string& base) {
         make_dir(base + "/tmp/vk", 0755, hostile.uid, hostile.gid);
         make_link(base + "/home_a/notes.txt", base + "/tmp/vk/vornakel.top", &hostile);
       },
       &player_a, "home_a", "tmp/vk/vornakel.top", ScoreFault::foreign_link, not_followed.c_str(),
       ""},
      {"a folder on the way that is another user's link",
       [](const std::string& base) {
         make_dir(base + "/tmp/theirs", 0755, hostile.uid, hostile.gid);
         make_link(base + "/home_a/notes.txt", base + "/tmp/theirs/vornakel.top", &hostile);
         make_link(base + "/tmp/theirs", base + "/tmp/vk", &hostile);
       },
       &player_a, "home_a", "tmp/vk/vornakel.top", ScoreFault::foreign_folder_link,
       "Score niet bewaard: de map is andermans link", ""},
      {"a folder link of another player in the group's directory, to a private folder",
       [](const std::string& base) {
         make_file(base + "/home_a/vornakel.top", table_of({"SECRET"}), 0600, player_a.uid,
                   player_a.gid);
         make_link(base + "/home_a", base + "/games/sub", &player_b);
       },
       &player_a, "home_a", "games/sub/vornakel.top", ScoreFault::foreign_folder_link,
       "Score niet bewaard: de map is andermans link", ""},
      // A second name needs no right to the file where the kernel lets anyone
      // make one (fs.protected_hardlinks=0): laid here by root for the player.
      {"another player's hard link in the group's directory",
       [](const std::string& base) {
         ASSERT_EQ(
             link((base + "/home_a/notes.txt").c_str(), (base + "/games/vornakel.top").c_str()), 0);
       },
       &player_a, "games", "", ScoreFault::foreign_link, not_followed.c_str(), ""},
      {"root playing, a hard link to root's private file in the group's directory",
       [](const std::string& base) {
         ASSERT_EQ(link((base + "/root/shadow").c_str(), (base + "/games/vornakel.top").c_str()),
                   0);
       },
       nullptr, "games", "", ScoreFault::foreign_link, not_followed.c_str(), ""},
      // A second name of root's own link: the link belongs to root, but anyone
      // may have named it here, and its absolute target starts again at "/".
      {"root playing, a hard link to root's link to root's private file",
       [](const std::string& base) {
         make_link(base + "/root/shadow", base + "/root/shadow.link", nullptr);
         link_the_link(base + "/root/shadow.link", base + "/games/vornakel.top");
       },
       nullptr, "games", "", ScoreFault::foreign_link, not_followed.c_str(), ""},
      {"root playing, VORNAKEL_TOP a hard link to root's link in a sticky directory",
       [](const std::string& base) {
         make_link(base + "/root/shadow", base + "/root/shadow.link", nullptr);
         link_the_link(base + "/root/shadow.link", base + "/tmp/vornakel.top");
       },
       nullptr, "home_a", "tmp/vornakel.top", ScoreFault::foreign_link, not_followed.c_str(), ""},
      {"a player playing, a hard link to root's link to the player's own notes",
       [](const std::string& base) {
         make_link(base + "/home_a/notes.txt", base + "/root/notes.link", nullptr);
         link_the_link(base + "/root/notes.link", base + "/games/vornakel.top");
       },
       &player_a, "games", "", ScoreFault::foreign_link, not_followed.c_str(), ""},
      {"root playing, a hard link to root's link to a private folder, on the table's way",
       [](const std::string& base) {
         make_file(base + "/root/vornakel.top", table_of({"SECRET"}), 0600, 0, 0);
         make_link(base + "/root", base + "/root/folder.link", nullptr);
         link_the_link(base + "/root/folder.link", base + "/games/sub");
       },
       nullptr, "home_a", "games/sub/vornakel.top", ScoreFault::foreign_folder_link,
       "Score niet bewaard: de map is andermans link", ""},
      {"root's link in the group's directory",
       [](const std::string& base) {
         make_dir(base + "/var", 0755, 0, 0);
         make_file(base + "/var/vornakel.top", table_of({"OLD"}), 0664, 0, games);
         make_link(base + "/var/vornakel.top", base + "/games/vornakel.top", nullptr);
       },
       &player_a, "games", "", ScoreFault::none, "", "var/vornakel.top"},
      {"the player's own link in a sticky directory",
       [](const std::string& base) {
         make_dir(base + "/var", 0755, 0, 0);
         make_file(base + "/var/vornakel.top", table_of({"OLD"}), 0664, 0, games);
         make_link(base + "/var/vornakel.top", base + "/tmp/vornakel.top", &player_a);
       },
       &player_a, "tmp", "", ScoreFault::none, "", "var/vornakel.top"},
  };
  int n = 0;
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string base = at("case" + std::to_string(n++));
    make_dir(base, 0755, 0, 0);
    lay_homes(base);
    c.lay(base);
    std::vector<Stamp> before;
    std::vector<std::vector<std::string>> homes_before;
    for (const char* p : privates) {
      before.push_back(stamp_of(base + "/" + p));
      homes_before.push_back(
          list_dir(base + "/" + std::string(p).substr(0, std::string(p).find('/'))));
    }
    const std::vector<std::string> games_before = list_dir(base + "/games");

    GameSetup setup = game_of(c.player, base + "/" + c.dir);
    if (!c.top.empty()) setup.top = base + "/" + c.top;
    const GameEnd end = finish_game(setup);
    ASSERT_TRUE(end.ran);
    EXPECT_EQ(end.fault, c.fault);
    EXPECT_EQ(end.fault_line, c.line);
    EXPECT_EQ(end.screen.find("SECRET"), std::string::npos);
    for (std::size_t i = 0; i < before.size(); ++i) {
      const std::string p = privates[i];
      EXPECT_TRUE(stamp_of(base + "/" + p) == before[i]) << p;
      EXPECT_EQ(list_dir(base + "/" + p.substr(0, p.find('/'))), homes_before[i]) << p;
    }
    if (c.saved.empty()) {
      // Shown empty but for the result just played; nothing made anywhere.
      EXPECT_EQ(end.row0, " Top     5, gem.     5 A               ");
      EXPECT_EQ(end.row1, blank39);
      EXPECT_EQ(list_dir(base + "/games"), games_before);
    } else {
      EXPECT_EQ(sorted_names_in(read_bytes(base + "/" + c.saved)),
                (std::vector<std::string>{"A", "OLD"}));
      EXPECT_EQ(end.way, ScoreSaveWay::in_place);
    }
  }
}

// The same rule for whoever runs the suite: in a folder that others may
// change, a second name of the player's own link is not followed (anyone could
// have made it of a link of the player's), neither to the table nor to a
// folder on its way, while the link with its one name is.
TEST(ScoreLinks, ASecondNameOfALinkIsNotFollowedWhereOthersMayChangeTheFolder) {
  struct Case {
    const char* label;
    bool second_name;
    bool folder;  // the link leads to the table's folder, not to the table
    ScoreFault fault;
  };
  const Case cases[] = {
      {"a link to the table, one name", false, false, ScoreFault::none},
      {"a link to the table, a second name", true, false, ScoreFault::foreign_link},
      {"a link to the table's folder, one name", false, true, ScoreFault::none},
      {"a link to the table's folder, a second name", true, true, ScoreFault::foreign_folder_link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    ASSERT_EQ(mkdir("private", 0700), 0);
    write_bytes("private/vornakel.top", table_of({"OLD"}));
    ASSERT_EQ(mkdir("shared", 0700), 0);
    ASSERT_EQ(chmod("shared", 01777), 0);
    const std::string target = dir.path() + (c.folder ? "/private" : "/private/vornakel.top");
    ASSERT_EQ(symlink(target.c_str(), "private/link"), 0);
    const std::string name = c.folder ? "shared/sub" : "shared/vornakel.top";
    if (c.second_name) {
      link_the_link("private/link", name);
    } else {
      ASSERT_EQ(rename("private/link", name.c_str()), 0);
    }
    const std::string path = c.folder ? name + "/vornakel.top" : name;
    reset_score_file();
    std::uint8_t image[682] = {};
    int bytes_read = 0;
    EXPECT_EQ(score_file_open(path.c_str(), image, sizeof image, &bytes_read, nullptr), c.fault);
    EXPECT_EQ(bytes_read, c.fault == ScoreFault::none ? 682 : 0);
    score_file_close();
    // A lock beside the table only where the link was followed.
    const std::vector<std::string> left =
        c.second_name ? std::vector<std::string>{"link", "vornakel.top"}
                      : std::vector<std::string>{"vornakel.top", "vornakel.top.lock"};
    EXPECT_EQ(list_dir("private"), left);
  }
}

// A table of another user's, or one in another user's folder: read, written
// only where it was named directly (in place, with no lock or temporary file
// made beside it), never through a link, and never created there.
TEST_F(SharedTable, AnotherUsersTableOrFolderIsNeverWrittenThroughALinkNorMadeThere) {
  struct Case {
    const char* label;
    const char* folder;          // under base: another user's folder, or the sticky one
    bool table;                  // the folder holds another user's table
    bool via_link;               // the player reaches it through a link in their home
    const TestUser* link_owner;  // whose link that is (null: root's)
    ScoreFault fault;
    const char* line;
  };
  const Case cases[] = {
      {"their folder, named directly", "tmp/vk", true, false, nullptr, ScoreFault::none, ""},
      {"their folder, through the player's own link", "tmp/vk", true, true, &player_a,
       ScoreFault::foreign_directory, "Score niet bewaard: de map is van een ander"},
      {"their folder, not there yet", "tmp/vk", false, false, nullptr,
       ScoreFault::foreign_directory, "Score niet bewaard: de map is van een ander"},
      {"a sticky folder, named directly", "tmp", true, false, nullptr, ScoreFault::none, ""},
      {"a sticky folder, through the player's own link", "tmp", true, true, &player_a,
       ScoreFault::foreign_table, "Score niet bewaard: de tabel is van een ander"},
      {"a sticky folder, through root's link", "tmp", true, true, nullptr,
       ScoreFault::foreign_table, "Score niet bewaard: de tabel is van een ander"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string base = at("case" + std::to_string(n++));
    make_dir(base, 0755, 0, 0);
    make_dir(base + "/tmp", 01777, 0, 0);
    make_dir(base + "/tmp/vk", 0777, hostile.uid, hostile.gid);
    make_dir(base + "/home_a", 0700, player_a.uid, player_a.gid);
    const std::string folder = base + "/" + c.folder;
    const std::string table = folder + "/vornakel.top";
    if (c.table) make_file(table, table_of({"THEIRS"}), 0666, hostile.uid, hostile.gid);
    if (c.via_link) make_link(table, base + "/home_a/vornakel.top", c.link_owner);
    const Stamp table_before = stamp_of(table);
    const std::vector<std::string> folder_before = list_dir(folder);

    GameSetup setup = game_of(&player_a, base + "/home_a");
    if (!c.via_link) setup.top = table;
    const GameEnd end = finish_game(setup);
    ASSERT_TRUE(end.ran);
    EXPECT_EQ(end.fault, c.fault);
    EXPECT_EQ(end.fault_line, c.line);
    EXPECT_EQ(list_dir(folder), folder_before);
    if (c.table) {
      EXPECT_EQ(end.row0, " Top   100, gem.   100 THEIRS          ");
    }
    if (c.fault == ScoreFault::none) {
      EXPECT_EQ(end.way, ScoreSaveWay::in_place);
      EXPECT_EQ(sorted_names_in(read_bytes(table)), (std::vector<std::string>{"A", "THEIRS"}));
    } else {
      EXPECT_TRUE(stamp_of(table) == table_before);
    }
  }
}

}  // namespace
}  // namespace vornakel
