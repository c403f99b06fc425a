/*
 * Holds the sound components and mixing state of a race and passes each request on to the code
 * that carries it out. Components are optional: the speech, patch, playlist and dump calls do
 * nothing, or return an empty or false answer, when a part they need is absent. The tick and the
 * stop, pause and reopen calls hand over the shared components without such a check here.
 */
#include "open_driftmoor/app/race_audio/binding.hpp"

#include <utility>

#include "kvq_audio/mixer/handle.hpp"
#include "open_driftmoor/app/race_audio/tick.hpp"

namespace open_driftmoor::app::race_audio {

namespace rc = kvq_audio::mixer::rt_cmd;

RaceAudioBinding::RaceAudioBinding(RaceAudioComponents components, AudioLevels levels)
    : audio_(std::move(components)) {
  state_.levels = levels;
}

void RaceAudioBinding::tick(const RaceAudioView& view, std::uint16_t view_kind, std::vector<TyreListEntry>& tyres) {
  race_audio_tick(state_, audio_, view, view_kind, tyres);
}

void RaceAudioBinding::dump_tick(std::uint64_t game_tick) {
  if (audio_.output) kvq_audio::mixer::output::dump_audio_tick(*audio_.output, game_tick);
}

void RaceAudioBinding::queue_speech(std::string_view bank, bool priority) {
  if (audio_.speech) kvq_audio::speech::queue_speech(*audio_.speech, bank, priority);
}

void RaceAudioBinding::say_speech_id(std::uint32_t id) {
  if (audio_.speech) kvq_audio::speech::say_speech_id(*audio_.speech, id);
}

bool RaceAudioBinding::speech_busy() { return audio_.speech && kvq_audio::speech::speech_busy(*audio_.speech); }

void RaceAudioBinding::speech_stop() {
  if (audio_.speech && audio_.output) kvq_audio::speech::speech_stop(*audio_.speech, *audio_.output);
}

// An empty ticket means nothing was started, either for want of an output or because start holds
// no patch.
std::optional<rc::SoundTicket> RaceAudioBinding::start_patch(rc::PatchStart start) {
  if (!audio_.output || !start.patch) return std::nullopt;
  return rc::audio_start_patch(*audio_.output->handle, std::move(start));
}

void RaceAudioBinding::stop_patch(rc::SoundTicket ticket) {
  if (audio_.output) rc::audio_stop(*audio_.output->handle, ticket);
}

// The random state given to the player is the one kept in state_, so it lasts from call to call.
void RaceAudioBinding::set_playlist(std::string_view pattern, std::uint8_t mode) {
  if (audio_.music && audio_.output) {
    kvq_audio::music::player::music_set_playlist(*audio_.music, *audio_.output, pattern, mode, state_.music_random);
  }
}

// The audio:: prefix is needed: a bare stop_race_audio would name this member, which hides the
// free function.
void RaceAudioBinding::stop_race_audio() { audio::stop_race_audio(state_, audio_); }

void RaceAudioBinding::pause_race_audio(const audio::PauseInput& input) {
  audio::pause_race_audio(state_, audio_, input);
}

void RaceAudioBinding::reopen_fe_sound() { audio::reopen_fe_sound(state_, audio_); }

void RaceAudioBinding::stop_music_song() { audio::stop_music_song(audio_); }

}  // namespace open_driftmoor::app::race_audio
