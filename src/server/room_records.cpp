#include "server/room_records.h"

#include <nlohmann/json.hpp>

#include "app/replay_play.h"
#include "console/replay/base64url.h"

namespace vornakel {

RoomCheckResult check_room_game(const RoomCheckJob& job, ReplayChecker& checker,
                                const std::function<ApiAnswer(const ApiRequest&)>& submit) {
  RoomCheckResult result;
  LoadedReplay loaded;
  std::string why;
  if (!load_replay_bytes(job.replay, loaded, why)) {
    result.ran = true;
    result.why = why;
    return result;
  }
  const ReplayHeader& h = loaded.header;
  result.name = h.game.name;
  result.level = h.game.level;
  result.seed = h.game.room_seed;
  if (job.final) {
    // As the world table takes a result: checked, then kept with the others.
    const ApiAnswer answer = submit(ApiRequest{"POST", "/api/uitslagen", job.replay});
    const nlohmann::json said = nlohmann::json::parse(answer.body, nullptr, false);
    result.ran = answer.status == 201 || answer.status == 409 || answer.status == 422 ||
                 answer.status == 413;
    result.as_recorded = answer.status == 201 || answer.status == 409;
    result.score = h.score;
    if (!result.as_recorded && said.is_object())
      result.why = said.value("reden", std::string("de controle liep niet"));
    return result;
  }
  // A part of a game: played to where it was sent, where the checker's game
  // asks for a wait more than it holds and is given Escape, so it ends as a
  // game left with Escape does: one more piece dealt. The score it names counts
  // when the game reached at least that much.
  const CheckVerdict verdict = checker.check(job.replay);
  result.ran = verdict.ran;
  result.as_recorded = verdict.ran && verdict.score >= h.score;
  result.score = h.score;
  result.why = !verdict.ran ? verdict.failure
               : result.as_recorded
                   ? ""
                   : "vals: de opname haalt score " + std::to_string(verdict.score) + ", niet de " +
                         std::to_string(h.score) + " die ze noemt";
  return result;
}

std::string keep_room_match(WorldStore* store, const NewMatch& match, std::string& why) {
  if (store == nullptr) {
    why = "de wereldtabel is niet bereikbaar";
    return {};
  }
  std::int64_t id = 0;
  try {
    id = store->add_match(match);
  } catch (const StoreFailure& failure) {
    why = failure.what();
    return {};
  }
  return nlohmann::json{{"soort", "bewaard"},
                        {"kamer", match.room},
                        {"wedstrijd", id},
                        {"adres", "/api/wedstrijden/" + std::to_string(id)}}
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string kept_game_message(WorldStore* store, const std::string& room, const std::string& name) {
  if (store == nullptr) return {};
  KeptMatch match;
  std::vector<std::uint8_t> replay;
  int index = -1;
  try {
    const std::int64_t id = store->last_match_of(room, name);
    if (id == 0 || !store->match_of(id, match)) return {};
    for (std::size_t i = 0; i < match.match.players.size(); ++i)
      if (match.match.players[i].name == name) index = static_cast<int>(i);
    if (index < 0 || !store->match_replay_of(id, index, replay)) return {};
  } catch (const StoreFailure&) {
    return {};
  }
  const MatchPlayer& player = match.match.players[static_cast<std::size_t>(index)];
  // "soort" first: a watcher picks this message out by its start.
  nlohmann::ordered_json message{{"soort", "opname"},
                                 {"kamer", room},
                                 {"wedstrijd", match.id},
                                 {"naam", player.name},
                                 {"score", player.score},
                                 {"toestand", player.standing},
                                 {"opname", base64url_encode(replay)}};
  if (player.place > 0) message["plaats"] = player.place;
  return message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vornakel
