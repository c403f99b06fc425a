#pragma once

// The launch's race loading screen and the front end's loading screen after
// a race: each call draws one black frame holding only the loading sprites.
// At step 9 a diagnostic switch can also write a still of the screen.
// Nothing here fails the caller: errors are logged and dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_ui/loading.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/front.hpp"

namespace open_driftmoor::netplay::session {
struct NetSession;
}

namespace open_driftmoor::app::loading {

using kvq_game::loading::GameDataRoot;
using kvq_renderer::front::RendererFront;
using kvq_renderer::sprite::Sprite;

// What the application state keeps for the loading screens between calls.
struct LoadingScreens {
  std::optional<kvq_game::loading::LoadingScreenState> race_art;  // made by the first step that needs it
  std::optional<kvq_game::loading::LoadingArt> fe_art;
  float remembered_scale = 1.0f;  // the window's scale factor, read on each drawn step
  std::vector<Sprite> sprites;    // reused between frames
};

struct LayoutOverride {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;
};

// The race's side of one loading step, built by the caller from the
// application state on every call.
struct LoadingScreenInfo {
  std::string track;
  std::uint32_t era = 0;   // the career's era + 1; 0 without a career
  std::uint16_t text = 0;  // 1-based loadtext.fsh entry; 0 for none
  bool mirror = false;
  bool backwards = false;
  bool network = false;    // a ready network session
  std::uint8_t kind = 0;   // the race's game type, else the front end's
};

using Sleep = std::function<void(std::chrono::milliseconds)>;
using Now = std::function<std::chrono::steady_clock::time_point()>;

// Everything a race loading step reads besides the front.
struct RaceLoadingHost {
  GameDataRoot root;
  LoadingScreens* screens = nullptr;
  LoadingScreenInfo info;
  netplay::session::NetSession* session = nullptr;  // none outside network play
  std::optional<LayoutOverride> layout_override;
  std::optional<float> window_scale;  // present when the application has a window
  kvq_renderer::camera::Camera view;
  const kvq_platform::env::Environment* env = nullptr;  // the process's when null
  Sleep sleep;  // std::this_thread::sleep_for when empty
  Now now;      // the steady clock when empty
};

// ---- the network session's side: whether the race has other players, this
// machine's loading step, the other players' markers, the pump ----
bool session_has_remote_players(const netplay::session::NetSession& session);
void send_loading_step(netplay::session::NetSession& session, std::int32_t step);
std::vector<kvq_game::loading::LoadingMarker> load_remote_pictures(netplay::session::NetSession& session,
                                                                   RendererFront& front);
void pump_session_events(netplay::session::NetSession& session);

// The request the loading art is fed from the info.
kvq_game::loading::LoadingRequest loading_request(const LoadingScreenInfo& info,
                                                  std::vector<kvq_game::loading::LoadingMarker> pictures);

// Whether the screen is to be drawn.
bool prepare_race_loading_art(RaceLoadingHost& host, RendererFront& front, std::int32_t step);
void show_race_loading_step(RaceLoadingHost& host, RendererFront& front, std::int32_t step);

// The logical size the race loading screen is laid out at; updates the
// remembered scale from the window.
std::pair<std::uint32_t, std::uint32_t> logical_screen_size(const RendererFront& front,
                                                            const std::optional<LayoutOverride>& layout_override,
                                                            const std::optional<float>& window_scale,
                                                            float& remembered_scale);

// KVQ_LOADING_WAIT's milliseconds: 3000 unless a plain unsigned decimal
// (one leading "+" allowed) that fits 64 bits and whose deadline from `now`
// can be represented.
std::uint64_t loading_wait_ms(const std::optional<std::string>& raw,
                              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The step-9 still: KVQ_LOADING_SHOT's picture. Never fails the caller.
void write_loading_still(RaceLoadingHost& host, RendererFront& front);
// The still's pixels at the picture size, or the error the still logs.
std::expected<std::vector<std::uint8_t>, kvq_base::Error> render_still_pixels(
    RendererFront& front, const kvq_renderer::scene::Scene& scene, const kvq_renderer::camera::Camera& view,
    std::uint32_t width, std::uint32_t height);

// ---- the front end's return after a race ----

// The sound the menus need back; the application binds it to its audio
// output and music player.
class FeReturnAudio {
 public:
  virtual ~FeReturnAudio() = default;
  virtual bool has_output() const = 0;
  // start_audio_output; on success the output is stored.
  virtual std::optional<kvq_base::Error> start_output() = 0;
  virtual void reopen_fe_sound() = 0;
  virtual bool has_music() const = 0;
  // open_music_player over GameData's Music and Sounds with the audio settings.
  virtual std::optional<kvq_base::Error> open_music() = 0;
  // music_fade(player, output, 1).
  virtual void settle_music_fade() = 0;
};

struct FeLoadingHost {
  GameDataRoot root;
  LoadingScreens* screens = nullptr;
  std::uint16_t text = 0;
  bool scripted_frames_pending = false;
  FeReturnAudio* audio = nullptr;  // none: no sound is touched
  kvq_renderer::camera::Camera view;
};

// No front: no sprites.
std::vector<Sprite> fe_loading_sprites(FeLoadingHost& host, RendererFront* front, std::uint32_t step);
void show_fe_return_loading(FeLoadingHost& host, RendererFront* front, std::uint32_t step);

}  // namespace open_driftmoor::app::loading
