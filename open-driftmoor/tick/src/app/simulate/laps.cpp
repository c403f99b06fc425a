// Even ticks, after the order: the seat cars' and the player's progress,
// the player's laps and finish, the lap speech, the player knocked out at a
// lap, and the camera-view key.

#include <cmath>

#include "kvq_input/bindings.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_race/race/random.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_race/race_order.hpp"
#include "open_driftmoor/app/simulate/car_reset.hpp"
#include "open_driftmoor/app/simulate/car_rules.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

using kvq_game::race::game_random;

kvq_physics::Vec3 forward_of(const kvq_physics::vehicle::Vehicle& v) {
  return {v.orientation[0][2], v.orientation[1][2], v.orientation[2][2]};
}

// 0 / 0 gives NaN, which is caught here before the cast to an integer.
std::int32_t seconds(float distance, float speed) {
  const float t = distance / speed;
  if (std::isnan(t)) return 0;
  return kvq_base::saturating_cast<std::int32_t>(t);
}

}  // namespace

// Fills ids in speaking order and returns the count, at most five. How many draws are made depends
// on the input, so adding, dropping or reordering one shifts every later number from the same
// generator.
std::size_t lap_speech_ids(const LapSpeechInput& in, kvq_game::race::GameRandom& random, std::uint32_t (&ids)[6]) {
  std::size_t n = 0;
  // Lap 3 gives 134, or 142 on an odd draw; laps 0 and 1 both give 132 or 140.
  ids[n++] = 132 + (in.lap > 0 ? in.lap - 1 : 0) + 8 * (game_random(random) & 1u);
  if (in.opponents >= 2) {
    // Place 1 gives 53 or 62. From place 8 on the count is capped at 7 and one more draw picks
    // between two neighbours: 60, 61, 69 or 70.
    const std::uint64_t behind = in.place > 0 ? in.place - 1 : 0;
    std::uint32_t id = 53 + static_cast<std::uint32_t>(behind < 7 ? behind : 7) + 9 * (game_random(random) & 1u);
    if (behind >= 7) id += game_random(random) & 1u;
    ids[n++] = id;
    if (in.speed > 13.4f) {
      // The progress gap times the lap length is a distance, and over the speed a time: 600 x 0.25
      // / 50 = 3, so id 74 or 87. A leading player has a gap of 0 and gets no id.
      const std::int32_t g = seconds(std::floor(in.lap_length * (in.leader_progress - in.player_progress) / in.speed), 1.0f);
      if (g >= 1) {
        const std::uint32_t k = static_cast<std::uint32_t>(g < 12 ? g : 12);
        ids[n++] = 71 + k + ((game_random(random) & 1u) == 1 ? 13 : 0);
      }
    }
  } else if (in.opponents == 1 && in.speed > 1.0f) {
    // Positive when the player leads. Leads of 1 to 6 map to 46 down to 41, 0 to -4 share 47, and
    // anything further behind is 48. This branch makes no draws.
    const std::int32_t t = seconds(in.lap_length * (in.player_progress - in.opponent_progress), in.speed);
    std::uint32_t id;
    if (t > 30) id = 38;
    else if (t >= 13) id = 39;
    else if (t >= 7) id = 40;
    else if (t >= 1) id = static_cast<std::uint32_t>(47 - t);
    else if (t >= -4) id = 47;
    else id = 48;
    ids[n++] = id;
  }
  if (in.lap_count >= 2) {
    const std::uint64_t newest = in.lap_ticks[in.lap_count - 1];
    // The newest lap must beat each earlier one strictly, so an equal time is no best, and a first
    // lap has nothing to beat.
    bool best = true;
    for (std::size_t i = 0; i + 1 < in.lap_count; ++i) best = best && newest < in.lap_ticks[i];
    if (best) ids[n++] = 49 + (game_random(random) & 3u);
  }
  // In a three-lap race this adds 107 to 112 when in.lap is 2.
  if (in.lap + 1 == in.race_laps) ids[n++] = 107 + game_random(random) % 6;
  return n;
}

