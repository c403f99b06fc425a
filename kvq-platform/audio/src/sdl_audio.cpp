/*
 * Plays audio through SDL: the host starts the audio subsystem and hands out a device, the device
 * builds a stream, and the stream stays paused until play. From then on SDL's audio thread calls
 * into the stream, which passes the caller's function a float buffer with callback and playback
 * times. A mutex-guarded table maps device ids to open streams, so a removal event can reach the
 * right stream's error callback.
 */
#include <SDL2/SDL.h>

#include <ctime>
#include <mutex>
#include <unordered_map>

#include "kvq_platform/audio.hpp"

namespace kvq_platform::audio {

namespace {

StreamInstant monotonic_now() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return {static_cast<std::uint64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

// Carries into the seconds when the nanoseconds pass a full one: 512 frames at 48000 Hz last
// 10666666 ns, so 5 s 995000000 ns becomes 6 s 5666666 ns. The product fits in 64 bits for any
// 32-bit frame count, and a rate of 0 adds nothing.
StreamInstant add_frames(StreamInstant t, std::uint32_t frames, std::uint32_t rate) noexcept {
  const std::uint64_t ns = rate == 0 ? 0 : static_cast<std::uint64_t>(frames) * 1'000'000'000ull / rate;
  std::uint64_t nanos = t.nanos + ns % 1'000'000'000ull;
  t.secs += ns / 1'000'000'000ull + nanos / 1'000'000'000ull;
  t.nanos = static_cast<std::uint32_t>(nanos % 1'000'000'000ull);
  return t;
}

class SdlOutputStream;

// Live streams by device id, for the window loop's removal events.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
// Holds plain pointers that own nothing; take registry_mutex before touching it.
std::unordered_map<SDL_AudioDeviceID, SdlOutputStream*>& registry() {
  static std::unordered_map<SDL_AudioDeviceID, SdlOutputStream*> r;
  return r;
}

class SdlOutputStream final : public OutputStream {
 public:
  SdlOutputStream(DataCallback data, ErrorCallback error)
      : data_(std::move(data)), error_(std::move(error)) {}
  // After a failed open id_ is 0 and there is nothing to undo. The inner scope frees the lock
  // before the close, so the wait for a callback never blocks other users of the table.
  ~SdlOutputStream() override {
    if (id_ != 0) {
      {
        std::lock_guard lock(registry_mutex());
        registry().erase(id_);
      }
      // Waits for a callback in progress; none runs afterwards.
      SDL_CloseAudioDevice(id_);
    }
  }
  SdlOutputStream(const SdlOutputStream&) = delete;
  SdlOutputStream& operator=(const SdlOutputStream&) = delete;

  // SDL may change the rate and channel count here, but not the float format. The cap keeps a
  // fixed size within 16 bits: 65536 would otherwise wrap to 0.
  std::expected<void, std::string> open(const StreamConfig& config) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.sample_rate);
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(config.channels);
    // 0 lets SDL choose its default for the rate.
    want.samples = static_cast<Uint16>(config.buffer.fixed ? std::min<std::uint32_t>(*config.buffer.fixed, 32768) : 0);
    want.callback = &SdlOutputStream::trampoline;
    want.userdata = this;
    SDL_AudioSpec have{};
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                              SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id_ == 0) return std::unexpected(std::string(SDL_GetError()));
    // The device starts paused, so this is stored before the first callback reads it.
    have_ = have;
    std::lock_guard lock(registry_mutex());
    registry()[id_] = this;
    return {};
  }

  std::expected<void, std::string> play() override {
    SDL_PauseAudioDevice(id_, 0);
    return {};
  }

  void report(std::string_view error) {
    if (error_) error_(error);
  }

 private:
  static void SDLCALL trampoline(void* self, Uint8* bytes, int len) {
    static_cast<SdlOutputStream*>(self)->run(bytes, len);
  }
  // Playback is estimated as one device buffer after now, at the rate SDL really opened. len
  // counts bytes: 4096 make 1024 floats, or 512 stereo frames.
  void run(Uint8* bytes, int len) {
    const StreamInstant now = monotonic_now();
    const CallbackInfo info{now, add_frames(now, have_.samples, static_cast<std::uint32_t>(have_.freq))};
    std::span<float> buffer(reinterpret_cast<float*>(bytes), static_cast<std::size_t>(len) / sizeof(float));
    data_(buffer, info);
  }

  DataCallback data_;
  ErrorCallback error_;
  SDL_AudioDeviceID id_ = 0;
  SDL_AudioSpec have_{};
};

class SdlOutputDevice final : public OutputDevice {
 public:
  std::expected<OutputConfig, std::string> default_output_config() override {
    OutputConfig config;
    config.channels = kFallbackChannels;
    config.sample_rate = kFallbackRate;
#if SDL_VERSION_ATLEAST(2, 24, 0)
    SDL_AudioSpec format{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0) {
      SDL_free(name);
      if (format.freq > 0) config.sample_rate = static_cast<std::uint32_t>(format.freq);
      if (format.channels > 0) config.channels = format.channels;
    }
#endif
    config.buffer_range = BufferRange{kMinBufferFrames, kMaxBufferFrames};
    return config;
  }

  std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
      const StreamConfig& config, DataCallback data, ErrorCallback error) override {
    auto stream = std::make_unique<SdlOutputStream>(std::move(data), std::move(error));
    if (auto opened = stream->open(config); !opened) return std::unexpected(opened.error());
    return std::unique_ptr<OutputStream>(std::move(stream));
  }
};

}  // namespace

SdlAudioHost::~SdlAudioHost() {
  for (; inits_ > 0; --inits_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<OutputDevice> SdlAudioHost::default_output_device() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  // Counted before the device check, so the destructor also balances a start that found no device.
  ++inits_;
  if (SDL_GetNumAudioDevices(0) == 0) return nullptr;  // -1: unknown, the default may still open
  return std::make_unique<SdlOutputDevice>();
}

std::optional<std::string> restart_sdl_audio(const char* driver) {
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return std::nullopt;
  // Must be read before the quit, after which there is no current driver to name.
  const char* current = SDL_GetCurrentAudioDriver();
  std::string old = current != nullptr ? current : "";
  SDL_AudioQuit();
  SDL_AudioInit(driver);
  return old;
}

// Holding the lock during the report keeps the stream alive, because its destructor needs the same
// lock first. The error callback must therefore not destroy or open an output stream.
bool report_device_removed(std::uint32_t device_id) {
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(device_id);
  if (it == registry().end()) return false;
  it->second->report("device removed");
  return true;
}

}  // namespace kvq_platform::audio
