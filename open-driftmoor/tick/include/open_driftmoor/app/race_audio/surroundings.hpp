#pragma once

// The listener in the track's surroundings: the ambience steps with the
// element that follows the track's animated path, the audio triggers the own
// car passes, and the reverb that covered places switch on.

#include <cstdint>
#include <optional>

#include "open_driftmoor/app/race_audio/audio_part.hpp"
#include "open_driftmoor/app/race_audio/listener.hpp"
#include "open_driftmoor/app/race_audio/view.hpp"

namespace open_driftmoor::app::race_audio {

// The binary angle of the own car's heading in the listener frame.
std::uint16_t heading_angle(const ListenerFrame& frame, const Vehicle& own) noexcept;

// The moving element's position (the point at tick + 32) and velocity
// (2 x (point at tick + 32 - point at tick)).
struct MovingElement {
  Vec3 position;
  Vec3 velocity;
};
MovingElement moving_element(const kvq_game::world::sound_path::AnimSoundPath& path, std::uint64_t tick) noexcept;

void ambience_steps(RaceAudioComponents& audio, const RaceAudioView& view, const ListenerFrame& frame);

// The road is wet when the sky's wetness channel (5) is above 0.1.
bool road_wet(const RaceAudioView& view);

// The car effect emitters, traffic, cops, race cars and the own car, each
// list from its last car; then the particle groups.
void car_effect_emitters(const RaceAudioView& view);

// 0: no ambience element of kind 1 with a patch; 1: fired; 2: no ambience.
std::uint8_t fire_trigger_element(RaceAudioComponents& audio, std::uint64_t element);
void audio_triggers(RaceAudioComponents& audio, const RaceAudioView& view);

struct Reverb {
  std::int32_t level = 0;
  std::int32_t send = 0;
};
// The next reverb, or none when it stays.
std::optional<Reverb> next_reverb(std::int32_t level, bool covered) noexcept;
// Covered: the ray up from 3.5 units above the car hits a surface with bit 15.
bool covered_above(const kvq_physics::collision::CollisionGrid* grid, Vec3 position);
void reverb_step(RaceAudioState& state, RaceAudioComponents& audio, const RaceAudioView& view);

}  // namespace open_driftmoor::app::race_audio
