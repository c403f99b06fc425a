// The room screen's loads and the frame's own sprites on small layouts with
// counting model loaders: which cars the car views ask for, when the room
// models and cars are built again, the dealer's outgoing car, the side bars,
// the pad glyphs and the help line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fe_fixture.hpp"
#include "kvq_game/room.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/default_car_colour.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/fe_room/loads.hpp"
#include "open_driftmoor/app/fe_room/sprites.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_room_loads_test {
namespace {

namespace room = open_driftmoor::app::fe_room;
namespace flow = open_driftmoor::app::fe_flow;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::FeTree;
using kvq_testkit::layout_text::LayElement;

kvq_formats::career::CarDbEntry car_entry(std::uint16_t id, std::string folder) {
  kvq_formats::career::CarDbEntry e;
  e.car_id = id;
  e.model_code = std::move(folder);
  return e;
}

LayElement car_view(std::string accessor, int position_type) {
  return {"KVQ5.3DCAR", {{"accessor", std::move(accessor)}, {"positiontype", std::to_string(position_type)}}};
}

// The tree, a state on it with two offered cars and loaders that count.
struct Rig {
  FeTree tree;
  AppState app;
  std::map<std::string, int> room_loads;
  std::map<std::string, int> car_loads;
  int texture_loads = 0;
  std::vector<bool> chrome_seen;
  bool missing_room_models = false;

