// The option rows' steps, the level settings and the race set-up steps.
#include "open_driftmoor/app/fe_choices/option_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/fe_choices/race_setup_steps.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace fe_option_steps_test {
namespace {

namespace od = open_driftmoor;
namespace fc = od::app::fe_choices;
using od::app::state::AppState;

std::int32_t level(const AppState& app, std::string_view name) {
  const auto v = fc::level_setting_value(app, name);
  EXPECT_TRUE(v) << name;
  return v ? v->value : -1;
}

TEST(LevelSettings, ReadOrder) {
  AppState app;
  EXPECT_EQ(fc::LEVEL_SETTINGS.size(), 11u);
  EXPECT_FALSE(fc::level_setting_value(app, "FF.totalvolume"));
  EXPECT_FALSE(fc::level_setting_value(app, " FF.TotalVolume"));  // taken as given
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {{nullptr, 50}, {"+70", 70}, {"7a", 50}, {"-5", 50}, {"", 50}, {"+", 50}, {"900", 100},
                        {"99999999999", 50}};
  for (const auto& c : cases) {
    if (c.text) app.fe_text["fftotalvolume0"] = c.text;
    EXPECT_EQ(level(app, "FF.TotalVolume"), c.value) << (c.text ? c.text : "(none)");
  }
  app.fe_settings["fftotalvolume0"] = 30;  // the option screens' value first
  EXPECT_EQ(level(app, "FF.TotalVolume"), 30);
  app.audio_levels.engine_level = 200;  // held to the range
  EXPECT_EQ(fc::level_setting_value(app, "Audio.EngineLevel"), (fc::LevelValue{127, 0, 127}));
}

TEST(LevelSettings, FromSlider) {
  AppState app;
  struct Case {
    float position;
    std::uint8_t sfx;
  };
  const Case cases[] = {{1.0f, 127}, {0.5f, 64}, {0.0f, 0}, {-1.0f, 0}, {std::nanf(""), 0}, {1e30f, 127}};
  for (const auto& c : cases) {
    app.audio_levels.sfx_level = 77;
    fc::set_level_setting(app, "Audio.SfxLevel", c.position);
    EXPECT_EQ(app.audio_levels.sfx_level, c.sfx) << c.position;
  }
  EXPECT_TRUE(app.fe_settings.empty());  // the audio levels live in audio_levels alone
  fc::set_level_setting(app, "Graphics.GammaCorrection(x) ", 0.25f);
  EXPECT_EQ(app.fe_settings.at("gammacorrection"), 100u);
  fc::set_level_setting(app, "Nothing", 0.5f);
  EXPECT_EQ(app.fe_settings.size(), 1u);
}

TEST(LevelSettings, TheRaceAndTheWindowReadThem) {
  AppState app;
  app.fe_settings["gammacorrection"] = 250;
  od::app::fe_choices::bind_option_front_end(app);
  EXPECT_EQ(app.services.front_end->level_setting_value("Graphics.GammaCorrection"), 250u);
  EXPECT_EQ(app.services.front_end->level_setting_value("FF.RoadVolume"), 50u);
  EXPECT_EQ(app.services.front_end->level_setting_value("Nothing"), std::nullopt);
  // The menus' level bars answer from the same table.
  const auto range = app.fe.callbacks->level_setting_range(app, "Audio.SfxLevel");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->maximum, 127);
  app.fe.callbacks->set_level_setting(app, "FF.RoadVolume", 1.0f);
  EXPECT_EQ(app.fe_settings.at("ffroadvolume0"), 100u);
}

TEST(StepFeOption, AudioNeedsRaceSetup) {
  AppState app;
  app.audio_levels.sfx_level = 100;
  fc::step_fe_option(app, "Audio.SfxLevel", 1);
  EXPECT_EQ(app.audio_levels.sfx_level, 100);  // steps by 8 only with a race set-up
  fc::set_level_setting(app, "Audio.SfxLevel", 0.0f);
  EXPECT_EQ(app.audio_levels.sfx_level, 0);  // sliders set it without one
  app.race_setup.emplace();
  app.audio_levels.sfx_level = 120;
  fc::step_fe_option(app, "Audio.SfxLevel", 1);
  EXPECT_EQ(app.audio_levels.sfx_level, 127);
  app.audio_levels.sfx_level = 5;
  fc::step_fe_option(app, "Audio.SfxLevel", -1);
  EXPECT_EQ(app.audio_levels.sfx_level, 0);
  app.audio_levels.music_level = 10;
  fc::step_fe_option(app, "Audio.MusicLevel", 2);
  EXPECT_EQ(app.audio_levels.music_level, 26);
}

