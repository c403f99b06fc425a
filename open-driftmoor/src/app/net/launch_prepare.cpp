#include "open_driftmoor/app/net/launch_prepare.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_net/options/setup_text.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::net::launch {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::launch");

std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

template <typename F>
bool for_each_item(std::string_view text, F&& f) {
  while (true) {
    const auto comma = text.find(',');
    if (!f(trim(text.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// 0xRRGGBB (or a set's colour) as 0xFF000000 | 0xBBGGRR.
std::uint32_t swapped(std::uint32_t rgb) {
  const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return 0xFF000000u | (b << 16) | (g << 8) | r;
}

}  // namespace

EventOptions build_event_options(const EventInputs& in) {
  EventOptions o;
  o.play_list = in.play_list;
  o.track_name = in.track_name;
  o.room_byte = in.room_byte;
  o.direction = (in.backwards ? 1u : 0u) + 2u * (in.mirror ? 1u : 0u);
  o.lap_index = in.laps == 0 ? 0 : std::min<std::uint32_t>(in.laps, 8) - 1;
  if (in.track) {
    o.track_number = static_cast<std::uint32_t>(in.track->head[0]) | (static_cast<std::uint32_t>(in.track->head[1]) << 8);
    o.track_flag = static_cast<std::uint8_t>(1u ^ (in.track->flag_110 ? 1u : 0u));
  } else {
    o.track_flag = 1;
  }
  o.traffic_level = std::min<std::uint32_t>(in.traffic, 3);
  o.difficulty = std::min<std::uint32_t>(in.difficulty, 2);
  o.damage = in.damage;
  const bool lap_track = std::any_of(in.lap_tracks.begin(), in.lap_tracks.end(),
                                     [&](const std::string& t) { return kvq_base::ascii::iequals(t, in.track_name); });
  o.laps = lap_track ? std::max<std::uint32_t>(in.laps, 1) : 1;
  static constexpr std::array<std::uint32_t, 4> kDensity{0, 2, 5, 7};
  o.traffic_density = kDensity[o.traffic_level];
  o.player_count = std::max<std::uint32_t>(in.players, 1);
  o.collisions = in.room_byte != 0 && in.collision_choice && *in.collision_choice == 0 ? 1 : 0;
  o.code_bit0 = static_cast<std::uint8_t>(in.player_code_flags & 1u);
  o.code_bit8 = static_cast<std::uint8_t>((in.player_code_flags >> 8) & 1u);
  if ((in.player_code_flags & kSkidPadBit) != 0) {
    o.track_name = "skidpad";
    o.track_flag = 0;
    o.collisions = 0;
    o.damage = 1;
    o.skid_pad = 1;
  }
  return o;
}

std::vector<std::uint16_t> track_traffic_models(const kvq_formats::career::TrackRecord& track) {
  std::vector<std::uint16_t> out;
  // The seven 16-bit model numbers open the record's 16-byte block.
  for (std::size_t i = 0; i < 7; ++i) {
    const auto v = static_cast<std::uint16_t>(track.raw_124[2 * i] | (track.raw_124[2 * i + 1] << 8));
    if (v != 0) out.push_back(v);
  }
  return out;
}

std::optional<TrafficCarEntry> traffic_car_entry(std::uint32_t traffic_level, std::span<const std::uint16_t> models,
                                                 std::span<const kvq_formats::career::CarDbEntry> cars,
                                                 kvq_game::race::GameRandom& random) {
  if (traffic_level == 0 || models.empty()) return std::nullopt;
  const std::uint16_t model = models[0 % models.size()];
  const auto it = std::find_if(cars.begin(), cars.end(), [&](const auto& c) { return c.car_id == model; });
  if (it == cars.end()) return std::nullopt;
  std::uint32_t colour = 0;
  for (int shift = 24; shift >= 0; shift -= 8) colour |= (kvq_game::race::game_random(random) & 0xFFu) << shift;
  return TrafficCarEntry{it->variant_key, it->name, colour};
}

std::uint32_t advance_launch_seed(std::uint32_t seed, std::uint32_t traffic_density) noexcept {
  if (traffic_density != 0) return seed * 0xA9FC6809u + 0x1E278E7Au;
  return seed * 214013u + 2531011u;
}

std::int32_t fixed_16_16(float value) noexcept {
  const double v = static_cast<double>(value) * 65536.0;
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::optional<std::vector<std::int32_t>> parse_test_parts(std::string_view text) {
  std::vector<std::int32_t> out;
  const bool ok = for_each_item(text, [&](std::string_view item) {
    std::uint32_t v = 0;
    const auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    if (item.empty() || ec != std::errc() || p != item.data() + item.size() || v > 0xFFFF) return false;
    out.push_back(static_cast<std::int32_t>(v));
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::array<std::int32_t, 17>> parse_test_setup(std::string_view text) {
  std::vector<float> values;
  const bool ok = for_each_item(text, [&](std::string_view item) {
    float v = 0.0f;
    const auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    if (item.empty() || ec != std::errc() || p != item.data() + item.size()) return false;
    values.push_back(v);
    return values.size() <= 17;
  });
  if (!ok || values.size() != 17) return std::nullopt;
  std::array<std::int32_t, 17> out{};
  for (std::size_t i = 0; i < 17; ++i) out[i] = fixed_16_16(values[i]);
  return out;
}

CarColours car_record_colours(const kvq_formats::career::CarDbEntry& car, std::uint64_t colour_index,
                              std::optional<std::uint32_t> custom) {
  CarColours out;
  const auto& sets = car.paint_sets;
  if (sets.empty()) {
    out.colours.fill(swapped(0xD41010u));
    return out;
  }
  const std::uint32_t paint =
      custom ? (*custom & 0xFFFFFFu) : sets[static_cast<std::size_t>(colour_index % sets.size())].colours[0];
  out.colours.fill(swapped(paint));
  const auto found = std::find_if(sets.begin(), sets.end(), [&](const auto& s) { return s.colours[0] == paint; });
  if (found == sets.end()) return out;
  out.colours[1] = swapped(sets[0].colours[1]);
  out.colours[2] = swapped(sets[0].colours[2]);
  if (!car.interior_colours.empty()) {
    const auto& c = car.interior_colours[0];
    out.colours[3] = swapped((std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2]);
  } else {
    out.colours[3] = swapped(found->colours[0]);
  }
  return out;
}

bool deciding_side(const DecidingInputs& in) noexcept {
  if (!in.session) return false;
  if (!in.joined) return true;
  return in.room_link && in.own_id >= 0 && in.first_player_id && *in.first_player_id == in.own_id;
}

std::vector<kvq_net::options::OptionRecord> event_option_records(const EventOptions& o) {
  kvq_net::options::HostSetup h;
  h.playlist = o.play_list;
  h.track_name = o.track_name;
  for (const auto& t : o.traffic_cars) h.extra_cars.push_back({t.key, t.name, t.colour});
  h.track_direction = o.direction;
  h.track_laps = o.lap_index;
  h.track_locale_id = o.track_number;
  h.track_traffic = o.traffic_level;
  h.skill = o.difficulty;
  h.damage = o.damage;
  h.num_laps = o.laps;
  h.extra_car_flag = o.traffic_cars.empty() ? 0 : 1;
  h.linear_track = o.track_flag;
  h.no_collision = o.collisions;
  return kvq_net::options::build_setup_records(h);
}

NetLaunchRecord build_launch_plan(const PlanInputs& in) {
  NetLaunchRecord plan;
  static const kvq_net::options::OptionStore kEmpty;
  const auto& o = in.options ? *in.options : kEmpty;
  // Track: the option set's, else the deciding side's own.
  if (o.track_name && !o.track_name->empty()) {
    plan.track = *o.track_name;
  } else if (in.event) {
    plan.track = in.event->track_name;
  }
  if (o.num_laps) {
    plan.laps = *o.num_laps;
  } else if (in.event) {
    plan.laps = in.event->laps;
  } else {
    plan.laps = in.setup_laps.value_or(1);
  }
  if (o.playlist) plan.music = *o.playlist;
  plan.players = std::max<std::uint32_t>(in.players, 1);
  static constexpr std::pair<std::uint32_t, std::string_view> kKeys[] = {
      {37, "rand_seed"}, {33, "time"}, {30, "weather"}, {31, "fog"}};
  for (const auto& [id, name] : kKeys) {
    if (const auto v = kvq_net::options::option_int(o.general, id)) plan.option_values.push_back({std::string(name), *v});
  }
  const auto value = [&](std::optional<std::uint32_t> got, std::uint32_t own) { return got.value_or(own); };
  const EventOptions fallback = in.event ? *in.event : EventOptions{};
  plan.traffic = value(o.track_traffic, fallback.traffic_level);
  plan.backwards = static_cast<std::uint8_t>(value(o.reverse, fallback.direction & 1u) != 0);
  plan.mirror = static_cast<std::uint8_t>(value(o.mirror, (fallback.direction >> 1) & 1u) != 0);
  plan.damage = static_cast<std::uint8_t>(value(o.damage, fallback.damage) != 0);
  plan.no_collision = static_cast<std::uint8_t>(value(o.no_collision, fallback.collisions) != 0);
  plan.positional = static_cast<std::uint8_t>(value(o.comms_positional, 0) != 0);
  plan.skill = static_cast<std::uint8_t>(std::min<std::uint32_t>(value(o.skill, fallback.difficulty), 255));
  plan.host_cheat_bit0 = fallback.code_bit0;
  plan.host_cheat_bit8 = fallback.code_bit8;
  plan.host_cheat_bit7 = fallback.skid_pad;
  // The own seat's starting position minus one, when the set has one.
  for (const auto& [id, seat] : in.seat_map) {
    if (id != in.own_id) continue;
    if (const auto it = o.starting_positions.find(seat); it != o.starting_positions.end() && it->second > 0)
      plan.grid = it->second - 1;
  }
  return plan;
}

namespace {

const kvq_formats::career::TrackRecord* find_track(std::span<const kvq_formats::career::TrackRecord> tracks,
                                                   std::string_view name) {
  for (const auto& t : tracks)
    if (kvq_base::ascii::iequals(t.name, name)) return &t;
  return nullptr;
}

std::vector<kvq_formats::career::TrackRecord> read_track_catalogue(const state::AppState& app) {
  const auto dir = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root}) / "Data";
  const auto path = kvq_formats::files::find_file_nocase(dir, "kvq5.trk");
  if (!path) return {};
  const auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return {};
  auto db = kvq_formats::career::parse_trk_db(*bytes);
  if (!db) return {};
  return std::move(*db);
}

std::string setup_track_name(const race_setup::RaceSetupState& setup) {
  if (setup.tracks.empty()) return {};
  return setup.tracks[setup.race_track < setup.tracks.size() ? static_cast<std::size_t>(setup.race_track) : 0];
}

}  // namespace

void prepare_fe_race(state::AppState& app) {
  // Outside a network game nothing is sent, stored or logged.
  if (!app.net_session) return;
  auto& s = *app.net_session;
  DecidingInputs side;
  side.session = true;
  side.joined = s.is_client;
  side.room_link = s.link.has_value();
  side.own_id = s.room.own_id;
  if (!s.room.players.empty()) side.first_player_id = s.room.players.front().id;
  const bool deciding = deciding_side(side);
  const std::uint32_t players = std::max<std::uint32_t>(static_cast<std::uint32_t>(s.room.players.size()), 1);

  // The deciding side's event options.
  std::optional<EventOptions> event;
  if (deciding && app.race_setup) {
    const auto& setup = *app.race_setup;
    const auto tracks = read_track_catalogue(app);
    const std::string name = setup_track_name(setup);
    if (const auto* track = find_track(tracks, name)) {
      EventInputs in;
      for (const auto n : app.prepared.config.audio.playlist) in.play_list.push_back(static_cast<std::uint32_t>(n));
      in.track_name = name;
      in.track = track;
      in.lap_tracks = app.lap_tracks;
      in.laps = setup.race_laps;
      in.traffic = setup.race_traffic;
      in.difficulty = setup.difficulty;
      in.damage = setup.damage ? 1 : 0;
      in.backwards = setup.race_backwards;
      in.mirror = setup.race_mirror;
      in.room_byte = s.room.racing;
      in.players = players;
      if (const auto it = app.fe_settings.find("Comms.Collision"); it != app.fe_settings.end())
        in.collision_choice = static_cast<std::uint32_t>(it->second);
      in.player_code_flags = app.fe.player_code_flags;
      event = build_event_options(in);
      const auto models = track_traffic_models(*track);
      const auto cars = opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
      if (auto car = traffic_car_entry(event->traffic_level, models, cars, app.random)) event->traffic_cars.push_back(*car);
    }
  }

  // The exchange: barrier, records, set-up text and seeds, barrier.
  auto* launch = app.launch_session.get();
  const services::LaunchWait wait;
  if (launch) (void)launch->launch_barrier_passed(wait);
  std::vector<kvq_net::options::OptionRecord> records;
  if (!deciding || !event) {
    (void)netplay::launch::send_launch_record(s, records);
  } else {
    const auto fe_dir = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
    std::string text;
    if (const auto path = kvq_formats::files::find_file_nocase(fe_dir, "fe.txt")) {
      if (const auto bytes = kvq_formats::files::read_file(*path)) text.assign(bytes->begin(), bytes->end());
    }
    records = kvq_net::options::parse_setup_text(std::string_view(text));
    for (auto& r : event_option_records(*event)) records.push_back(std::move(r));
    app.race.settings.seed = advance_launch_seed(app.race.settings.seed, event->traffic_density);
    records.push_back({37, app.race.settings.seed});
    for (const auto& r : records) kvq_net::options::apply_option_record(s.options, r);
    (void)netplay::launch::send_launch_record(s, records);
  }
  const bool passed = launch ? launch->launch_barrier_passed(wait) : true;

  // The seat map and the plan.
  std::vector<std::pair<std::int32_t, std::uint32_t>> seats;
  for (const auto& [id, seat] : netplay::exchange::seat_list(s)) seats.emplace_back(static_cast<std::int32_t>(id), seat);
  PlanInputs p;
  p.options = &s.options;
  p.seat_map = seats;
  p.own_id = s.room.own_id;
  p.event = event ? &*event : nullptr;
  if (app.race_setup) p.setup_laps = app.race_setup->race_laps;
  p.players = players;
  auto plan = build_launch_plan(p);
  KVQ_INFO("network launch settled (0x4B4DA0)", kvq_base::log::field("host", deciding),
           kvq_base::log::field("passed", passed), kvq_base::log::field("race", plan.track.value_or("")));
  app.net_launch_record = std::move(plan);
}

}  // namespace open_driftmoor::app::net::launch
