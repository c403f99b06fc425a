/*
 * Writes trace lines through a memory buffer into files that are opened at most once, each guarded
 * by its own lock. Opening creates the file, gives the TraceFile its writer and queues the header
 * line; with no path given, or when the file cannot be created, there is no writer and the dump
 * functions do nothing. Those functions take the lock, format their text, write it and flush. The
 * row and number helpers at the end take no lock, so their callers must hold it.
 */
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <charconv>
#include <limits>

#include "kvq_physics/random.hpp"

#include <fmt/format.h>

namespace open_driftmoor::app::glue::pa_trace::trace_files {

TraceWriter::TraceWriter(std::FILE* file) : file_(file) {}

// The unwritten bytes move along with the file. Clearing the source's handle keeps its destructor
// from closing the same file a second time.
TraceWriter::TraceWriter(TraceWriter&& other) noexcept : file_(other.file_), used_(other.used_) {
  std::memcpy(buffer_, other.buffer_, used_);
  other.file_ = nullptr;
  other.used_ = 0;
}

TraceWriter::~TraceWriter() {
  if (!file_) return;
  flush();
  std::fclose(file_);
}

bool TraceWriter::write(std::string_view line) {
  if (!file_) return false;
  bool ok = true;
  // A line that does not fit in the space left sends out the older bytes first, which keeps the
  // order in the file.
  if (line.size() > kTraceBufferBytes - used_) ok = flush();
  // A line larger than the whole buffer goes straight to the file; the flush above has already
  // emptied the buffer.
  if (line.size() > kTraceBufferBytes) return std::fwrite(line.data(), 1, line.size(), file_) == line.size() && ok;
  std::memcpy(buffer_ + used_, line.data(), line.size());
  used_ += line.size();
  return ok;
}

bool TraceWriter::flush() {
  if (!file_) return false;
  bool ok = true;
  if (used_ > 0) ok = std::fwrite(buffer_, 1, used_, file_) == used_;
  // Emptied even after a short write: the bytes are dropped and the failure is reported through
  // the result, so the buffer always has room again.
  used_ = 0;
  return std::fflush(file_) == 0 && ok;
}

TraceLock::TraceLock(TraceFile& file) : file_(file), unwinding_(std::uncaught_exceptions()) { file_.lock.lock(); }

TraceLock::~TraceLock() {
  // Compares with the count taken at construction, so a lock used inside a destructor during
  // unwinding is not mistaken for one whose own scope threw.
  if (std::uncaught_exceptions() > unwinding_) file_.broken = true;
  file_.lock.unlock();
}

namespace {

// Creates the file, truncating; the first line waits in the buffer.
void open_now(TraceFile& file, std::optional<std::string_view> value, const TraceSpec& kind) {
  // An absent value leaves the file without a writer for good, since the caller's once flag is
  // used up either way.
  if (!value) return;
  // The operator's own path, opened as given.
  const std::string path = std::string(*value) + std::string(kind.suffix);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  // The writer keeps its own buffer.
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::lock_guard guard(file.lock);
  file.writer.emplace(f);
  file.writer->write(kind.first_line);
}

}  // namespace

TraceFile& ensure_open(TraceFile& file, const TraceSpec& kind, const kvq_platform::env::Environment& env) {
  // The variable is looked up only on the first call for this file. ensure_open_path shares the
  // same flag, so whichever of the two runs first decides the path.
  std::call_once(file.once, [&] {
    const auto value = env.get_utf8(kind.switch_name);
    open_now(file, value ? std::optional<std::string_view>(*value) : std::nullopt, kind);
  });
  return file;
}

TraceFile& ensure_open_path(TraceFile& file, std::optional<std::string_view> value, const TraceSpec& kind) {
  std::call_once(file.once, [&] { open_now(file, value, kind); });
  return file;
}

namespace {

TraceFile& process_file(TraceFile& file, const TraceSpec& kind) {
  return ensure_open(file, kind, kvq_platform::env::Environment::process());
}

// The process's files; each lives until exit, when its writer flushes.
TraceFile g_net_remote_dump;
TraceFile g_remote_dump;
TraceFile g_pa_loops;

}  // namespace

TraceFile& net_remote_dump_file() { return process_file(g_net_remote_dump, kNetRemoteDump); }
TraceFile& remote_dump_file() { return process_file(g_remote_dump, kRemoteDump); }
TraceFile& pa_loops_file() { return process_file(g_pa_loops, kPaLoops); }

void flush_all_traces() {
  // Only files already opened: flushing must not open a file.
  PhysicsTrace& physics = process_physics_trace();
  for (TraceFile* f : {&g_net_remote_dump, &g_remote_dump, &g_pa_loops, &physics.main, &physics.wheels, &physics.cap}) {
    // Only one lock is held at a time, so this cannot deadlock with write_step_trace, which nests
    // several.
    std::lock_guard guard(f->lock);
    if (f->writer) f->writer->flush();
  }
}

void dump_remote_seat(TraceFile& file, std::uint64_t tick, std::uint64_t seat, const kvq_physics::vehicle::Vehicle& car,
                      const RemoteSeatTable& seats) {
  // A seat that is not in the table writes no row.
  const auto it = seats.find(seat);
  if (it != seats.end()) dump_remote_seat(file, tick, seat, car, it->second);
}

void dump_remote_seat(TraceFile& file, std::uint64_t tick, std::uint64_t seat, const kvq_physics::vehicle::Vehicle& car,
                      const RemoteSeatEntry& e) {
  std::lock_guard guard(file.lock);
  if (!file.writer) return;
  fmt::memory_buffer line;
  fmt::format_to(std::back_inserter(line), "{},{},{:.4f},{:.4f},{:.4f},{:.3f},{},{},{},{}\n", tick, seat,
                 car.position.x, car.position.y, car.position.z, car.speed_est, e.last_block_tick, e.lag, e.lag_avg,
                 static_cast<unsigned>(e.stale));
  file.writer->write(std::string_view(line.data(), line.size()));
  // Flushed after each row, so rows already written survive a process that ends without running
  // destructors.
  file.writer->flush();
}

void dump_remote_seat(std::uint64_t tick, std::uint64_t seat, const kvq_physics::vehicle::Vehicle& car,
                      const RemoteSeatTable& seats) {
  dump_remote_seat(remote_dump_file(), tick, seat, car, seats);
}

// A level of 1.0 becomes 65535, and fractions are cut toward zero: 0.5 gives 32767. NaN and values
// outside the 64-bit range are handled first, because converting them would be undefined.
std::int64_t loop_level_units(float f) {
  const float v = f * 65535.0f;
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  if (v >= 9223372036854775808.0f) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

void trace_sound_commands(TraceFile& file, std::uint64_t tick, std::span<const SoundCommandRow> commands,
                          const SoundGeometry& g) {
  std::lock_guard guard(file.lock);
  if (!file.writer) return;
  const float dx = g.listener.x - g.car.x, dy = g.listener.y - g.car.y, dz = g.listener.z - g.car.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  fmt::memory_buffer out;
  auto put = std::back_inserter(out);
  fmt::format_to(put,
                 "# {} listener {:.4f} {:.4f} {:.4f} car {:.4f} {:.4f} {:.4f} d {:.3f} look {:.4f} {:.4f} {:.4f} "
                 "carfwd {:.4f} {:.4f} {:.4f}\n",
                 tick, g.listener.x, g.listener.y, g.listener.z, g.car.x, g.car.y, g.car.z, d, g.look.x, g.look.y,
                 g.look.z, g.car_forward.x, g.car_forward.y, g.car_forward.z);
  // Commands are written from last to first. Loops get plain rows, while one-shots and the
  // geometry line start with "#".
  for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
    if (it->kind == kSoundLoopKind)
      fmt::format_to(put, "{} {} {} {}\n", tick, static_cast<unsigned>(it->byte_field), it->u64_field,
                     loop_level_units(it->f32_field));
    else
      fmt::format_to(put, "# {} oneshot {}\n", tick, it->rendering);
  }
  // One write per line, so each line is whole in the file.
  std::string_view rest(out.data(), out.size());
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const auto n = nl == std::string_view::npos ? rest.size() : nl + 1;
    file.writer->write(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  file.writer->flush();
}

void trace_sound_commands(std::uint64_t tick, std::span<const SoundCommandRow> commands,
                          const SoundGeometry& geometry) {
  trace_sound_commands(pa_loops_file(), tick, commands, geometry);
}

// Gives the text of {fmt}'s fixed format by integer arithmetic where that is exact. `decimals`
// must be 3, 4 or 6, as any other value gets the scale for 6. For -2.5 with 3 decimals, y is 2500,
// which splits into 2 and 500 and gives "-2.500".
void append_fixed(std::string& out, float f, int decimals) {
  const double scale = decimals == 3 ? 1e3 : decimals == 4 ? 1e4 : 1e6;
  // A float times 10^k (k <= 6) is exact in a double: 24 + 14 mantissa bits.
  const double y = std::fabs(static_cast<double>(f)) * scale;
  // Below 9.0e15, just under 2^53, a double holds every whole number, so the floor, the remainder
  // and the rounding up are exact. Infinity, NaN and larger values go to {fmt} at the end.
  if (std::isfinite(y) && y < 9.0e15) {
    const double whole = std::floor(y);
    const double rest = y - whole;
    // Exact ties are left to {fmt}, whose rule for them is the reference.
    if (rest != 0.5) {
      const auto n = static_cast<std::uint64_t>(rest > 0.5 ? whole + 1.0 : whole);
      const auto unit = static_cast<std::uint64_t>(scale);
      char buf[32];
      char* end = buf + sizeof buf;
      // Digits come out lowest first, so the buffer is filled backwards from its end.
      char* p = end;
      std::uint64_t frac = n % unit;
      for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + frac % 10);
        frac /= 10;
      }
      *--p = '.';
      std::uint64_t integral = n / unit;
      do {
        *--p = static_cast<char>('0' + integral % 10);
        integral /= 10;
      } while (integral != 0);
      // The sign is taken from the input, not from the rounded number, so -0.0 keeps its minus as
      // it does in {fmt}.
      if (std::signbit(f)) *--p = '-';
      out.append(p, end);
      return;
    }
  }
  fmt::format_to(std::back_inserter(out), "{:.{}f}", f, decimals);
}

