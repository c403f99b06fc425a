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

namespace kvq_game::enhanced {
class EnvSwitches;
}
namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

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
  // False when the file is gone or a flush it needed failed.
  bool write(std::string_view line);
  bool flush();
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
  // Set when a failure unwound through a held lock: the output is skipped
  // for the rest of the process (a mutex has no poisoning of its own).
  bool broken = false;
};

// Holds a file's lock; unwinding out of its scope marks the file broken.
class TraceLock {
 public:
  explicit TraceLock(TraceFile& file);
  ~TraceLock();
  TraceLock(const TraceLock&) = delete;
  TraceLock& operator=(const TraceLock&) = delete;
  // The writer, when the file is open and its lock was never left broken.
  TraceWriter* writer() const { return file_.broken ? nullptr : (file_.writer ? &*file_.writer : nullptr); }

 private:
  TraceFile& file_;
  int unwinding_;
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
inline constexpr std::string_view kPaTraceHeader =
    "tick,car,px,py,pz,vx,vy,vz,wx,wy,wz,fx,fy,fz,ux,uy,uz,rpm,gear,steer,thr,brk,bh,spd,lat0,lon0,slip0,cmp0,lim0,"
    "lat1,lon1,slip1,cmp1,lim1,lat2,lon2,slip2,cmp2,lim2,lat3,lon3,slip3,cmp3,lim3,alive,shtm,rng,su0,sv0,dm0,su1,sv1,"
    "dm1,su2,sv2,dm2,su3,sv3,dm3,z0,z1,z2,z3,z4,z5,z6,z7,z8,z9\n";
inline constexpr TraceSpec kPaTrace{"KVQ_PA_TRACE", "", kPaTraceHeader};
inline constexpr TraceSpec kPaTraceWheels{"KVQ_PA_TRACE", ".whl", ""};
inline constexpr TraceSpec kPaTraceCap{"KVQ_PA_TRACE", ".cap", ""};

// Runs the one-time opening from `env`; later calls change nothing.
TraceFile& ensure_open(TraceFile& file, const TraceSpec& kind, const kvq_platform::env::Environment& env);

// The opening from an already read value: none leaves the file absent.
TraceFile& ensure_open_path(TraceFile& file, std::optional<std::string_view> value, const TraceSpec& kind);

// The process's files, opened from the process environment on first access.
TraceFile& net_remote_dump_file();
TraceFile& remote_dump_file();
TraceFile& pa_loops_file();

// Flushes every process trace file opened so far, the physics trace's
// included (race end, a clean exit).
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
// The row of one entry.
void dump_remote_seat(TraceFile& file, std::uint64_t tick, std::uint64_t seat, const kvq_physics::vehicle::Vehicle& car,
                      const RemoteSeatEntry& entry);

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

// One main-table row of a racing car, piece by piece into the writer's
// buffer, never flushed. The random state is read, never drawn. Gives back
// the outcome of the final line feed.
bool write_car_trace_row(TraceWriter& writer, std::int64_t tick, std::uint64_t car,
                         const kvq_physics::vehicle::Vehicle& v);

// The physics trace of the race step: the main table at P, the wheel lines
// at P.whl, the shared value at P.cap and the car specs dump at
// P.specs, P being KVQ_PA_TRACE's value. Each output opens on first use.
struct PhysicsTrace {
  PhysicsTrace(std::optional<std::string> path, bool rng_markers, std::FILE* marker_stream = stderr)
      : path(std::move(path)), rng_markers(rng_markers), marker_stream(marker_stream) {}
  std::optional<std::string> path;
  bool rng_markers;  // KVQ_PA_RNGLOG: the "ROW " line before each traced step
  std::FILE* marker_stream;
  TraceFile main, wheels, cap;
};

// The process's trace, from the switch record on first use.
PhysicsTrace& process_physics_trace();

// The trace of one step, before its tick: `tick` is tick_count - 1. Does
// nothing without a player car or when the main table is absent or broken.
void write_step_trace(PhysicsTrace& trace, const race_start::race_state::RaceState& race, std::int64_t tick);

// The ".specs" text of the step with tick_count 0.
std::string specs_dump_text(const race_start::race_state::RaceState& race);

// f with exactly `decimals` (3, 4 or 6) digits after the point, as {fmt}'s
// fixed form writes it ("-0.000000" kept), without its general path.
void append_fixed(std::string& out, float f, int decimals);

// A vector as "Vec3(x, y, z)", each float in its shortest exact form.
void append_vec3(std::string& out, kvq_physics::Vec3 v);

}  // namespace open_driftmoor::app::glue::pa_trace::trace_files
