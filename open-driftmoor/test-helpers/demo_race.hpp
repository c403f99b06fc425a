#pragma once

// The demo tree's race launched as the program launches it, for tests that
// need a whole race on a given front.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/demo.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main/startup.hpp"

namespace open_driftmoor::testing {

// Writes the demo data under `dir`/title and launches its race on `front`,
// the own replay going to `dir`/save. On a failure `out` stays empty and the
// test fails. `out` is filled in place: the launch keeps pointers into it.
// `opponents` as the command line's option (none: the start's default).
inline void launch_demo_race(std::optional<app::state::AppState>& out, const std::filesystem::path& dir,
                             kvq_renderer::front::RendererFront front, app::race_start::launch::LoopContext& loop,
                             app::race_stages::StagesLaunchServices& services,
                             std::optional<std::uint32_t> opponents = std::nullopt) {
  kvq_testkit::demo::write_demo_data(dir / "title");
  main::CommandLineOptions options;
  options.positional = {"alps", "abc"};
  options.opponents = opponents;
  auto prepared = main::startup::prepare_app_state(options, kvq_assets::GameDataRoot{dir / "title"}, true);
  if (!prepared || !*prepared) {
    ADD_FAILURE() << "the demo start failed";
    return;
  }
  out.emplace(std::move(**prepared));
  out->own_replay_path = dir / "save" / "replay.prpl";
  auto launched = app::race_start::launch::launch_race(*out, std::move(front), nullptr, loop, services);
  if (!launched) {
    ADD_FAILURE() << launched.error();
    out.reset();
  }
}

}  // namespace open_driftmoor::testing
