/*
 * Stands in for the services behind the menu actions: commands append a line of text to a shared
 * list, and queries return whatever the test put in the public fields. MenuApp joins this recorder
 * to an app over the demo front end, so a test sets the answers, drives a menu and then looks for
 * the expected lines. The order of the list is the order in which the actions ran.
 */
#pragma once

// The menus' test pieces: the callback services recording what the layout
// scripts' actions asked, over the front-end fixture's tree with the demo's
// control templates (so elements have sizes and the pointer hits them).

#include <string>
#include <vector>

#include "fe_fixture.hpp"
#include "kvq_testkit/demo.hpp"
#include "open_driftmoor/app/input/callback_services.hpp"

namespace open_driftmoor::testing {

// Answers ignore their arguments: one value serves every profile name, accessor or app state. Set
// the fields before the menu action that reads them.
class RecordingCallbacks final : public app::input::CallbackServices {
 public:
  std::vector<std::string> calls;
  std::vector<ProfileEntry> profiles;
  std::optional<ProfileEntry> player;
  bool loads = true, creates = true, exists = false, network = false, setup = false;
  std::uint64_t garage = 0;
  std::vector<std::uint32_t> sale_fields;
  std::size_t replays = 0;
  std::optional<LevelRange> level;
  std::chrono::system_clock::time_point clock{};
  std::vector<std::string> addresses;

  bool network_open(const app::state::AppState&) const override { return network; }
  void fe_network_action(app::state::AppState&, std::string_view name) override { calls.push_back("net " + std::string(name)); }
  void run_parts_action(app::state::AppState&, std::string_view name) override { calls.push_back("parts " + std::string(name)); }
  // Goes to its own list, so a remembered address does not show up in calls.
  bool remember_lobby_address(app::state::AppState&, std::string_view a) override {
    addresses.emplace_back(a);
    return true;
  }
  std::uint64_t garage_list_size(const app::state::AppState&) const override { return garage; }
  std::vector<std::uint32_t> garage_sale_fields(const app::state::AppState&) const override { return sale_fields; }
  std::vector<ProfileEntry> list_profiles(const app::state::AppState&) const override { return profiles; }
  std::optional<ProfileEntry> career_player(const app::state::AppState&) const override { return player; }
  // The request is recorded even when loads is false, so a test can tell a refused load from one
  // never asked for.
  bool load_profile(app::state::AppState&, const ProfileEntry& e) override {
    calls.push_back("load " + e.name + " " + std::to_string(e.picture));
    return loads;
  }
  bool profile_slot_exists(const app::state::AppState&, std::string_view) const override { return exists; }
  bool create_profile(app::state::AppState&, const ProfileEntry& e) override {
    calls.push_back("create " + e.name + " " + std::to_string(e.picture));
    return creates;
  }
  bool has_race_setup(const app::state::AppState&) const override { return setup; }
  void pick_random_knockout(app::state::AppState&, std::uint32_t seed) override {
    calls.push_back("knockout " + std::to_string(seed));
  }
  std::chrono::system_clock::time_point wall_clock() const override { return clock; }
  void load_replay(app::state::AppState&, app::input::ActiveLoop*) override { calls.push_back("load replay"); }
  std::size_t replay_file_count(const app::state::AppState&) const override { return replays; }
  void start_test_drive(app::state::AppState&, std::uint32_t source, app::input::ActiveLoop*) override {
    calls.push_back("test drive " + std::to_string(source));
  }
  // std::to_string prints a float with six decimals, so 0.5 is recorded as "0.500000" and an
  // expected line must spell it that way.
  void set_level_setting(app::state::AppState&, std::string_view accessor, float value) override {
    calls.push_back("level " + std::string(accessor) + " " + std::to_string(value));
  }
  std::optional<LevelRange> level_setting_range(const app::state::AppState&, std::string_view) const override {
    return level;
  }
  void advance_combo_box(app::state::AppState&, std::uint64_t element) override {
    calls.push_back("advance " + std::to_string(element));
  }
  void refresh_fe_rows(app::state::AppState&) override { calls.push_back("rows"); }
  // Matches whole lines, arguments included: "test drive 1" does not count "test drive 12".
  int count(std::string_view call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

// The tree with the demo's layouts and templates; the app's services and
// callbacks recording.
struct MenuApp {
  // Declared before app, so it is destroyed after it.
  FeTree t;
  app::state::AppState app;
  RecordingFeServices* services = nullptr;
  RecordingCallbacks* callbacks = nullptr;

  MenuApp() {
    // The demo files are written before the app is set up over the tree.
    kvq_testkit::demo::write_demo_front_end(t.tree.root());
    services = &fe_app(app, t);
    auto cb = std::make_unique<RecordingCallbacks>();
    // The raw pointer is taken before the move hands ownership to the app. It stays good while
    // app.fe.callbacks keeps this object.
    callbacks = cb.get();
    app.fe.callbacks = std::move(cb);
  }
};

}  // namespace open_driftmoor::testing
