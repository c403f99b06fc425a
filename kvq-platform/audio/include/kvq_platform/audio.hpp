#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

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

// The input side: a capture stream delivering interleaved samples in the
// device's format. Dropping a stream stops it and waits for a running callback.
enum class SampleFormat : std::uint8_t { F32, I16, U8 };
struct InputConfig {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 48000;
  SampleFormat format = SampleFormat::F32;
};
using InputDataF32 = std::function<void(std::span<const float> buffer)>;
using InputDataI16 = std::function<void(std::span<const std::int16_t> buffer)>;
using InputCallback = std::variant<InputDataF32, InputDataI16>;

class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual std::expected<void, std::string> play() = 0;
};
class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual std::expected<InputConfig, std::string> default_input_config() = 0;
  // The callback's sample type must be the config's format.
  virtual std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(
      const InputConfig& config, InputCallback data, ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // None when the platform has no output device.
  virtual std::unique_ptr<OutputDevice> default_output_device() = 0;
  // None when the platform has no input device (or the host has no input side).
  virtual std::unique_ptr<InputDevice> default_input_device() { return nullptr; }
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
  // Capture in 32-bit float (SDL converts from the device's format).
  std::unique_ptr<InputDevice> default_input_device() override;

 private:
  int inits_ = 0;
};

// The window loop hands an SDL device-removed event here: the stream of that
// device (an output device id) gets its error callback ("device removed").
// True when a live stream had that id.
bool report_device_removed(std::uint32_t device_id);

// SDL's audio keeps the driver it first started with while anything holds it
// (a host that lives to the process's end does): while it runs, it is
// started again with the named driver (none: SDL's choice). Gives the driver
// it had, or none when it was not running (then nothing changes).
std::optional<std::string> restart_sdl_audio(const char* driver);

// A string text of the frame count for logs: "Default" or "Fixed(256)".
std::string buffer_size_text(const BufferSize& size);

}  // namespace kvq_platform::audio
