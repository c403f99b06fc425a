// The race step's physics trace: racers' rows, cops' and traffic rows, the
// player's wheel lines, the shared police/traffic value and, at a race's
// first step, the car specs dump.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "kvq_settings/enhanced.hpp"
#include "kvq_physics/listing.hpp"
#include "kvq_physics/random.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"

namespace open_driftmoor::app::glue::pa_trace::trace_files {

namespace {

using kvq_physics::Mat3;
using kvq_physics::Vec3;

void append_hex(std::string& out, std::uint32_t v) { fmt::format_to(std::back_inserter(out), "0x{:x}", v); }

void append_patch(std::string& out, const kvq_physics::collision::Patch& p) {
  out += "Patch(";
  append_vec3(out, p.p0);
  out += ", ";
  append_vec3(out, p.p1);
  out += ", ";
  append_vec3(out, p.p2);
  out += ", ";
  append_hex(out, p.word);
  out += ')';
}

// The matrix is indexed row first, so a column takes one element from each row.
Vec3 column(const Mat3& m, int c) { return {m[0][c], m[1][c], m[2][c]}; }

// A cop's or traffic car's row: frame, slice, speed and the random state;
// the racers' engine and tyre columns are zero.
void write_mover_row(TraceWriter& w, std::string& line, std::int64_t tick, std::uint64_t n, Vec3 p, Vec3 v, Vec3 av,
                     const Mat3& m, float speed, std::uint64_t slice, bool active, float slip0) {
  line.clear();
  fmt::format_to(std::back_inserter(line), "{},{}", tick, n);
  // After position, velocity and angular velocity come the third and then the second column of the
  // orientation, the same order as in write_car_trace_row.
  for (const float x : {p.x, p.y, p.z, v.x, v.y, v.z, av.x, av.y, av.z, m[0][2], m[1][2], m[2][2], m[0][1], m[1][1],
                        m[2][1]}) {
    line += ',';
    append_fixed(line, x, 6);
  }
  // These six zeros stand where a racer's row has rpm, gear, steer, throttle, brake and body
  // height, so the speed falls in the racers' speed column.
  line += ",0,0,0,0,0,0,";
  append_fixed(line, speed, 6);
  // The next three values take the places of the first wheel's lateral, longitudinal and slip
  // columns. A column added to write_car_trace_row needs a matching one here, or the rows no
  // longer line up.
  fmt::format_to(std::back_inserter(line), ",{},{},", slice, active ? 1 : 0);
  append_fixed(line, slip0, 6);
  // cmp0..lim3 (17), alive and shtm, then rng, then su0..z9 (22).
  line += ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
  fmt::format_to(std::back_inserter(line), ",{}", kvq_physics::random::random_state());
  line += ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
  (void)w.write(line);
}

void write_wheel_lines(TraceWriter& w, std::int64_t tick, const kvq_physics::vehicle::Vehicle& car) {
  std::string out;
  for (std::size_t i = 0; i < car.wheels.size(); ++i) {
    const auto& wh = car.wheels[i];
    fmt::format_to(std::back_inserter(out), "{} {} hd ", tick, i);
    append_fixed(out, wh.height_d, 6);
    out += " z ";
    append_hex(out, wh.zone);
    out += " wp ";
    append_vec3(out, wh.world_pos);
    out += wh.tracker.changed ? " ch true " : " ch false ";
    // A wheel without a patch ends its line with "nopatch" and has no normal either, so the lines
    // differ in length.
    if (wh.tracker.patch) {
      const auto& p = *wh.tracker.patch;
      out += "patch ";
      append_vec3(out, p.p0);
      out += ' ';
      append_vec3(out, p.p1);
      out += ' ';
      append_vec3(out, p.p2);
      out += " w ";
      append_hex(out, p.word);
      out += " n ";
      append_vec3(out, wh.tracker.normal);
      out += '\n';
    } else {
      out += "nopatch\n";
    }
    (void)w.write(out);
    // Emptied after each wheel, so that every line is written once and the car line below starts
    // afresh.
    out.clear();
  }
  const auto& b = car.tracker;
  fmt::format_to(std::back_inserter(out), "{} car ch {} patch ", tick, b.changed);
  if (b.patch)
    append_patch(out, *b.patch);
  else
    out += "None";
  out += " plane_n ";
  append_vec3(out, b.plane_normal);
  out += " plane_p ";
  append_vec3(out, b.plane_point);
  out += " n ";
  append_vec3(out, b.normal);
  out += '\n';
  (void)w.write(out);
  (void)w.flush();
}

void write_specs_dump(const std::string& path, const race_start::race_state::RaceState& race) {
  const std::string text = specs_dump_text(race);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The close comes first in the condition so that it happens even after a short write; it can
  // also bring out a late write error, and either failure removes the file.
  if (std::fclose(f) != 0 || !ok) std::remove(path.c_str());  // no half dump
}

}  // namespace

// The player's car must be present, as it is dereferenced unchecked; write_step_trace tests for it
// before anything else.
std::string specs_dump_text(const race_start::race_state::RaceState& race) {
  const auto& player = *race.player_car;
  std::string out = kvq_physics::listing::car_specs_listing(player.specs);
  out += '\n';
  if (race.track && player.progress) {
    const auto& slices = race.track->slices;
    const std::uint64_t s = player.progress->slice;
    const std::uint64_t n = slices.size();
    // The window runs from two slices before the player's to two after, cut at the ends of the
    // track: slice 10 lists 8 to 12, slice 1 lists 0 to 3.
    const std::uint64_t from = s >= 2 ? s - 2 : 0;
    const std::uint64_t to = std::min<std::uint64_t>(s + 3, n);
    for (std::uint64_t i = from; i < to; ++i) {
      const auto& sl = slices[i];
      fmt::format_to(std::back_inserter(out), "slice {} centre ", i);
      append_vec3(out, sl.position);
      out += " up ";
      append_vec3(out, sl.up);
      out += " fwd ";
      append_vec3(out, sl.forward);
      out += " lat ";
      append_vec3(out, sl.right);
      out += '\n';
    }
    const auto& m = player.vehicle.orientation;
    out += "car rows ";
    for (int c = 0; c < 3; ++c) {
      if (c > 0) out += ' ';
      append_vec3(out, column(m, c));
    }
    out += '\n';
  }
  return out;
}

// Built on the first call, so the switches are read once and a later change to them has no effect
// on the trace.
PhysicsTrace& process_physics_trace() {
  static PhysicsTrace trace = [] {
    const auto& sw = kvq_game::enhanced::ensure_env_switches();
    const auto p = sw.text(kvq_game::enhanced::Switch::kvq_pa_trace);
    return PhysicsTrace(p ? std::optional<std::string>(*p) : std::nullopt,
                        sw.is_set(kvq_game::enhanced::Switch::kvq_pa_rnglog));
  }();
  return trace;
}

void write_step_trace(PhysicsTrace& trace, const race_start::race_state::RaceState& race, std::int64_t tick) {
  if (!trace.path || !race.player_car) return;
  // Must come before the lock is taken, because opening the file takes the same lock itself. A
  // failed open is not tried again, and the missing writer then ends every later call early.
  ensure_open_path(trace.main, *trace.path, kPaTrace);
  // Held to the end of the function, so the rows of one tick stay together. The wheels and cap
  // locks are taken inside it; code that needs several of them must keep this order, main first,
  // to avoid a deadlock.
  TraceLock main_lock(trace.main);
  TraceWriter* w = main_lock.writer();
  if (!w) return;
  // The marker goes to its own stream ahead of the row, which splits whatever else is printed
  // there by tick.
  if (trace.rng_markers && trace.marker_stream) (void)std::fprintf(trace.marker_stream, "ROW %lld\n", static_cast<long long>(tick));
  if (tick == -1) write_specs_dump(*trace.path + ".specs", race);
  const auto& player = race.player_car->vehicle;
  (void)write_car_trace_row(*w, tick, 0, player);
  {
    ensure_open_path(trace.wheels, *trace.path, kPaTraceWheels);
    TraceLock lock(trace.wheels);
    if (TraceWriter* ww = lock.writer()) write_wheel_lines(*ww, tick, player);
  }
  // One running number covers all cars: the player is 0, then come opponents, cops and traffic.
  // With three opponents and two cops, traffic starts at 6. Inactive cops and traffic cars still
  // get a row and a number, so a car's number does not shift when it goes idle.
  std::uint64_t n = 1;
  for (const auto& car : race.opponent_cars) (void)write_car_trace_row(*w, tick, n++, car.vehicle);
  thread_local std::string line;
  // The last argument, the target speed, is what these rows carry in the wheel slip column.
  if (race.police)
    for (const auto& c : race.police->cops)
      write_mover_row(*w, line, tick, n++, c.position, c.velocity, c.angular_velocity, c.orientation, c.speed, c.slice,
                      c.active != 0, c.target_speed);
  if (race.traffic)
    for (const auto& c : race.traffic->cars)
      write_mover_row(*w, line, tick, n++, c.position, c.velocity, c.angular_velocity, c.orientation, c.speed, c.slice,
                      c.active != 0, c.target_speed);
  (void)w->flush();
  {
    ensure_open_path(trace.cap, *trace.path, kPaTraceCap);
    TraceLock lock(trace.cap);
    if (TraceWriter* cw = lock.writer()) {
      // The police value wins when both exist, and 0 is written when there is neither.
      const float shared = race.police ? race.police->lane_limit_seen : race.traffic ? race.traffic->lane_limit : 0.0f;
      line.clear();
      fmt::format_to(std::back_inserter(line), "{} 0.000000 ", tick);
      append_fixed(line, shared, 6);
      line += " 0.000000\n";
      (void)cw->write(line);
      (void)cw->flush();
    }
  }
}

}  // namespace open_driftmoor::app::glue::pa_trace::trace_files
