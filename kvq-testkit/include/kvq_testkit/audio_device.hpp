#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_platform/audio.hpp"

// A scripted audio device: the test sets its configuration and refusals and
// calls the stream's callback itself with the buffers and instants it picks.
namespace kvq_testkit {

struct FakeAudioDevice {
  bool has_device = true;
  std::optional<std::string> config_error;  // default_output_config fails with it
  kvq_platform::audio::OutputConfig config;
  // Buffer sizes that build_output_stream refuses ("Default" for none).
  std::vector<kvq_platform::audio::BufferSize> refused;
  std::optional<std::string> play_error;
  // Every stream asked for, in order.
  std::vector<kvq_platform::audio::StreamConfig> requests;
  // The stream built last; null once it is dropped.
  struct Live;
  std::shared_ptr<Live> live;
};

struct FakeAudioDevice::Live {
  kvq_platform::audio::StreamConfig config;
  kvq_platform::audio::DataCallback data;
  kvq_platform::audio::ErrorCallback error;
  bool playing = false;
  bool dropped = false;
};

class FakeAudioHost final : public kvq_platform::audio::AudioHost {
 public:
  explicit FakeAudioHost(std::shared_ptr<FakeAudioDevice> script) : script_(std::move(script)) {}
  std::unique_ptr<kvq_platform::audio::OutputDevice> default_output_device() override;

 private:
  std::shared_ptr<FakeAudioDevice> script_;
};

// Calls the live stream's data callback with the buffer and the two instants
// (nanoseconds); false when there is no live stream.
bool fake_audio_callback(FakeAudioDevice& script, std::span<float> buffer, std::uint64_t callback_ns,
                         std::uint64_t playback_ns);

}  // namespace kvq_testkit
