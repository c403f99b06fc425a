/*
 * Translates the state of a race into the flat view that the audio tick reads. race_audio_view
 * fills the lists in RaceAudioViewStore and then points the view at them, so the view borrows from
 * both store and race and must not be used once either has changed. List positions match the
 * race's own, as later code looks cars up by index. Separate functions gather remote horns, take a
 * pending lightning strike and list tyres by seat; of these, the strike changes the state it
 * reads.
 */
#include "open_driftmoor/app/race_audio/race_view.hpp"

#include <algorithm>
#include <climits>

#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/simulate/car_rules.hpp"
#include "open_driftmoor/app/simulate/weather_amounts.hpp"

namespace open_driftmoor::app::race_audio {

namespace rs = race_start::race_state;
using kvq_physics::column;

namespace {

// Set in a traffic car's flags for the tick of its honk request and the next: a request at tick
// 100 counts at 100 and 101.
constexpr std::uint32_t kHonkPatternBit = 1u << 12;

// The name at `i` of a list the stages keep beside the cars; empty past it.
std::string_view name_at(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() ? std::string_view(names[i]) : std::string_view{};
}

// Assigned in place: once a name has been held its storage is reused.
void hold_name(std::vector<std::string>& held, std::size_t i, std::string_view name) {
  if (held[i] != name) held[i].assign(name);
}

bool at_origin(Vec3 p) noexcept { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

// A camera with eye and look both exactly at the origin is taken as not set; the listener then
// sits at the player's car and looks one unit along its forward axis. Without a player car the
// camera is used as it is.
AudioCamera listener_of(const rs::RaceState& race) {
  const auto& eye = race.camera_context.eye;
  if (!at_origin(eye.eye) || !at_origin(eye.look) || !race.player_car) return AudioCamera{eye.eye, eye.look};
  const auto& car = race.player_car->vehicle;
  return AudioCamera{car.position, car.position + column(car.orientation, 2)};
}

}  // namespace

RaceAudioView race_audio_view(const rs::RaceState& race, RaceAudioViewStore& store, const RaceAudioFlags& flags) {
  RaceAudioView v;
  if (race.player_car) v.own = AudioCar{&race.player_car->vehicle, &race.player_car->specs, race.settings.sound_set};

  // Clearing keeps the capacity, so a refill seldom allocates. The span below is taken after the
  // last push_back, which could move the elements.
  store.cars.clear();
  for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
    const rs::OpponentCar& car = race.opponent_cars[i];
    store.cars.push_back(AudioCar{&car.vehicle, &car.specs, name_at(race.opponent_names, i)});
  }
  v.cars = store.cars;

  if (race.police) {
    const auto& cops = race.police->cops;
    store.cops.clear();
    // Assigned in place, so that the specs' own lists keep their storage.
    store.cop_specs.resize(cops.size());
    for (std::size_t k = 0; k < cops.size(); ++k) {
      const auto& cop = cops[k];
      AudioCop c;
      c.active = cop.active;
      c.siren = cop.active != 0 && cop.chasing != 0 ? 1 : 0;
      c.position = cop.position;
      c.velocity = cop.velocity;
      c.forward = column(cop.orientation, 2);
      c.direction = cop.direction;
      c.forward_speed = cop.speed;
      c.nearest = cop.race_car_distance;
      c.vehicle = &cop.vehicle;
      store.cops.push_back(c);
      store.cop_specs[k] = cop.specs;
    }
    // Sized before the loop because hold_name indexes the list without a bounds check. A cop past
    // the end of cop_sound_sets gets an empty name, which the engine feed skips.
    store.cop_engine_names.resize(cops.size());
    for (std::size_t k = 0; k < cops.size(); ++k) hold_name(store.cop_engine_names, k, name_at(race.cop_sound_sets, k));
    store.police = PoliceView{store.cops, store.cop_specs, store.cop_engine_names};
    v.police = &store.police;
  }

  if (race.traffic) {
    const auto& t = *race.traffic;
    store.traffic_cars.clear();
    for (const auto& car : t.cars) {
      AudioTrafficCar c;
      c.active = car.active;
      c.struck = car.last_hit_tick != 0;
      c.struck_tick = car.last_hit_tick;
      c.position = car.position;
      c.velocity = car.velocity;
      c.forward = column(car.orientation, 2);
      c.direction = car.direction;
      c.forward_speed = car.speed;
      c.nearest = car.racer_distance;
      // Decided this tick or the one before (the audio runs on odd ticks);
      // read, never taken, so the race state stays the race's.
      if (car.honk_request && *car.honk_request <= race.race_tick && *car.honk_request + 1 >= race.race_tick)
        c.flags |= kHonkPatternBit;
      store.traffic_cars.push_back(c);
    }
    store.traffic_engine_names.resize(t.cars.size());
    for (std::size_t k = 0; k < t.cars.size(); ++k)
      hold_name(store.traffic_engine_names, k, name_at(race.traffic_sound_sets, k));
    // Without default specs the pointer is null, and the engine feed then voices no traffic engine
    // at all, even for cars with specs of their own.
    store.traffic = TrafficView{store.traffic_cars, t.bodies, t.specs,
                                t.default_specs ? &*t.default_specs : nullptr, store.traffic_engine_names};
    v.traffic = &store.traffic;
  }

