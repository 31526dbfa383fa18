#include "server/site_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "server/room_server.h"

namespace vornakel {

namespace {

// A page file's largest size: the program (vornakel.wasm) is well below it.
constexpr off_t largest_file = 64 << 20;

// Each type the page's files need, by the file name's end.
struct FileType {
  const char* end;
  const char* type;
};
constexpr FileType file_types[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".ttf", "font/ttf"},
    {".png", "image/png"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
};

ApiAnswer plain(int status, const std::string& text) {
  ApiAnswer answer;
  answer.status = status;
  answer.content_type = "text/plain; charset=utf-8";
  answer.body = text + "\n";
  return answer;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded path of `target` into `path`; 0 when it names a place inside the
// folder, else the status that refuses it: a "." or ".." segment (also written
// %2e), a backslash, a NUL or a broken %XX (400). A %2F decodes to a "/" and is
// judged as one.
int decoded_path(const std::string& target, std::string& path) {
  const std::string raw = target.substr(0, target.find_first_of("?#"));
  if (raw.empty() || raw[0] != '/') return 400;
  path.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path += raw[i];
      continue;
    }
    const int high = i + 2 < raw.size() ? hex_digit(raw[i + 1]) : -1;
    const int low = i + 2 < raw.size() ? hex_digit(raw[i + 2]) : -1;
    if (high < 0 || low < 0) return 400;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return 400;
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t next = path.find('/', at + 1);
    const std::string segment =
        path.substr(at + 1, next == std::string::npos ? next : next - at - 1);
    if (segment == "." || segment == "..") return 400;
    at = next;
  }
  return 0;
}

// `path` with every link followed; "" when it is not there.
std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  std::free(real);
  return out;
}

bool read_whole(const std::string& file, std::string& bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > largest_file) {
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  return have == static_cast<std::size_t>(st.st_size);
}

}  // namespace

std::string site_content_type(const std::string& file_name) {
  for (const FileType& t : file_types) {
    const std::string end = t.end;
    if (file_name.size() > end.size() &&
        file_name.compare(file_name.size() - end.size(), end.size(), end) == 0)
      return t.type;
  }
  return "application/octet-stream";
}

bool SiteFolder::open(const std::string& folder, std::string& why) {
  const std::string real = real_path(folder);
  struct stat st {};
  if (real.empty() || ::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access((real + "/index.html").c_str(), R_OK) != 0) {
    why = folder + " is geen map met de pagina (index.html); de webbouw maakt die";
    return false;
  }
  root_ = real;
  return true;
}

bool SiteFolder::wants(const std::string& target) {
  return target.rfind("/api/", 0) != 0 && target != "/api" && target.rfind(room_path, 0) != 0;
}

ApiAnswer SiteFolder::answer(const ApiRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    ApiAnswer refused = plain(405, "alleen GET en HEAD");
    refused.headers.emplace_back("Allow", "GET, HEAD");
    return refused;
  }
  std::string path;
  if (decoded_path(request.target, path) != 0)
    return plain(400, "geweigerd: het adres gaat buiten de map");
  std::string file = real_path(root_ + path);
  if (file.empty()) return plain(404, "niet gevonden");
  const auto inside = [this](const std::string& f) {
    return f == root_ || f.rfind(root_ + "/", 0) == 0;
  };
  if (!inside(file)) return plain(403, "geweigerd: buiten de map");
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    file = real_path(file + "/index.html");
    if (file.empty()) return plain(404, "niet gevonden");
    if (!inside(file)) return plain(403, "geweigerd: buiten de map");
  }
  ApiAnswer answer;
  if (!read_whole(file, answer.body)) return plain(404, "niet gevonden");
  answer.content_type = site_content_type(file);
  // Asked again before a cache may use it: a new build is seen at once (the
  // service worker keeps the page for playing offline).
  answer.headers.emplace_back("Cache-Control", "no-cache");
  return answer;
}

}  // namespace vornakel
