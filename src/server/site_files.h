#pragma once
// The page's files (the folder the web build makes, build/web/site) served
// beside the world table, so that the page and the table it sends its games
// to come from one address. Only regular files inside that folder are
// answered: an address with a "." or ".." segment, a backslash or a NUL (also
// written with %XX) is refused, and so is a link that leads out of the folder;
// a folder's address gives its index.html; nothing is listed; only GET and
// HEAD. Each file goes out with the type a browser needs (application/wasm
// for the program) and is asked again before it is used from a cache.

#include <string>

#include "server/world_api.h"

namespace vornakel {

class SiteFolder {
 public:
  // Serves `folder` (its links resolved now); false with the reason in Dutch
  // when it is no folder with an index.html.
  bool open(const std::string& folder, std::string& why);
  // The folder served, without links; "" before open().
  const std::string& root() const { return root_; }

  // Whether `target` (a request's path and query) is the page's, not the
  // world table's own (/api/...) nor a room's.
  static bool wants(const std::string& target);
  // The answer to a request for one of the page's files.
  ApiAnswer answer(const ApiRequest& request) const;

 private:
  std::string root_;
};

// The content type of a file by its name's end ("application/octet-stream"
// for one the page does not use).
std::string site_content_type(const std::string& file_name);

}  // namespace vornakel
