#include "open_driftmoor/app/race_start/device_audio.hpp"

#include <memory>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_base/log.hpp"

namespace open_driftmoor::app::race_start::audio {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::audio");

namespace out = ka::mixer::output;

}  // namespace

std::expected<out::AudioOutput, Error> DeviceAudioLoaders::start_output() {
  // The no-focus switch is the environment's own (KVQ_NO_FOCUS), read by
  // the start-up itself: an unattended run is heard on the device.
  auto started = out::start_audio_output(host_, env_, false, resim_);
  if (started || resim_) return started;
  KVQ_WARN("audio disabled", field("error", started.error().message()), field("muted", true));
  auto [handle, rt] = ka::mixer::rt_cmd::new_mixer(out::kOfflineRate, true);
  return out::AudioOutput{std::move(handle), out::kOfflineRate, nullptr};
}

std::optional<ka::voicechat::capture::VoiceCapture> DeviceAudioLoaders::voice_capture() {
  if (resim_) return std::nullopt;
  return ka::voicechat::capture::open_voice_capture(host_, env_, false);
}

RaceAudioLoaders& program_audio_loaders(bool resim) {
  struct Held {
    kvq_platform::audio::SdlAudioHost host;
    DeviceAudioLoaders loaders;
    explicit Held(bool r) : loaders(host, kvq_platform::env::Environment::process(), r) {}
  };
  // One set a flag, each made on its first use: a re-simulation's loaders
  // open no device.
  if (resim) {
    static Held resimulated(true);
    return resimulated.loaders;
  }
  static Held live(false);
  return live.loaders;
}

}  // namespace open_driftmoor::app::race_start::audio
