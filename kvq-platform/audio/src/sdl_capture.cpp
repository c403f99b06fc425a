/*
 * Records audio through SDL: the host starts the subsystem and hands out an input device, which
 * checks the requested format and builds a stream. The stream opens its SDL device paused, and
 * after play SDL's audio thread delivers captured float samples straight to the caller's function.
 * Closing the device in the destructor comes before the callbacks are destroyed, so that thread
 * cannot reach a dead one.
 */
#include <SDL2/SDL.h>

#include "kvq_platform/audio.hpp"

namespace kvq_platform::audio {

namespace {

class SdlInputStream final : public InputStream {
 public:
  SdlInputStream(InputDataF32 data, ErrorCallback error) : data_(std::move(data)), error_(std::move(error)) {}
  ~SdlInputStream() override {
    // Waits for a callback in progress; none runs afterwards.
    if (id_ != 0) SDL_CloseAudioDevice(id_);
  }
  // SDL keeps this object's address as userdata, so it must stay in one place.
  SdlInputStream(const SdlInputStream&) = delete;
  SdlInputStream& operator=(const SdlInputStream&) = delete;

  std::expected<void, std::string> open(const InputConfig& config) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.sample_rate);
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(config.channels);
    // Lets SDL choose the buffer size.
    want.samples = 0;
    want.callback = &SdlInputStream::trampoline;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No change allowed: SDL converts to the rate and channels asked for.
    id_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (id_ == 0) return std::unexpected(std::string(SDL_GetError()));
    return {};
  }
  std::expected<void, std::string> play() override {
    SDL_PauseAudioDevice(id_, 0);
    return {};
  }

 private:
  // SDL passes a plain pointer and a byte count; 4096 bytes become a span of 1024 floats. The span
  // covers SDL's own buffer, so the data callback must copy what it wants to keep.
  static void SDLCALL trampoline(void* self, Uint8* bytes, int len) {
    auto* s = static_cast<SdlInputStream*>(self);
    s->data_(std::span<const float>(reinterpret_cast<const float*>(bytes), static_cast<std::size_t>(len) / sizeof(float)));
  }

  InputDataF32 data_;
  ErrorCallback error_;
  SDL_AudioDeviceID id_ = 0;
};

class SdlInputDevice final : public InputDevice {
 public:
  // Mono at the fallback rate stands when SDL is older than 2.24, the query fails or a field comes
  // back as 0.
  std::expected<InputConfig, std::string> default_input_config() override {
    InputConfig config;
    config.channels = 1;
    config.sample_rate = kFallbackRate;
    config.format = SampleFormat::F32;
#if SDL_VERSION_ATLEAST(2, 24, 0)
    SDL_AudioSpec format{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &format, 1) == 0) {
      SDL_free(name);
      if (format.freq > 0) config.sample_rate = static_cast<std::uint32_t>(format.freq);
      if (format.channels > 0) config.channels = format.channels;
    }
#endif
    return config;
  }
  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const InputConfig& config,
                                                                              InputCallback data,
                                                                              ErrorCallback error) override {
    auto* f32 = std::get_if<InputDataF32>(&data);
    // Both must agree: the format asked for and the kind of callback held in the variant.
    if (config.format != SampleFormat::F32 || f32 == nullptr) {
      return std::unexpected(std::string("unsupported capture sample format"));
    }
    auto stream = std::make_unique<SdlInputStream>(std::move(*f32), std::move(error));
    if (auto opened = stream->open(config); !opened) return std::unexpected(opened.error());
    return std::unique_ptr<InputStream>(std::move(stream));
  }
};

}  // namespace

std::unique_ptr<InputDevice> SdlAudioHost::default_input_device() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  // Shares the count with the output side, so the host's destructor quits once for each successful
  // start.
  ++inits_;
  if (SDL_GetNumAudioDevices(1) == 0) return nullptr;
  return std::make_unique<SdlInputDevice>();
}

}  // namespace kvq_platform::audio
