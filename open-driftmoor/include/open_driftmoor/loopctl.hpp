#pragma once

// The window loop's dispatch: window events to the window handler, raw
// mouse motion into the frame's sum, the first resume bringing the window,
// the renderer and the race up, and the orderly exit (the quit save, the
// writers waited for, the network leaves finished, the writers and the log
// flushed).

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_platform/window.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/idle.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace open_driftmoor::app::race_start::audio {
class RaceAudioLoaders;
}

namespace open_driftmoor::loopctl {

namespace win = kvq_platform::window;

inline constexpr std::string_view kWindowTitle = "OpenDriftmoor";
inline constexpr win::Size kDefaultWindowSize{1280, 800};

// The renderer front on a window: the GPU core (at the window's size and
// without a surface when the window has none).
using FrontFactory =
    std::function<std::expected<kvq_renderer::front::RendererFront, kvq_base::Error>(const std::shared_ptr<win::Window>&)>;
FrontFactory gpu_front_factory();

struct LoopServices {
  FrontFactory make_front = gpu_front_factory();
  app::idle::PacerPlatform* pacer = &app::idle::system_pacer_platform();
  // The front end's audio start; none: the program's device.
  app::race_start::audio::RaceAudioLoaders* fe_audio = nullptr;
};

// With no loop (a headless run) this is a program fault and panics.
std::expected<std::shared_ptr<win::Window>, std::string> open_window(win::ActiveLoop* loop,
                                                                     const win::WindowAttributes& attributes);

// Empties the list, waiting for each thread in order.
void join_pending_writers(std::vector<std::thread>& writers);

// The start's window: KVQ_SHOT_SIZE, else 1280 x 800; not activated in
// no-focus mode; the program's icon; above other windows for a demo
// (KVQ_DEMO set).
win::WindowAttributes start_window_attributes(std::optional<std::string_view> shot_size, bool no_focus,
                                              bool demo = false);

void exit_sequence(app::state::AppState& app);

void dispatch_app_event(app::state::AppState& app, win::ActiveLoop& loop, const win::AppEvent& event,
                        LoopServices& services);

// Runs the loop with the state until it exits; the loop's error is the result.
std::expected<void, kvq_base::Error> run_event_loop(win::EventLoop& loop, app::state::AppState& app,
                                                    LoopServices services = {});

}  // namespace open_driftmoor::loopctl
