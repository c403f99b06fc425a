#pragma once

// The own car's sounds in the race audio tick: the multi-layer engine, the
// gear-shift click of the in-car view, the wrong-way cue, and the effect
// phase (distance gain and pan, own tyre loops and collision sounds, the road
// call, the wobble and boost loops). The own car is not slotted.

#include <cstdint>

#include "kvq_audio/engine.hpp"
#include "open_driftmoor/app/race_audio/audio_part.hpp"
#include "open_driftmoor/app/race_audio/listener.hpp"
#include "open_driftmoor/app/race_audio/view.hpp"

namespace open_driftmoor::app::race_audio {

inline constexpr std::uint16_t kViewBumperCam = 0;
inline constexpr std::uint16_t kViewReverseCam1 = 15;

// 0 in-car, 1 bumper and reverse, 2 tail views, 3 every other view.
std::uint8_t view_class(std::uint16_t view_kind) noexcept;

// 8192 / (distance + 1) in the TV view, else 512 / (distance + 2); the
// distance (units) saturates in 16.16 and NaN counts as 0.
std::uint32_t distance_gain(float distance, std::uint16_t view_kind) noexcept;
// The TV view's road-call gain, 12800 / (distance + 1).
std::int32_t tv_road_call_gain(float distance) noexcept;

// The engine's input for the own car heard from `frame` at the listener car.
kvq_audio::engine::EngineTickInput engine_sound_input(const RaceAudioState& state, const RaceAudioView& view,
                                                      const ListenerFrame& frame, std::uint16_t view_kind);

// The wrong-way counter's step; true when the cue is due.
bool step_wrong_way(std::uint32_t& counter, std::uint8_t progress_state, bool against) noexcept;

// Engine, click and wrong-way cue, then the effect phase.
void own_car_sounds(RaceAudioState& state, RaceAudioComponents& audio, const RaceAudioView& view,
                    const ListenerFrame& frame, std::uint16_t view_kind);

// A no-op until the physics trace takes the own car's events.
void trace_own_sound_events(const RaceAudioView& view, const CarSfxQueue& queue, const ListenerFrame& frame);

}  // namespace open_driftmoor::app::race_audio
