#include "server/room_match.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "console/code_page.h"
#include "console/replay/replay_format.h"
#include "server/world_api.h"

namespace vornakel {

namespace {

using json = nlohmann::json;

// A JSON text whose strings may hold any bytes: those that are not UTF-8 become U+FFFD.
std::string text_of(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* phase_text(RoomPhase phase) {
  switch (phase) {
    case RoomPhase::gathering:
      return "verzamelen";
    case RoomPhase::playing:
      return "spelen";
    case RoomPhase::ranked:
      return "uitslag";
  }
  return "?";
}

bool still_playing(const RoomPlayer& p) { return p.standing == Standing::playing; }

// A name as the players see it: every byte a glyph in UTF-8 (never a control character).
std::string glyph_name(const std::string& cp437) {
  std::string out;
  for (const char c : cp437) {
    const auto code = static_cast<std::uint8_t>(c);
    out += code == 0 || code == 0xFF ? std::string(" ") : cp437_to_utf8(code);
  }
  return out;
}

// A name sent by a player: 1 to 21 glyphs of code page 437 (in UTF-8), no
// leading blank; answered in code page 437, or empty when it is none.
std::string name_from_wire(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) return {};
    char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto more = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((more & 0xC0) != 0x80) return {};
      ch = ch << 6 | (more & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    // Control codes are pictures in code page 437, but a name is typed text.
    if (ch < 0x20 || ch == 0x7F) return {};
    const int code = unicode_to_cp437(ch);
    if (code <= 0) return {};
    out += static_cast<char>(code);
  }
  if (out.empty() || out.size() > room_max_name || out[0] == ' ') return {};
  return out;
}

RoomSend to_all(const std::string& text) { return RoomSend{"", text}; }

RoomSend to_one(const std::string& name, const json& j) { return RoomSend{name, text_of(j)}; }

// The player named `name`; null when there is none.
RoomPlayer* find_player(Room& room, const std::string& name) {
  for (RoomPlayer& p : room.players)
    if (p.name == name) return &p;
  return nullptr;
}

void add_standings(const Room& room, RoomStep& step) {
  step.sends.push_back(RoomSend{"", room_standings(room), true});
}

// Whether the player's score counts in the ranking: not when it was put out.
bool counts(const RoomPlayer& p) { return p.standing != Standing::dropped; }

// The ranking's order of the players: the highest score first; of equal scores
// the one named first in the room; those put out of the match last, without a score.
std::vector<const RoomPlayer*> ranked_order(const Room& room) {
  std::vector<const RoomPlayer*> order;
  for (const RoomPlayer& p : room.players) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(), [](const RoomPlayer* a, const RoomPlayer* b) {
    if (counts(*a) != counts(*b)) return counts(*a);
    return a->checked_score > b->checked_score;
  });
  return order;
}

std::string ranking(const Room& room) {
  json rows = json::array();
  int place = 0;
  for (const RoomPlayer* p : ranked_order(room)) {
    json row{{"naam", glyph_name(p->name)}, {"toestand", standing_text(p->standing)}};
    if (counts(*p)) {
      row["plaats"] = ++place;
      row["score"] = p->checked_score;
    }
    rows.push_back(row);
  }
  return text_of(json{{"soort", "uitslag"}, {"kamer", room.name}, {"rij", rows}});
}

// The match as it is kept: the players in the ranking's order, each with its
// game: a whole game that checked out is a world-table result (named by its
// fingerprint), any other game sent is kept as it came.
NewMatch match_record(const Room& room) {
  NewMatch match;
  match.room = room.name;
  match.round = room.match;
  match.seed = room.seed;
  match.level = room.level;
  int place = 0;
  for (const RoomPlayer* p : ranked_order(room)) {
    MatchPlayer kept;
    kept.name = glyph_name(p->name);
    kept.standing = standing_text(p->standing);
    if (counts(*p)) {
      kept.place = ++place;
      kept.score = p->checked_score;
    }
    if (p->checked_final && counts(*p))
      kept.result = game_fingerprint(p->so_far);
    else
      kept.replay = p->so_far;
    match.players.push_back(std::move(kept));
  }
  return match;
}

// Every game over and every check back: the ranking goes to all.
void rank_when_done(Room& room, RoomStep& step) {
  if (room.phase != RoomPhase::playing) return;
  for (const RoomPlayer& p : room.players)
    if (still_playing(p) || p.checking) return;
  room.phase = RoomPhase::ranked;
  add_standings(room, step);
  step.sends.push_back(to_all(ranking(room)));
  step.ranked = match_record(room);
}

// Puts the player out of the match for a game no game could make, and says so to all.
void drop(Room& room, RoomPlayer& p, const std::string& why, RoomStep& step) {
  p.standing = Standing::dropped;
  p.dropped_why = why;
  step.sends.push_back(
      to_all(text_of(json{{"soort", "eruit"}, {"naam", glyph_name(p.name)}, {"reden", why}})));
  add_standings(room, step);
  rank_when_done(room, step);
}

// A new match in a room whose last one is ranked: those still connected stay, waiting.
void begin_gathering(Room& room) {
  std::erase_if(room.players, [](const RoomPlayer& p) { return !p.connected; });
  for (RoomPlayer& p : room.players) {
    const std::string name = p.name;
    const int level = p.level;
    const bool ready = p.ready_next;
    p = RoomPlayer{};
    p.name = name;
    p.level = level;
    if (ready) p.standing = Standing::ready;
  }
  room.phase = RoomPhase::gathering;
  room.countdown_end_ms = 0;
  if (!room.players.empty()) room.level = room.players.front().level;
}

// The countdown going on, as its players are told: the whole seconds left, rounded up.
json countdown_message(const Room& room, std::int64_t now_ms) {
  const std::int64_t left = std::max<std::int64_t>(0, room.countdown_end_ms - now_ms);
  return json{{"soort", "aftellen"}, {"seconden", (left + 999) / 1000}, {"ms", left}};
}

// The match begins with everyone in the room, with `fresh_seed` for its deals.
void start_match(Room& room, std::uint32_t fresh_seed, RoomStep& step) {
  room.phase = RoomPhase::playing;
  room.countdown_end_ms = 0;
  room.seed = fresh_seed;
  ++room.match;
  for (RoomPlayer& p : room.players) {
    p.standing = Standing::playing;
    p.score = p.checked_score = 0;
    p.now_level = room.level;
  }
  step.sends.push_back(to_all(text_of(
      json{{"soort", "start"}, {"zaad", room.seed}, {"nivo", room.level}, {"ronde", room.match}})));
  add_standings(room, step);
}

void start_when_ready(Room& room, std::uint32_t fresh_seed, RoomStep& step) {
  if (room.players.empty()) return;
  for (const RoomPlayer& p : room.players)
    if (p.standing != Standing::ready) return;
  start_match(room, fresh_seed, step);
}

}  // namespace

