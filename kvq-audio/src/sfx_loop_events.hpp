#pragma once

#include "kvq_audio/sfx.hpp"

// The Loop events that the one-shot handlers hand to the loops.
namespace kvq_audio::sfx::detail {

void player_loop_event(RaceSfx& sfx, const mixer::output::AudioOutput& audio, const CollisionEvent& event);
void ai_loop_event(RaceSfx& sfx, const mixer::output::AudioOutput& audio, std::uint64_t car_key,
                   const CollisionEvent& event);

}  // namespace kvq_audio::sfx::detail
