/*
 * Builds race packages in memory: the options of a race and the pad input of its seats. Race
 * settings and seats become option records, which package_with joins into one message, while each
 * racing seat's pad words go to the slot of its pid and are turned into frames. driving_package
 * makes up such seats by formula, and package_json writes a package as text with its bytes in hex.
 * Apart from that, catalogue_file builds a small car database, which catalogue() reads back
 * through the parser.
 */
#include "kvq_testkit/resim.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kvq_testkit/career.hpp"
#include "kvq_testkit/net.hpp"

namespace kvq_testkit::resim {

namespace opt = kvq_net::options;
namespace ex = kvq_net::exchange;

namespace {

// Only a view: the string has to outlive it.
std::span<const std::uint8_t> bytes_of_text(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::vector<opt::OptionRecord> race_records(const std::string& track, std::uint32_t laps, std::uint32_t seed) {
  opt::HostSetup host;
  host.track_name = track;
  host.num_laps = laps;
  host.skill = 1;
  host.damage = 1;
  auto records = opt::build_setup_records(host);
  records.push_back({37, seed});  // RAND_SEED
  return records;
}

// i is the seat's number among the racing seats, not its pid. Empty texts and unset values produce
// no record, while a value set to 0 is still written.
std::vector<opt::OptionRecord> seat_records(const Seat& s, std::uint32_t i) {
  std::vector<opt::OptionRecord> out;
  if (!s.file.empty()) out.push_back(opt::car_text_record(opt::kFileName, i, bytes_of_text(s.file)));
  if (!s.variant.empty()) out.push_back(opt::car_text_record(318, i, bytes_of_text(s.variant)));
  if (!s.driver.empty()) out.push_back(opt::car_text_record(315, i, bytes_of_text(s.driver)));
  if (s.model) out.push_back({586, i, *s.model});
  if (s.tiny) out.push_back({591, i, *s.tiny});
  if (s.colour) out.push_back({opt::kColour, i, *s.colour});
  if (s.starting_pos) out.push_back({opt::kStartingPos, i, *s.starting_pos});
  for (const auto& [id, words] : s.more) {
    // The words follow the id and the seat number: words 5 and 6 for seat 2 give id, 2, 5, 6.
    opt::OptionRecord r{id, i};
    r.insert(r.end(), words.begin(), words.end());
    out.push_back(std::move(r));
  }
  return out;
}

Package package_of(const std::vector<Seat>& seats, const std::string& track, std::uint32_t laps,
                   std::uint32_t seed) {
  return package_with(seats, race_records(track, laps, seed));
}

// The given records come first and the seats' own follow. With seats racing, not racing, racing,
// the third gets race index 1; the second stays in p.seats but adds no records or pads.
Package package_with(const std::vector<Seat>& seats, std::vector<opt::OptionRecord> records) {
  Package p;
  p.seats = seats;
  std::uint32_t race_index = 0;
  std::array<std::vector<ex::PadWord>, ex::kSlots> pads;
  for (const Seat& s : seats) {
    if (!s.in_race) continue;
    const auto own = seat_records(s, race_index++);
    records.insert(records.end(), own.begin(), own.end());
    // The slot goes by pid, unlike the records. The check keeps a large pid from writing past the
    // array; such a seat has records but no pad input. If two seats share a pid, the later one's
    // pads stay.
    if (s.pid < ex::kSlots) pads[s.pid] = s.pads;
  }
  p.options.push_back({true, net::option_message(records)});
  p.frames = net::exchange_frames(pads);
  return p;
}

// Uses no random numbers, so equal arguments give equal packages. There are 32 words to a second:
// 10 seconds make 320.
Package driving_package(std::size_t seats, double seconds) {
  std::vector<Seat> list;
  const auto words = static_cast<std::size_t>(std::lround(seconds * 32.0));
  for (std::size_t s = 0; s < seats; ++s) {
    Seat seat;
    seat.pid = static_cast<std::uint8_t>(s);
    seat.driver = fmt::format("Driver {}", s);
    seat.starting_pos = static_cast<std::uint32_t>(s + 1);
    seat.colour = 0x102030u * static_cast<std::uint32_t>(s + 1);
    // Steer runs from -30 to 30, rising 3 a word until the remainder wraps at 61. The seat number
    // shifts it, so seat 0 starts at -30 and seat 1 at -19.
    for (std::size_t k = 0; k < words; ++k) {
      // Full throttle with a slow weave; a brake now and then; a gear
      // change request every few seconds.
      const auto steer = static_cast<std::int8_t>(static_cast<int>((k * 3 + s * 11) % 61) - 30);
      // On for 12 words out of 160, which is 0.375 of every 5 seconds, beginning with the first
      // word.
      const auto brake = static_cast<std::uint8_t>(k % 160 < 12 ? 100 : 0);
      // Set at words 0, 96, 192 and so on, once every 3 seconds.
      const auto flags = static_cast<std::uint8_t>(k % 96 == 0 ? 4 : 0);
      seat.pads.push_back(ex::PadWord::pack(flags, 0, steer, 126, brake));
    }
    list.push_back(std::move(seat));
  }
  return package_of(list);
}

std::string hex(const Bytes& bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

// The arguments are JSON text already, quotes included, and are pasted in as they are. One left
// out drops its member, so partial packages can be written too.
std::string package_text(const std::optional<std::string>& format, const std::optional<std::string>& roster,
                         const std::optional<std::string>& options, const std::optional<std::string>& frames) {
  std::vector<std::string> members;
  if (format) members.push_back("\"format\":" + *format);
  if (roster) members.push_back("\"roster\":" + *roster);
  if (options) members.push_back("\"options\":" + *options);
  if (frames) members.push_back("\"frames\":" + *frames);
  return "{" + fmt::format("{}", fmt::join(members, ",")) + "}";
}

std::string package_json(const Package& p) {
  std::vector<std::string> roster;
  for (const Seat& s : p.seats) roster.push_back(fmt::format("{{\"pid\":{},\"in_race\":{}}}", s.pid, s.in_race));
  std::vector<std::string> options;
  for (const Chunk& c : p.options)
    options.push_back(fmt::format("{{\"launch\":{},\"hex\":\"{}\"}}", c.launch, hex(c.bytes)));
  // Frames are joined without separators into one hex string; the 24 only sizes the reserve.
  Bytes frames;
  frames.reserve(p.frames.size() * 24);
  for (const auto& f : p.frames) frames.insert(frames.end(), f.begin(), f.end());
  return package_text("\"olresim1\"", "[" + fmt::format("{}", fmt::join(roster, ",")) + "]",
                      "[" + fmt::format("{}", fmt::join(options, ",")) + "]", "\"" + hex(frames) + "\"");
}

Bytes catalogue_file() {
  struct Car {
    std::uint16_t id;
    const char* model;
    const char* variant;
    std::uint16_t number;
    std::vector<std::uint16_t> stock;
    bool paint;
  };
  const Car cars[] = {{12, "abc", "abc", 1, {1}, true}, {20, "Vee", "vee_sport", 7, {5, 6}, false},
                      {21, "Vee", "vee_sport", 8, {9}, false}};
  std::vector<ByteBuilder> records;
  for (const Car& c : cars) {
    auto r = car_db_record();
    r.poke_u16(0, c.id);
    poke_text(r, 2, c.model);
    poke_text(r, 127, c.model);
    poke_text(r, 177, c.variant);
    poke_text(r, 277, c.variant);
    r.poke_u16(448, c.number);
    r.poke_u16(956, static_cast<std::uint16_t>(c.stock.size()));
    // The count at 956 is followed by two bytes per entry, so a stock of two fills 958 and 960.
    for (std::size_t k = 0; k < c.stock.size(); ++k) r.poke_u16(958 + 2 * k, c.stock[k]);
    if (c.paint) r.poke_u16(998, 1).poke_u32_be(1004, 0x0A141E);
    records.push_back(std::move(r));
  }
  return db_file(records);
}

std::vector<kvq_formats::career::CarDbEntry> catalogue() {
  return kvq_formats::career::parse_car_db(catalogue_file()).value();
}

}  // namespace kvq_testkit::resim