const char* standing_text(Standing standing) {
  switch (standing) {
    case Standing::waiting:
      return "wacht";
    case Standing::ready:
      return "klaar";
    case Standing::playing:
      return "speelt";
    case Standing::out:
      return "uit";
    case Standing::away:
      return "weg";
    case Standing::dropped:
      return "eruit";
  }
  return "?";
}

std::string room_wire_name(const std::string& cp437) { return glyph_name(cp437); }

std::string room_standings(const Room& room) {
  json players = json::array();
  for (const RoomPlayer& p : room.players)
    players.push_back(json{{"naam", glyph_name(p.name)},
                           {"score", p.score},
                           {"nivo", p.now_level},
                           {"toestand", standing_text(p.standing)},
                           {"verbonden", p.connected}});
  return text_of(json{{"soort", "stand"},
                      {"kamer", room.name},
                      {"fase", phase_text(room.phase)},
                      {"nivo", room.level},
                      {"spelers", players}});
}

RoomStep room_join(Room& room, const std::string& wire_name, int level, std::int64_t now_ms) {
  RoomStep step;
  auto refuse = [&](const std::string& why) {
    step.refused = true;
    step.sends.push_back(RoomSend{"", text_of(json{{"soort", "nee"}, {"reden", why}})});
    return step;
  };
  const std::string name = name_from_wire(wire_name);
  if (name.empty())
    return refuse("geen geldige naam (1 tot 21 tekens, niet met een spatie vooraan)");
  if (level < 0 || level > 9) return refuse("het nivo is 0 tot 9");
  if (room.phase == RoomPhase::ranked) begin_gathering(room);
  if (RoomPlayer* same = find_player(room, name)) {
    if (same->connected) return refuse("die naam speelt al in deze kamer");
    // Back after a cut: its place, its game and its standing are kept.
    same->connected = true;
    same->seen_ms = now_ms;
  } else {
    if (room.phase != RoomPhase::gathering)
      return refuse("het spel in deze kamer is al begonnen; wacht op de uitslag");
    if (room.players.size() >= static_cast<std::size_t>(room_max_players))
      return refuse("de kamer is vol (hoogstens 8 spelers)");
    RoomPlayer p;
    p.name = name;
    p.level = level;
    p.seen_ms = now_ms;
    if (room.players.empty()) room.level = level;
    p.now_level = room.level;
    room.players.push_back(p);
  }
  step.joined = name;
  const RoomPlayer& p = *find_player(room, name);
  json welcome{{"soort", "welkom"},
               {"kamer", room.name},
               {"naam", glyph_name(p.name)},
               {"nivo", room.level},
               {"toestand", standing_text(p.standing)}};
  if (room.phase == RoomPhase::playing) {
    welcome["zaad"] = room.seed;
    welcome["ronde"] = room.match;
  }
  step.sends.push_back(to_one(name, welcome));
  if (room.countdown_end_ms > 0)
    step.sends.push_back(to_one(name, countdown_message(room, now_ms)));
  add_standings(room, step);
  return step;
}

