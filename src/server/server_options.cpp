/*
 * Turns the environment and the command line into a filled ServerOptions, then settles where the
 * results are stored. Values from the environment go in first and arguments overwrite them; paths
 * still open after that are looked for beside the program and then at the installed place. The
 * caller reads the options first and resolves the store second, because the second step relies on
 * the folder and store the first one left and creates directories on disk. Both steps report
 * failure by returning false with one line in the message.
 */
#include "server/server_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vornakel {

namespace {

constexpr char store_file[] = "wereld.sqlite";

// Accepts only a whole string that is a decimal number within low and high, both included.
// from_chars takes no leading space or plus sign, and the test on the end pointer refuses
// leftovers: "8080x" parses as 8080 but stops before the x. `out` may be overwritten even when the
// answer is false, so use it only after true.
bool number_in(const char* text, long low, long high, long& out) {
  const char* end = text + std::strlen(text);
  const auto [at, error] = std::from_chars(text, end, out);
  return *text != '\0' && error == std::errc() && at == end && out >= low && out <= high;
}

// A variable that is set but empty counts as not set, so callers need only test for null.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// The folder this program lives in, from /proc/self/exe; "" when unknown.
std::string own_folder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink writes no closing zero, so the length has to come from its result.
  std::string p(path, static_cast<std::size_t>(n));
  return p.substr(0, p.rfind('/'));
}

}  // namespace

std::string server_usage_text() {
  return "Gebruik: vornakel-server [optie]...\n"
         "De wereldtabel van vornakel: uitslagen, bewezen door hun opname.\n"
         "\n"
         "  --poort N          luister op poort N (ook PORT; standaard 8080)\n"
         "  --adres ADRES      luister op dit adres (standaard 0.0.0.0)\n"
         "  --database URL     PostgreSQL (ook DATABASE_URL); anders SQLite in de map\n"
         "  --map MAP          de toestandsmap (ook STATE_DIRECTORY;\n"
         "                     standaard $XDG_STATE_HOME/vornakel-server)\n"
         "  --controles N      zoveel opnames tegelijk gecontroleerd (standaard een per\n"
         "                     processorkern)\n"
         "  --wachtrij N       zoveel wachten erop; meer zijn \"bezet\" (standaard acht\n"
         "                     per controle tegelijk)\n"
         "  --verzoeken N      zoveel verzoeken per seconde per adres (standaard 20)\n"
         "  --controleur PAD   het controleprogramma (standaard vornakel-check ernaast)\n"
         "  --pagina MAP       serveer de pagina uit deze map (de webbouw maakt die;\n"
         "                     standaard build/web/site naast een bouw, anders\n"
         "                     de geinstalleerde); --pagina \"\" serveert geen pagina\n"
         "  --stil             geen regel per verzoek op de standaardfout\n"
         "  --help             deze tekst\n";
}

// Arguments are handled left to right, so the last of a repeated option wins. A bad PORT fails
// even when --poort is given, since the environment is read before the arguments.
bool read_server_options(int argc, char* argv[], ServerOptions& o, std::string& message) {
  long n = 0;
  bool site_given = false;
  if (const char* port = env("PORT")) {
    if (!number_in(port, 0, 65535, n)) {
      message = std::string("PORT is geen poort: ") + port;
      return false;
    }
    o.settings.port = static_cast<unsigned short>(n);
  }
  if (const char* url = env("DATABASE_URL")) o.settings.store = url;
  if (const char* dir = env("STATE_DIRECTORY")) {
    o.folder = dir;
    // systemd may name several folders, separated by colons: the first is ours.
    o.folder = o.folder.substr(0, o.folder.find(':'));
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    // Reads the argument after the option and steps `i` past it only on success, so the loop
    // doesn't take the number for an option.
    const auto value_of = [&](long low, long high, long& out) {
      if (!has_value || !number_in(argv[i + 1], low, high, out)) {
        message =
            arg + " wil een getal van " + std::to_string(low) + " tot " + std::to_string(high);
        return false;
      }
      ++i;
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--stil") {
      o.settings.log = false;
    } else if (arg == "--poort") {
      if (!value_of(0, 65535, n)) return false;
      o.settings.port = static_cast<unsigned short>(n);
    } else if (arg == "--controles") {
      if (!value_of(1, 256, n)) return false;
      o.settings.checks = static_cast<int>(n);
    } else if (arg == "--wachtrij") {
      if (!value_of(0, 100000, n)) return false;
      o.settings.waiting = static_cast<int>(n);
    } else if (arg == "--verzoeken") {
      if (!value_of(1, 1000000, n)) return false;
      o.settings.rate.per_second = static_cast<double>(n);
      // The burst follows the rate: --verzoeken 20 gives 60.
      o.settings.rate.burst = static_cast<double>(n) * 3;
    } else if (arg == "--adres" || arg == "--database" || arg == "--map" || arg == "--controleur" ||
               arg == "--pagina") {
      if (!has_value) {
        message = arg + " wil een waarde";
        return false;
      }
      const std::string v = argv[++i];
      if (arg == "--adres") o.settings.address = v;
      if (arg == "--database") o.settings.store = v;
      if (arg == "--map") o.folder = v;
      if (arg == "--controleur") o.checker = v;
      if (arg == "--pagina") {
        o.settings.site = v;
        // An empty site is a real choice, no page, so a flag rather than emptiness tells whether
        // the search below may run.
        site_given = true;
      }
    } else {
      message = "onbekende optie " + arg + "; zie vornakel-server --help";
      return false;
    }
  }
  // The checker beside the server (a build), else where it is installed.
  if (o.checker.empty()) {
    o.checker = own_folder() + "/vornakel-check";
    // The installed path is taken untested here; main checks that it can be executed.
    if (::access(o.checker.c_str(), X_OK) != 0) o.checker = VORNAKEL_INSTALLED_CHECKER;
  }
  // The page the web build made beside a build (build/default and build/web),
  // else the one installed; none when neither is there.
  if (!site_given) {
    for (const std::string& folder :
         {own_folder() + "/../web/site", std::string(VORNAKEL_INSTALLED_SITE)})
      if (::access((folder + "/index.html").c_str(), R_OK) == 0) {
        o.settings.site = folder;
        break;
      }
  }
  return true;
}

// A store already named is kept and no folder is made. An empty --database therefore falls through
// to the SQLite file, even when DATABASE_URL was set.
bool resolve_store(ServerOptions& o, std::string& message) {
  if (!o.settings.store.empty()) return true;
  if (o.folder.empty()) {
    const char* state = env("XDG_STATE_HOME");
    const char* home = env("HOME");
    // A relative XDG_STATE_HOME is passed over in favour of HOME.
    if (state != nullptr && state[0] == '/')
      o.folder = std::string(state) + "/vornakel-server";
    else if (home != nullptr)
      o.folder = std::string(home) + "/.local/state/vornakel-server";
    else {
      message = "geen toestandsmap: geef --map of STATE_DIRECTORY";
      return false;
    }
  }
  // The folder and the ones above it, made for this user alone where missing.
  for (std::size_t at = 1; at != std::string::npos;) {
    // For "/var/lib/x" the rounds make "/var", "/var/lib" and, once find gives npos, the whole
    // path. Starting past the first character keeps the leading slash from yielding an empty part.
    at = o.folder.find('/', at + 1);
    const std::string part = o.folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      message = part + ": kan de map niet maken (" + std::strerror(errno) + ")";
      return false;
    }
  }
  o.settings.store = o.folder + "/" + store_file;
  return true;
}

}  // namespace vornakel