void append_vec3(std::string& out, kvq_physics::Vec3 v) {
  char buf[32];
  out += "Vec3(";
  const float c[3] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += ", ";
    // Without a precision, to_chars gives the shortest text that reads back as the same float, so
    // 0.1 stays "0.1"; 32 bytes are enough for that.
    const auto r = std::to_chars(buf, buf + sizeof buf, c[i]);
    out.append(buf, r.ptr);
  }
  out += ')';
}

// The row goes out in several writes, so the caller must hold the file's lock throughout or rows
// could mix. The result covers only the final newline.
bool write_car_trace_row(TraceWriter& w, std::int64_t tick, std::uint64_t car, const kvq_physics::vehicle::Vehicle& v) {
  const auto& m = v.orientation;
  thread_local std::string piece;
  piece.clear();
  // Each piece is its own write into the buffer; a failed one is dropped.
  const auto emit = [&] {
    (void)w.write(piece);
    piece.clear();
  };
  const auto f6 = [&](float x) {
    piece += ',';
    append_fixed(piece, x, 6);
  };
  fmt::format_to(std::back_inserter(piece), "{},{}", tick, car);
  // Every value brings its own leading comma, which lets the pieces join without a separator
  // between them.
  for (const float x : {v.position.x, v.position.y, v.position.z, v.velocity.x, v.velocity.y, v.velocity.z,
                        v.angular_velocity.x, v.angular_velocity.y, v.angular_velocity.z, m[0][2], m[1][2], m[2][2],
                        m[0][1], m[1][1], m[2][1]})
    f6(x);
  piece += ',';
  append_fixed(piece, v.rpm, 3);
  fmt::format_to(std::back_inserter(piece), ",{},{},{},{}", v.gear, v.steer, static_cast<unsigned>(v.throttle_raw),
                 static_cast<unsigned>(v.brake_raw));
  f6(v.body_height);
  f6(v.speed_est);
  emit();
  for (const auto& wh : v.wheels) {
    for (const float x : {wh.lateral, wh.longitudinal, wh.slip, wh.compression, wh.limit}) f6(x);
    emit();
  }
  fmt::format_to(std::back_inserter(piece), ",{},{},{}", v.engine_alive, v.shift_timer,
                 kvq_physics::random::random_state());
  emit();
  // The wheels are walked a second time because these columns come after the random state, not
  // beside the first five of each wheel.
  for (const auto& wh : v.wheels) {
    for (const float x : {wh.slip_vel[0], wh.slip_vel[2], wh.demand}) f6(x);
    emit();
  }
  for (const float z : v.damage) {
    piece += ',';
    append_fixed(piece, z, 4);
    emit();
  }
  return w.write("\n");
}

}  // namespace open_driftmoor::app::glue::pa_trace::trace_files
