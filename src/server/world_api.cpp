/*
 * Turns a decoded request into its answer: handle_request picks a handler by path, the handler
 * reads the query, asks the store and shapes JSON or the raw bytes of a replay. A game sent in
 * goes from cheap tests on its size and header, through its fingerprint, to the checker, and
 * reaches the store only when all of them pass. No state is kept here between requests; the store,
 * checker, clock and limits come in with WorldServices. A StoreFailure thrown anywhere on the way
 * ends as a 503.
 */
#include "server/world_api.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/replay_play.h"
#include "console/code_page.h"
#include "console/replay/replay_events.h"

namespace vornakel {

namespace {

using nlohmann::json;

constexpr int default_rows = 20;
// A larger `aantal` is cut to this, not refused: 500 gives 100 rows, 0 gives 1, and "12x" gives
// the default 20.
constexpr int most_rows = 100;

// JSON of `value`; texts that are not UTF-8 are never sent as they are.
ApiAnswer json_answer(int status, const json& value) {
  ApiAnswer answer;
  answer.status = status;
  // With the default handler dump throws on bytes that are not UTF-8; `replace` puts U+FFFD in
  // their place, so a reason or name with odd bytes still gets an answer.
  answer.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
  return answer;
}

// %XX and + decoded; a broken escape stays as it is.
std::string url_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    unsigned value = 0;
    // Both digits must be there and both must be read: "%4a" becomes "J", while "%4", "%zz" and
    // "%4z" keep their percent sign and the rest follows as plain text.
    if (c == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += c == '+' ? ' ' : c;
    }
  }
  return out;
}

// The value of `key` in the query `query` ("a=1&b=2"), decoded; "" when absent.
std::string query_value(const std::string& query, const std::string& key) {
  std::size_t at = 0;
  // `at` may equal the size, so an empty last pair is still looked at; `end` is then the size and
  // the next `at` lies past it, which ends the loop.
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    const std::size_t equals = pair.find('=');
    // The pair is split before it is decoded, so an escaped & or = (%26, %3D) stays part of the
    // value. Of a key given twice the first counts, and a key without = has the value "".
    if (url_decoded(pair.substr(0, equals)) == key)
      return equals == std::string::npos ? "" : url_decoded(pair.substr(equals + 1));
    at = end + 1;
  }
  return "";
}

// A whole number in `text` within [low, high]; `fallback` for "" or anything else.
std::int64_t number_or(const std::string& text, std::int64_t low, std::int64_t high,
                       std::int64_t fallback) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, and one too large for 64 bits also gives the fallback; a
  // number that fits but lies outside the range is moved to the nearest bound instead.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return fallback;
  return std::clamp(value, low, high);
}

