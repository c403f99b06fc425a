/*
 * Runs the session's voice chat for one call: it picks the audio output in use, gives the chat a
 * way to open the microphone, and lets the netplay layer drive the voice tick that fills its
 * packets.
 */
#include "open_driftmoor/app/net/voice.hpp"

#include "kvq_audio/voicechat.hpp"
#include "kvq_base/log.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/players.hpp"

namespace open_driftmoor::app::net::voice {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::voice");

namespace vc = kvq_audio::voicechat;
using kvq_audio::mixer::output::AudioOutput;

// The race's output while its sound is installed, else the menus'.
AudioOutput* frame_output(state::AppState& app) {
  // The cast gives null when no sound is installed or it is of another type. A race sound without
  // an output also falls through to the menus' output, and the result may be null.
  if (auto* sound = dynamic_cast<race_audio::AudioRaceSound*>(app.services.sound.get())) {
    if (auto& out = sound->binding().components().output) return &*out;
  }
  return app.fe_audio.output ? &*app.fe_audio.output : nullptr;
}

}  // namespace

void send_voice_packets(state::AppState& app, race_start::audio::RaceAudioLoaders& loaders) {
  if (!app.net_session) return;
  auto& chat = app.net_session->voice;
  // The loaders outlive every session (they are the process's or the test's).
  if (!chat.open_capture) chat.open_capture = [&loaders] { return loaders.voice_capture(); };
  AudioOutput* out = frame_output(app);
  // Noted before the tick, so the log line appears only on the call in which playback is first
  // created.
  const bool playing = chat.playback.has_value();
  netplay::players::send_voice_packets(*app.net_session,
                                       [&](bool transmit) { return vc::voicechat_tick(chat, transmit, out); });
  if (!playing && chat.playback) KVQ_INFO("voice chat: a peer's voice plays");
}

void send_voice_packets(state::AppState& app) {
  send_voice_packets(app, race_start::audio::program_audio_loaders(app.options.resim.has_value()));
}

}  // namespace open_driftmoor::app::net::voice
