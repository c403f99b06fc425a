#include "kvq_testkit/demo.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/dash_hud.hpp"
#include "kvq_testkit/edg.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/hdpack.hpp"
#include "kvq_testkit/particle.hpp"
#include "kvq_testkit/loading_art.hpp"
#include "kvq_testkit/loc.hpp"
#include "kvq_testkit/mad.hpp"
#include "kvq_testkit/movie.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/race_track.hpp"
#include "kvq_testkit/sim_entry.hpp"
#include "kvq_testkit/sky.hpp"
#include "kvq_testkit/track.hpp"

namespace kvq_testkit::demo {
using car::CarFolderPlan;
using car::write_bytes;
using car::write_car_folder;

namespace {

// Worth its full price in every career year (1950 to 2000): a garage car's
// value is the price times its year's percent, so a table of zeros would
// value it, and sell it, at $0.
void full_value_every_year(ByteBuilder& entry) {
  for (std::size_t y = 0; y < 51; ++y) entry.poke_f32(532 + 4 * y, 100.0f);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  write_bytes(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string sim_section(const kvq_physics::specs::SimFieldMap& map) {
  std::string text = "[sim]\n";
  for (std::size_t i = 0; i < kvq_physics::specs::kSimFieldCount; ++i) {
    const auto& w = *map.fields[i];
    text += fmt::format("{} = {}:{}\n", kvq_physics::specs::kSimFieldNames[i], w.index,
                        w.kind == kvq_physics::specs::SimWordKind::U32 ? "u32" : "f32");
  }
  return text;
}

// The part records' word order of the demo: kind at word 36 (u32), every
// other field an f32 from word 37 on, in the physics part entry's order.
std::string prt_section() {
  std::vector<std::string> names = {"kind", "condition", "damage_constant"};
  for (int i = 0; i < 10; ++i) names.push_back(fmt::format("zones[{}]", i));
  for (const char* n : {"mass_change", "top_speed_pct", "level", "second_value"}) names.emplace_back(n);
  for (int i = 0; i < 21; ++i) names.push_back(fmt::format("torque[{}]", i));
  for (int i = 0; i < 8; ++i) names.push_back(fmt::format("gear_ratios[{}]", i));
  for (const char* n : {"gear_count", "shift_ticks", "tyre_class"}) names.emplace_back(n);
  std::string text = "[prt]\n";
  for (std::size_t i = 0; i < names.size(); ++i)
    text += fmt::format("{} = {}:{}\n", names[i], 36 + i, i == 0 ? "u32" : "f32");
  return text;
}

// A track folder's description over the circuit: its slices, road and
// verge geometry, walls, props, lamps, roof and lighthouse.
track::TrackFolderOptions demo_track_options(const std::string& name, const race_track::Circuit& circuit) {
  track::TrackFolderOptions track_options;
  track_options.name = name;
  // A day track; its night copy below is the one whose road marks it lit.
  track_options.scene.self_lit = false;
  const auto& slices = circuit.slices;
  const std::vector<std::uint32_t> sections{static_cast<std::uint32_t>(slices.size())};
  track_options.extra_entries.push_back(
      {"SimD", race_track::sim_d_bytes(slices), static_cast<std::uint32_t>(slices.size())});
  track_options.extra_entries.push_back({"SimT", race_track::sim_t_bytes(sections), 0});
  // Ground articles of 10 slices each: the road (the quad from slice k to
  // k + 1 spans the road's width), and a grass verge either side of it.
  track_options.road_surface = 1;   // tarmac
  track_options.grass_surface = 2;  // grass
  const float edge = circuit.road_half;
  const float side = circuit.road_half + circuit.verge;
  for (std::size_t first = 0; first < slices.size(); first += 10) {
    const std::size_t last = first + 10;
    track_options.ground.push_back(
        {0, race_track::circuit_edge(circuit, first, last, -edge), race_track::circuit_edge(circuit, first, last, edge)});
    track_options.ground.push_back(
        {1, race_track::circuit_edge(circuit, first, last, -side), race_track::circuit_edge(circuit, first, last, -edge)});
    track_options.ground.push_back(
        {1, race_track::circuit_edge(circuit, first, last, edge), race_track::circuit_edge(circuit, first, last, side)});
  }
  for (const auto& wall : race_track::circuit_walls(circuit)) track_options.edges.push_back(edg_row(0x10, wall));
  // A knock-over sign at the road's right edge, early on the first straight.
  track_options.scene.smackable_sign = race_track::circuit_point(circuit, 12, edge - 1.5f);
  // A smoking chimney on the left verge just past the start line.
  track_options.scene.smoke_element = race_track::circuit_point(circuit, 8, -(edge + 2.0f));
  // ---- the street lamps' sources: two lamp flares by the road at slice 20,
  // a covered stretch over slices 60 to 72 (a roof 12 above the road) with
  // a wall painted with the tunnel lamps' texture along its right side, and
  // a short canopy over slices 234 to 1 with a lamp either side under it at
  // slice 0: the chase camera stands under it on the grid (the car, at
  // slice 2, stays in the open), so the start has lamps in covered air ----
  const auto lamp_flare = [&](std::size_t slice, float offset) {
    crp::FlareEffectLayout lamp;
    lamp.name = 0x6C616D70u;  // "pmal" in storage order
    lamp.position = race_track::circuit_point(circuit, slice, offset);
    lamp.position[1] += 7.0f;
    lamp.direction = {0.0f, -1.0f, 0.0f};
    // The first float names the flare definition its sprite is drawn by
    // (0: none): the lamps' own, the warm glow.
    lamp.values[0] = std::bit_cast<float>(0x6C616D70u);
    track_options.flares.push_back(lamp);
  };
  for (const float offset : {-(edge + 1.5f), edge + 1.5f}) lamp_flare(20, offset);
  track_options.extra_materials = {{"roof", "roof", 0x8000}, {"tunnel", "ttm1", 0}};
  // `last` may pass the ring's end: the slices wrap.
  const auto roof = [&](std::size_t first, std::size_t last) {
    auto low = race_track::circuit_edge(circuit, first, last, -side);
    auto high = race_track::circuit_edge(circuit, first, last, side);
    for (auto& p : low) p[1] += 12.0f;
    for (auto& p : high) p[1] += 12.0f;
    track_options.ground.push_back({2, std::move(low), std::move(high)});
  };
  roof(60, 72);
  {
    crp_meshes::MeshArticlePlan wall;
    wall.name = "tunnel_wall";
    wall.material = 3;
    const auto foot = race_track::circuit_edge(circuit, 60, 72, edge + 1.0f);
    for (std::size_t i = 0; i < foot.size(); ++i) {
      const float u = 0.25f * static_cast<float>(i);  // one bulb every four slices
      wall.positions.push_back(foot[i]);
      wall.positions.push_back({foot[i][0], foot[i][1] + 6.0f, foot[i][2]});
      wall.uvs.push_back({u, 0.0f});
      wall.uvs.push_back({u, 0.2f});
      if (i == 0) continue;
      const auto v = static_cast<std::uint8_t>(2 * i);
      wall.triangles.push_back({static_cast<std::uint8_t>(v - 2), v, static_cast<std::uint8_t>(v + 1)});
      wall.triangles.push_back({static_cast<std::uint8_t>(v - 2), static_cast<std::uint8_t>(v + 1),
                                static_cast<std::uint8_t>(v - 1)});
    }
    track_options.meshes.push_back(std::move(wall));
  }
  roof(slices.size() - 6, slices.size() + 1);
  for (const float offset : {-(edge + 1.5f), edge + 1.5f}) lamp_flare(0, offset);
  // A lighthouse beyond the verge at slice 120: an animated cone of a
  // translucent texture, its lantern 14 above the road, reaching 25 outward.
  track_options.extra_materials.push_back({"beam", "beam", 0});
  track_options.extra_textures.push_back({"beam", {255, 240, 200, 40}});
  {
    crp_meshes::MeshArticlePlan beam;
    beam.name = "lighthouse_beam";
    beam.material = 4;
    beam.anqt = true;
    const auto lantern = race_track::circuit_point(circuit, 120, side + 20.0f);
    const auto outward = race_track::circuit_point(circuit, 120, side + 45.0f);
    beam.positions.push_back({lantern[0], lantern[1] + 14.0f, lantern[2]});
    beam.uvs.push_back({0.5f, 0.0f});
    constexpr int kRing = 16;
    for (int k = 0; k < kRing; ++k) {
      const float a = 6.2831853f * static_cast<float>(k) / kRing;
      beam.positions.push_back({outward[0], outward[1] + 14.0f + 3.0f * std::sin(a), outward[2] + 3.0f * std::cos(a)});
      beam.uvs.push_back({static_cast<float>(k) / kRing, 1.0f});
      beam.triangles.push_back({0, static_cast<std::uint8_t>(1 + k), static_cast<std::uint8_t>(1 + (k + 1) % kRing)});
    }
    track_options.meshes.push_back(std::move(beam));
  }
  // ---- end of the street lamps' sources ----
  return track_options;
}

}  // namespace

void write_demo_data(const std::filesystem::path& root) {
  // The race's road: one closed circuit of one section (a ring of 240
  // slices, radius about 153, 16 wide, a 4-unit verge each side), its
  // slices, road and verge geometry, walls, junction weights and racing
  // lines all built from the same description. The opponents' bend speeds
  // hold the AI drivers on a bend this wide without touching the walls.
  const auto circuit = race_track::stadium_circuit(0, 120, 8.0f, 4.0f);
  const auto track_options = demo_track_options(kDemoTrack, circuit);
  track::write_track_folder(root, track_options);
  // The night copy: the same ring, 64 wide in sixteen lanes of 4. An
  // unattended run holds "right" over its last third, from about a second
  // after the 7 s start: on this road its car (the grid's first slot, 2
  // right of the centre line) still has tarmac ahead of its lamps at 10 s.
  auto night_circuit = race_track::stadium_circuit(0, 120, 32.0f, 4.0f);
  for (auto& sl : night_circuit.slices) {
    sl.lanes_left = sl.lanes_right = 8;
    sl.lane_width_left = sl.lane_width_right = 4.0f;
  }
  auto night_options = demo_track_options(kDemoNightTrack, night_circuit);
  night_options.scene.self_lit = true;
  // The night's ground: its baked light low, so that lamps show on it. The
  // colour ops' colours stand in for the vertices' light: they are the dark ones.
  for (auto& strip : night_options.ground) strip.light = 0xFF181818u;
  night_options.scene.road_colour = {0x12, 0x12, 0x14, 0xFF};
  night_options.scene.grass_colour = {0x06, 0x16, 0x08, 0xFF};
  track::write_track_folder(root, night_options);
  write_demo_sky(root);

  const auto map = sim_entry::sim_field_map();
  auto physics = physics::driving_car(0);
  physics.name = kDemoCar;
  auto fallback = physics;
  fallback.name = "default";
  // The player's car: a plain body, drawn, whose box and ground points are
  // also the race's body bounds and probes.
  car::PlainCarShape shape;
  shape.headlights = true;
  shape.windscreen = true;
  // Its boot fin turns with the steering, its bar under the nose is chrome.
  shape.steering_fin = true;
  shape.chrome_bar = true;
  shape.body_light = car::CarMaterialLight{2.0f, 2.0f, 0};
  CarFolderPlan car = car::plain_car_plan(shape);
  car.name = kDemoCar;
  // The driver's eye just ahead of the cabin (inside it the box's walls hide
  // the road), behind the windscreen.
  car.tpg->insert(car.tpg->find("[header]\n") + 9, "drivercampos=0, 0.45, 0.85\n");
  car.sim = sim_entry::sim_record_bytes(physics, map);
  car.default_sim = sim_entry::sim_record_bytes(fallback, map);
  car.ais = driving_ais_record().data();
  car.default_ais = driving_ais_record().data();
  write_car_folder(root, car);

  auto entry = car_db_record();
  entry.poke_u16(0, static_cast<std::uint16_t>(kDemoCarId));
  poke_text(entry, 2, kDemoCarName);
  poke_text(entry, 52, "Demo");
  poke_text(entry, 127, kDemoCar);
  poke_text(entry, 177, kDemoCar);
  poke_text(entry, 277, kDemoCar);
  poke_text(entry, 377, kDemoCar);
  entry.poke_u16(956, 1).poke_u16(958, 1);  // one stock part, id 1
  entry.poke_u16(814, 2).poke_u16(816, 1).poke_u16(818, 2);  // the parts shop's parts, ids 1 and 2
  // At the dealer until 1999, for $6000 (its first year stays 0: the race
  // set-up's car lists keep it first).
  entry.poke_u16(514, 1999).poke_u32(520, 6000);
  full_value_every_year(entry);
  // Its dials: km/h, mph and tachometer, six i16 each.
  const std::int16_t dial_values[18] = {0, 280, 0, -40, 975, 18, 1, 180, 0, -40, 1516, 18, 2, 900, 1, -30, 300, 18};
  for (std::size_t i = 0; i < 18; ++i) entry.poke_u16(768 + 2 * i, static_cast<std::uint16_t>(dial_values[i]));
  // Two paints: the first is the one the start picks, the second one the
  // menus can step to. The first is a mid blue, light enough that the
  // paint's reflections show on it.
  entry.poke_u16(998, 2).poke_u32_be(1004, 0x6E96BE).poke_u32_be(1008, 0x28323C).poke_u32_be(1012, 0x46505A);
  entry.poke_u32(1016, 1).poke_u32_be(1020, 0xB03020).poke_u32_be(1024, 0xE0E0E0).poke_u32_be(1028, 0x202020);
  const auto data = root / "FEData" / "Data";
  // ---- the race stages' additions: three opponent cars ----
  std::vector<ByteBuilder> cars = {entry};
  for (std::size_t i = 0; i < std::size(kDemoOpponents); ++i) {
    const std::string name = kDemoOpponents[i];
    auto opponent_physics = physics::driving_car(static_cast<int>(i + 1));
    opponent_physics.name = name;
    CarFolderPlan opponent;
    opponent.name = name;
    opponent.sim = sim_entry::sim_record_bytes(opponent_physics, map);
    opponent.ais = driving_ais_record().data();
    write_car_folder(root, opponent);
    auto e = car_db_record();
    e.poke_u16(0, static_cast<std::uint16_t>(kDemoCarId + 1 + i));
    poke_text(e, 2, "'99 Demo " + name);
    poke_text(e, 52, "Opponent");
    poke_text(e, 127, name);
    poke_text(e, 177, name);
    poke_text(e, 277, name);
    poke_text(e, 377, name);
    e.poke_u16(998, 1).poke_u32_be(1004, 0x102030 * static_cast<std::uint32_t>(i + 1));
    if (i == 0) {
      // The used car's: the shop's part fits it too, and the market prices
      // it from its worth (a car worth nothing would be sold for $0).
      e.poke_u16(814, 1).poke_u16(816, 1).poke_u32(520, 5000);
      full_value_every_year(e);
    }
    cars.push_back(e);
  }
  write_text(root / "GameData" / "CarModel" / "packages.ini", "[packages]\ncount=3\n");
  // ---- end of the race stages' additions ----
  // ---- the launch loads' additions: two traffic cars and a cop car, all
  // kept out of the opponent draw ----
  for (std::size_t i = 0; i < std::size(kDemoTraffic); ++i) {
    CarFolderPlan traffic;
    traffic.name = kDemoTraffic[i];
    write_car_folder(root, traffic);
    auto e = car_db_record();
    e.poke_u16(0, static_cast<std::uint16_t>(kDemoTrafficIds[i]));
    poke_text(e, 2, std::string("'99 Traffic ") + kDemoTraffic[i]);
    poke_text(e, 127, kDemoTraffic[i]);
    poke_text(e, 277, kDemoTraffic[i]);
    poke_text(e, 377, i == 0 ? "tfa" : "TBus");
    e.poke_u16(500, 1);
    if (i == 0) e.poke_u16(998, 1).poke_u32_be(1004, 0x305070);
    cars.push_back(e);
  }
  {
    auto cop_physics = physics::driving_car(4);
    cop_physics.name = kDemoCop;
    CarFolderPlan cop;
    cop.name = kDemoCop;
    cop.sim = sim_entry::sim_record_bytes(cop_physics, map);
    write_car_folder(root, cop);
    auto e = car_db_record();
    e.poke_u16(0, static_cast<std::uint16_t>(kDemoCopId));
    poke_text(e, 2, "'99 Police cruiser");
    poke_text(e, 127, kDemoCop);
    poke_text(e, 177, kDemoCop);
    poke_text(e, 277, kDemoCop);
    poke_text(e, 377, "siren");
    e.poke_u16(500, 1);
    cars.push_back(e);
  }
  // ---- end of the launch loads' additions ----
  // A second car at the dealer, so the showroom's row has two places: a
  // longer, wider body in red (as high as the demo car, so both stand on
  // the room's floor), shown only (no .sim of its own, so no opponent draw
  // picks it) and kept out of the quick race's list (kind 1).
  {
    car::PlainCarShape roadster_shape;
    roadster_shape.half_length = 2.5f;
    roadster_shape.half_width = 1.0f;
    CarFolderPlan roadster = car::plain_car_plan(roadster_shape);
    roadster.name = kDemoDealerCar;
    write_car_folder(root, roadster);
    auto e = car_db_record();
    e.poke_u16(0, static_cast<std::uint16_t>(kDemoDealerCarId));
    poke_text(e, 2, kDemoDealerCarName);
    poke_text(e, 52, "Demo");
    poke_text(e, 127, kDemoDealerCar);
    e.poke_u16(516, 1).poke_u16(514, 1999).poke_u32(520, 8000);
    full_value_every_year(e);
    e.poke_u16(998, 1).poke_u32_be(1004, 0xC02818).poke_u32_be(1008, 0xE0E0E0).poke_u32_be(1012, 0x202020);
    cars.push_back(e);
  }
  write_bytes(data / "kvq5.car", db_file(std::span<const ByteBuilder>(cars)));

  auto part = prt_db_record();
  part.poke_u16(0, 1);
  // Labelled with the car it is made for: the career screen buys it only
  // for that car.
  poke_text(part, 8, kDemoCarName);
  poke_text(part, 40, "Exhaust");
  part.poke_u16(38, 1);  // the engine's repair group
  part.poke_u32(4, 2600);  // its name's FE text
  // Kind 0 changes nothing: the stock part is installed, the car stays as built.
  part.poke_f32(4 * 37, 100.0f).poke_f32(4 * 38, 100.0f);
  // The shop's year and price (no race reads them).
  part.poke_u16(70, 1950).poke_u32(92, 1000);
  // A second exhaust, sold in the shop beside the stock one, so that a new
  // coupe has a part to buy and fit.
  auto second = part;
  second.poke_u16(0, 2);
  second.poke_u32(4, 2601);
  second.poke_u32(92, 1500);
  write_bytes(data / "kvq5.prt", db_file(std::vector<ByteBuilder>{part, second}));
  // ---- the career's catalogues: one tournament per era, each its era's
  // finale (type codes 521..523, status 2), and two factory missions ----
  {
    std::vector<ByteBuilder> tournaments;
    for (std::uint16_t era = 0; era < 3; ++era) {
      auto t = trn_db_record();
      t.poke_u16(0, static_cast<std::uint16_t>(era + 1)).poke_u32(4, 521u + era).poke_u16(228, 2);
      tournaments.push_back(t);
    }
    // A Classic tournament (id 0) of one one-lap event on the demo track for
    // the demo car, against two opponents: the career's first event.
    {
      auto t = trn_db_record();
      t.poke_u16(0, 0).poke_u32(4, 521).poke_u16(218, 1).poke_u16(48, static_cast<std::uint16_t>(kDemoCarId));
      t.poke_u16(268, 1).poke_u32(220, kDemoCupText).poke_u32(272, kDemoCupText + 1);
      for (std::size_t rank = 0; rank < 8; ++rank) t.poke_u32(236 + 4 * rank, rank < 3 ? 3000u >> rank : 0u);
      t.poke_u16(0x39C, 1).poke_u16(0x3A0, 1).poke_u16(0x3A0 + 2, 1);
      for (std::size_t place = 0; place < 8; ++place) t.poke_u32(0x3A0 + 8 + 4 * place, 2000u >> place);
      tournaments.push_back(t);
    }
    // A Classic club series (id 5) of two one-lap events on the demo track,
    // $500 to enter: its standings stand between the two races, and the
    // career's first event is given up when this one is entered part-way.
    {
      auto t = trn_db_record();
      t.poke_u16(0, 5).poke_u32(4, 524).poke_u16(218, 1).poke_u16(48, static_cast<std::uint16_t>(kDemoCarId));
      t.poke_u16(268, 1).poke_u32(220, kDemoCupText + 2).poke_u32(272, kDemoCupText + 3).poke_u32(232, 500);
      for (std::size_t rank = 0; rank < 8; ++rank) t.poke_u32(236 + 4 * rank, rank < 3 ? 1000u >> rank : 0u);
      t.poke_u16(0x39C, 2);
      for (std::size_t e = 0; e < 2; ++e) {
        const std::size_t at = 0x3A0 + 164 * e;
        t.poke_u16(at, 1).poke_u16(at + 2, 1);
        for (std::size_t place = 0; place < 8; ++place) t.poke_u32(at + 8 + 4 * place, 800u >> place);
      }
      tournaments.push_back(t);
    }
    write_bytes(data / "kvq5.trn", db_file(std::span<const ByteBuilder>(tournaments)));
    std::vector<ByteBuilder> missions;
    // Stage 1 of the factory: two one-lap missions in the demo car on the
    // demo track, the demo car their prize. The first has goals its HUD
    // shows: three minutes, an average damage of at most 50, no hit goal;
    // the second none.
    for (std::uint32_t m = 1; m <= 2; ++m) {
      auto f = fac_db_record();
      f.poke_u32(0, m);
      f.poke_u16(8, 1).poke_u16(16, static_cast<std::uint16_t>(kDemoCarId)).poke_u16(32, 1).poke_u16(34, 1);
      f.poke_u16(36, static_cast<std::uint16_t>(kDemoCarId));
      poke_text(f, 63, m == 1 ? "DEMO M1" : "DEMO M2");
      f.poke_u32(12, kDemoMissionText + 2 * (m - 1));  // its text; the title is the next
      if (m == 1) f.poke_u16(88, 1).poke_u16(90, 180).poke_u16(92, 1).poke_u16(94, 50).poke_u16(100, 2);
      missions.push_back(f);
    }
    write_bytes(data / "kvq5.fac", db_file(std::span<const ByteBuilder>(missions)));
  }
  // ---- the race stages' additions: four drivers in two skill groups ----
  std::vector<ByteBuilder> drivers;
  for (std::uint16_t id = 1; id <= 4; ++id) {
    auto personality = per_db_record();
    personality.poke_u16(0, id).poke_u32(4, 0).poke_u32(8, id <= 2 ? 0u : 1u);
    for (int k = 0; k < 8; ++k) personality.poke_f32(12 + 4 * static_cast<std::size_t>(k), k % 2 == 0 ? 1.0f : 0.0f);
    drivers.push_back(personality);
  }
  write_bytes(data / "kvq5.per", db_file(std::span<const ByteBuilder>(drivers)));
  // The track's junction weights (the closed loop's one junction) and both
  // directions' racing lines.
  const auto track_dir = root / "GameData" / "Track";
  for (const auto& [name, ring] : {std::pair<std::string, const race_track::Circuit*>{kDemoTrack, &circuit},
                                    {kDemoNightTrack, &night_circuit}}) {
    write_bytes(track_dir / (name + ".jnc"), race_track::circuit_jnc(*ring));
    for (const bool backwards : {false, true}) {
      write_bytes(track_dir / "racer" / "work" / (name + (backwards ? "1" : "0") + ".lsp"),
                  race_track::circuit_racing_line(*ring, backwards));
    }
  }
  // ---- end of the race stages' additions ----
  auto record = trk_db_record(1, kDemoTrack);
  auto night_record = trk_db_record(2, kDemoNightTrack);
  // Their names as the career's screens show them.
  record.poke_u32(4, kDemoTrackText);
  night_record.poke_u32(4, kDemoTrackText + 1);
  // The day track is a circuit raced in laps; the night copy stays a
  // one-lap track, so the tree has both kinds.
  record.poke_u16(110, 1);
  // ---- the launch loads' additions: the track's traffic and cop cars, its
  // cop spawn points and the traffic scripts ----
  // Police patrol the day track only (fe.txt turns them on): the night
  // copy lists no cop car and has no spawn points.
  for (auto* r : {&record, &night_record}) {
    r->poke_u16(124, static_cast<std::uint16_t>(kDemoTrafficIds[0]))
        .poke_u16(126, static_cast<std::uint16_t>(kDemoTrafficIds[1]));
  }
  record.poke_u16(138, static_cast<std::uint16_t>(kDemoCopId));
  {
    ByteBuilder cops;
    cops.u32(2);
    for (const std::uint32_t slice : {20u, 120u}) cops.u32(1).u32(slice).u32(0).u32(0).u32(1);
    write_bytes(root / "GameData" / "Track" / "Cops" / (std::string(kDemoTrack) + ".cop"), cops.data());
    ByteBuilder scripts;
    scripts.u32(63);
    for (int n = 0; n < 63; ++n)
      for (int v = 0; v < 8; ++v) scripts.u32(v < 4 ? 1u : 0u);
    write_bytes(root / "GameData" / "Simulation" / "AI" / "scripts.bin", scripts.data());
  }
  // ---- end of the launch loads' additions ----
  write_bytes(data / "kvq5.trk", db_file({&record, &night_record}));

  // ---- the launch loads' additions: the track's audio scene with two
  // kind-4 triggers, the effect images and the flare, particle and car-part
  // tables ----
  for (const std::string name : {kDemoTrack, kDemoNightTrack}) {
    write_text(track_dir / (name + "_audio.scn"),
               "TRIGGER_ELEMENT 1\n10 0 10\n4 0 8 0 0 0 200 0 0 0\n"
               "TRIGGER_ELEMENT 1\n90 0 30\n4 0 8 0 0 0 200 0 0 1\n"
               "AUDIO_ELEMENT 1\n10 0 10\n1 40 10 0 0 0 0 100 0 0 0\nwind\n");
  }
  {
    // Each effect image drawn as its use needs, clear (or black, for the
    // additive ones) where nothing shows: a flat square would draw every
    // shadow, mark and glow as a grey tile.
    const auto render = root / "GameData" / "Render";
    write_bytes(render / "common.fsh", fsh::write_shpi(common_effect_images()).bytes);
    // Each drop is one triangle of its quad, the lower (u <= v) or the upper
    // half in turn: rain is a streak down each triangle's long edge, snow a
    // soft flake at each triangle's centre, clear around (a flat image draws
    // every drop as a whole white triangle).
    auto weather_image = [](bool snow) {
      constexpr int n = 16;
      std::vector<std::uint8_t> rgba(n * n * 4, 0);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const float u = (static_cast<float>(x) + 0.5f) / n, v = (static_cast<float>(y) + 0.5f) / n;
          float a = 0.0f;
          if (snow) {
            for (const auto& [cu, cv] : {std::pair{1.0f / 3, 2.0f / 3}, std::pair{2.0f / 3, 1.0f / 3}}) {
              const float d = std::sqrt((u - cu) * (u - cu) + (v - cv) * (v - cv));
              a = std::max(a, std::clamp(1.0f - d / 0.22f, 0.0f, 1.0f));
            }
          } else if (x == 1 || x == 2 || x == n - 2 || x == n - 3) {
            a = (x == 1 || x == n - 2 ? 0.7f : 0.35f) * (0.4f + 0.6f * v);
          }
          auto* px = &rgba[static_cast<std::size_t>((y * n + x) * 4)];
          px[0] = 0xE0, px[1] = 0xE8, px[2] = 0xF0, px[3] = static_cast<std::uint8_t>(a * 255.0f);
        }
      return fsh::image_block_rgba(fsh::PixelFormat::Argb32, n, n, rgba);
    };
    fsh::ShpiFilePlan particle_plan = particle_effect_images();
    particle_plan.entries.push_back({"sno3", {weather_image(true)}, {}});
    particle_plan.entries.push_back({"rain", {weather_image(false)}, {}});
    write_bytes(render / "particle.fsh", fsh::write_shpi(particle_plan).bytes);
    // Each layer's colour is ARGB (a clear one draws nothing) and its size
    // tenths: of a metre for a sprite on the track, of a 640-wide screen's
    // pixel for the sun's.
    const auto size = [](float tenths) { return std::bit_cast<std::uint32_t>(tenths); };
    FlareFields headlight;
    headlight.value_0 = 1;
    headlight.name_a = "flr1";
    headlight.value_28 = 0xC0FFF4E0u;
    headlight.value_52 = size(150.0f);
    FlareFields sun;
    sun.value_0 = 0x73756E61;  // "suna"
    sun.name_a = "sun1";
    sun.name_b = "flr1";
    sun.value_28 = 0xFFFFF8E8u;  // the disc, 25 pixels across
    sun.value_52 = size(250.0f);
    sun.value_32 = 0x70FFE0B0u;  // a faint warm corona round it
    sun.value_56 = size(600.0f);
    FlareFields street_lamp;  // the lamp flares' definition: a warm white glow
    street_lamp.value_0 = 0x6C616D70u;  // "pmal"
    street_lamp.name_a = "flr1";
    street_lamp.value_28 = 0xFFFFD08Cu;
    street_lamp.value_52 = size(40.0f);
    const FlareFields flares[] = {headlight, sun, street_lamp};
    write_bytes(render / "flare.dat", flare_file(flares));
    ByteBuilder positions;
    for (const float f : {1.0f, 0.7f, -0.7f, 0.4f, -0.4f, 0.0f}) positions.f32(f);
    write_bytes(render / "flarepos.dat", positions.data());
    // The texture pairs are (name, sprite kind): (smok, 0), (dirt, 0), (spk1, 1).
    ParticleFields smoke;
    smoke.name = "smok";
    ParticleFields dirt;
    dirt.name = "dirt";
    // The trackside smoke element's definition: a slow rising column of
    // grey puffs, a metre across at the base, that widen and fade out.
    ParticleFields column;
    column.name = "smok";
    for (std::size_t i = 0; i < 4; ++i) column.head_0[i] = static_cast<std::uint8_t>(track::kSmokeElementKind[i]);
    column.value_8 = 24;  // count
    const float spread = 0.3f, rise = 0.06f, drift = 0.01f;
    std::memcpy(column.block_12.data() + 0, &spread, sizeof spread);  // spread x
    std::memcpy(column.block_12.data() + 4, &rise, sizeof rise);      // base speed
    std::memcpy(column.block_12.data() + 8, &spread, sizeof spread);  // spread z
    std::memcpy(column.block_12.data() + 12, &drift, sizeof drift);   // jitter along the first axis
    column.value_36 = 1.0f;                                           // drag
    column.value_44 = 0;         // the sprite kind: the smoke's (smok, 0) texture, alpha-blended
    column.bytes_52[2] = 2;      // colour mode: the first two keys
    column.value_64 = 0.12f;     // start size (the sprite is ten times it)
    column.value_68 = 0.45f;     // end size
    column.values_72 = {96, 0, 0, 64};  // lifetime, on, off, pre-warm ticks
    column.value_104 = 90.0f;    // spin jitter, degrees
    column.value_108 = 0.5f;     // near fraction
    column.value_112 = 0xB0808080u;  // grey, mostly opaque at birth
    column.value_116 = 0x00A0A0A0u;  // clear at the end of its life
    const ParticleFields particles[] = {smoke, dirt, column};
    write_bytes(render / "particle.dat", particle_file(3, particles));
    ParticleFields spark;
    spark.name = "spk1";
    spark.value_44 = 1;  // additive
    const ParticleFields parts[] = {spark, smoke};
    write_bytes(render / "carpart.dat", particle_file(2, parts));
  }
  // ---- end of the launch loads' additions ----

  // The start-up movie with its sound, the decoder's tables, and the
  // loading screens' art.
  write_bytes(root / "FEData" / "Movies" / "orvel-av.mad", movie::startup_movie({.frames = 6, .with_sound = true}));
  write_bytes(root / "madtables.bin", madtables_bin(invented_mad_tables()));
  const auto art = root / "FEData" / "Art";
  write_bytes(art / "era0.fsh", loading_art::plain_tiles_fsh(45));
  const std::vector<loading_art::TilePlan> text{{96, 8, -272, -440, 0xE0}, {120, 8, -260, -440, 0xC0}};
  write_bytes(art / "loadtext.fsh", loading_art::art_fsh(text));
  write_bytes(art / "MLoading.fsh", loading_art::plain_tiles_fsh(6));
  const std::vector<loading_art::TilePlan> track{
      {64, 48, -40, -60, 0x60}, {32, 16, -200, -300, 0x90}, {24, 12, -300, -320, 0xA0}, {24, 12, -330, -320, 0xB0}};
  for (const std::string name : {kDemoTrack, kDemoNightTrack}) {
    write_bytes(root / "FEData" / "TrackArt" / (name + ".fsh"), loading_art::art_fsh(track));
  }

  // The front end's string table, which every start reads.
  write_bytes(root / "FEData" / "Locale" / "FEStrings.loc", loc_file(demo_fe_strings()));
  write_demo_front_end(root);
  write_demo_room_models(root);

  write_demo_sounds(root);
  // The race HUD's dials, start lights, icons and fonts.
  dash_hud::write_dash_hud(root / "GameData" / "DashHud");

  // The view key's cycle starts behind the car: the demo car has no driver's
  // eye, so the default cycle's first view would be the trackside camera.
  // The rear-view mirror is on and special effects are high (their stored
  // choices; a fresh profile has both at 0), so the demo race shows its
  // smoke and skid marks. The HUD shows the speed in its box, the map with
  // the lap and the opponent list with the player's place (a fresh profile
  // has them off). The police are on, so the day track's races from the
  // menus have cops; car 1 is the cop the fe.txt audit (KVQ_PA_FE0) puts on
  // the day track in a race started from the command line.
  write_text(root / "fe.txt",
             "car[0].transmission=1\ncar[0].camera=2,0,7\nrearviewmirrror=1\nspecialfx=3\ncops=1\n"
             "car[1].class=8\ncar[1].filename=cpa\n"
             "speedometer=1\nmap=1\nopponentlist=2\n");
  write_text(root / "kvq5.ini", "[Graphics]\nFiltering=1\n");
  // HD twins (x4) of two of the day track's textures; only HD textures on reads them.
  hdpack::write_hd_pack(root / "hd_textures",
                        {.files = {{"track/alps/t000.png", hdpack::png_file(32, 32)},
                                   {"track/alps/t001.png", hdpack::png_file(32, 32)}}});
  write_text(root / "field-maps.ini", sim_section(map) + prt_section());
}

}  // namespace kvq_testkit::demo
