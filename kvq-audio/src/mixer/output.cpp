/*
 * Chooses where the mix goes and drives the mixer when no device does. start_audio_output reads
 * the environment and builds either an offline engine, for a dump or a muted run, or a device
 * stream whose callback owns the mixer. An offline engine renders from offline_mix_step, or from
 * dump_audio_tick when tick_clock is set. Both run mixer_render first, then produce frames, and
 * call retire_items last. The first dumps 32-bit floats, the second 16-bit integers.
 */
#include "kvq_audio/mixer/output.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "kvq_audio/rt.hpp"
#include "kvq_base/log.hpp"

namespace kvq_audio::mixer::output {

KVQ_LOG_TARGET("kvq_audio::mixer::output");

namespace pa = kvq_platform::audio;

// Opening with "wb" empties an existing file. A failed open is reported and leaves file_ null,
// which turns append into a no-op.
DumpFile::DumpFile(std::filesystem::path path) : path_(std::move(path)) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) report(std::strerror(errno));
}

DumpFile::~DumpFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// Warns about the first failure only, so a full disk does not log once per block.
void DumpFile::report(const std::string& error) {
  if (reported_) return;
  reported_ = true;
  KVQ_WARN("audio: dump file not written", field("path", display(path_.string())), field("error", error));
}

void DumpFile::append(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr || bytes.empty()) return;
  // Flushing on each append hands the bytes to the system at once instead of leaving them in the
  // stdio buffer.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0) {
    report(std::strerror(errno));
  }
}

// The first call decides the path; later calls get the same object and their path is ignored. A
// second output therefore continues the file instead of emptying it.
std::shared_ptr<DumpFile> process_dump_file(const std::filesystem::path& path) {
  static std::mutex m;
  static std::shared_ptr<DumpFile> file;
  std::lock_guard lock(m);
  if (!file) file = std::make_shared<DumpFile>(path);
  return file;
}

// 0.5 gives 16384, and 1.0 gives 32768, which is clamped to 32767. NaN is caught before the clamp
// because a clamp passes it through and converting it to an integer is undefined.
std::int16_t dump_sample(float s) noexcept {
  const double x = std::round(static_cast<double>(s) * 32768.0);
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
}

void log_stream_error(std::string_view error) { KVQ_ERROR("audio stream", field("error", std::string(error))); }

namespace {

bool switch_set(const kvq_platform::env::Environment& env, std::string_view name) {
  const auto v = env.get(name);
  // Unset, empty and "0" mean off; any other text, even "false", means on.
  return v && !v->empty() && *v != "0";
}

// An optional "+" then decimal digits, as u32.
std::optional<std::uint32_t> parse_frames(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    // Testing after each digit keeps v small enough that the next multiplication cannot overflow
    // 64 bits.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

template <class T>
void append_le(std::vector<std::uint8_t>& out, T value) {
  const auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>(value);
  // Shifting takes the low byte first whatever the host's byte order: 0x1234 is written as 34 12.
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

}  // namespace

void offline_mix_step(rt_cmd::OfflineEngine& e) {
  rt::mixer_render(*e.rt);
  ++e.posts;
  // Posts 1 to 3 only run mixer_render; the fourth also renders a block. With tick_clock set,
  // dump_audio_tick produces the frames instead.
  if (!e.tick_clock && e.posts % 4 == 0) {
    e.render.assign(kPostDumpSamples, 0.0f);
    rt::render_device_block(*e.rt, e.render, 2, static_cast<double>(kOfflineRate));
    if (e.dump) {
      std::vector<std::uint8_t> bytes;
      bytes.reserve(e.render.size() * 4);
      for (float s : e.render) append_le(bytes, s);
      e.dump->append(bytes);
    }
  }
  rt::retire_items(*e.rt);
}

void dump_audio_tick(AudioOutput& output, std::uint64_t game_tick) {
  rt_cmd::MixerHandleState& h = *output.handle;
  if (!h.offline || !h.offline->tick_clock) return;
  auto guard = h.offline_lock.lock();
  rt_cmd::OfflineEngine& e = *h.offline;
  rt::mixer_render(*e.rt);
  const std::uint64_t tick = e.dump_ticks++;
  if (tick == 0) KVQ_INFO("audio dump: the first tick of mix (KVQ_AUDIO_DUMP_TICKS)", field("game_tick", game_tick));
  const std::uint64_t r = e.rt->rate_or_default();
  // Derived from the total tick count at 64 ticks per second, so rounding never builds up: at
  // 44100 most ticks get 689 frames, some 690, and 64 ticks give exactly 44100.
  const std::uint64_t due = (r * (tick + 1)) >> 6;
  // A lower rate than on the last tick can put due below dump_frames; the test stops the unsigned
  // subtraction from wrapping.
  const std::uint64_t frames = due > e.dump_frames ? due - e.dump_frames : 0;
  e.dump_frames = due;
  if (frames > 0 && r > 0) {
    mix_block(*e.rt, e.frames, static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, kReservedFrames)),
              static_cast<std::uint32_t>(r));
    if (e.dump) {
      std::vector<std::uint8_t> bytes;
      bytes.reserve(e.frames.size() * 4);
      for (const StereoFrame& f : e.frames) {
        append_le(bytes, dump_sample(f.left));
        append_le(bytes, dump_sample(f.right));
      }
      e.dump->append(bytes);
    }
  }
  rt::retire_items(*e.rt);
}

