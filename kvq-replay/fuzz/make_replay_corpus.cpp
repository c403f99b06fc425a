// Writes the seed corpora of the replay readers with the game's own writers
// and the testkit's field-by-field files:
//
//   fuzz_make_replay_corpus kvq-replay/fuzz/corpus
//
// Seeds stay small: title files are cut a little after the set-up area.
#include <string>
#include <vector>

#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_replay/replay/title_rpl.hpp"
#include "kvq_replay/replay/title_rpl_writer.hpp"
#include "kvq_replay/replay/title_slots.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/replay.hpp"

namespace {

using namespace kvq_game::replay;
using kvq_testkit::corpus::Seed;
using Bytes = std::vector<std::uint8_t>;

// A recording of `ticks` ticks of the given number of slots.
Bytes recording(std::size_t slots, std::uint64_t ticks) {
  // A block reaches the buffer once its eighth tick is in, so callers pass multiples of 8: 400
  // ticks of one slot make 50 blocks, while 12 ticks would keep just the first 8.
  ReplayStream s = new_recording();
  for (std::uint64_t t = 0; t < ticks; ++t) {
    // Slots run inside the tick because blocks carry no slot of their own: playback shares one
    // read position and hands blocks out in this same order.
    for (std::size_t slot = 0; slot < slots; ++slot) {
      // Sweeps the whole steering range the block format takes: remainder 0 gives -63, and 126
      // (tick 18 of slot 0) gives 63.
      const auto x = static_cast<std::int8_t>(static_cast<int>((t * 7 + slot) % 127) - 63);
      // Two blocks of constant 126, the cap, give the lane coder full runs; the next two change
      // every tick (16, 17, 18 and so on) and give it none.
      const auto y = static_cast<std::uint8_t>((t / 16) % 2 == 0 ? 126 : (t % 90));
      const auto z = static_cast<std::uint8_t>(t % 40 < 30 ? 0 : 100);
      // The local car's ramp flags flip every 8 ticks between none and bits 0 and 16, steering and
      // brake.
      replay_record_sample(s, slot, ReplaySample::pack(static_cast<std::uint8_t>(t % 4), static_cast<std::uint8_t>(t / 50 % 6), x, y, z),
                           slot == 0 ? static_cast<std::uint32_t>((t / 8) % 2) * 0x010001u : 0, t);
    }
  }
  const auto b = recorded_bytes(s);
  return {b.begin(), b.end()};
}

ReplayCarRecord car(std::int16_t type) {
  ReplayCarRecord c;
  c.car_type = type;
  // A two-byte UTF-8 character, which the title writer has to turn into one Latin-1 byte.
  c.driver_name = "Driver \xc3\xa9";
  c.part_ids = std::vector<std::int16_t>{1, 2, 3};
  // Must stay as long as part_ids, one damage value per part.
  c.part_damage = {4, 5, 6};
  c.starting_pos = static_cast<std::uint32_t>(type);
  // In kCarSetupKeys order: front downforce 50, rear 40, brake bias 30, up to final ratio 14.
  c.car_setup = std::array<float, 17>{50, 40, 30, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  c.skills = std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  c.extra_colours = ExtraColours{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 10};
  c.colour = {10, 20, 30};
  return c;
}

ReplayRecord single_race() {
  ReplayRecord r;
  r.track_name = "loop";
  r.car_file_name = "car";
  r.car_spec_name = "variant";
  r.driver_name = "Me";
  r.local_car = car(1);
  r.opponent_cars = std::vector<ReplayCarRecord>{car(2), car(3), car(4)};
  // Has to match the length of opponent_cars; with the local car it makes the 4 that title_of
  // passes as car count.
  r.opponent_count = 3;
  r.camera_list = std::vector<std::int32_t>{1, 2, 3, 4};
  r.mission = std::array<std::int32_t, 12>{};
  r.fegame_type = 9;
  r.race_type = 1;
  r.setup_half_2200 = 5;
  // With setup_choice_36 left unset and local_transmission false, the record holds all three
  // states of a tri-state.
  r.setup_choice_24 = true;
  r.local_transmission = false;
  r.opponent_transmission = true;
  r.laps = 3;
  r.stream = recording(1, 400);
  r.end_tick = 400;
  return r;
}

ReplayRecord network_race() {
  ReplayRecord r;
  r.track_name = "net";
  LaunchStream l;
  l.local_slot = 1;
  // The seats take slots 0 and 2, leaving slot 1 to the local player; the ids are those of
  // kSlotRows, such as 543 for .TYPE.
  l.seats = {{"Ann", {{543, {5}}, {583, {0}}}, 1, 0}, {"Bo", {{549, {0xFF00}}}, std::nullopt, 2}};
  l.extra_cars = {{"van", {'v', 'a', 'n'}, 7}};
  l.local_options = {{315, {0x41414141}}};
  l.environment = {{"weather", 1}, {"fog", 2}, {"time", 3}};
  l.camera_words = std::vector<std::int32_t>{9};
  r.launch = l;
  r.stream = recording(3, 160);
  r.end_tick = 160;
  return r;
}

Bytes title_of(const ReplayRecord& r, std::size_t keep) {
  Bytes b = encode_title_rpl(r, r.end_tick, r.stream, 0x000101, 4,
                             [](std::int16_t t) { return CarNames{"file" + std::to_string(t), "variant"}; });
  // Shortens the full 118,312 bytes; a larger keep would append zeros instead.
  b.resize(keep);
  return b;
}

// Built by the testkit because write_prpl_replay writes version 4 alone; the car therefore has no
// extra colours.
Bytes version3() {
  kvq_testkit::replay::PrplCar c;
  c.car_type = 3;
  c.driver_name = "three";
  c.part_ids = std::vector<std::int16_t>{7};
  c.part_damage = {1};
  return kvq_testkit::replay::PrplFile(3)
      .texts("t", "f", "s", "d")
      .fixed({})
      .stream(recording(1, 16))
      .no_launch()
      .first_extension(255, 255, 0, {})
      .second_extension()
      .presence(true)
      .car(c)
      .presence(false)
      .presence(false)
      .u8(255).u8(255).u8(1).u8(0)
      .build();
}

std::vector<Seed> seeds() {
  return {
      {"prpl_replay", "empty.prpl", [] { return write_prpl_replay({}); }},
      {"prpl_replay", "single.prpl", [] { return write_prpl_replay(single_race()); }},
      {"prpl_replay", "network.prpl", [] { return write_prpl_replay(network_race()); }},
      {"prpl_replay", "version3.prpl", version3},
      {"prpl_replay", "cut.prpl",
       [] {
         Bytes b = write_prpl_replay(network_race());
         // The recorded stream keeps the file far longer than 40 bytes, so the subtraction cannot
         // wrap.
         b.resize(b.size() - 40);
         return b;
       },
       true},
      {"title_rpl", "single.rpl", [] { return title_of(single_race(), kTitleStreamAt + 600); }},
      {"title_rpl", "network.rpl", [] { return title_of(network_race(), kTitleStreamAt + 900); }},
      {"title_rpl", "setup_only.rpl", [] { return title_of({}, kTitleSetupBytes); }},
      {"title_rpl", "short.rpl", [] { return title_of({}, kTitleSetupBytes - 1); }, true},
      {"replay_stream", "one_slot.bin", [] { return recording(1, 800); }},
      {"replay_stream", "nine_slots.bin", [] { return recording(9, 200); }},
      {"replay_stream", "cut_lane.bin",
       [] {
         Bytes b = recording(2, 64);
         // A block takes at least 11 bytes, so losing 5 ends the data inside the last one.
         b.resize(b.size() - 5);
         return b;
       }},
      {"replay_stream", "runs.bin", [] { return Bytes{65, 65, 65, 65, 65, 65, 65, 65, 4, 255, 200, 9, 2, 3, 4, 255, 9, 5}; }},
  };
}

bool accepted(const std::string& reader, std::span<const std::uint8_t> bytes) {
  if (reader == "prpl_replay") return read_prpl_replay(bytes).has_value();
  if (reader == "title_rpl") return convert_title_rpl(bytes).has_value();
  // Playback installs any bytes, so stream seeds have nothing to fail; a misspelt reader name
  // would also land here and count as accepted.
  return true;
}

}  // namespace

int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
