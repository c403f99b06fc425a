#pragma once

// The window loop over the demo tree for the menus' end-to-end tests: a
// headless front, a pacer on a fake clock, no audio device and a scripted
// event source. Points are the layout's 640 x 480.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "kvq_base/error.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/loopctl.hpp"
#include "open_driftmoor/main.hpp"
#include "window_loop_fakes.hpp"

namespace open_driftmoor::testing {

// Clears the no-focus flag for the test and puts it back.
struct NoFocusOff {
  bool was = main::NO_FOCUS.exchange(false);
  ~NoFocusOff() { main::NO_FOCUS.store(was); }
};

// The front end's audio without a device, as the program runs when none
// opens: a mixer that no device plays and a music player without songs.
// The menus click and "play" in silence, and nothing is asked of SDL.
struct NoAudioDevice final : app::race_start::audio::RaceAudioLoaders {
  std::expected<kvq_audio::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
    auto [handle, rt] = kvq_audio::mixer::rt_cmd::new_mixer(kvq_audio::mixer::output::kOfflineRate, true);
    return kvq_audio::mixer::output::AudioOutput{std::move(handle), kvq_audio::mixer::output::kOfflineRate, nullptr};
  }
  std::expected<kvq_audio::music::player::MusicPlayer, kvq_base::Error> music(
      const std::filesystem::path&, const std::filesystem::path&, const kvq_audio::music::AudioSettings&,
      bool) override {
    return kvq_audio::music::player::MusicPlayer{};
  }
};

struct MenuWindowRun {
  kvq_testkit::TempDir dir;
  app::state::AppState app;
  FakePacerPlatform platform;
  loopctl::LoopServices services;
  NoAudioDevice audio;
  kvq_platform::window::ScriptedEventSource source;
  kvq_platform::window::ActiveLoop loop{source};

  MenuWindowRun() {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    services.make_front = [](const std::shared_ptr<kvq_platform::window::Window>& w)
        -> std::expected<kvq_renderer::front::RendererFront, kvq_base::Error> {
      return kvq_renderer::front::new_headless_front(w->inner_size().width, w->inner_size().height);
    };
    services.pacer = &platform;
    services.fe_audio = &audio;
  }

  void send(kvq_platform::window::WindowEventKind e) {
    loopctl::dispatch_app_event(app, loop, kvq_platform::window::WindowEvent{1, std::move(e)}, services);
  }
  void redraw() { send(kvq_platform::window::ev::RedrawRequested{}); }
  void key(kvq_platform::window::NamedKey k) {
    kvq_platform::window::KeyEvent e;
    e.named = k;
    e.pressed = true;
    send(kvq_platform::window::ev::Keyboard{e});
  }
  // A layout point as the window's pixels (the 4:3 area centred at full height).
  void move_to(std::pair<float, float> p) {
    const auto size = source.windows.at(0)->inner_size();
    const double w = size.width, h = size.height;
    double x = p.first / 640.0 * w;
    if (w / h > 4.0 / 3.0) {
      const double f = (4.0 / 3.0) / (w / h);
      x = (p.first / 640.0 * f + (1.0 - f) / 2.0) * w;
    }
    send(kvq_platform::window::ev::CursorMoved{x, p.second / 480.0 * h});
  }
  void click(std::pair<float, float> p) {
    move_to(p);
    send(kvq_platform::window::ev::MouseInput{kvq_platform::window::MouseButton::Left, true});
    send(kvq_platform::window::ev::MouseInput{kvq_platform::window::MouseButton::Left, false});
  }
  // Screen transitions run on the frames; the menus take input once they end.
  void settle() {
    for (int i = 0; i < 200 && app.fe.fe_screen && app.fe.fe_screen->transition_phase != 0; ++i) {
      platform.t += std::chrono::milliseconds(16);
      redraw();
    }
  }
};

// A layout point where the hit test finds the element, from the built layout.
inline std::optional<std::pair<float, float>> point_hitting(app::fe::Screen& s, std::uint64_t element) {
  namespace ptr = kvq_game::layout::pointer;
  for (float y = 0; y < 480; y += 2)
    for (float x = 0; x < 640; x += 2) {
      ptr::set_screen_pointer(s, ptr::Point{x, y});
      if (ptr::hit_index(ptr::element_under_pointer(s)) == element) return std::pair{x, y};
    }
  return std::nullopt;
}

}  // namespace open_driftmoor::testing
