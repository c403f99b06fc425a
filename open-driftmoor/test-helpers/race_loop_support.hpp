#pragma once

// The blocking race loop on fakes: a clock that moves only when the loop
// sleeps, a launcher that builds the fixture race again for every launch,
// and the recording services installed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "kvq_settings/enhanced.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/session.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace open_driftmoor::testing::loops {

class FakeLoopClock final : public app::glue::scripted::LoopClock {
 public:
  time_point origin = time_point(std::chrono::seconds(1000));
  time_point t = origin;
  int sleeps = 0;
  std::chrono::nanoseconds slept{0};
  time_point now() override { return t; }
  void sleep_for(std::chrono::nanoseconds d) override {
    ++sleeps;
    slept += d;
    t += d;
  }
};

struct LoopRig;

// Every launch builds the fixture race again and, in blocking mode, runs
// its loop with the rig's seams.
class FakeLauncher final : public app::session::RaceLauncher {
 public:
  explicit FakeLauncher(LoopRig& rig) : rig_(rig) {}
  std::vector<std::uint32_t> starts;  // sessions_left at each launch
  int restarts = 0;
  std::function<void()> on_launch;  // after the race is built
  bool launch_race(app::state::AppState& app, app::race_start::launch_services::LoopContext& loop) override;
  void restart_race(app::state::AppState&, app::race_start::launch_services::LoopContext&) override { ++restarts; }

 private:
  LoopRig& rig_;
};

struct LoopRig {
  using Vars = kvq_platform::env::Environment::Map;
  LoopRig(std::initializer_list<Vars::value_type> vars = {}, RaceShape race_shape = {})
      : LoopRig(Vars(vars), race_shape) {}
  explicit LoopRig(const Vars& vars, RaceShape race_shape = {})
      : switches(kvq_game::enhanced::EnvSwitches::from_map(vars)),
        env(kvq_platform::env::Environment::from_map(vars)),
        shape(race_shape) {
    build_race(app, shape);
    scene = install<RecordingScene>(app.services.scene);
    replay = install<RecordingReplay>(app.services.replay);
    fe = install<RecordingFrontEnd>(app.services.front_end);
    sound = install<RecordingSound>(app.services.sound, app);
    career = install<RecordingCareer>(app.services.career);
    replay->on_auto_replay = [this] {
      replay_starts.push_back(app.sessions_left);
      relaunch();
    };
  }
  LoopRig(const LoopRig&) = delete;
  LoopRig& operator=(const LoopRig&) = delete;

  app::state::AppState app;
  FakeLoopClock clock;
  FakeLauncher launcher{*this};
  kvq_game::enhanced::EnvSwitches switches;
  kvq_platform::env::Environment env;
  RaceShape shape;
  app::race_start::launch_services::LoopContext loop;
  RecordingScene* scene = nullptr;
  RecordingReplay* replay = nullptr;
  RecordingFrontEnd* fe = nullptr;
  RecordingSound* sound = nullptr;
  RecordingCareer* career = nullptr;
  std::vector<std::uint32_t> replay_starts;  // sessions_left at each automatic replay

  app::glue::scripted::RaceLoopSeams seams() {
    app::glue::scripted::RaceLoopSeams s;
    s.clock = &clock;
    s.launcher = &launcher;
    s.switches = &switches;
    s.env = &env;
    return s;
  }
  // A next race can be launched: the settings and the window slots are filled.
  void allow_next_race() {
    app.race_setup.emplace();
    app.front = kvq_renderer::front::new_headless_front(0, 0);
  }
  bool run(float seconds) { return app::glue::scripted::run_race_loop(app, seconds, loop, seams()); }
  // A new race in the state, blocking when the session mode asks for it.
  bool relaunch() {
    build_race(app, shape);
    if (app.session_mode != 1) return true;
    app.session_mode = 0;
    return run(app.session_seconds);
  }
};

inline bool FakeLauncher::launch_race(app::state::AppState& app, app::race_start::launch_services::LoopContext&) {
  starts.push_back(app.sessions_left);
  if (on_launch) on_launch();
  return rig_.relaunch();
}

}  // namespace open_driftmoor::testing::loops
