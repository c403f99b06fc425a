// The network state dump: with KVQ_NET_DUMP naming a file, every seated
// car's physical state (and the traffic's, and the shared generator's) as
// exact bit patterns, one line per car per tick, so that two machines of a
// network race compare tick by tick; beside it the cars' specifications
// once (".specs") and their whole records at tick 0 (".t1").
#include <bit>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_physics/listing.hpp"
#include "kvq_physics/random.hpp"
#include "open_driftmoor/app/simulate/net_dump.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::race_state {

// Each tick, write_network_dump gathers the seated cars in seat order, formats their lines into
// one local buffer and hands that to the open file in a single write. The file opens on the first
// tick that has a path, a player car and a seat table, or beforehand through
// open_network_dump_writer. The open writer and the flag that an opening was tried both live in
// the race state, so a failed opening is not repeated on later ticks. The companion files go
// through write_companion, which opens and closes its own file.
struct NetDumpWriter {
  std::FILE* file = nullptr;
  // Handed to the stream by setvbuf, so it must outlive the stream.
  char buffer[8192];
};

// The file is closed before the delete because fclose still writes out of the buffer inside the
// writer.
void NetDumpCloser::operator()(NetDumpWriter* w) const noexcept {
  if (w->file != nullptr) std::fclose(w->file);  // flushes the buffer
  delete w;
}

}  // namespace open_driftmoor::app::race_start::race_state

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

namespace rs = race_start::race_state;
using kvq_physics::vehicle::Vehicle;

// Traffic car i is written under id 100 + i, so the third car is 102; the generator's line uses
// 900.
constexpr std::uint32_t kTrafficIds = 100;
constexpr std::uint32_t kRandomId = 900;
constexpr std::size_t kMaxDumpSeats = 64;

// Points into the race state without owning it, so it is good only while the car list stays
// unchanged.
struct DumpSeat {
  std::uint32_t seat;
  const rs::OpponentCar* car;
};

// The seat list, sorted by seat; none without a session or a seat table.
std::size_t dump_seats(const state::AppState& app, DumpSeat (&out)[kMaxDumpSeats]) {
  const auto& race = app.race;
  std::size_t n = 0;
  auto add = [&](std::uint32_t seat, const rs::OpponentCar& car) {
    // Seats past the 64th are dropped.
    if (n < kMaxDumpSeats) out[n++] = {seat, &car};
  };
  // A session takes precedence: while there is one, the seat table is not consulted, even if the
  // session names no seats.
  if (const auto* s = app.services.net_session.get()) {
    if (const auto own = s->own_race_seat(); own && race.player_car) add(*own, *race.player_car);
    for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
      if (const auto seat = s->nth_remote_seat(i)) add(*seat, race.opponent_cars[i]);
    }
  } else if (race.seat_table) {
    // -1 marks a car without a seat and must be caught before the cast, which would turn it into
    // 4294967295.
    if (race.player_car && race.seat_table->own_seat != -1) {
      add(static_cast<std::uint32_t>(race.seat_table->own_seat), *race.player_car);
    }
    const auto& seats = race.seat_table->seats;
    for (std::size_t i = 0; i < race.opponent_cars.size() && i < seats.size(); ++i) {
      if (seats[i] != -1) add(static_cast<std::uint32_t>(seats[i]), race.opponent_cars[i]);
    }
  }
  // The own car is added first but may hold any seat, so sorting gives machines with different own
  // seats the same line order.
  std::stable_sort(out, out + n, [](const DumpSeat& a, const DumpSeat& b) { return a.seat < b.seat; });
  return n;
}

// Replaces any earlier file at the path and writes one headed block per seat, with the text that
// listing returns for the car. False means the file could not be opened.
template <class F>
bool write_companion(const std::string& path, std::span<const DumpSeat> seats, F listing) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  for (const DumpSeat& s : seats) {
    const std::string text = fmt::format("=== car {}\n{}\n", s.seat, listing(*s.car));
    std::fwrite(text.data(), 1, text.size(), f);
  }
  std::fclose(f);
  return true;
}

using DumpBuffer = fmt::basic_memory_buffer<char, 8192>;
// Writes the bits rather than a decimal, so 1.0f becomes ",3f800000" and even 0.0 and -0.0 differ.
// The leading comma lets values follow the tick and id directly.
void put_hex(DumpBuffer& b, float v) { fmt::format_to(std::back_inserter(b), ",{:08x}", std::bit_cast<std::uint32_t>(v)); }
void put_hex(DumpBuffer& b, kvq_physics::Vec3 v) {
  put_hex(b, v.x);
  put_hex(b, v.y);
  put_hex(b, v.z);
}
// The order here is the column order of both car and traffic lines; changing it makes dumps
// incomparable with earlier ones.
void put_body(DumpBuffer& b, const Vehicle& car) {
  put_hex(b, car.position);
  put_hex(b, car.velocity);
  for (const auto& row : car.orientation) {
    for (float e : row) put_hex(b, e);
  }
  put_hex(b, car.angular_velocity);
  put_hex(b, car.rpm);
}

