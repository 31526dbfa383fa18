#pragma once
// Turning a forked child into another user for good, the way a second player
// on the same machine would run the game: supplementary groups, then the group
// ids, then the user ids, all three of each. Only root can do it; callers
// check can_switch_users() first and skip with a message otherwise.

#include <grp.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace vornakel {

// A user of the machine, by number only: no passwd entry is needed.
struct TestUser {
  uid_t uid;
  gid_t gid;                  // primary group
  std::vector<gid_t> groups;  // supplementary groups
};

// Becomes `user` for the rest of the process; false when any step failed.
inline bool become_user(const TestUser& user) {
  if (setgroups(user.groups.size(), user.groups.data()) != 0) return false;
  if (setresgid(user.gid, user.gid, user.gid) != 0) return false;
  if (setresuid(user.uid, user.uid, user.uid) != 0) return false;
  prctl(PR_SET_DUMPABLE, 1);  // lets a sanitizer's leak checker look in
  return geteuid() == user.uid && getegid() == user.gid;
}

// True when this process may switch users (root with the right to do so).
inline bool can_switch_users() {
  if (geteuid() != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(become_user({65534, 65534, {}}) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vornakel