TEST(StepFeOption, LevelsAndOptionRows) {
  AppState app;
  fc::step_fe_option(app, "FF.RoadVolume", 3);
  EXPECT_EQ(app.fe_settings.at("ffroadvolume0"), 53u);
  fc::step_fe_option(app, "FF.RoadVolume", -1000);
  EXPECT_EQ(app.fe_settings.at("ffroadvolume0"), 0u);
  // A row without a profile key is kept under its accessor name.
  fc::step_fe_option(app, "Car.Roof", 1);
  EXPECT_EQ(app.fe_settings.at("Car.Roof"), 1u);
  fc::step_fe_option(app, "  Car.Roof (ARG)) ", 1);  // the bare name is stepped
  EXPECT_EQ(app.fe_settings.at("Car.Roof"), 0u);
  fc::step_fe_option(app, "Graphics.Reflections", -1);  // wraps from 0 to the last of three
  EXPECT_EQ(app.fe_settings.at("reflections"), 2u);
  // The last audio quality wraps to 0; nothing goes into the settings.
  app.audio_levels.audio_quality = 3;
  fc::step_fe_option(app, "Audio.Quality", 1);
  EXPECT_EQ(app.audio_levels.audio_quality, 0);
  EXPECT_FALSE(app.fe_settings.contains("audioquality"));
}

TEST(StepFeOption, ListsWithoutSources) {
  AppState app;
  // One pad-less list of no controllers: clamped to 0, never wrapped.
  app.controller_list_index[1] = 5;
  fc::step_fe_option(app, "Controller.AllPads", 1);
  EXPECT_EQ(app.controller_list_index[1], 0u);
  // Without a window one resolution: the index stays 0 and is applied.
  app.display_mode = 2;
  fc::step_fe_option(app, "Graphics.Resolutions", 4);
  EXPECT_EQ(app.resolution_index, 0u);
  EXPECT_EQ(app.display_mode, 0);
  // Network slots wrap over at least eight.
  fc::step_fe_option(app, "Comms.PlayerList", 1);
  EXPECT_FALSE(app.selected_player_slot);  // no session: nothing
}