// Needs race.seat_table to be set, which the caller checks. The tried flag is raised before the
// opening, so a failure warns once instead of on each tick.
void open_dump(state::AppState& app, std::string_view path) {
  auto& race = app.race;
  race.net_dump_tried = true;
  const std::string p(path);
  auto writer = std::unique_ptr<rs::NetDumpWriter, rs::NetDumpCloser>(new rs::NetDumpWriter);
  writer->file = std::fopen(p.c_str(), "wb");
  if (writer->file == nullptr) {
    KVQ_WARN("network state dump not opened; it stays off for this race", field("path", p));
    return;
  }
  // setvbuf has to come before any other use of the stream.
  std::setvbuf(writer->file, writer->buffer, _IOFBF, sizeof writer->buffer);
  // Only the pointer moves; the writer stays at its heap address, so the stream's buffer remains
  // valid.
  race.net_dump = std::move(writer);

  // The specifications of the seat table's cars, the player first among equal seats.
  DumpSeat seats[kMaxDumpSeats];
  std::size_t n = 0;
  const auto& table = *race.seat_table;
  if (race.player_car && table.own_seat != -1) seats[n++] = {static_cast<std::uint32_t>(table.own_seat), &*race.player_car};
  for (std::size_t i = 0; i < race.opponent_cars.size() && i < table.seats.size() && n < kMaxDumpSeats; ++i) {
    if (table.seats[i] != -1) seats[n++] = {static_cast<std::uint32_t>(table.seats[i]), &race.opponent_cars[i]};
  }
  std::stable_sort(seats, seats + n, [](const DumpSeat& a, const DumpSeat& b) { return a.seat < b.seat; });
  write_companion(p + ".specs", std::span<const DumpSeat>(seats, n),
                  [](const rs::OpponentCar& c) { return kvq_physics::listing::car_specs_listing(c.specs); });
}

}  // namespace

void write_network_dump(state::AppState& app, std::optional<std::string_view> path) {
  auto& race = app.race;
  // A missing path prevents opening, but a dump that is already open goes on being written.
  if (!race.net_dump && !race.net_dump_tried && race.player_car && race.seat_table && path) open_dump(app, *path);
  if (!race.net_dump) return;
  DumpSeat seats[kMaxDumpSeats];
  const std::size_t n = dump_seats(app, seats);
  // With a session or a seat table but no seated car, the traffic and generator lines are still
  // written.
  if (n == 0 && !app.services.net_session && !race.seat_table) return;
  const std::uint64_t tick = race.race_tick;
  if (tick == 0 && path) {
    write_companion(std::string(*path) + ".t1", std::span<const DumpSeat>(seats, n),
                    [](const rs::OpponentCar& c) { return kvq_physics::listing::vehicle_listing(c.vehicle); });
  }
  DumpBuffer b;
  for (std::size_t i = 0; i < n; ++i) {
    const Vehicle& car = seats[i].car->vehicle;
    fmt::format_to(std::back_inserter(b), "{},{}", tick, seats[i].seat);
    put_body(b, car);
    // Cast to float so that steer is written as a bit pattern like the columns before it.
    put_hex(b, static_cast<float>(car.steer));
    fmt::format_to(std::back_inserter(b), ",{}\n", car.gear);
  }
  if (race.traffic) {
    const auto& t = *race.traffic;
    // Cars and bodies are read by the same index, so the shorter list sets the limit.
    const std::size_t count = std::min(t.cars.size(), t.bodies.size());
    for (std::size_t i = 0; i < count; ++i) {
      fmt::format_to(std::back_inserter(b), "{},{}", tick, kTrafficIds + i);
      put_body(b, t.bodies[i]);
      // The last two columns of a traffic line hold the active flag, 3f800000 or 00000000, and the
      // slice, where a race car has steer and gear.
      put_hex(b, t.cars[i].active != 0 ? 1.0f : 0.0f);
      fmt::format_to(std::back_inserter(b), ",{}\n", t.cars[i].slice);
    }
  }
  fmt::format_to(std::back_inserter(b), "{},{},{:08x},0\n", tick, kRandomId, kvq_physics::random::random_state());
  // Write errors are left to the buffer's next flush; the dump is diagnostic.
  std::fwrite(b.data(), 1, b.size(), race.net_dump->file);
}

// Closes any open dump first, so its buffered lines reach the disk before a new file is opened,
// perhaps at the same path. Raising the tried flag keeps write_network_dump from opening another
// one if this fails. No ".specs" file is written this way.
bool open_network_dump_writer(state::AppState& app, const std::string& path) {
  auto& race = app.race;
  race.net_dump.reset();
  race.net_dump_tried = true;
  auto writer = std::unique_ptr<rs::NetDumpWriter, rs::NetDumpCloser>(new rs::NetDumpWriter);
  writer->file = std::fopen(path.c_str(), "wb");
  if (writer->file == nullptr) return false;
  std::setvbuf(writer->file, writer->buffer, _IOFBF, sizeof writer->buffer);
  race.net_dump = std::move(writer);
  return true;
}

void network_dump(state::AppState& app, TickContext&) {
  const auto path = kvq_game::enhanced::ensure_env_switches().text(kvq_game::enhanced::Switch::kvq_net_dump);
  write_network_dump(app, path);
}

}  // namespace open_driftmoor::app::simulate
