#pragma once

// The window loop's test doubles: a pacer platform on a fake clock whose
// sleeps wake late by a chosen amount, and hooks that count their calls.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::testing {

// The front end's audio start finds no device: a test never opens the
// machine's own (its threads would outlive the test).
struct NoAudioOutput final : app::race_start::audio::RaceAudioLoaders {
  std::expected<kvq_audio::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
    return std::unexpected(kvq_base::Error("no audio device"));
  }
};

class FakePacerPlatform final : public app::idle::PacerPlatform {
 public:
  app::loop_state::Instant t{std::chrono::seconds(1000)};
  std::chrono::nanoseconds lateness{0};      // added to every sleep
  std::chrono::nanoseconds spin_step{10'000};  // each pause hint
  std::optional<bool> battery;
  std::vector<std::chrono::nanoseconds> sleeps;
  int power_queries = 0;
  int spins = 0;

  app::loop_state::Instant now() override { return t; }
  void sleep_for(std::chrono::nanoseconds d) override {
    sleeps.push_back(d);
    t += d + lateness;
  }
  void pause_hint() override {
    ++spins;
    t += spin_step;
  }
  std::optional<bool> on_battery() override {
    ++power_queries;
    return battery;
  }
  void advance(std::chrono::nanoseconds d) { t += d; }
};

class CountingHooks final : public app::loop_state::FrameHooks {
 public:
  bool front_end = false;
  std::map<std::string, int> calls;
  bool has_front_end(const app::state::AppState&) const override { return front_end; }
  void set_race_panel_visible(app::state::AppState&, bool shown) override {
    ++calls[shown ? "panel shown" : "panel hidden"];
  }
  void apply_race_panel_row(app::state::AppState&, std::int32_t row, std::int32_t delta) override {
    ++calls["row " + std::to_string(row) + (delta < 0 ? " -1" : " +1")];
  }
  void pause_menu_action(app::state::AppState&, std::uint8_t action) override {
    ++calls["pause " + std::to_string(action)];
  }
  void app_frame(app::state::AppState&, app::loop_state::ActiveLoop*) override { ++calls["app_frame"]; }
  void save_profile(app::state::AppState&) override { ++calls["save_profile"]; }
  void handle_fe_pointer(app::state::AppState&) override { ++calls["pointer"]; }
  void run_fe_sequence(app::state::AppState&, app::loop_state::ActiveLoop&) override { ++calls["fe_sequence"]; }
  void start_fe_music(app::state::AppState&) override { ++calls["fe_music"]; }
};

// Puts a fake window into the state as the loop would.
inline std::shared_ptr<kvq_platform::window::FakeWindow> give_window(app::state::AppState& app,
                                                                     kvq_platform::window::Size size = {1280, 800}) {
  auto w = std::make_shared<kvq_platform::window::FakeWindow>(1, size);
  app.window_loop.window = w;
  app.window = w;
  return w;
}

}  // namespace open_driftmoor::testing