// Progress is brought up to date first, because the place, the speech and the knockout below all
// compare it.
void laps_and_finish(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  const std::uint64_t tick = race.race_tick;
  const std::uint32_t L = race.laps;

  // Network seats' cars.
  if (ctx.input_exchange && race.track) {
    for (const auto& s : race.racers.seat_inputs) {
      if (s.car >= race.opponent_cars.size()) continue;
      auto& car = race.opponent_cars[s.car];
      if (!car.progress) continue;
      // Saved before the slice is overwritten, since the progress update needs both the old and
      // the new one. A refreshed slice replaces the search once and is then cleared, so the next
      // pass searches again.
      const std::uint64_t before = car.progress->slice;
      if (!car.refreshed_slice)
        car.progress->slice = kvq_game::race::nearest_track_slice(*race.track, car.vehicle.position, before);
      car.refreshed_slice.reset();
      kvq_game::race_order::update_car_race_progress(*car.progress, *race.track, before, forward_of(car.vehicle),
                                                     tick, L);
    }
  }

  // The player's progress.
  bool lap_done = false;
  bool finished_before = false;
  bool finished_now = false;
  const bool skidpad =
      race.course_mode && kvq_formats::text::equals_ascii_nocase(*race.course_mode, "skidpad");
  if (race.player_car && race.player_car->progress && race.track) {
    auto& player = *race.player_car;
    auto& p = *player.progress;
    finished_before = p.finished;
    const std::uint64_t before = p.slice;
    // An event race shows no air state, nor does a finished one.
    p.air_state = race.mission || p.finished ? 2 : (player.vehicle.airborne_count != 0 ? 1 : 0);
    if (!race.course_mode) {
      if (!player.refreshed_slice)
        p.slice = kvq_game::race::nearest_track_slice(*race.track, player.vehicle.position, before);
      player.refreshed_slice.reset();
      if (!p.finished)
        lap_done = kvq_game::race_order::update_car_race_progress(p, *race.track, before, forward_of(player.vehicle),
                                                                  tick, L);
    } else {
      // On a course only the slice is followed: lap_done and finished_now stay false, so there is
      // no lap speech, finish or knockout.
      if (!player.refreshed_slice)
        p.slice = kvq_game::race::car_slice_on_route(*race.track, player.vehicle.position, before, std::nullopt);
      player.refreshed_slice.reset();
    }
    finished_now = !finished_before && p.finished;
    // Taken whether or not it can be acted on: the skidpad, or a race without a track world, makes
    // no reset.
    const std::uint8_t pending = take_pending_reset(player);
    if (!skidpad && pending != 0 && race.track_world) {
      ResetContext rc{player.specs, race.track_world->collision_grid, *race.track, {p.slice, p.second_slice}, race};
      reset_car_to_track(player.vehicle, rc, 1);
      ++player.reset_count;
    }
  }

  // The player's place among the cars.
  std::uint64_t place = 1;
  // Ties do not cost a place: own 2.5 against 2.7, 2.5 and 1.9 gives place 2 and leader 2.7. A
  // missing progress counts as 0.
  const float own = race.player_car && race.player_car->progress ? race.player_car->progress->progress : 0.0f;
  float leader = own;
  for (const auto& car : race.opponent_cars) {
    const float v = car.progress ? car.progress->progress : 0.0f;
    if (v > own) ++place;
    if (v > leader) leader = v;
  }
  const std::uint64_t cars = race.opponent_cars.size() + 1;

  // lap_done is set only where the player's car, its progress and the track exist, so they are
  // used unchecked below.
  if (lap_done) {
    const auto& p = *race.player_car->progress;
    if (p.lap_ticks.empty()) {
      KVQ_LOG_INFO(kvq_log_target, "lap completed", field("lap", p.laps), field("tick", tick));
    } else {
      KVQ_LOG_INFO(kvq_log_target, "lap completed", field("lap", p.laps), field("tick", tick),
                   field("time_s", static_cast<double>(p.lap_ticks.back()) / 64.0));
    }
    // The draws are made whether or not a speech player exists, so that the
    // generator runs the same with and without sound.
    if (race.speech_setting != -2 && !finished_now && L <= 98 && !ctx.playback) {
      const auto& v = race.player_car->vehicle.velocity;
      LapSpeechInput in;
      in.lap = p.laps;
      in.place = place;
      in.opponents = race.opponent_cars.size();
      in.speed = std::sqrt(kvq_physics::dot(v, v));
      in.lap_length = 6.0f * static_cast<float>(race.track->route_span);
      in.player_progress = p.progress;
      in.leader_progress = leader;
      if (race.opponent_cars.size() == 1 && race.opponent_cars[0].progress)
        in.opponent_progress = race.opponent_cars[0].progress->progress;
      in.race_laps = L;
      in.lap_ticks = p.lap_ticks.data();
      in.lap_count = p.lap_ticks.size();
      std::uint32_t ids[6];
      const std::size_t n = lap_speech_ids(in, app.random, ids);
      auto* sound = app.services.sound.get();
      if (sound && sound->has_speech_player())
        for (std::size_t i = 0; i < n; ++i) sound->say_speech_id(ids[i]);
    }
  }

  if (finished_now) {
    KVQ_LOG_INFO(kvq_log_target, "race finished", field("place", place), field("n_cars", cars),
                 field("playback", ctx.playback), field("tick", tick));
  }

  // The player knocked out at a lap.
  if (race.settings.knockout && lap_done && !race.player_car->progress->finished &&
      knockout_place_decides(place, L, race.player_car->progress->laps)) {
    // Read before knock_out_player, so the cars are compared with the progress held at the lap,
    // whatever that call changes.
    const float stopped = race.player_car->progress->progress;
    knock_out_player(app);
    // Cars behind the player go out too: with the player stopped at 3.0, a car at 2.9 is finished
    // at 2.89 while one at 3.2 races on.
    for (auto& car : race.opponent_cars) {
      if (!car.progress || car.progress->finished || !(car.progress->progress < stopped)) continue;
      car.knocked_out = 1;
      car.progress->finished = true;
      car.progress->progress -= 0.01f;
      car.progress->slice_changed_tick = tick;
    }
    KVQ_LOG_INFO(kvq_log_target, "player knocked out", field("lap", race.player_car->progress->laps),
                 field("place", place));
  }

  // The camera-view key: the frame's press of I_CYCLECAMERA (bit 7 of the
  // action latch) is the key-event word's bit 7.
  constexpr std::uint64_t kCameraPress = std::uint64_t{1} << kvq_input::bindings::action::I_CYCLECAMERA;
  if ((app.input.pressed_actions & kCameraPress) != 0) {
    // Clearing the latch keeps one press from switching the view again on the next pass.
    app.input.pressed_actions &= ~kCameraPress;
    race.key_events |= 0x80u;
  }
  const bool view_key = (race.key_events & 0x80u) != 0;
  race.key_events &= ~0x80u;
  if (view_key && !ctx.playback_camera && !(app.services.scene && app.services.scene->has_forced_view())) {
    ++race.view_key_count;
    // At least 1, so the remainder below never divides by zero.
    const std::size_t n = race.view_codes.empty() ? 1 : race.view_codes.size();
    std::uint8_t index = static_cast<std::uint8_t>((race.view_index + 1u) % n);
    // Code 1 is passed over while view1_flags is 0: with codes {0, 1, 2}, index 0 moves on to 2.
    // The step can run off the end, hence the wrap.
    if (race.view1_flags == 0 && index < race.view_codes.size() && race.view_codes[index] == 1) {
      ++index;
      if (index >= n) index = 0;
    }
    race.view_index = race.view_codes.empty() ? 0 : index;
  }
  // Whatever is left is dropped, handled or not, so no key event carries over to the next pass.
  race.key_events = 0;
  race.key_words = {};
}

}  // namespace open_driftmoor::app::simulate