std::expected<AudioOutput, kvq_base::Error> start_audio_output(pa::AudioHost& host,
                                                               const kvq_platform::env::Environment& env,
                                                               bool no_focus, bool resim_active) {
  const auto dump_path = env.get_utf8("KVQ_AUDIO_DUMP");
  const bool tick_clock = switch_set(env, "KVQ_AUDIO_DUMP_TICKS");
  const bool sound = switch_set(env, "KVQ_SOUND");
  const bool mute = switch_set(env, "KVQ_MUTE");
  const bool no_focus_var = switch_set(env, "KVQ_NO_FOCUS");
  const auto buffer_var = env.get("KVQ_AUDIO_BUFFER");

  // The order of these cases sets the priority: a dump path wins over everything, a re-simulation
  // then gets an error, and KVQ_SOUND overrides the mute switches before a device is opened.
  if (dump_path) {
    auto file = process_dump_file(*dump_path);
    auto [handle, rt] = rt_cmd::new_mixer(kOfflineRate, true);
    handle->offline->tick_clock = tick_clock;
    handle->offline->dump = std::move(file);
    KVQ_WARN("audio: offline dump (KVQ_AUDIO_DUMP), no device", field("path", display(*dump_path)));
    return AudioOutput{std::move(handle), kOfflineRate, nullptr};
  }
  if (resim_active) return std::unexpected(kvq_base::Error("no sound in a re-simulation"));
  if (!sound && (mute || no_focus_var || no_focus)) {
    auto [handle, rt] = rt_cmd::new_mixer(kOfflineRate, true);
    handle->offline->tick_clock = tick_clock;
    // Nobody hears a muted run and no file takes its mix: the mixer steps
    // its voices and streams to their ends without mixing a sample.
    handle->offline->rt->silent = true;
    KVQ_INFO("audio: muted test run (KVQ_MUTE / KVQ_NO_FOCUS; KVQ_SOUND=1 for the device), no device");
    return AudioOutput{std::move(handle), kOfflineRate, nullptr};
  }

  std::unique_ptr<pa::OutputDevice> device = host.default_output_device();
  if (!device) return std::unexpected(kvq_base::Error("no audio output device"));
  auto config = device->default_output_config();
  if (!config) return std::unexpected(kvq_base::Error(config.error()));

  std::vector<pa::BufferSize> candidates;
  if (buffer_var && config->buffer_range) {
    const auto frames = parse_frames(*buffer_var);
    if (frames && *frames != 0) {
      // std::clamp needs a low bound no greater than the high one, hence the inner max. With a
      // range of 64 to 1024, a request for 4096 becomes 1024.
      candidates.push_back({std::clamp(*frames, config->buffer_range->min,
                                       std::max(config->buffer_range->min, config->buffer_range->max))});
    }
  }
  // The default buffer size comes last, as the fallback when the requested size is refused.
  candidates.push_back({});

  std::string last_error = "no stream";
  for (const pa::BufferSize& candidate : candidates) {
    // Each attempt needs a new pair, because the context takes ownership of rt.
    auto [handle, rt] = rt_cmd::new_mixer(config->sample_rate, false);
    auto ctx = std::make_shared<rt::CallbackContext>();
    ctx->mixer = std::move(rt);
    ctx->channels = config->channels;
    ctx->device_rate = static_cast<double>(config->sample_rate);
    pa::StreamConfig sc{config->channels, config->sample_rate, candidate};
    auto stream = device->build_output_stream(
        sc,
        [ctx](std::span<float> buffer, const pa::CallbackInfo& info) {
          rt::device_data_callback(*ctx, buffer, info);
        },
        [](std::string_view error) { log_stream_error(error); });
    if (!stream) {
      last_error = stream.error();
      KVQ_WARN("audio stream refused", field("error", last_error),
               field("buffer", display(pa::buffer_size_text(candidate))));
      continue;
    }
    // A stream that was built but will not play ends the search; only a refused build moves on to
    // the next candidate.
    if (auto played = (*stream)->play(); !played) return std::unexpected(kvq_base::Error(played.error()));
    KVQ_INFO("audio output started", field("rate", config->sample_rate), field("channels", config->channels),
             field("buffer", display(pa::buffer_size_text(candidate))));
    return AudioOutput{std::move(handle), config->sample_rate, std::move(*stream)};
  }
  return std::unexpected(kvq_base::Error(last_error));
}

}  // namespace kvq_audio::mixer::output
