// The application state's start-up share and the hand-off's steps after it.
#include <gtest/gtest.h>

#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main/handoff.hpp"

namespace startup_handoff_test {

namespace st = open_driftmoor::app::state;
namespace ho = open_driftmoor::main::handoff;
using kvq_game::enhanced::EnvSwitches;

// Builds a state that finds no game data, since the root names a folder that is never created. The
// switches and the save folder travel in separate maps. The temporary save folder is a local and
// ends with this call, so callers may look only at what the state has already taken in.
st::AppState make_state(const kvq_platform::env::Environment::Map& switches, st::StartupConfig config = {}) {
  kvq_testkit::TempDir save;
  config.game_data_root = save.path() / "none";
  const auto env = kvq_platform::env::Environment::from_map({{"KVQ5_SAVE_DIR", save.path().string()}});
  return st::AppState::make(std::move(config), EnvSwitches::from_map(switches), env);
}

TEST(StartupState, KeyScriptsStillSizeAndAutomatedRun) {
  struct Case {
    const char* what;
    kvq_platform::env::Environment::Map env;
    bool screenshot;
    std::optional<std::string> hud;
    bool still;
    std::uint32_t sessions;
  };
  // A still size needs two things, the size and something that takes a still (the screenshot
  // option or the loading shot switch); the size alone leaves it unset. For the keys, the switch
  // ending in _1 goes before the plain one.
  const Case cases[] = {
      {"nothing set", {}, false, std::nullopt, false, 1},
      {"_1 wins", {{"KVQ_HUD_KEYS_1", "10:M"}, {"KVQ_HUD_KEYS", "5:H"}}, false, "10:M", false, 1},
      {"plain keys", {{"KVQ_HUD_KEYS", "5:H"}}, false, "5:H", false, 1},
      {"still size without a still", {{"KVQ_SHOT_SIZE", "640x480"}}, false, std::nullopt, false, 1},
      {"still size with --screenshot", {{"KVQ_SHOT_SIZE", "640x480"}}, true, std::nullopt, true, 1},
      {"still size with KVQ_LOADING_SHOT", {{"KVQ_SHOT_SIZE", "640x480"}, {"KVQ_LOADING_SHOT", ""}}, false,
       std::nullopt, true, 1},
      {"races", {{"KVQ_AUTOTEST_RACES", "3"}}, false, std::nullopt, false, 3},
  };
  for (const auto& c : cases) {
    // Made anew for each case, because the state takes the config by move.
    st::StartupConfig config;
    if (c.screenshot) config.options.screenshot = "x.png";
    const auto s = make_state(c.env, std::move(config));
    EXPECT_EQ(s.hud_key_script, c.hud) << c.what;
    EXPECT_EQ(s.still_size.has_value(), c.still) << c.what;
    if (c.still) {
      EXPECT_EQ(s.still_size->width, 640u) << c.what;
    }
    EXPECT_EQ(s.sessions_left, c.sessions) << c.what;
    EXPECT_FALSE(s.replay_press_script) << c.what;
    EXPECT_EQ(s.session_mode, 0u) << c.what;
  }
  // The first race's key queue is filled with the state, whichever way
  // that race starts (the command line or the menus).
  const auto keyed = make_state({{"KVQ_HUD_KEYS", "5:horn, 9:P"}});
  // The script is split at the comma and the number before each colon becomes the tick, so
  // "5:horn, 9:P" queues ticks 5 and 9; the blank after the comma does no harm.
  ASSERT_EQ(keyed.race.scripted_actions.size(), 2u);
  EXPECT_EQ(keyed.race.scripted_actions[0].tick, 5u);
  EXPECT_EQ(keyed.race.scripted_actions[1].tick, 9u);
  EXPECT_TRUE(make_state({}).race.scripted_actions.empty());
  const auto bars = make_state({{"KVQ_REPLAY_PRESS", "1:2"}, {"KVQ_REPLAY_HOVER", "3:4"}});
  // The replay scripts are held as the text that was given, unlike the key script, which is also
  // turned into queued actions.
  EXPECT_EQ(bars.replay_press_script, "1:2");
  EXPECT_EQ(bars.replay_hover_script, "3:4");

  // A run with a time limit: 12.5 seconds select session mode 1. The race setup must change owner,
  // present in the state and gone from the prepared config, so it can't be used twice. The three
  // car rows must be dropped, while the prepared car itself stays.
  st::StartupConfig timed;
  timed.prepared.config.run_seconds = 12.5f;
  timed.prepared.config.race_setup.emplace();
  timed.prepared.car.emplace();
  timed.prepared.car->car_db.resize(3);
  const auto s = make_state({}, std::move(timed));
  EXPECT_EQ(s.session_mode, 1u);
  EXPECT_EQ(s.session_seconds, 12.5f);
  EXPECT_TRUE(s.race_setup);
  EXPECT_FALSE(s.prepared.config.race_setup);
  EXPECT_TRUE(s.prepared.car->car_db.empty());  // released
}

// Start-up in two steps: make builds the state from the config, then finish_app_state adds the
// profile slots, the bindings and the start-up profile. The order is fixed, as the second step
// works on the state the first returns.
TEST(StartupHandoff, BindingsSlotsAndProfileOptions) {
  struct Case {
    const char* what;
    std::optional<std::string> screen;
    bool headless;
    const char* fe_txt;
    bool named;
  };
  // Only the first case has both a windowed GAMESETUP start and key lines in fe.txt, so only there
  // is a named binding expected; the other two must still end with the full binding list and the
  // factory keys.
  const Case cases[] = {
      {"GAMESETUP in a windowed start", "GAMESETUP", false, "C1_GAS=KEY, SC_UP\nC1_BRAKE=key SC_DOWN\n", true},
      {"gamesetup headless", "gamesetup", true, "", false},
      {"no start screen", std::nullopt, false, "", false},
  };
  for (const auto& c : cases) {
    kvq_testkit::TempDir data;
    data.write("fe.txt", c.fe_txt);
    st::StartupConfig config;
    config.fe_start_screen = c.screen;
    config.prepared.headless = c.headless;
    kvq_testkit::TempDir save;
    // The leading digit is the slot and the rest the name, so this file gives the profile ONE in
    // slot 3. The text file beside it must be passed over, or two slots would be counted.
    save.write("3ONE.sav", "");
    save.write("notes.txt", "");
    config.game_data_root = data.path();
    const auto env = kvq_platform::env::Environment::from_map({{"KVQ5_SAVE_DIR", save.path().string()}});
    auto s = st::AppState::make(std::move(config), EnvSwitches::from_map({}), env);
    ho::finish_app_state(s, save.path());
    ASSERT_EQ(s.profile_slots.size(), 1u) << c.what;
    EXPECT_EQ(s.profile_slots[0], (kvq_game::career::save_folder::ProfileId{"ONE", 3})) << c.what;
    EXPECT_TRUE(s.has_binding_list) << c.what;
    EXPECT_EQ(s.binding_rows.names[0], "Controller.Accel") << c.what;
    // No pad: the rows hold the keyboard's factory keys.
    EXPECT_TRUE(open_driftmoor::app::controllers::bindings_are_keyboard_defaults(s.input)) << c.what;
    EXPECT_EQ(s.named_bindings.count(338), c.named ? 1u : 0u) << c.what;  // C1_GAS only
    // The start-up profile is captured from the live state, with no
    // tournament selection and the first car.
    ASSERT_TRUE(s.startup_profile) << c.what;
    EXPECT_EQ(s.startup_profile->selected_car, 0) << c.what;
    EXPECT_EQ(s.startup_profile->tournament_words, (kvq_game::career::sav_career::TournamentWords{0, 0, 0, 0})) << c.what;
    EXPECT_FALSE(s.startup_profile->opponent_cars) << c.what;
    // The rows kept for later saving must be filled even though no profile was loaded.
    EXPECT_FALSE(s.startup_profile->kept_value_rows.empty()) << c.what;
  }
}

}  // namespace startup_handoff_test