struct CareerCar {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  CareerCar() {
    kvq_formats::career::CarDbEntry e;
    e.car_id = 3;
    session->catalogues.cars = {e};
    session->career.garage.emplace_back();
    session->career.garage[0].car_id = 3;
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
  float& setup(std::size_t i) { return session->career.garage[0].setup[i]; }
};

TEST(StepFeOption, CarSetupValues) {
  CareerCar c;
  c.setup(0) = 99.0f;
  fc::step_fe_option(c.app, "FDownForce", 1);
  EXPECT_EQ(c.setup(0), 99.0f);  // the top position is one step below 100
  c.setup(5) = 0.1f;
  fc::step_fe_option(c.app, "SteeringToe", -1);
  EXPECT_EQ(c.setup(5), 0.0f);
  EXPECT_FALSE(std::signbit(c.setup(5)));
  c.setup(2) = 30.0f;
  fc::step_fe_option(c.app, "BrakeBias", std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(c.setup(2), 69.0f);
  fc::step_fe_option(c.app, "OwnedCar.PackageNum", -1);
  EXPECT_EQ(c.session->career.garage[0].trim.package, 7);
  // Without a career nothing happens.
  AppState plain;
  fc::step_fe_option(plain, "FDownForce", 1);
  EXPECT_TRUE(plain.fe_settings.empty());
}

TEST(RaceSetupSteps, TrackSlotsAndValues) {
  AppState app;
  fc::step_race_setup_option(app, "Track1.Laps", 1);  // no race set-up: nothing at all
  app.race_setup.emplace();
  auto& s = *app.race_setup;
  struct Case {
    const char* name;
    std::int32_t delta;
    std::uint32_t laps_before, laps_after;
  };
  const Case laps[] = {{"Track1.Laps", -1, 1, 1}, {"Track1.Laps", 1, 8, 8}, {"Track1.Laps", -1, 2, 1},
                       {"Track1.Laps", 1, 2, 3},  {"Knockout.Laps", 1, 4, 5}};
  for (const auto& c : laps) {
    s.race_laps = c.laps_before;
    fc::step_race_setup_option(app, c.name, c.delta);
    EXPECT_EQ(s.race_laps, c.laps_after) << c.name << " " << c.laps_before;
  }
  s.race_backwards = s.race_mirror = true;
  fc::step_race_setup_option(app, "Track1.Direction", 1);
  EXPECT_TRUE(s.race_backwards && s.race_mirror);  // 3 stays 3
  s.race_backwards = true;
  s.race_mirror = false;
  fc::step_race_setup_option(app, "Track1.Direction", 1);
  EXPECT_FALSE(s.race_backwards);
  EXPECT_TRUE(s.race_mirror);
  fc::step_race_setup_option(app, "Track1.Track", 3);  // empty track list stays 0
  EXPECT_EQ(s.race_track, 0u);
  // Knockout number 5 with three slots edits a default slot and stores it.
  s.knockout_races.resize(3);
  s.knockout_race = 5;
  s.tracks = {"A", "B", "C"};
  fc::step_race_setup_option(app, "Knockout.Track", 1);
  ASSERT_EQ(s.knockout_races.size(), 7u);
  EXPECT_EQ(s.knockout_races[5].track, 1u);
  EXPECT_EQ(s.knockout_races[5].laps, 2u);
  // Past the seven slots nothing is stored.
  s.knockout_race = 9;
  fc::step_race_setup_option(app, "Knockout.Laps", 1);
  EXPECT_EQ(s.knockout_races.size(), 7u);
  s.knockout_opponents = 1;
  s.knockout_races.resize(2);
  fc::step_race_setup_option(app, "Game.NumKOOpponents", -1);
  EXPECT_EQ(s.knockout_opponents, 1u);
  EXPECT_EQ(s.knockout_races.size(), 7u);
  s.opponents = 6;
  fc::step_race_setup_option(app, "Game.NumOpponents", 5);
  EXPECT_EQ(s.opponents, 7u);
  s.opponents = 9;  // as read: the step clamps the sum
  fc::step_race_setup_option(app, "Game.NumOpponents", -1);
  EXPECT_EQ(s.opponents, 7u);
  s.opponent_car = 0;
  fc::step_race_setup_option(app, "OpponentCar.Car", -1);
  EXPECT_EQ(s.opponent_car, 4);
  s.damage = true;
  fc::step_race_setup_option(app, "Game.Damage", -1);
  EXPECT_FALSE(s.damage);
}

TEST(RaceSetupSteps, CarLists) {
  AppState app;
  app.race_setup.emplace();
  auto& s = *app.race_setup;
  s.offered_cars.resize(1);
  s.colour_index = 3;
  s.custom_colour = 0xFF00FF00u;
  fc::step_race_setup_option(app, "GenericCar.Car", 1);  // a list of one: the same car
  EXPECT_EQ(s.colour_index, 3u);
  s.offered_cars.resize(3);
  fc::step_race_setup_option(app, "GenericCar.Car", -1);
  EXPECT_EQ(s.selected_car, 2u);
  EXPECT_EQ(s.colour_index, 0u);
  EXPECT_FALSE(s.custom_colour);
  // Without a catalogue file the default paint is 0.
  s.colour_index = 2;
  fc::step_race_setup_option(app, "CARSETTINGS.CAR", 1);
  EXPECT_EQ(s.selected_car, 0u);
  EXPECT_EQ(s.colour_index, 0u);
}

TEST(RaceSetupSteps, WrapAndClampHelpers) {
  EXPECT_EQ(fc::wrap_step(0, -1, 5), 4u);
  EXPECT_EQ(fc::wrap_step(3, 7, 0), 0u);
  EXPECT_EQ(fc::wrap_step(2, std::numeric_limits<std::int64_t>::min(), 3), 0u);
  EXPECT_EQ(fc::clamp_step(std::numeric_limits<std::int64_t>::max(), 1, 0, 7), 7);
}

TEST(RaceSetupSteps, CurrentTrack) {
  AppState app;
  EXPECT_FALSE(fc::record_track_name(app));
  EXPECT_FALSE(fc::current_track_item(app));
  app.race_setup.emplace();
  EXPECT_EQ(fc::record_track_name(app), "");
  app.race_setup->tracks = {"Alpha", "Beta"};
  app.race_setup->race_track = 1;
  app.race_setup->knockout_race = 2;
  app.race_setup->knockout_races[2].track = 0;
  EXPECT_EQ(fc::record_track_name(app), "Beta");
  app.fe.fe_game_type = 2;
  EXPECT_EQ(fc::record_track_name(app), "Alpha");
  EXPECT_EQ(fc::track_display_name(app, "Gamma"), "Gamma");  // no catalogue entry
  const auto item = fc::current_track_item(app);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->selected, 0u);
}

}  // namespace
}  // namespace fe_option_steps_test
