#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace hud_pass_test {
namespace {

namespace hp = open_driftmoor::app::hud_pass;
namespace hh = open_driftmoor::app::render_scene::hud_handoff;
namespace geo = open_driftmoor::hud::geometry;
namespace th = open_driftmoor::testing::hud;
namespace ts = open_driftmoor::testing;
namespace fr = kvq_renderer::front;
namespace net = open_driftmoor::app::net;
using open_driftmoor::app::state::AppState;

TEST(HudPass, SpeedTexts) {
  struct Case {
    float speed;
    bool mph;
    const char* text;
  };
  for (const auto& c : {Case{0.0f, false, "000"}, Case{0.99f, true, "000"}, Case{27.5f, false, "099"},
                        Case{278.0f, false, "1000"}, Case{100.0f, true, "223"},
                        Case{std::numeric_limits<float>::quiet_NaN(), false, "000"}}) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(hp::speed_text(c.speed, c.mph).view(), c.text);
  }
}

TEST(HudPass, GearsRedlineAndColours) {
  std::array<char, 4> digit{};
  EXPECT_EQ(hp::gear_text(0, "R", "N", digit), "R");
  EXPECT_EQ(hp::gear_text(1, "R", "N", digit), "N");
  EXPECT_EQ(hp::gear_text(9, "R", "N", digit), "N");
  EXPECT_EQ(hp::gear_text(5, "R", "N", digit), "4");
  EXPECT_EQ(hp::rev_scale(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(hp::rev_scale(7000.0f), 0.8928571f);
  const std::array<float, 4> amber{250.0f / 255.0f, 180.0f / 255.0f, 0.0f, 0.8f};
  EXPECT_EQ(hp::hud_colour_of(std::nullopt), amber);
  EXPECT_EQ(hp::hud_colour_of(3), amber);
  EXPECT_EQ(hp::hud_colour_of(1)[1], 6.0f / 255.0f);
  EXPECT_EQ(hp::hud_colour_of(2)[0], 30.0f / 255.0f);
  EXPECT_EQ(hp::letterbox_height(720), 110.0f);
}

TEST(HudPass, DashTrayBeforeAndAfterTheStart) {
  geo::HudTray t{geo::kTrayHidden, 0};
  hp::step_dash_tray(t, 448, 448, false, true);
  EXPECT_EQ(t.state, geo::kTrayHidden);
  hp::step_dash_tray(t, 449, 449, false, true);
  EXPECT_EQ(t.state, geo::kTraySlidingIn);
  EXPECT_EQ(t.since, 449u);
  hp::step_dash_tray(t, 459, 459, false, true);
  EXPECT_EQ(t.state, geo::kTraySlidingIn);
  hp::step_dash_tray(t, 460, 460, false, true);
  EXPECT_EQ(t.state, geo::kTrayShown);
  // The race over: slides out once, then stays hidden.
  hp::step_dash_tray(t, 500, 500, true, true);
  EXPECT_EQ(t.state, geo::kTraySlidingOut);
  hp::step_dash_tray(t, 520, 520, true, true);
  EXPECT_EQ(t.state, geo::kTrayHidden);
  hp::step_dash_tray(t, 600, 600, true, true);
  EXPECT_EQ(t.state, geo::kTrayHidden);
  EXPECT_EQ(hp::tray_steps({geo::kTrayShown, 900}, 10), 0u);
}

TEST(HudPass, EventFlags) {
  const std::array<float, 10> light{}, heavy{60, 60, 60, 60, 60, 60, 60, 60, 60, 60.9f};
  const std::array<float, 10> edge{50, 50, 50, 50, 50, 50, 50, 50, 50, 59.9f};
  std::int32_t flash = 16;
  auto f = hp::event_flags(std::nullopt, std::nullopt, false, light, 3, flash);
  EXPECT_FALSE(f.alert);
  EXPECT_EQ(flash, 15);
  const hp::EventGoals goals{50, 1, 2, {}, 0};
  f = hp::event_flags(goals, std::nullopt, false, heavy, 3, flash);
  EXPECT_TRUE(f.alert);
  EXPECT_EQ(f.penalty_ticks, 0);
  std::int32_t none = 0;
  EXPECT_FALSE(hp::event_flags(goals, std::nullopt, false, edge, 3, none).alert);  // 509 / 10 = 50: not above
  f = hp::event_flags(goals, hp::EventRun{true, false, 0}, false, light, 3, flash);
  EXPECT_TRUE(f.alert);  // the flash is still on
  EXPECT_EQ(f.penalty_ticks, 2 * 64 * 3);
  f = hp::event_flags(hp::EventGoals{std::nullopt, 0, 0, {}, 0}, hp::EventRun{}, false, light, 3, flash);
  EXPECT_EQ(f.penalty_ticks, -64 * 3);
  std::int32_t zero = 0;
  f = hp::event_flags(goals, hp::EventRun{}, true, heavy, 3, zero);
  EXPECT_FALSE(f.alert);
  EXPECT_EQ(zero, 0);
}

// A mission's goal words as its HUD reads them: the limits that apply, none
// when only the place counts, the category as the presenter.
TEST(HudPass, MissionGoalsFromItsGoalWords) {
  struct Case {
    std::array<std::uint16_t, 8> words;  // time goal, limit, score goal, limit, place goal, place, hit mode, allowance
    std::int16_t category;
    std::optional<std::uint32_t> time_limit;
    std::optional<std::int32_t> damage_limit;
    std::uint32_t hit_rule;
    std::uint64_t presenter;
  };
  for (const auto& c : {Case{{1, 180, 1, 50, 0, 0, 1, 5}, 3, 180u, 50, 1, 3},
                        Case{{1, 180, 1, 50, 1, 2, 1, 5}, 2, std::nullopt, std::nullopt, 0, 2},
                        Case{{0, 180, 0, 50, 0, 0, 2, 5}, -2, std::nullopt, std::nullopt, 0, 0},
                        Case{{2, 180, 0, 0, 0, 0, 0, 3}, 9, std::nullopt, std::nullopt, 0, 9}}) {
    SCOPED_TRACE(c.words[0] * 10 + c.words[4]);
    open_driftmoor::app::race_start::settings::MissionRef m;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      m.values[2 * i] = static_cast<std::uint8_t>(c.words[i] & 0xFF);
      m.values[2 * i + 1] = static_cast<std::uint8_t>(c.words[i] >> 8);
    }
    m.signed_value = c.category;
    const auto g = hp::mission_event_goals(m);
    EXPECT_EQ(g.time_limit, c.time_limit);
    EXPECT_EQ(g.damage_limit, c.damage_limit);
    EXPECT_EQ(g.hit_rule, c.hit_rule);
    if (c.hit_rule != 0) {
      EXPECT_EQ(g.allowance, c.words[7]);
    }
    EXPECT_EQ(g.presenter, c.presenter);
  }
}

// A race at a tick with the demo art and recording front-end options.
struct HudRace {
  AppState app;
  ts::RecordingFrontEnd* front_end = nullptr;
  fr::RendererFront front = fr::new_headless_front(640, 480);
  th::HudScreen screen;
  explicit HudRace(std::uint64_t tick) {
    ts::build_race(app);
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
    app.hud_art = th::demo_art(front);
    app.race.race_tick = tick;
    app.race.player_car->progress.emplace();
    hh::install_hud_phases(app.scene_state.phases);
  }
  bool draw() {
    hp::Hover hover;
    return hp::draw_hud(app, 1.3333334f, 0, false, 0, hover);
  }
};

TEST(HudPass, DrawsTheDashboard) {
  HudRace r(640);
  auto& sprites = r.app.scene_state.scene.sprites;
  sprites.reserve(4096);
  for (int i = 0; i < 3; ++i) {
    sprites.clear();
    geo::clear_run_marks();
    EXPECT_FALSE(r.draw());
    r.app.race.race_tick += 20;
  }
  const auto& art = *r.app.hud_art;
  const auto has = [&](auto t) {
    return std::any_of(sprites.begin(), sprites.end(), [&](const auto& s) { return s.texture == t; });
  };
  EXPECT_TRUE(has(art.speedo_dial));
  EXPECT_TRUE(has(art.tach_dial));
  EXPECT_TRUE(has(art.default_font->texture));  // the clock
  // Warm: the texts are cached (their allocations are the benchmark's to count).
  EXPECT_GT(r.app.hud_art->run_cache.maps[2].size(), 0u);
}

// A mission race's HUD takes its goals at launch
// (whether or not its art loads); a race without a mission has none.
TEST(HudPass, AMissionsHudTakesItsGoalsAtLaunch) {
  HudRace r(640);
  hh::launch_hud_art(r.app, r.front, false, false);
  EXPECT_FALSE(r.app.hud_pass.goals.has_value());
  auto& m = r.app.race.settings.mission.emplace();
  m.values[0] = 1;
  m.values[2] = 120;
  hh::launch_hud_art(r.app, r.front, false, false);
  ASSERT_TRUE(r.app.hud_pass.goals.has_value());
  EXPECT_EQ(r.app.hud_pass.goals->time_limit, 120u);

  // With split times on, the time limit's box is drawn from the goals (the
  // race without them has no track record to show there).
  const auto drawn = [](bool goals) {
    HudRace h(640);
    h.front_end->options["Display.SplitTimes"] = 1;
    if (goals) h.app.hud_pass.goals = hp::EventGoals{std::nullopt, 0, 0, 120u, 0};
    auto& sprites = h.app.scene_state.scene.sprites;
    for (int i = 0; i < 3; ++i) {
      sprites.clear();
      geo::clear_run_marks();
      h.draw();
      h.app.race.race_tick += 20;
    }
    return sprites.size();
  };
  EXPECT_GT(drawn(true), drawn(false));
}

// The event's run comes from the race's course: the clock past the start,
// the course's own time once set, stopped at its finish or give-up.
TEST(HudPass, TheEventRunFollowsTheCourse) {
  namespace ms = kvq_game::race::missions;
  struct Case {
    const char* what;
    std::uint64_t tick;
    std::optional<std::uint64_t> time;
    bool finished, gave_up;
    hp::EventRun run;
  };
  const Case cases[] = {
      {"on the grid", 100, std::nullopt, false, false, {false, false, 0}},
      {"at the start", 448, std::nullopt, false, false, {true, false, 0}},
      {"under way", 1000, std::nullopt, false, false, {true, false, 552}},
      {"finished", 1400, 900, true, false, {true, true, 900}},
      {"gave up", 1400, 99999, false, true, {true, true, 99999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_driftmoor::app::race_start::race_state::RaceState race;
    EXPECT_FALSE(hp::event_run_of(race).has_value()) << "no course, no run";
    race.race_tick = c.tick;
    auto& m = race.mission.emplace(ms::new_mission_state({}));
    m.time = c.time;
    m.finished = c.finished;
    m.gave_up = c.gave_up;
    const auto run = hp::event_run_of(race);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->running, c.run.running);
    EXPECT_EQ(run->stopped, c.run.stopped);
    EXPECT_EQ(run->clock_ticks, c.run.clock_ticks);
  }
}

// The race HUD's frame step takes the run from the course every frame, so
// the hits' penalty and the hit flash's alert reach the clock.
TEST(HudPass, TheHudFrameTakesTheRunFromTheCourse) {
  HudRace r(1000);
  r.app.scene_state.hud_screen_size = {640, 480};
  r.app.hud_pass.goals = hp::EventGoals{std::nullopt, 1, 5, 120u, 0};
  r.app.scene_state.phases.race_hud(r.app);
  EXPECT_FALSE(r.app.hud_pass.event_run.has_value());
  r.app.race.mission.emplace(kvq_game::race::missions::new_mission_state({}));
  r.app.scene_state.phases.race_hud(r.app);
  ASSERT_TRUE(r.app.hud_pass.event_run.has_value());
  EXPECT_EQ(r.app.hud_pass.event_run->clock_ticks, 552u);
  int flash = 3;
  const std::array<float, 10> damage{};
  const auto flags = hp::event_flags(r.app.hud_pass.goals, r.app.hud_pass.event_run, false, damage, 2, flash);
  EXPECT_EQ(flags.penalty_ticks, 2 * 5 * 64);
  EXPECT_TRUE(flags.alert);
}

TEST(HudPass, LetterboxAndLayout) {
  HudRace r(640);
  th::HudScreen wide(1280, 720);
  r.front_end->options["Graphics.WideScreen"] = 1;
  r.front_end->options["Display.ScreenLayout"] = 7;
  r.draw();
  const auto& sprites = r.app.scene_state.scene.sprites;
  ASSERT_GE(sprites.size(), 2u);
  EXPECT_FLOAT_EQ(sprites[0].size[1] * 720.0f, 110.0f);
  EXPECT_FLOAT_EQ(sprites[0].pos[1], 0.0f);
  EXPECT_FLOAT_EQ(sprites[1].pos[1] * 720.0f, 610.0f);
  EXPECT_FLOAT_EQ(sprites[0].size[0] * 720.0f, 1280.0f);
}

// Two machines whose races parted: once the race-state check takes the
// session's mismatch, every frame of the race draws the desync notice over
// the HUD (also with the HUD's trays hidden), until the race is over.
TEST(HudPass, DrawsTheDesyncNoticeOnceTheMachinesPart) {
  HudRace r(640);
  auto* net = ts::install<ts::FakeNetSession>(r.app.services.net_session);
  r.app.race_record.emplace();
  auto& sprites = r.app.scene_state.scene.sprites;
  const auto frame = [&] {
    sprites.clear();
    geo::clear_run_marks();
    r.draw();
    r.app.race.race_tick += 1;
  };
  const auto notice_box = [&] {
    return std::find_if(sprites.begin(), sprites.end(), [](const auto& s) {
      return s.colour == geo::Rgba{0.0f, 0.0f, 0.0f, 0.6f} && s.pos[1] * 480.0f == hp::kDesyncNoticeTop;
    });
  };
  frame();
  EXPECT_EQ(notice_box(), sprites.end());
  net::race::check_race_state(r.app);  // no mismatch yet
  EXPECT_FALSE(r.app.net_desync_tick.has_value());
  frame();
  const std::size_t before = sprites.size();
  EXPECT_EQ(notice_box(), sprites.end());

  net->mismatch = open_driftmoor::app::services::StateMismatch{512, 0x11, 0x22, 0, 1};
  net::race::check_race_state(r.app);
  EXPECT_EQ(r.app.net_desync_tick, 512u);
  EXPECT_EQ(r.app.race_record->desync_tick, 512u);
  for (const bool trays : {true, false}) {
    SCOPED_TRACE(trays);
    r.app.race.end.hud_keys.live = trays;
    frame();
    const auto box = notice_box();
    ASSERT_NE(box, sprites.end());
    // The notice comes last: its box, then its text's glyphs in amber.
    if (trays) {
      EXPECT_EQ(static_cast<std::size_t>(box - sprites.begin()), before);
    }
    const auto glyphs = sprites.end() - box - 1;
    EXPECT_GE(glyphs, 40);
    EXPECT_TRUE(std::all_of(box + 1, sprites.end(), [&](const auto& s) {
      return s.texture != r.app.hud_art->white_texture && s.colour == geo::Rgba{0.98f, 0.706f, 0.0f, 1.0f};
    }));
    // Centred on the frame (a position is a share of the width, a size of the height).
    const float left = box->pos[0] * 640.0f, right = left + box->size[0] * 480.0f;
    EXPECT_NEAR(left + right, 640.0f, 1.0f);
  }
  r.app.race.end.hud_keys.live = true;
  r.app.race.result_stored = true;
  frame();
  EXPECT_EQ(notice_box(), sprites.end());
}

}  // namespace
// The network race's notice (here the late frames' 18193, as the race's
// notice step sets it) stands where the desync notice does, and one line
// lower while that one is up; a hidden notice, an id without a text and a
// finished race draw none.
TEST(HudPass, DrawsTheNetworkNoticeWhereTheDesyncNoticeStands) {
  HudRace r(640);
  r.app.race_record.emplace();
  r.app.prepared.config.texts.hud_texts[18193] = "Connection... waiting for the other players.";
  auto& sprites = r.app.scene_state.scene.sprites;
  const auto boxes_at = [&](float top) {
    sprites.clear();
    geo::clear_run_marks();
    r.draw();
    return std::count_if(sprites.begin(), sprites.end(), [&](const auto& s) {
      return s.colour == geo::Rgba{0.0f, 0.0f, 0.0f, 0.6f} && s.pos[1] * 480.0f == top;
    });
  };
  const float top = hp::kDesyncNoticeTop;
  const float below = top + hp::kNoticeLineStep;
  EXPECT_EQ(boxes_at(top), 0);
  r.app.net_notice = {1, 18193, 0, 1};
  EXPECT_EQ(boxes_at(top), 1);
  r.app.net_desync_tick = 512;
  EXPECT_EQ(boxes_at(top), 1);  // the desync notice's
  EXPECT_EQ(boxes_at(below), 1);
  r.app.net_desync_tick.reset();
  r.app.net_notice = {1, 18194, 0, 0};  // no text
  EXPECT_EQ(boxes_at(top), 0);
  r.app.net_notice = {0, 0, 0, 0};  // the frames came back
  EXPECT_EQ(boxes_at(top), 0);
  r.app.net_notice = {1, 18193, 0, 1};
  r.app.race.result_stored = true;
  EXPECT_EQ(boxes_at(top), 0);
}

// The race's chat: the room's recent lines and the line being typed share
// one box at the frame's left; the typed line is amber and ends in a caret.
TEST(HudPass, DrawsTheRaceChatLines) {
  HudRace r(640);
  auto& sprites = r.app.scene_state.scene.sprites;
  const auto draw = [&] {
    sprites.clear();
    geo::clear_run_marks();
    r.draw();
  };
  const auto box = [&] {
    return std::find_if(sprites.begin(), sprites.end(), [](const auto& s) {
      return s.colour == geo::Rgba{0.0f, 0.0f, 0.0f, 0.45f} && s.pos[1] * 480.0f == hp::kChatTop;
    });
  };
  const auto amber = [&] {
    return std::count_if(sprites.begin(), sprites.end(),
                         [](const auto& s) { return s.colour == geo::Rgba{0.98f, 0.706f, 0.0f, 1.0f}; });
  };
  draw();
  EXPECT_EQ(box(), sprites.end());
  const auto amber_before = amber();
  r.app.race_chat.shown = {{"Cl: hi there", 0}, {"Host: go", 0}};
  draw();
  ASSERT_NE(box(), sprites.end());
  EXPECT_NEAR(box()->size[1] * 480.0f, 2 * hp::kChatLineStep + 6.0f, 0.01f);
  EXPECT_EQ(amber(), amber_before);
  r.app.race_chat.open = true;
  r.app.race_chat.text = "ok";
  draw();
  EXPECT_NEAR(box()->size[1] * 480.0f, 3 * hp::kChatLineStep + 6.0f, 0.01f);
  EXPECT_GE(amber(), amber_before + 4);  // ">", "o", "k", "_" (a blank may draw nothing)
}

}  // namespace hud_pass_test
