// vornakel-server: the world table of vornakel on HTTP. It says where it
// listens in one line on standard output ("vornakel-server: http://ADRES:POORT/"),
// serves until SIGINT or SIGTERM, and says why in one line when it cannot start.

#include <unistd.h>

#include <cstdio>

#include "server/http_server.h"
#include "server/replay_check.h"
#include "server/server_options.h"

int main(int argc, char* argv[]) {
  using namespace vornakel;
  ServerOptions options;
  std::string message;
  if (!read_server_options(argc, argv, options, message)) {
    std::fprintf(stderr, "vornakel-server: %s\n", message.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(server_usage_text().c_str(), stdout);
    return 0;
  }
  if (!resolve_store(options, message)) {
    std::fprintf(stderr, "vornakel-server: %s\n", message.c_str());
    return 1;
  }
  if (::access(options.checker.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "vornakel-server: het controleprogramma %s ontbreekt (--controleur)\n",
                 options.checker.c_str());
    return 1;
  }
  ChildChecker checker(options.checker, CheckLimits{});
  SystemClock clock;
  WorldServer server(options.settings, checker, clock);
  if (!server.start(message)) {
    std::fprintf(stderr, "vornakel-server: %s\n", message.c_str());
    return 1;
  }
  std::printf("vornakel-server: http://%s:%u/\n", options.settings.address.c_str(),
              static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  if (options.settings.site.empty())
    std::fputs("vornakel-server: geen pagina (--pagina MAP: de map die de webbouw maakt)\n",
               stderr);
  else
    std::fprintf(stderr, "vornakel-server: de pagina uit %s\n", options.settings.site.c_str());
  server.run();
  return 0;
}