  v.has_track_world = race.track_world.has_value();
  if (race.track_world) {
    const auto& world = *race.track_world;
    v.collision_grid = &world.collision_grid;
    // The path is offered only with bit 0 of its flags set; otherwise both path fields keep their
    // defaults.
    if (world.sound_path && (world.sound_path_flags & 1u) != 0) {
      v.sound_path = &*world.sound_path;
      v.sound_path_element = world.sound_path_element;
    }
  }
  if (race.player_car) {
    const auto& player = *race.player_car;
    v.own_race.tiny_cars = player.tiny;
    if (!race.audio_triggers.empty()) {
      store.triggers = AudioTriggersView{race.audio_triggers, simulate::car_probe(player.vehicle)};
      v.triggers = &store.triggers;
    }
    if (player.progress && race.track && !race.track->slices.empty()) {
      const auto& slices = race.track->slices;
      v.own_race.progress_state = player.progress->wrong_way_mode;
      // A slice past the end uses the last one. The check for empty slices above keeps size() - 1
      // from wrapping.
      v.own_race.slice_direction = slices[std::min<std::uint64_t>(player.progress->slice, slices.size() - 1)].forward;
      v.own_race.finished = player.progress->finished;
    }
  }
  v.own_race.replay_playing = flags.replay_playing;
  v.own_race.network_replay = flags.network_replay;
  v.own_race.mission_active = race.settings.mission.has_value();
  v.fast_replay = flags.fast_replay;
  v.camera = listener_of(race);
  const auto viewed = net::race::viewed_car(
      race.seat_table ? std::optional(std::span<const std::int32_t>(race.seat_table->seats)) : std::nullopt,
      race.seat_table ? race.seat_table->own_seat : 0, race.view_index);
  // Set only for another car that exists; otherwise listener_position falls back to the player's
  // own car.
  if (viewed.other && viewed.index < race.opponent_cars.size()) v.viewed_car = viewed.index;
  if (race.sky) v.sky = &*race.sky;
  v.sky_clock = flags.sky_clock.value_or(0);
  v.sky_period = simulate::weather_period(race);
  v.track_name = race.settings.track;
  v.mirror = race.settings.race.mirror;
  v.cops_race = race.settings.race.cops_race;
  v.tick = race.race_tick;
  return v;
}

// Hands over a strike once: clearing pending makes the next call return false until a new event is
// raised. With nothing pending, out is left untouched.
bool take_flash_strike(kvq_game::sky::SkyModel& sky, Lightning& out) {
  auto& event = sky.flash_event;
  if (event.pending == 0) return false;
  out.strike = true;
  // Capped before the cast so that a strength above INT32_MAX cannot turn negative.
  out.delay = static_cast<std::int32_t>(std::min<std::uint32_t>(event.strength, INT32_MAX));
  out.angle = static_cast<std::int32_t>(event.direction & 0xFFFFu);
  out.random = event.random;
  event.pending = 0;
  return true;
}

// Refills and returns the one NetHornView in the store, so a reference from an earlier call shows
// the new contents. remote_horn_on reads seat_inputs in lockstep and the records otherwise; both
// are filled either way.
const NetHornView& network_horn_view(const services::NetRaceSession& session, std::size_t car_count,
                                     std::uint32_t sent_car_flags, RaceAudioViewStore& store) {
  NetHornView& net = store.network;
  net.lockstep = session.input_exchange_race() && !session.positional_mode();
  for (std::uint32_t seat = 0; seat < net.seat_inputs.size(); ++seat)
    net.seat_inputs[seat] = session.current_input_word(seat);
  net.sent_car_flags = sent_car_flags;
  session.remote_car_keys(store.remote_keys);
  store.remote_horns.resize(car_count);
  for (std::size_t i = 0; i < car_count; ++i) {
    RemoteHorn& h = store.remote_horns[i];
    h.seat = session.nth_remote_seat(i);
    h.remote_key = std::find(store.remote_keys.begin(), store.remote_keys.end(), i) != store.remote_keys.end();
    // The session is asked only about cars it lists as remote; others get a default state.
    const services::RemoteCarState state = h.remote_key ? session.remote_car_state(i) : services::RemoteCarState{};
    switch (state.kind) {
      case services::RemoteStateKind::none: h.record = RemoteRecord::None; break;
      case services::RemoteStateKind::removed: h.record = RemoteRecord::Removed; break;
      case services::RemoteStateKind::flags:
      case services::RemoteStateKind::full:
        h.record = state.horn != 0 ? RemoteRecord::HornOn : RemoteRecord::HornOff;
        break;
    }
  }
  net.cars = store.remote_horns;
  return net;
}

void seated_tyre_list(std::span<const kvq_game::race::seat_order::SeatedCar> car_order,
                      std::vector<TyreListEntry>& out) {
  out.clear();
  for (const auto& seated : car_order) {
    // A seat without a racer still gets an entry, so positions in the list stay equal to those in
    // the seat order.
    out.push_back(seated.racer ? TyreListEntry{1, *seated.racer} : TyreListEntry{0, 0});
  }
}

}  // namespace open_driftmoor::app::race_audio