RoomStep room_message(Room& room, const std::string& who, const std::string& text,
                      std::int64_t now_ms, std::uint32_t fresh_seed) {
  RoomStep step;
  RoomPlayer* found = find_player(room, who);
  if (found == nullptr) return step;
  found->seen_ms = now_ms;
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("soort") || !message["soort"].is_string())
    return step;
  const std::string kind = message["soort"];
  if (kind == "klaar") {
    if (room.phase == RoomPhase::playing && !still_playing(*found)) {
      // Its game is over, the others' not yet: ready for the next match.
      found->ready_next = true;
      return step;
    }
    if (room.phase == RoomPhase::ranked) begin_gathering(room);
    if (room.phase != RoomPhase::gathering) return step;
    find_player(room, who)->standing = Standing::ready;
    add_standings(room, step);
    start_when_ready(room, fresh_seed, step);
  } else if (kind == "aftellen") {
    // The first player only, while the room gathers, once.
    if (room.phase == RoomPhase::ranked) begin_gathering(room);
    if (room.phase != RoomPhase::gathering || room.countdown_end_ms > 0 ||
        room.players.front().name != who)
      return step;
    room.players.front().standing = Standing::ready;
    room.countdown_end_ms = now_ms + room_countdown_ms;
    step.countdown_ms = room_countdown_ms;
    step.sends.push_back(to_all(text_of(countdown_message(room, now_ms))));
    add_standings(room, step);
    start_when_ready(room, fresh_seed, step);
  } else if (kind == "stand") {
    RoomPlayer& p = *found;
    if (!still_playing(p)) return step;
    const json& score = message.value("score", json());
    const json& level = message.value("nivo", json());
    if (!score.is_number_integer() || !level.is_number_integer()) return step;
    const auto s = score.get<std::int64_t>();
    const auto l = level.get<std::int64_t>();
    // A score only rises and a level stays 0 to 9; anything else is no game's.
    if (s < p.score || s > 0x7FFFFFFF || l < room.level || l > 9) {
      drop(room, p, "de stand kan uit geen spel komen", step);
      return step;
    }
    if (s == p.score && l == p.now_level) return step;
    p.score = static_cast<std::int32_t>(s);
    p.now_level = static_cast<int>(l);
    add_standings(room, step);
  }
  return step;
}

