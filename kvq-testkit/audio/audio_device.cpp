/*
 * Plays the part of an audio backend that a test steers through one shared FakeAudioDevice. The
 * host hands out a device, the device records each stream request and either refuses it or builds
 * a stream, and the stream's callbacks land in a Live record that script and stream share. No
 * thread pulls audio: data flows when the test calls fake_audio_callback.
 */
#include "kvq_testkit/audio_device.hpp"

#include <algorithm>

namespace kvq_testkit {

namespace pa = kvq_platform::audio;

namespace {

class FakeStream final : public pa::OutputStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioDevice> script, std::shared_ptr<FakeAudioDevice::Live> live)
      : script_(std::move(script)), live_(std::move(live)) {}
  ~FakeStream() override {
    // Live can outlast the stream in a test's hands, so it is marked dropped and its callbacks are
    // released here.
    live_->dropped = true;
    live_->data = nullptr;
    live_->error = nullptr;
    // If a second stream was built before this one went, the script already points to that one and
    // must keep it.
    if (script_->live == live_) script_->live.reset();
  }
  std::expected<void, std::string> play() override {
    if (script_->play_error) return std::unexpected(*script_->play_error);
    live_->playing = true;
    return {};
  }

 private:
  std::shared_ptr<FakeAudioDevice> script_;
  std::shared_ptr<FakeAudioDevice::Live> live_;
};

class ScriptedOutputDevice final : public pa::OutputDevice {
 public:
  explicit ScriptedOutputDevice(std::shared_ptr<FakeAudioDevice> script) : script_(std::move(script)) {}
  std::expected<pa::OutputConfig, std::string> default_output_config() override {
    if (script_->config_error) return std::unexpected(*script_->config_error);
    return script_->config;
  }
  std::expected<std::unique_ptr<pa::OutputStream>, std::string> build_output_stream(
      const pa::StreamConfig& config, pa::DataCallback data, pa::ErrorCallback error) override {
    // Recorded before the refusal check, so refused attempts show up in the list too.
    script_->requests.push_back(config);
    const bool refused = std::any_of(script_->refused.begin(), script_->refused.end(),
                                     [&](const pa::BufferSize& b) { return b.fixed == config.buffer.fixed; });
    if (refused) return std::unexpected("fake refusal " + pa::buffer_size_text(config.buffer));
    auto live = std::make_shared<FakeAudioDevice::Live>();
    live->config = config;
    live->data = std::move(data);
    live->error = std::move(error);
    script_->live = live;
    return std::unique_ptr<pa::OutputStream>(std::make_unique<FakeStream>(script_, live));
  }

 private:
  std::shared_ptr<FakeAudioDevice> script_;
};

// Splits nanoseconds into whole seconds and the rest: 1,500,000,000 becomes 1 and 500,000,000.
pa::StreamInstant instant_of(std::uint64_t ns) {
  return {ns / 1'000'000'000ull, static_cast<std::uint32_t>(ns % 1'000'000'000ull)};
}

}  // namespace

std::unique_ptr<pa::OutputDevice> FakeAudioHost::default_output_device() {
  if (!script_->has_device) return nullptr;
  return std::make_unique<ScriptedOutputDevice>(script_);
}

bool fake_audio_callback(FakeAudioDevice& script, std::span<float> buffer, std::uint64_t callback_ns,
                         std::uint64_t playback_ns) {
  // The playing flag is not consulted, so data can be pulled before play().
  if (!script.live || !script.live->data) return false;
  script.live->data(buffer, pa::CallbackInfo{instant_of(callback_ns), instant_of(playback_ns)});
  return true;
}

}  // namespace kvq_testkit