// The name as a player types it on the command line or in the page: the world
// table's form of it (upper case a to z; the rest as sent).
std::string asked_name(const std::string& utf8) {
  std::string out = utf8;
  // Bytes of multi-byte UTF-8 characters lie outside a to z and pass untouched. This has to fold
  // the same letters as world_name, or a kept name would not be found.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

json row_json(const WorldRow& row) {
  // The address carries the result number of the player's best score, which replay() reads back
  // from the path.
  return json{
      {"plaats", row.place},   {"naam", row.name},
      {"top", row.best},       {"gemiddelde", row.average},
      {"gespeeld", row.games}, {"opname", "/api/opnames/" + std::to_string(row.best_result)}};
}

ApiAnswer table(const std::string& query, WorldStore& store) {
  const int count =
      static_cast<int>(number_or(query_value(query, "aantal"), 1, most_rows, default_rows));
  const std::int64_t players = store.player_count();
  // The upper bound of half the range leaves room to add a row count to `first` without overflow.
  std::int64_t first = number_or(query_value(query, "van"), 1, INT64_MAX / 2, 1);
  const std::string around = query_value(query, "rond");
  json body{{"spelers", players}};
  // `rond` overrules `van`. With 100 players and 20 rows, place 50 starts the page at 40, and
  // place 95 at 81 so that the page stays full; with 5 players the start would be -14 and becomes
  // 1. An unknown name gets the first page with a reason, still as a 200.
  if (!around.empty()) {
    const std::int64_t place = store.place_of(asked_name(around));
    body["plaats"] = place;
    if (place == 0) body["reden"] = "deze naam staat niet in de wereldtabel";
    // The player in the middle of the page, as far as the table's ends allow.
    first = place == 0
                ? 1
                : std::max<std::int64_t>(1, std::min(place - count / 2, players - count + 1));
  }
  json rows = json::array();
  for (const WorldRow& row : store.rows_from(first, count)) rows.push_back(row_json(row));
  body["rijen"] = rows;
  return json_answer(200, body);
}

ApiAnswer replay(const std::string& id_text, WorldStore& store) {
  const std::int64_t id = number_or(id_text, 0, INT64_MAX, 0);  // 0 and below: none
  std::vector<std::uint8_t> bytes;
  if (id == 0 || !store.replay_of(id, bytes)) return refusal(404, "deze opname bestaat niet");
  ApiAnswer answer;
  answer.content_type = "application/octet-stream";
  answer.body.assign(bytes.begin(), bytes.end());
  answer.file_name = std::to_string(id) + ".opname";
  return answer;
}

// "2027-01-03" for the time `t`.
std::string date_of(std::int64_t t) {
  // The date is in UTC, whatever the time zone of the machine.
  const std::time_t at = static_cast<std::time_t>(t);
  std::tm parts{};
  gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

ApiAnswer submit(const std::vector<std::uint8_t>& bytes, WorldServices& s) {
  // The size is tested before the bytes are parsed, so an oversized body costs no decoding.
  if (bytes.size() > s.rules.max_bytes)
    return refusal(
        413, "de opname is te groot (hoogstens " + std::to_string(s.rules.max_bytes) + " bytes)");
  LoadedReplay loaded;
  std::string why;
  if (!load_replay_bytes(bytes, loaded, why)) return refusal(422, why);
  const ReplayHeader& h = loaded.header;
  if (!h.reached_table) return refusal(422, "het spel is niet uitgespeeld (gestopt met Escape)");
  // Read once, so that both time limits and the stored arrival time use the same moment.
  const std::int64_t now = s.clock.now();
  if (h.started == 0) return refusal(422, "de opname zegt niet wanneer het spel begon");
  if (h.started > now + s.rules.clock_slack_s)
    return refusal(422, "de opname begint in de toekomst (" + date_of(h.started) + ")");
  if (h.started < now - s.rules.max_age_s)
    return refusal(422, "de opname is te oud: begonnen op " + date_of(h.started) + ", hoogstens " +
                            std::to_string(s.rules.max_age_s / 86400) + " dagen geleden");
  NewResult result;
  // Looked up before the checker runs, so a game already kept is not checked again.
  result.hash = game_fingerprint(bytes);
  if (s.store.has_result(result.hash)) return refusal(409, "deze opname is al binnen");

  const CheckVerdict verdict = s.checker.check(bytes);
  // The check itself did not run, which says nothing about the game: hence 503 and not 422.
  if (!verdict.ran) return refusal(503, verdict.failure);
  if (verdict.score != h.score)
    return refusal(422, "vals: de opname haalt score " + std::to_string(verdict.score) +
                            ", niet de " + std::to_string(h.score) + " die ze noemt");
  if (!verdict.as_recorded || !verdict.by_itself)
    return refusal(422, "vals: het spel liep anders dan opgenomen");

  result.name = world_name(h.game.name);
  result.score = h.score;
  result.level = h.game.level;
  result.started = h.started;
  result.arrived = now;
  result.replay = bytes;
  // The store has the last word: the same game may have been added by another request while this
  // one was being checked.
  if (s.store.add_result(result) == AddOutcome::duplicate)
    return refusal(409, "deze opname is al binnen");
  return json_answer(201, json{{"genomen", true},
                               {"naam", result.name},
                               {"score", result.score},
                               {"plaats", s.store.place_of(result.name)},
                               {"spelers", s.store.player_count()}});
}

// A room's match as JSON: its room, round, times, seed and level, and its
// ranking, each row with the address of its game's replay where one is kept.
ApiAnswer match_answer(const KeptMatch& kept) {
  const NewMatch& m = kept.match;
  const std::string at = "/api/wedstrijden/" + std::to_string(kept.id);
  json rows = json::array();
  for (std::size_t i = 0; i < m.players.size(); ++i) {
    const MatchPlayer& p = m.players[i];
    json row{{"naam", p.name}, {"toestand", p.standing}};
    // A player put out of the match has place 0 and gets neither place nor score in the JSON.
    if (p.place > 0) {
      row["plaats"] = p.place;
      row["score"] = p.score;
    }
    // The address uses the index in the ranking's order, not the place, and match_request hands
    // the same index to the store.
    if (kept.has_replay[i]) row["opname"] = at + "/opnames/" + std::to_string(i);
    rows.push_back(row);
  }
  return json_answer(200, json{{"wedstrijd", kept.id},
                               {"kamer", m.room},
                               {"ronde", m.round},
                               {"begonnen", m.started},
                               {"geeindigd", m.ended},
                               {"zaad", m.seed},
                               {"nivo", m.level},
                               {"rij", rows}});
}

// GET /api/wedstrijden/ID, /api/wedstrijden/ID/opnames/N, /api/wedstrijden?kamer=K&naam=N.
ApiAnswer match_request(const std::string& rest, const std::string& query, WorldStore& store) {
  std::int64_t id = 0;
  // Without a number in the path, the room and optional name in the query choose the match, and
  // the last one kept is answered.
  if (rest.empty()) {
    const std::string room = query_value(query, "kamer");
    if (room.empty()) return refusal(400, "zeg welke kamer: ?kamer=NAAM");
    id = store.last_match_of(room, query_value(query, "naam"));
    if (id == 0) return refusal(404, "deze kamer heeft nog geen wedstrijd bewaard");
  } else {
    const std::size_t slash = rest.find('/');
    id = number_or(rest.substr(0, slash), 0, INT64_MAX, 0);
    if (id == 0) return refusal(404, "deze wedstrijd bestaat niet");
    // For "12/opnames/3" the id is 12, `game` is "/opnames/3" and the index 3. Any other tail,
    // such as "12/", gives -1 and a 404. The bound INT32_MAX keeps the cast to int from cutting
    // off digits.
    if (slash != std::string::npos) {
      constexpr char replays[] = "/opnames/";
      const std::string game = rest.substr(slash);
      const std::int64_t index = game.rfind(replays, 0) == 0
                                     ? number_or(game.substr(sizeof replays - 1), -1, INT32_MAX, -1)
                                     : -1;
      std::vector<std::uint8_t> bytes;
      if (index < 0 || !store.match_replay_of(id, static_cast<int>(index), bytes))
        return refusal(404, "deze opname bestaat niet");
      ApiAnswer answer;
      answer.content_type = "application/octet-stream";
      answer.body.assign(bytes.begin(), bytes.end());
      answer.file_name =
          "wedstrijd-" + std::to_string(id) + "-" + std::to_string(index) + ".opname";
      return answer;
    }
  }
  KeptMatch kept;
  if (!store.match_of(id, kept)) return refusal(404, "deze wedstrijd bestaat niet");
  return match_answer(kept);
}

}  // namespace

std::int64_t SystemClock::now() { return static_cast<std::int64_t>(std::time(nullptr)); }

ApiAnswer refusal(int status, const std::string& reason) {
  return json_answer(status, json{{"genomen", false}, {"reden", reason}});
}

ApiAnswer busy_answer() {
  return refusal(503, "bezet: er worden te veel opnames gecontroleerd; probeer het straks weer");
}

ApiAnswer too_many_answer() {
  return refusal(429, "te veel verzoeken van dit adres; probeer het straks weer");
}

ApiAnswer handle_request(const ApiRequest& request, WorldServices& services) {
  const std::size_t question = request.target.find('?');
  const std::string path = request.target.substr(0, question);
  const std::string query =
      question == std::string::npos ? "" : request.target.substr(question + 1);
  // Store calls are made deep inside the handlers; catching here spares each of them its own
  // handling. Other exceptions pass through to the caller.
  try {
    if (path == "/api/uitslagen") {
      if (request.method != "POST") return refusal(405, "stuur een opname met POST");
      return submit(request.body, services);
    }
    // HEAD takes the same way as GET and gets the same answer, body included.
    if (request.method != "GET" && request.method != "HEAD")
      return refusal(405, "dit adres kent alleen GET");
    if (path == "/api/tabel") return table(query, services.store);
    constexpr char replays[] = "/api/opnames/";
    if (path.rfind(replays, 0) == 0) return replay(path.substr(sizeof replays - 1), services.store);
    constexpr char matches[] = "/api/wedstrijden";
    // The slash in the test keeps out longer words that merely begin the same. `sizeof matches`
    // counts the zero byte, 17 for 16 characters, and so skips the slash as well; min keeps substr
    // in range when the path has no slash.
    if (path == matches || path.rfind(std::string(matches) + "/", 0) == 0)
      return match_request(path.substr(std::min(path.size(), sizeof matches)), query,
                           services.store);
    return refusal(404, "onbekend adres");
  } catch (const StoreFailure&) {
    return refusal(503, "de wereldtabel is even niet bereikbaar; probeer het straks weer");
  }
}

std::string game_fingerprint(const std::vector<std::uint8_t>& replay) {
  ReplayHeader header;
  ReplayEvents events;
  std::vector<std::uint8_t> canonical;
  // The game is decoded and encoded again with the three free texts set to one fixed value, so
  // only the rest decides the hash. Bytes that do not decode are hashed as they are. Another
  // filler text would give kept games a new fingerprint, and they would no longer be recognised as
  // duplicates.
  if (replay_decode(replay.data(), replay.size(), header, events) == ReplayFault::none) {
    std::vector<ReplayRecord> records;
    RecordReader reader(events);
    for (ReplayRecord r; reader.next(r);) records.push_back(r);
    header.game_version = "-";
    header.build = "-";
    header.game.name = "-";
    canonical = replay_encode(header, records);
  } else {
    canonical = replay;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(canonical.data(), canonical.size(), digest, &size, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xA7 becomes "a7", and the 32 bytes of SHA-256 become 64 digits.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string world_name(const std::string& cp437_name) {
  std::string out;
  for (const char c : cp437_name) {
    // Made unsigned first, since a plain char may be negative for codes from 128 up.
    auto code = static_cast<std::uint8_t>(c);
    if (code >= 'a' && code <= 'z') code = static_cast<std::uint8_t>(code - 'a' + 'A');
    // Code 0 and the no-break space 0xFF both become an ordinary space.
    out += code == 0 || code == 0xFF ? std::string(" ") : cp437_to_utf8(code);
  }
  return out;
}

}  // namespace vornakel
