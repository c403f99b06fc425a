/*
 * Formats netplay trace lines as text and writes them to a TraceWriter. The trace functions first
 * ask open whether the writer is usable, then build the line in a local buffer without holding the
 * lock, and emit writes it with its newline under one lock. car_record is the common body of the
 * AI and AO lines and of format_car_trace_record. Floats are printed as their bit patterns in hex,
 * so two traces can be compared exactly, and words written as literals are fixed columns that
 * carry no value from the car.
 */
#include "open_driftmoor/netplay/trace.hpp"

#include <bit>
#include <iterator>

#include <fmt/format.h>

namespace open_driftmoor::netplay::trace {
namespace {

namespace tf = app::glue::pa_trace::trace_files;
using Buffer = fmt::memory_buffer;

// The exact bits are kept, so 1.0 prints as 3f800000 and -0.0 as 80000000, where rounded decimals
// could hide a small difference.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
// Keeps the low 32 bits: -1 becomes ffffffff, and a bool becomes 0 or 1.
std::uint32_t word(std::int64_t v) { return static_cast<std::uint32_t>(v); }

void hex(Buffer& b, std::uint32_t v) { fmt::format_to(std::back_inserter(b), "{:08x}", v); }
void group(Buffer& b, std::initializer_list<std::uint32_t> words) {
  bool first = true;
  for (std::uint32_t w : words) {
    if (!first) b.push_back(' ');
    hex(b, w);
    first = false;
  }
}
void vec(Buffer& b, kvq_physics::Vec3 v) { group(b, {bits(v.x), bits(v.y), bits(v.z)}); }
// Joins four bytes with the lowest first, so 01 02 03 04 prints as 04030201 on any machine. The
// record's size has to be a multiple of 4, since a step reads up to r[i + 3].
void record_words(Buffer& b, const kvq_net::car_state::CarStateRecord& r) {
  for (std::size_t i = 0; i < r.size(); i += 4) {
    if (i != 0) b.push_back(' ');
    hex(b, std::uint32_t{r[i]} | (std::uint32_t{r[i + 1]} << 8) | (std::uint32_t{r[i + 2]} << 16) |
               (std::uint32_t{r[i + 3]} << 24));
  }
}
const char* flag(bool v) { return v ? "true" : "false"; }

// Writes and flushes one line under the writer's lock; a writer left broken
// by an earlier failure writes nothing.
void emit(TraceWriter& w, const Buffer& line) {
  // One lock covers text, newline and flush, so lines from two threads cannot mix. The buffer has
  // no closing zero, hence the explicit length in the write.
  tf::TraceLock lock(w);
  // Asked again although the trace functions have called open: that lock is released by now, and
  // the writer may have failed since.
  auto* out = lock.writer();
  if (out == nullptr) return;
  (void)out->write(std::string_view(line.data(), line.size()));
  (void)out->write("\n");
  (void)out->flush();
}

// An early answer that saves the formatting work when nothing would be written; it promises
// nothing about the later write.
bool open(TraceWriter& w) {
  // The writer is made once, before any line is asked for, and never
  // replaced: an absent one needs no lock.
  if (!w.writer) return false;
  tf::TraceLock lock(w);
  return lock.writer() != nullptr;
}

// Appends one car's record without a newline. The sections have a fixed order, so a reader finds a
// value by its section mark and its place after it.
void car_record(Buffer& b, std::string_view tag, std::uint64_t tick, std::uint64_t key,
                const kvq_physics::vehicle::Vehicle& c, const race_link::RemoteCar& entry, std::uint32_t race_value) {
  auto out = std::back_inserter(b);
  fmt::format_to(out, "{} {} car=00000000 idx={} pos/vel ", tag, tick, key);
  vec(b, c.position);
  b.push_back(' ');
  vec(b, c.velocity);
  // The record's leading words: its material class, age and airborne count.
  fmt::format_to(out, " 00000000 | M ");
  group(b, {c.material_class, c.ticks_alive, c.airborne_count});
  fmt::format_to(out, " | w ");
  vec(b, c.angular_velocity);
  fmt::format_to(out, " | blk ");
  // This block is packed afresh from the RemoteCar's fields, while the SI line prints the record
  // its caller hands in.
  record_words(b, repacked_state(entry));
  fmt::format_to(out, " | trk ");
  hex(b, race_value);
  fmt::format_to(out, " ffffffff | m ");
  hex(b, bits(c.ground_h));
  fmt::format_to(out, " 00000000 00000000 | x35c ");
  hex(b, bits(c.speed_est));
  fmt::format_to(out, " | x3a0 00000000 ");
  hex(b, bits(c.cos_tilt));
  fmt::format_to(out, " 00000000 | xd40 ");
  vec(b, c.accel_world);
  b.push_back(' ');
  vec(b, c.accel_local);
  fmt::format_to(out, " 00000000 00000000 00000000 00000000 00000000 00000000 | xdc4 ");
  group(b, {bits(c.dive), bits(c.roll_lp)});
  fmt::format_to(out, " | xd7c 00000000 ");
  // The byte sits in the top eight bits of the word, so 0x80 prints as 80000000.
  hex(b, std::uint32_t{c.throttle_byte} << 24);
  // The body's ground cache: its plane point, three zero words, its plane normal.
  fmt::format_to(out, " | xpl ");
  vec(b, c.tracker.plane_point);
  fmt::format_to(out, " 00000000 00000000 00000000 ");
  vec(b, c.tracker.plane_normal);
  // Per wheel: lateral and longitudinal force, demand, steer.
  fmt::format_to(out, " | xwh ");
  // Wheels are parted by a space, just like the words within them, so a reader has to count in
  // fours.
  for (std::size_t i = 0; i < c.wheels.size(); ++i) {
    const auto& w = c.wheels[i];
    if (i != 0) b.push_back(' ');
    group(b, {bits(w.lateral), bits(w.longitudinal), bits(w.demand), bits(w.steer)});
  }
}

}  // namespace

TraceWriter& process_writer() { return tf::net_remote_dump_file(); }

// Hands a remote car's fields to the packer under the packer's names: yaw_rate goes in as
// turn_rate, car_flags as extra and height_flag as flag.
kvq_net::car_state::CarStateRecord repacked_state(const race_link::RemoteCar& e) {
  kvq_net::car_state::CarStateInput in;
  in.orientation = e.orientation;
  // The packed tick has 32 bits, so a negative last_tick wraps: -1 becomes ffffffff.
  in.tick = static_cast<std::uint32_t>(e.last_tick);
  in.turn_rate = e.yaw_rate;
  in.velocity = e.velocity;
  in.position = e.position;
  in.steer = e.steer;
  in.brake = e.brake;
  in.extra = e.car_flags;
  in.flag = e.height_flag;
  return kvq_net::car_state::pack_car_state(in);
}

// taken and sender_tick come from the caller, the counters from the car as it stands at the call,
// so calling before or after the car is updated changes what the line shows.
void trace_state_in_line(TraceWriter& w, std::uint64_t tick, const race_link::RemoteCar& car,
                         std::uint32_t sender_tick, bool taken, const kvq_net::car_state::CarStateRecord& state) {
  if (!open(w)) return;
  Buffer b;
  fmt::format_to(std::back_inserter(b), "SI {} seat={} sender_tick={} taken={} lag={} avg={} fresh={} late={} stale={} got={} blk ",
                 tick, car.car_key, sender_tick, flag(taken), car.last_lag, car.smoothed_lag, car.on_time, car.late,
                 flag(car.stale), flag(car.has_state));
  record_words(b, state);
  emit(w, b);
}

// One tick fills both the leading column and now=, so the two agree.
void trace_state_now_line(TraceWriter& w, std::uint64_t tick) {
  if (!open(w)) return;
  Buffer b;
  fmt::format_to(std::back_inserter(b), "SN {} car=00000000 now={}", tick, tick);
  emit(w, b);
}

void trace_state_out_line(TraceWriter& w, std::uint64_t tick, const race_link::RemoteCar& car) {
  if (!open(w)) return;
  Buffer b;
  // The values follow in this order: last_tick, then after `lag` smoothed_lag, on_time, late and
  // last_lag, then a fixed zero word and stale, and after `da` snap and has_state. These are hex
  // words, where the SI line has decimals and true or false; a last_lag of -2 shows as fffffffe.
  fmt::format_to(std::back_inserter(b), "SO {} car=00000000 {:08x} lag {:08x} {:08x} {:08x} {:08x} 00000000 {:08x} da {:08x} {:08x}",
                 tick, word(car.last_tick), word(car.smoothed_lag), word(car.on_time), word(car.late),
                 word(car.last_lag), word(car.stale), word(car.snap), word(car.has_state));
  emit(w, b);
}

// Gives the same text as the AI and AO lines under the caller's tag, without a writer, a lock or a
// newline.
std::string format_car_trace_record(std::string_view tag, std::uint64_t tick, std::uint64_t key,
                                    const kvq_physics::vehicle::Vehicle& car, const race_link::RemoteCar& entry,
                                    std::uint32_t race_value) {
  Buffer b;
  car_record(b, tag, tick, key, car, entry, race_value);
  return fmt::to_string(b);
}

void trace_inputs_line(TraceWriter& w, std::uint64_t tick, std::uint64_t key, const kvq_physics::vehicle::Vehicle& car,
                       const race_link::RemoteCar& entry, std::uint32_t race_value) {
  if (!open(w)) return;
  Buffer b;
  car_record(b, "AI", tick, key, car, entry, race_value);
  emit(w, b);
}

// Shares car_record with trace_inputs_line, so the AI and AO lines of one tick can be compared
// column by column.
void trace_outputs_line(TraceWriter& w, std::uint64_t tick, std::uint64_t key, const kvq_physics::vehicle::Vehicle& car,
                        const race_link::RemoteCar& entry, std::uint32_t race_value) {
  if (!open(w)) return;
  Buffer b;
  car_record(b, "AO", tick, key, car, entry, race_value);
  emit(w, b);
}

void trace_body_line(TraceWriter& w, std::uint64_t tick, const kvq_physics::vehicle::Vehicle& c) {
  if (!open(w)) return;
  Buffer b;
  auto out = std::back_inserter(b);
  // Body: the orientation; specs: steering target and position; parts: the
  // damage pull; wheels: each wheel's spin and slip.
  fmt::format_to(out, "SB {} car=00000000 | qn ", tick);
  hex(b, c.ticks_alive);
  fmt::format_to(out, " | qbody ");
  for (std::size_t r = 0; r < 3; ++r) {
    if (r != 0) b.push_back(' ');
    group(b, {bits(c.orientation[r][0]), bits(c.orientation[r][1]), bits(c.orientation[r][2])});
  }
  fmt::format_to(out, " | q3a8 ");
  hex(b, bits(c.height_marker));
  fmt::format_to(out, " | qpts ");
  hex(b, bits(c.ground_h));
  fmt::format_to(out, " | qspecs ");
  // These two pass through word, not bits: a steer of 3 prints as 00000003 and not as a float
  // pattern.
  group(b, {word(c.steer_target), word(c.steer)});
  fmt::format_to(out, " | qparts ");
  hex(b, bits(c.damage_pull));
  fmt::format_to(out, " | q330 ");
  hex(b, bits(c.cos_tilt));
  fmt::format_to(out, " | qwh ");
  for (std::size_t i = 0; i < c.wheels.size(); ++i) {
    if (i != 0) b.push_back(' ');
    group(b, {bits(c.wheels[i].rotation), bits(c.wheels[i].slip)});
  }
  fmt::format_to(out, " | qrng 00000000 | qdmg ");
  // The damage values close the line, so their number can follow the array's size without moving
  // another column.
  for (std::size_t i = 0; i < c.damage.size(); ++i) {
    if (i != 0) b.push_back(' ');
    hex(b, bits(c.damage[i]));
  }
  emit(w, b);
}

}  // namespace open_driftmoor::netplay::trace
