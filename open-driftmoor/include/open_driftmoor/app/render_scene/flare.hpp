#pragma once

// The sun's lens flare, game side: the GPU renders a block of texels around
// the sun once as a reference and then as tests in the finished scene; the
// read-backs are compared here, new renders are asked for at most every
// half second (on an injected monotonic clock) and the flare chain is drawn
// as bright as the sun is visible.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/effects.hpp"
#include "open_driftmoor/app/race_stages/visual_types.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene::flare {

inline constexpr std::uint32_t kFirstElementTag = 0x73756E62;  // "sunb"; "sunb".."sunn"
inline constexpr std::size_t kElements = 13;
inline constexpr std::chrono::nanoseconds kRequestGap = std::chrono::milliseconds(500);

using Texels = std::array<std::uint32_t, 16>;

// A read-back's texels as words (the bytes in their order, lowest first).
Texels texels_of(const kvq_renderer::front::LensSample& sample);

// With a reference held: how many texels equal it, position by position.
void count_block_matches(race_stages::visuals::LensFlareState& state, const Texels& texels);

// Walks the read-backs in order: the first reference becomes the stored
// block, each test counts its matches.
void take_results(race_stages::visuals::LensFlareState& state, std::span<const kvq_renderer::front::LensSample> results);

// x and y on the 640 x 480 screen and the depth along the view.
bool sun_off_screen(const effects::SunScreen& sun);

struct Requests {
  std::uint8_t reference = 0;  // 1: render the reference block this frame
  std::uint8_t test = 0;       // 1: render a test, 2: keep the last, 0: neither
  friend bool operator==(const Requests&, const Requests&) = default;
};
Requests decide_requests(race_stages::visuals::LensFlareState& state, bool off_screen, bool flare_flag,
                         std::chrono::nanoseconds now);

// Whether a blinking element is dark at the race tick.
bool element_dark(const effects::EffectSpriteDef& def, std::uint64_t race_ticks);

// The element's place on the line from the sun through the screen centre.
std::array<float, 2> element_screen(float factor, const std::array<float, 2>& sun);

// The monotonic clock the requests are timed on (the state's seam, else steady_clock).
std::chrono::nanoseconds now(const state::AppState& app);

// The frame pass's phase: results, requests and the flare chain, in a race
// with a sky model and a drawing front (headless it asks for nothing).
void lens_flare_phase(state::AppState& app, bool flare_flag);

// The phase as the pass installs it: the flag held whenever the sky exists.
void lens_flare_pass(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::flare
