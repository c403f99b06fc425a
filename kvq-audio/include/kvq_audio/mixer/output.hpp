#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_base/error.hpp"
#include "kvq_platform/audio.hpp"
#include "kvq_platform/env.hpp"

// How the system makes sound: a device stream driven by the callback, or no
// device (muted, or mixing into a dump file clocked by posts or game ticks),
// with the mixer then run by the posting thread.
namespace kvq_audio::mixer::output {

inline constexpr std::uint32_t kOfflineRate = 44100;
inline constexpr std::uint32_t kPostDumpFrames = 441;
inline constexpr std::size_t kPostDumpSamples = 2 * kPostDumpFrames;

struct AudioOutput {
  rt_cmd::MixerHandle handle;
  std::uint32_t rate = kOfflineRate;
  // Last: dropping the output closes the device before the handle goes.
  std::unique_ptr<kvq_platform::audio::OutputStream> stream;
};

// The process's one dump file, opened by the first dump run; appends are
// serialised by its lock. A file that cannot be opened or written is
// reported once and the mix goes on.
class DumpFile {
 public:
  explicit DumpFile(std::filesystem::path path);
  ~DumpFile();
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;
  void append(std::span<const std::uint8_t> bytes);
  const std::filesystem::path& path() const noexcept { return path_; }
  bool is_open() const noexcept { return file_ != nullptr; }

 private:
  void report(const std::string& error);
  std::mutex mutex_;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  bool reported_ = false;
};

// The dump file of this process, opened at `path` on the first call; later
// calls return the same file whatever path they give.
std::shared_ptr<DumpFile> process_dump_file(const std::filesystem::path& path);

// `no_focus`: the process's no-focus mode; `resim_active`: a re-simulation
// without sound. The audio switches are read from `env` once.
std::expected<AudioOutput, kvq_base::Error> start_audio_output(kvq_platform::audio::AudioHost& host,
                                                               const kvq_platform::env::Environment& env,
                                                               bool no_focus, bool resim_active);

// After each post in a run without a device, under the offline lock.
void offline_mix_step(rt_cmd::OfflineEngine& engine);

// After each race tick: the tick-clocked dump (nothing in other runs).
void dump_audio_tick(AudioOutput& output, std::uint64_t game_tick);

// A mix sample as a 16-bit dump sample: round(s * 32768), half away from
// zero, saturated.
std::int16_t dump_sample(float s) noexcept;

// The callback of the output stream's errors.
void log_stream_error(std::string_view error);

}  // namespace kvq_audio::mixer::output
