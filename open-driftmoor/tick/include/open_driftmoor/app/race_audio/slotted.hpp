#pragma once

// The cars heard through the car sound slots: the slot assignment with its
// releases, the slotted engines, horns and sirens, and the drains of the
// slotted cars' event queues.

#include <cstdint>

#include "open_driftmoor/app/race_audio/audio_part.hpp"
#include "open_driftmoor/app/race_audio/listener.hpp"
#include "open_driftmoor/app/race_audio/view.hpp"

namespace open_driftmoor::app::race_audio {

// Candidates, previous holders, assignment, releases (only with an audio
// output), current holders and the engine duck level.
void assign_slots(RaceAudioState& state, RaceAudioComponents& audio, const RaceAudioView& view);

// Fades a released slot's four engine voices, zeroes its honk timer, switches
// its siren off and releases its effect loop.
void release_slot(RaceAudioComponents& audio, std::uint64_t slot);

void feed_slotted_engines(RaceAudioState& state, RaceAudioComponents& audio, const RaceAudioView& view,
                          const ListenerFrame& frame, std::uint16_t view_kind);

// Whether a race car's horn sounds, from the network session's view.
bool remote_horn_on(const NetHornView& net, std::uint64_t car);

void drain_slotted_queues(RaceAudioState& state, RaceAudioComponents& audio, const RaceAudioView& view,
                          const ListenerFrame& frame, std::uint16_t view_kind);

}  // namespace open_driftmoor::app::race_audio
