/*
 * Draws the small race map with its car markers, lap text and sliding tray. Each call to
 * draw_race_map rebuilds the markers in the panel state, steps the tray and only then decides
 * whether anything is drawn. The key state picks the mode and scale, from which the zoom, heading
 * and marker size follow. Police colours flash on their own timers, kept in the panel state
 * between frames.
 */
#include "open_driftmoor/hud/race/race_map.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/track_records.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/race/map_image.hpp"
#include "open_driftmoor/hud/race/opponents.hpp"

namespace open_driftmoor::hud::race {
namespace {

// The marker's direction is the third column of the orientation matrix, the same one that gives
// the map its heading in mode 1.
MapMarker marker_of(const std::array<float, 2>& half, const kvq_physics::Vec3& p, const kvq_physics::Mat3& o) {
  MapMarker m;
  m.half_extents = half;
  m.position = {p.x, p.y, p.z};
  m.orientation = {o[0][2], o[1][2], o[2][2]};
  return m;
}

// The view points into buf and has no terminator, so it holds only until the buffer is written
// again. Output past 12 characters is cut.
std::string_view write(std::array<char, 12>& buf, std::uint64_t v, bool slash) {
  const auto end = slash ? fmt::format_to_n(buf.data(), buf.size(), "{}/", v).out
                         : fmt::format_to_n(buf.data(), buf.size(), "{}", v).out;
  return {buf.data(), static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - buf.data(), 12))};
}

}  // namespace

// Mode 3 gives radii from 5 to 20, the others from 185 to 600. Scale 2 outside mode 3 gives 33 *
// 4.15 + 185 = 321.95. Scales 0 and 1 are the same and anything above 4 counts as 4.
MapZoom map_zoom(std::uint64_t mode, std::uint64_t mapscale) {
  static constexpr std::array<float, 5> kZoom{0.0f, 0.0f, 33.0f, 66.0f, 100.0f};
  const float z = kZoom[std::min<std::uint64_t>(mapscale, 4)];
  const float r = mode == 3 ? z * 0.15f + 5.0f : z * 4.15f + 185.0f;
  // Only scale 4 outside mode 3 reaches exactly 600, and that value stands for the whole track.
  return {r, r == 600.0f};
}

float marker_size(std::uint64_t mode, bool whole_track) { return mode == 3 ? 1.0f : whole_track ? 60.0f : 20.0f; }

Rgba marker_colour(std::array<std::uint8_t, 3> c) {
  // Lifts black and the darkest blues to grey: (0, 0, 19) becomes (32, 32, 32), while (0, 0, 20)
  // stays.
  if (c[0] == 0 && c[1] == 0 && c[2] < 20) c = {32, 32, 32};
  return geometry::rgba_bytes(c[0], c[1], c[2], 255);
}

// Gives car n its flash state, growing the list on demand. The reference may dangle after a later
// call that grows the list, so use it at once.
const PoliceFlash& step_police_flash(std::vector<PoliceFlash>& flashes, std::size_t n, std::uint64_t tick) {
  if (flashes.size() < n + 1) flashes.resize(n + 1);
  auto& f = flashes[n];
  // A change at tick 100 holds through 132 and flips at 133. The first test keeps the unsigned
  // difference from wrapping when the tick is lower than the stored one.
  if (tick > f.tick && tick - f.tick > 32) {
    f.colour = f.colour == kPoliceBlue ? kPoliceRed : kPoliceBlue;
    f.tick = tick;
  }
  return f;
}

// Lists police first, then opponents, both from last to first, and the player at the end.
void build_map_markers(const app::state::AppState& app, PanelState& panels) {
  const auto& race = app.race;
  auto& markers = panels.markers;
  markers.clear();
  const std::size_t police_first = markers.size();
  if (race.police) {
    const auto& cops = race.police->cops;
    for (std::size_t i = cops.size(); i-- > 0;) {
      const auto& c = cops[i];
      if (c.active == 0) continue;
      markers.push_back(marker_of({c.vehicle.half_extents.x, c.vehicle.half_extents.z}, c.position, c.orientation));
    }
  }
  const std::size_t police_end = markers.size();
  for (std::size_t i = race.opponent_cars.size(); i-- > 0;) {
    const auto& car = race.opponent_cars[i];
    auto m = marker_of({car.vehicle.half_extents.x, car.vehicle.half_extents.z}, car.vehicle.position,
                       car.vehicle.orientation);
    const auto rgb = i < race.opponent_colours.size() ? race.opponent_colours[i] : kFallbackCarColour;
    m.corners.fill(marker_colour(rgb));
    markers.push_back(m);
  }
  if (race.police) {
    // Numbered over all police records after the race cars, in the markers' order.
    const auto& cops = race.police->cops;
    std::size_t marker = police_first;
    // Has to walk the police in the same order and skip the same cars as the first loop, since the
    // marker index is matched by counting alone.
    for (std::size_t i = cops.size(); i-- > 0;) {
      if (cops[i].active == 0) continue;
      const auto& f = step_police_flash(panels.police_flash, i + race.opponent_cars.size(), race.race_tick);
      const std::uint32_t other = f.colour == kPoliceBlue ? kPoliceRed : kPoliceBlue;
      // The two colours share each marker, two corners apiece, and swap when the flash flips.
      auto now = geometry::unpack_colour(f.colour), then = geometry::unpack_colour(other);
      now[3] = then[3] = 192.0f / 255.0f;
      if (marker < police_end) markers[marker++].corners = {now, then, then, now};
    }
  }
  if (race.player_car) {
    const auto& v = race.player_car->vehicle;
    auto m = marker_of({v.half_extents.x, v.half_extents.z}, v.position, v.orientation);
    m.corners.fill(marker_colour(race.settings.race.paint));
    markers.push_back(m);
  }
}

