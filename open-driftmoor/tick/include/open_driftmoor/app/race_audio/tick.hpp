#pragma once

// The race audio tick: the race turned into sound once every odd race tick,
// after the cars have moved and the camera is built. Every step whose sound
// component is absent is skipped; nothing here waits for the mixer, and the
// only draw of a race generator is the body-roll level of a rolling car.

#include <cstdint>
#include <vector>

#include "open_driftmoor/app/race_audio/audio_part.hpp"
#include "open_driftmoor/app/race_audio/view.hpp"

namespace open_driftmoor::app::race_audio {

// `tyres`: the cars whose tyre loops the race tick asks for (empty: every
// race car); emptied before returning, its storage kept.
void race_audio_tick(RaceAudioState& state, RaceAudioComponents& audio, const RaceAudioView& view,
                     std::uint16_t view_kind, std::vector<TyreListEntry>& tyres);

// The tyre loops of the listed race cars, the cops and the traffic.
void queue_race_tyre_loops(RaceAudioState& state, const RaceAudioView& view, const std::vector<TyreListEntry>& tyres);

}  // namespace open_driftmoor::app::race_audio