RoomStep room_game(Room& room, const std::string& who, std::vector<std::uint8_t> replay, bool final,
                   std::int64_t now_ms) {
  RoomStep step;
  RoomPlayer* found = find_player(room, who);
  if (found == nullptr) return step;
  RoomPlayer& p = *found;
  p.seen_ms = now_ms;
  if (room.phase != RoomPhase::playing || p.final_sent) return step;
  if (p.standing != Standing::playing) return step;
  // Its header must name this player and this room's start, whole or in part.
  ReplayHeader header;
  ReplayEvents events;
  std::string why;
  if (replay_decode(replay.data(), replay.size(), header, events) != ReplayFault::none) {
    drop(room, p, "vals: geen geldige opname", step);
    return step;
  }
  if (!room_replay_fits(room, p, header.game.name, header.game.level, header.game.room_seed, why)) {
    drop(room, p, why, step);
    return step;
  }
  p.so_far = std::move(replay);
  if (!final) return step;
  // The whole game has come: the player is out, its game checked before it counts.
  p.final_sent = true;
  p.standing = Standing::out;
  p.checking = true;
  step.checks.push_back(RoomCheckJob{p.name, p.so_far, true});
  add_standings(room, step);
  return step;
}

RoomStep room_left(Room& room, const std::string& who, std::int64_t now_ms) {
  RoomStep step;
  RoomPlayer* found = find_player(room, who);
  if (found == nullptr) return step;
  found->connected = false;
  found->seen_ms = now_ms;
  if (room.phase != RoomPhase::playing) {
    std::erase_if(room.players, [&](const RoomPlayer& p) { return p.name == who; });
    if (!room.players.empty()) room.level = room.players.front().level;
  }
  if (!room.players.empty()) add_standings(room, step);
  return step;
}

RoomStep room_checked(Room& room, const RoomCheckJob& job, const RoomCheckResult& result) {
  RoomStep step;
  RoomPlayer* found = find_player(room, job.player);
  if (found == nullptr) return step;
  RoomPlayer& p = *found;
  p.checking = false;
  if (p.standing == Standing::dropped) return step;
  std::string why = result.why;
  bool fits = result.ran && result.as_recorded &&
              room_replay_fits(room, p, result.name, result.level, result.seed, why);
  if (!result.ran && why.empty()) why = "de controle liep niet";
  if (!fits) {
    // A check that could not run at all proves nothing against the player:
    // the game counts as not checked, with no score.
    drop(room, p, why, step);
    return step;
  }
  p.checked_score = result.score;
  p.score = result.score;
  if (job.final) p.checked_final = true;
  add_standings(room, step);
  rank_when_done(room, step);
  return step;
}

RoomStep room_tick(Room& room, std::int64_t now_ms, std::uint32_t fresh_seed) {
  RoomStep step;
  if (room.phase == RoomPhase::gathering && room.countdown_end_ms > 0 &&
      now_ms >= room.countdown_end_ms && !room.players.empty())
    start_match(room, fresh_seed, step);
  if (room.phase != RoomPhase::playing) return step;
  for (RoomPlayer& p : room.players) {
    if (!still_playing(p) || now_ms - p.seen_ms < room_away_ms) continue;
    // Away too long: what it sent so far is checked, and that score counts.
    p.standing = Standing::away;
    if (!p.so_far.empty()) {
      p.checking = true;
      step.checks.push_back(RoomCheckJob{p.name, p.so_far, false});
    }
    p.score = p.checked_score;
    add_standings(room, step);
  }
  rank_when_done(room, step);
  return step;
}

bool room_empty(const Room& room) {
  return std::none_of(room.players.begin(), room.players.end(),
                      [](const RoomPlayer& p) { return p.connected || p.checking; });
}

bool room_replay_fits(const Room& room, const RoomPlayer& player, const std::string& name,
                      int level, std::int64_t seed, std::string& why) {
  if (seed < 0 || static_cast<std::uint32_t>(seed) != room.seed) {
    why = "het spel kreeg niet de stenen van deze kamer";
    return false;
  }
  if (level != room.level) {
    why = "het spel begon niet op het nivo van deze kamer";
    return false;
  }
  if (name != player.name) {
    why = "het spel is van een andere speler";
    return false;
  }
  return true;
}

}  // namespace vornakel