void draw_race_map(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame) {
  auto& panels = app.hud_pass.panels;
  build_map_markers(app, panels);
  const auto& keys = app.race.end.hud_keys;
  auto& slide = app.race.end.slides[static_cast<std::size_t>(app::results::SlidePart::map)];
  const bool on = keys.live && keys.map != 0;
  geometry::HudTray t{slide.direction, slide.start};
  step_switched_tray(t, frame.race_tick, frame.now, frame.race_over, on, frame.replay);
  // Stored before any of the early returns, so a slide goes on even in frames that draw nothing.
  slide = {t.state, t.since};
  const bool sliding = t.state == geometry::kTraySlidingIn || t.state == geometry::kTraySlidingOut;
  if (frame.replay || t.state == geometry::kTrayHidden) return;
  if (!on && !(t.state == geometry::kTraySlidingOut || keys.live)) return;
  // With the map switched off, drawing goes on only while the tray is still moving.
  if (keys.map == 0 && !sliding) return;
  if (!app.hud_art) return;
  auto& art = *app.hud_art;
  const auto& car = *app.race.player_car;

  std::optional<MapTexts> texts;
  if (car.progress) {
    bool linear = false;
    const auto e = kvq_game::career::track_records::find_track_records(app.track_records, app.race.settings.track);
    linear = e && e->kind == 0;
    const std::uint64_t laps = app.race.laps;
    // Lap text is left out for tracks whose record has kind 0 and for races of 99 laps or more.
    if (!linear && laps < 99) {
      // Shows the lap being driven, held at the total: in a 3-lap race, 0 laps done shows 1 and 3
      // laps done still shows 3.
      const std::uint64_t shown = std::min<std::uint64_t>(std::uint64_t{car.progress->laps} + 1, laps);
      texts = MapTexts{kvq_formats::fe_strings::hud_text_by_id(app.prepared.config.texts, 19).value_or(std::string_view{}),
                       write(panels.lap_value, shown, true), write(panels.lap_count, laps, false)};
    }
  }
  // Mode 1 turns the map with the car and mode 3 with the track's direction at the car's slice.
  // Other modes, or a slice outside the track, leave the heading empty.
  std::optional<std::array<float, 2>> heading;
  const auto& o = car.vehicle.orientation;
  if (keys.map == 1) {
    heading = std::array<float, 2>{o[0][2], o[2][2]};
  } else if (keys.map == 3 && car.progress && app.race.track && car.progress->slice < app.race.track->slices.size()) {
    const auto& d = app.race.track->slices[car.progress->slice].forward;
    heading = std::array<float, 2>{d.x, d.z};
  }
  const MapZoom zoom = map_zoom(keys.map, keys.mapscale);
  MapView view;
  // Centres the view on the player; for the whole track the default view is passed on.
  if (!zoom.whole_track) view = {true, {car.vehicle.position.x, car.vehicle.position.z}, zoom.radius};
  if (app.front) update_map_image(art, *app.front, heading, keys.map != 3, view);
  // Taken before drawing, so the tray placement starts at the map's own sprites.
  const std::size_t first = sprites.size();
  draw_map(art, sprites, frame.aspect, 0.0f, 358.0f, texts, panels.markers, marker_size(keys.map, zoom.whole_track),
           sliding);
  geometry::place_hud_tray(sprites, first, {0.0f, 358.0f, 120.0f, 120.0f}, tray_step_count(t, frame.now), t.state, 1);
}

}  // namespace open_driftmoor::hud::race
