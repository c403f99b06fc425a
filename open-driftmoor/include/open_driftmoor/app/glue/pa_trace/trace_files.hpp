#pragma once

// Plain-text trace files of the race, one per environment switch whose
// value is the file's path. A file opens on first use, once per process;
// with its switch unset (or not UTF-8) every writer does nothing. No failure
// is reported: a trace that cannot be written is simply incomplete.

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_platform/env.hpp"

namespace open_driftmoor::app::glue::pa_trace::trace_files {

inline constexpr std::size_t kTraceBufferBytes = 8192;

// A file with its own 8192-byte buffer. Lines are appended whole: a line
// that does not fit the rest of the buffer flushes it first. Closing flushes
// what is still held, so rows are not lost at a clean end.
class TraceWriter {
 public:
  explicit TraceWriter(std::FILE* file);
  TraceWriter(TraceWriter&& other) noexcept;
  TraceWriter& operator=(TraceWriter&&) = delete;
  TraceWriter(const TraceWriter&) = delete;
  ~TraceWriter();
  void write(std::string_view line);
  void flush();
  std::size_t buffered() const { return used_; }

 private:
  std::FILE* file_;
  std::size_t used_ = 0;
  char buffer_[kTraceBufferBytes];
};

struct TraceFile {
  std::once_flag once;
  std::mutex lock;
  std::optional<TraceWriter> writer;
};

// What one trace file is: its switch, the suffix added to the value and the
// first line (with its line feed), placed in the buffer on opening.
struct TraceSpec {
  std::string_view switch_name;
  std::string_view suffix;
  std::string_view first_line;
};

inline constexpr TraceSpec kNetRemoteDump{"KVQ_NET_REMOTE_DUMP", "", ""};
inline constexpr TraceSpec kRemoteDump{"KVQ_REMOTE_DUMP", "", "tick,seat,x,y,z,speed_est,block_tick,lag,lag_avg,stale\n"};
inline constexpr TraceSpec kPaLoops{"KVQ_PA_LOOPS", "", ""};

// Runs the one-time opening from `env`; later calls change nothing.
TraceFile& ensure_open(TraceFile& file, const TraceSpec& spec, const kvq_platform::env::Environment& env);

// The process's files, opened from the process environment on first access.
TraceFile& net_remote_dump_file();
TraceFile& remote_dump_file();
TraceFile& pa_loops_file();

// Flushes every process trace file opened so far (race end, a clean exit).
void flush_all_traces();

// A remote seat's entry in the network session's table.
struct RemoteSeatEntry {
  std::uint32_t last_block_tick = 0;
  std::int32_t lag = 0;
  std::int32_t lag_avg = 0;
  std::uint8_t stale = 0;
};
using RemoteSeatTable = std::map<std::uint64_t, RemoteSeatEntry>;

// One row for the seat, flushed; nothing when the table has no entry for it
// or the file is absent.
void dump_remote_seat(TraceFile& file, std::uint64_t tick, std::uint64_t seat, const kvq_physics::vehicle::Vehicle& car,
                      const RemoteSeatTable& seats);
void dump_remote_seat(std::uint64_t tick, std::uint64_t seat, const kvq_physics::vehicle::Vehicle& car,
                      const RemoteSeatTable& seats);

// A race sound command as the loop trace sees it: kind 9 is the sound-loop
// command with its byte, f32 and 64-bit fields; any other kind is written by
// its rendering.
inline constexpr std::uint32_t kSoundLoopKind = 9;
struct SoundCommandRow {
  std::uint32_t kind = 0;
  std::uint8_t byte_field = 0;
  float f32_field = 0.0f;
  std::uint64_t u64_field = 0;
  std::string_view rendering;
};

struct SoundGeometry {
  kvq_physics::Vec3 listener, car, look, car_forward;
};

// The tick's geometry line and one line per command, last command first.
void trace_sound_commands(TraceFile& file, std::uint64_t tick, std::span<const SoundCommandRow> commands,
                          const SoundGeometry& geometry);
void trace_sound_commands(std::uint64_t tick, std::span<const SoundCommandRow> commands,
                          const SoundGeometry& geometry);

// f × 65535 as a 64-bit integer: toward zero, saturating, 0 for a NaN.
std::int64_t loop_level_units(float f);

}  // namespace open_driftmoor::app::glue::pa_trace::trace_files