  Rig() {
    tree.bottom_bar();
    open_driftmoor::testing::fe_app(app, tree);
    app.front = kvq_renderer::front::new_headless_front(640, 480);
    open_driftmoor::app::race_setup::RaceSetupState setup;
    setup.offered_cars = {car_entry(11, "alpha"), car_entry(12, "beta")};
    app.race_setup = std::move(setup);
    auto& l = room::room_loads(app).loaders;
    l.room_model = [this](AppState&, std::string_view name) -> std::expected<room::CarModel, std::string> {
      ++room_loads[std::string(name)];
      if (missing_room_models) return std::unexpected(std::string("missing file"));
      return room::CarModel{};
    };
    l.car = [this](AppState&, const room::CarViewRequest& r, bool chrome,
                   const room::CommonTextures&) -> std::expected<room::CarModel, std::string> {
      ++car_loads[r.folder];
      chrome_seen.push_back(chrome);
      if (r.folder == "broken") return std::unexpected(std::string("no such car"));
      return room::CarModel{};
    };
    l.common_textures = [this](AppState&) {
      ++texture_loads;
      return room::CommonTextures{};
    };
  }
  void in_room(std::string_view id) { app.room.fe_room = kvq_game::room::room_kind_for_screen(id); }
  void open(const std::string& name, std::vector<LayElement> more, std::uint32_t level = 0) {
    tree.screen(name, "ID_NONE", std::move(more));
    flow::open_fe_screen(app, name, level, true);
  }
  const std::vector<room::CarViewRequest>& requests() { return room::room_loads(app).requests; }
  int cars() const {
    int n = 0;
    for (const auto& [k, v] : car_loads) n += v;
    return n;
  }
};

TEST(FeRoomLoads, TheTrackShowsNoCarWithoutViewsAndTheGarageTheCurrentOne) {
  Rig rig;
  rig.open("plain", {});
  rig.in_room("ID_TRACK");
  room::sync_fe_room_loads(rig.app);
  EXPECT_EQ(rig.cars(), 0);
  EXPECT_TRUE(rig.app.room.car_views.empty());
  EXPECT_EQ(rig.app.room.room_models.size(), 2u);
  EXPECT_EQ(rig.room_loads, (std::map<std::string, int>{{"track", 1}, {"trackwall", 1}}));

  rig.in_room("ID_GARAGE");
  for (int i = 0; i < 3; ++i) room::sync_fe_room_loads(rig.app);
  ASSERT_EQ(rig.requests().size(), 1u);
  const auto& r = rig.requests().front();
  EXPECT_EQ(r.folder, "alpha");
  EXPECT_EQ(r.number, 11);
  EXPECT_FALSE(r.slot);
  const room::CarRgb chosen = open_driftmoor::app::kDefaultCarColour;
  EXPECT_EQ(r.colours, (room::CarViewColours{chosen, chosen, chosen, chosen}));
  // Loaded once over three frames, the garage's model once, the common textures once.
  EXPECT_EQ(rig.car_loads, (std::map<std::string, int>{{"alpha", 1}}));
  EXPECT_EQ(rig.room_loads.at("garage"), 1);
  EXPECT_EQ(rig.texture_loads, 1);
  ASSERT_EQ(rig.app.room.car_views.size(), 1u);
  EXPECT_EQ(rig.app.room.car_views[0].element, -1);
  EXPECT_EQ(rig.app.room.car_views[0].folder, "alpha");
  EXPECT_TRUE(room::room_loads(rig.app).placement);

  // No room: the room models go, the cars stay.
  rig.app.room.fe_room = nullptr;
  room::sync_fe_room_loads(rig.app);
  EXPECT_TRUE(rig.app.room.room_models.empty());
  EXPECT_EQ(rig.app.room.car_views.size(), 1u);
  // The car still stands in the room: the screen is drawn over it.
  EXPECT_FALSE(rig.app.fe.fe_screen->over_room);
  room::draw_fe_room_scene(rig.app);
  EXPECT_TRUE(rig.app.fe.fe_screen->over_room);
}

TEST(FeRoomLoads, AMissingRoomModelIsTriedOncePerVisitAndItsWarningLoggedOnce) {
  Rig rig;
  rig.missing_room_models = true;
  rig.open("plain", {});
  kvq_testkit::LogCapture log;
  rig.in_room("ID_DEALER");
  for (int i = 0; i < 5; ++i) room::sync_fe_room_loads(rig.app);
  EXPECT_EQ(rig.room_loads, (std::map<std::string, int>{{"dealer2a", 1}, {"dealer2b", 1}, {"dealer2c", 1}}));
  EXPECT_TRUE(rig.app.room.room_models.empty());
  EXPECT_EQ(log.count("front-end room model unavailable"), 3u);

  // Another room, then back: the dealer's models are tried again.
  rig.in_room("ID_GARAGE");
  room::sync_fe_room_loads(rig.app);
  rig.missing_room_models = false;
  rig.in_room("ID_DEALER");
  for (int i = 0; i < 2; ++i) room::sync_fe_room_loads(rig.app);
  EXPECT_EQ(rig.room_loads.at("dealer2a"), 2);
  EXPECT_EQ(rig.app.room.room_models.size(), 3u);
}

TEST(FeRoomLoads, SideViewsTakeTheNearestUnderlyingScreensOtherViews) {
  struct Case {
    const char* name;
    int top_type;
    std::vector<std::uint64_t> slots;  // 0: none (the room car)
    std::size_t views;
  };
  // Below: a room view (type 0) and a side view (type 2); on top one view.
  const Case cases[] = {
      {"a room view on top keeps the screens below out", 0, {}, 1},
      {"a side view on top adds the room view below", 1, {}, 2},
      {"positiontype 3 as well", 3, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.in_room("ID_GARAGE");
    rig.open("under", {car_view("GenericCar.Car", 0), car_view("GenericCar.Car", 2)});
    rig.open("top", {car_view("GenericCar.Car", c.top_type)}, 1);
    ASSERT_EQ(rig.app.fe.layout_stack.size(), 1u);
    std::vector<room::CarViewElement> views;
    room::gather_car_views(rig.app.fe, views);
    ASSERT_EQ(views.size(), c.views);
    EXPECT_EQ(views[0].position_type, c.top_type);
    if (c.views == 2) {
      EXPECT_EQ(views[1].position_type, 0);
    }
    room::sync_fe_room_loads(rig.app);
    ASSERT_EQ(rig.requests().size(), c.views);
    // A side view is its element's car, a room view the room car.
    EXPECT_EQ(rig.requests()[0].slot.has_value(), c.top_type != 0);
    if (c.views == 2) {
      EXPECT_FALSE(rig.requests()[1].slot);
    }
  }
}

TEST(FeRoomLoads, SourcesAreNamedBeforeTheirArgument) {
  EXPECT_EQ(room::car_source_name("OwnedCars.Car(Garage)"), "OwnedCars.Car");
  EXPECT_EQ(room::car_source_name("OwnedCars.Car"), "OwnedCars.Car");
  EXPECT_EQ(room::car_source_name(""), "");
  // Without a career the garage resolves to nothing: the view shows the current car in its slot.
  Rig rig;
  rig.in_room("ID_GARAGE");
  rig.open("owned", {car_view("OwnedCars.Car(Garage)", 2)});
  room::sync_fe_room_loads(rig.app);
  ASSERT_EQ(rig.requests().size(), 1u);
  EXPECT_EQ(rig.requests()[0].folder, "alpha");
  EXPECT_TRUE(rig.requests()[0].slot);
  // No current car: no request.
  rig.app.race_setup->offered_cars.clear();
  room::sync_fe_room_loads(rig.app);
  EXPECT_TRUE(rig.requests().empty());
}

TEST(FeRoomLoads, ColourRules) {
  auto car = car_entry(5, "gamma");
  kvq_formats::career::PaintSet a, b;
  a.rgb = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  b.rgb = {{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}};
  car.paint_sets = {a, b};
  car.interior_colours = {{99, 98, 97}};
  using C = room::CarViewColours;
  // The default rule: a chosen colour found among the bodies, and one that is not.
  EXPECT_EQ(room::default_rule_colours(car, {10, 20, 30}), (C{{{10, 20, 30}, {4, 5, 6}, {7, 8, 9}, {99, 98, 97}}}));
  EXPECT_EQ(room::default_rule_colours(car, {1, 1, 1}), (C{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}));
  // An owned car: indices modulo the set count, the interior's first entry when out of range, custom wins.
  kvq_game::career::record::OwnedCar owned;
  owned.paint_set = 3;
  owned.trim.stripe1 = 0;
  owned.trim.stripe2 = 1;
  owned.trim.interior = 7;
  EXPECT_EQ(room::owned_car_colours(car, owned), (C{{{10, 20, 30}, {4, 5, 6}, {70, 80, 90}, {99, 98, 97}}}));
  owned.custom[1] = 0x112233;  // interior
  owned.custom[3] = 0xABCDEF;  // stripe 2
  EXPECT_EQ(room::owned_car_colours(car, owned), (C{{{10, 20, 30}, {4, 5, 6}, {0xAB, 0xCD, 0xEF}, {0x11, 0x22, 0x33}}}));
  // The set-up's colour: its custom colour, else the set at the index.
  EXPECT_EQ(room::generic_car_colours(car, 0x010203, 0), (C{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {99, 98, 97}}}));
  EXPECT_EQ(room::generic_car_colours(car, std::nullopt, 3),
            (C{{{10, 20, 30}, {4, 5, 6}, {7, 8, 9}, {99, 98, 97}}}));
  // A car without paint sets.
  const auto bare = car_entry(6, "delta");
  EXPECT_FALSE(room::owned_car_colours(bare, owned));
  EXPECT_FALSE(room::generic_car_colours(bare, std::nullopt, 0));
  EXPECT_EQ(room::generic_car_colours(bare, 0x102030, 0),
            (C{{{0x10, 0x20, 0x30}, {0xD4, 0x10, 0x10}, {0xD4, 0x10, 0x10}, {0xD4, 0x10, 0x10}}}));
}

TEST(FeRoomLoads, ChromeRebuildsTheCarsAndKeepsTheRoomModels) {
  Rig rig;
  rig.in_room("ID_GARAGE");
  rig.open("plain", {});
  rig.app.fe_settings["carchrome"] = 0;
  room::sync_fe_room_loads(rig.app);
  room::sync_fe_room_loads(rig.app);
  rig.app.fe_settings["carchrome"] = 1;
  room::sync_fe_room_loads(rig.app);
  room::sync_fe_room_loads(rig.app);
  EXPECT_EQ(rig.car_loads.at("alpha"), 2);
  EXPECT_EQ(rig.chrome_seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(rig.texture_loads, 2);
  EXPECT_EQ(rig.room_loads.at("garage"), 1);
}

TEST(FeRoomLoads, TheDealersOldCarLeavesThroughTheOutgoingSlot) {
  Rig rig;
  rig.in_room("ID_DEALER");
  rig.open("plain", {});
  room::sync_fe_room_loads(rig.app);
  EXPECT_EQ(rig.app.room.room_models.size(), 3u);
  EXPECT_FALSE(room::room_loads(rig.app).outgoing);
  rig.app.race_setup->selected_car = 1;
  room::sync_fe_room_loads(rig.app);
  ASSERT_TRUE(room::room_loads(rig.app).outgoing);
  EXPECT_EQ(room::room_loads(rig.app).outgoing->folder, "alpha");
  ASSERT_EQ(rig.app.room.car_views.size(), 1u);
  EXPECT_EQ(rig.app.room.car_views[0].folder, "beta");
  // Any other room drops it at its next rebuild.
  rig.in_room("ID_GARAGE");
  rig.app.race_setup->selected_car = 0;
  room::sync_fe_room_loads(rig.app);
  EXPECT_FALSE(room::room_loads(rig.app).outgoing);
}

TEST(FeRoomLoads, AFailingCarIsTriedAgainEveryFrame) {
  Rig rig;
  rig.app.race_setup->offered_cars = {car_entry(3, "broken")};
  rig.in_room("ID_GARAGE");
  rig.open("plain", {});
  kvq_testkit::LogCapture log;
  for (int i = 0; i < 3; ++i) room::sync_fe_room_loads(rig.app);
  EXPECT_EQ(rig.car_loads.at("broken"), 3);
  EXPECT_EQ(log.count({"WARN open_driftmoor::app::fe_room: front-end car model unavailable", "model=\"broken\""}), 3u);
  EXPECT_TRUE(rig.app.room.car_views.empty());
  EXPECT_EQ(rig.room_loads.at("garage"), 1);
}

TEST(FeRoomSprites, CareerPanelHidingPages) {
  for (const auto* id : {"ID_CREDITS", "ID_CHRONICLE", "ID_MAINSCREEN", "ID_VICTORYSCREEN", "ID_OPTIONSSCREEN",
                         "ID_FDVICTORYSCREEN"})
    EXPECT_TRUE(room::hides_career_panel(id)) << id;
  for (const auto* id : {"ID_NONE", "id_credits", "ID_CREDITS ", "ID_CHRONICLES", ""})
    EXPECT_FALSE(room::hides_career_panel(id)) << id;
}

TEST(FeRoomSprites, SideBarsOnlyAboveFourThirds) {
  std::vector<room::Sprite> out;
  room::append_side_bars(4.0f / 3.0f, 9, out);
  room::append_side_bars(1.3343f, 9, out);
  EXPECT_TRUE(out.empty());
  room::append_side_bars(16.0f / 9.0f, 9, out);
  ASSERT_EQ(out.size(), 2u);
  const float share = (1.0f - (4.0f / 3.0f) / (16.0f / 9.0f)) / 2.0f;  // 0.125 of the width
  EXPECT_FLOAT_EQ(share, 0.125f);
  EXPECT_FLOAT_EQ(out[0].pos[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1].pos[0], 0.875f);
  for (const auto& s : out) {
    EXPECT_FLOAT_EQ(s.size[0], share * 16.0f / 9.0f);  // in frame heights
    EXPECT_FLOAT_EQ(s.size[1], 1.0f);
    EXPECT_EQ(s.colour, (kvq_renderer::sprite::Rgba{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(s.texture, 9u);
  }
  EXPECT_FLOAT_EQ(room::fe_centred_x(320.0f, 16.0f / 9.0f), 0.5f);
  EXPECT_FLOAT_EQ(room::fe_centred_x(0.0f, 16.0f / 9.0f), 0.125f);
  EXPECT_FLOAT_EQ(room::fe_centred_x(64.0f, 4.0f / 3.0f), 0.1f);
}

// A bottom bar whose back button stands at x = 10 and play button at 300.
struct GlyphRig {
  FeTree tree;
  AppState app;
  explicit GlyphRig(std::string can_play) {
    tree.tree.write_layout(
        "bottombar.lay",
        kvq_testkit::layout_text::lay_script(std::vector<LayElement>{
            {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_BACKBUTTON"}, {"pos", "10,450"}, {"size", "40,20"}}},
            {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_PLAYGAMEBUTTON"}, {"pos", "300,450"}, {"size", "40,20"}}}}));
    tree.screen("main", "ID_NONE", {}, {{"canplaygame", std::move(can_play)}});
    open_driftmoor::testing::fe_app(app, tree);
    flow::open_fe_screen(app, "main", 0, true);
    app.fe.bottom_bar->disabled.clear();
    app.fe.bottom_bar->all_disabled = false;
    app.fe.bottom_bar->input_blocked = false;
    app.hud_handoff.glyph_atlas = 77;
    app.scene_state.pad_kind = 1;
  }
  std::vector<room::Sprite> glyphs(float aspect) {
    app.scene_state.aspect = aspect;
    app.scene_state.scene.sprites.clear();
    room::draw_fe_sprites(app);
    std::vector<room::Sprite> out;
    for (const auto& s : app.scene_state.scene.sprites)
      if (s.texture == 77u) out.push_back(s);
    return out;
  }
};

TEST(FeRoomSprites, PadGlyphsOnTheBottomBar) {
  GlyphRig rig("0");
  ASSERT_TRUE(rig.app.fe.bottom_bar);
  // At 4:3 the back button's x - 20 is negative: the glyph goes right of it.
  auto g = rig.glyphs(4.0f / 3.0f);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_FLOAT_EQ(g[0].pos[0], 53.0f / 640.0f);
  EXPECT_FLOAT_EQ(g[0].pos[1], 459.5f / 480.0f);
  EXPECT_FLOAT_EQ(g[0].size[1], 17.0f / 480.0f);
  // Cell 1 of row 1 (the second pad kind).
  EXPECT_EQ(g[0].uv, (std::array<float, 4>{1.0f / 8.0f, 1.0f / 3.0f, 2.0f / 8.0f, 2.0f / 3.0f}));
  // Wider: x - 20 stays, mapped into the centred 4:3 area.
  g = rig.glyphs(16.0f / 9.0f);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_FLOAT_EQ(g[0].pos[0], room::fe_centred_x(-10.0f, 16.0f / 9.0f));
  // No pad kind, or an open dialog: no glyphs.
  rig.app.scene_state.pad_kind = 255;
  EXPECT_TRUE(rig.glyphs(4.0f / 3.0f).empty());
}

TEST(FeRoomSprites, CanPlayGameAddsThePlayGlyphAndTheRaceHint) {
  GlyphRig rig("1");
  ASSERT_TRUE(room::screen_can_play(*rig.app.fe.fe_screen));
  const auto g = rig.glyphs(4.0f / 3.0f);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_FLOAT_EQ(g[1].pos[0], 280.0f / 640.0f);
  EXPECT_FLOAT_EQ(g[1].uv[0], 4.0f / 8.0f);
  EXPECT_EQ(room::fe_hint(true), "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ENTER RACE   B BACK   ESC EXIT");
  EXPECT_EQ(room::fe_hint(false), "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ENTER FOLLOW   B BACK   ESC EXIT");
  GlyphRig off("0");
  EXPECT_FALSE(room::screen_can_play(*off.app.fe.fe_screen));
}

}  // namespace
}  // namespace fe_room_loads_test
