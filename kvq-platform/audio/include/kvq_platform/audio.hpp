#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The audio output device: the default device, its default configuration, an
// output stream of 32-bit float samples with a data callback and an error
// callback. Dropping a stream closes it and waits for a running callback.
namespace kvq_platform::audio {

// The layer's reported buffer range when the driver gives none.
inline constexpr std::uint32_t kMinBufferFrames = 64;
inline constexpr std::uint32_t kMaxBufferFrames = 8192;
// Requested when the driver has no default configuration.
inline constexpr std::uint32_t kFallbackRate = 48000;
inline constexpr std::uint16_t kFallbackChannels = 2;

struct BufferRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

struct OutputConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  std::optional<BufferRange> buffer_range;  // none: the device reports no range
};

// A fixed buffer of `frames`, or the device's default (none).
struct BufferSize {
  std::optional<std::uint32_t> fixed;
};

struct StreamInstant {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
};
struct CallbackInfo {
  StreamInstant callback;  // when the callback was entered
  StreamInstant playback;  // when the buffer's first frame is heard
};

// Interleaved samples of the stream's channels.
using DataCallback = std::function<void(std::span<float> buffer, const CallbackInfo& info)>;
using ErrorCallback = std::function<void(std::string_view error)>;

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Starts the callbacks.
  virtual std::expected<void, std::string> play() = 0;
};

struct StreamConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  BufferSize buffer;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual std::expected<OutputConfig, std::string> default_output_config() = 0;
  virtual std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
      const StreamConfig& config, DataCallback data, ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // None when the platform has no output device.
  virtual std::unique_ptr<OutputDevice> default_output_device() = 0;
};

// SDL2 audio. Each device asked for starts SDL's audio subsystem once more;
// the host stops it as often when dropped, so the host must outlive its
// streams (SDL reads SDL_AUDIODRIVER again at the next start).
class SdlAudioHost final : public AudioHost {
 public:
  SdlAudioHost() = default;
  ~SdlAudioHost() override;
  SdlAudioHost(const SdlAudioHost&) = delete;
  SdlAudioHost& operator=(const SdlAudioHost&) = delete;
  std::unique_ptr<OutputDevice> default_output_device() override;

 private:
  int inits_ = 0;
};

// The window loop hands an SDL device-removed event here: the stream of that
// device (an output device id) gets its error callback ("device removed").
// True when a live stream had that id.
bool report_device_removed(std::uint32_t device_id);

// A string text of the frame count for logs: "Default" or "Fixed(256)".
std::string buffer_size_text(const BufferSize& size);

}  // namespace kvq_platform::audio
