#pragma once

// The frame's voice chat: the session's voice chat ticked once per frame,
// in the menus and in a race, its packets sent to the peers and the
// received frames played on the output the frame has (the race's while a
// race runs, else the menus').

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::audio {
class RaceAudioLoaders;
}

namespace open_driftmoor::app::net::voice {

// Nothing without a session. The capture is opened through the loaders on
// the first frame that may transmit.
void send_voice_packets(state::AppState& app, race_start::audio::RaceAudioLoaders& loaders);
// The same over the process's loaders.
void send_voice_packets(state::AppState& app);

}  // namespace open_driftmoor::app::net::voice
