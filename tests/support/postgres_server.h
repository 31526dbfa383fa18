#pragma once
// A real PostgreSQL for a suite: Debian's (initdb and pg_ctl of the newest
// /usr/lib/postgresql/N/bin), a fresh cluster in a folder under /tmp that only
// listens on a unix socket in that folder, run as an unprivileged user when
// the suite runs as root (PostgreSQL refuses root). Stopped and removed when
// the object goes. Header only.

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_as.h"

namespace vornakel {

class PostgresServer {
 public:
  PostgresServer() {
    bin_ = newest_bin();
    if (bin_.empty()) {
      why_ = "no PostgreSQL server here (Debian: apt-get install postgresql)";
      return;
    }
    char dir[] = "/tmp/vornakel-pg-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      why_ = "no scratch folder";
      return;
    }
    dir_ = dir;
    as_nobody_ = geteuid() == 0;
    if (as_nobody_ && chown(dir, nobody, nobody) != 0) {
      why_ = "cannot hand the folder to nobody";
      return;
    }
    // Any number names the socket: nothing listens on TCP.
    port_ = 5432 + static_cast<int>(getpid() % 20000);
    const std::string data = dir_ + "/data";
    if (!run({bin_ + "/initdb", "-D", data, "-U", "vornakel", "--auth=trust", "--no-locale", "-E",
              "UTF8", "--no-sync"})) {
      why_ = "initdb failed: " + log();
      return;
    }
    const std::string server_options = "-k " + dir_ + " -p " + std::to_string(port_) +
                                       " -c listen_addresses= -c fsync=off -c max_connections=200";
    if (!run({bin_ + "/pg_ctl", "-D", data, "-l", dir_ + "/server.log", "-w", "-t", "120", "-o",
              server_options, "start"})) {
      why_ = "pg_ctl start failed: " + log();
      return;
    }
    started_ = true;
  }
  ~PostgresServer() {
    if (started_) run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool ok() const { return started_; }
  const std::string& why() const { return why_; }
  // A libpq connection string for database `name` (made with create_database).
  std::string connection(const std::string& name = "postgres") const {
    return "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=" + name + " user=vornakel";
  }
  // Makes an empty database `name`; false when it could not.
  bool create_database(const std::string& name) {
    return run(
        {bin_ + "/createdb", "-h", dir_, "-p", std::to_string(port_), "-U", "vornakel", name});
  }

 private:
  static constexpr uid_t nobody = 65534;

  static std::string newest_bin() {
    glob_t found{};
    std::vector<std::string> bins;
    if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0)
      for (std::size_t i = 0; i < found.gl_pathc; ++i) bins.push_back(found.gl_pathv[i]);
    globfree(&found);
    if (bins.empty()) return "";
    std::sort(bins.begin(), bins.end(), [](const std::string& a, const std::string& b) {
      return std::atoi(a.c_str() + 19) < std::atoi(b.c_str() + 19);
    });
    return bins.back().substr(0, bins.back().rfind('/'));
  }

  // Runs `args` (as nobody when root), its output into the folder's log; true on status 0.
  bool run(const std::vector<std::string>& args) const {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      const int out = open((dir_ + "/tools.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      if (as_nobody_ && !become_user({nobody, nobody, {}})) _exit(126);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string log() const {
    std::ifstream in(dir_ + "/tools.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string bin_;
  std::string dir_;
  std::string why_;
  int port_ = 0;
  bool as_nobody_ = false;
  bool started_ = false;
};

}  // namespace vornakel
