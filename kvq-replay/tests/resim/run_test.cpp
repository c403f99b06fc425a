/*
 * Builds synthetic race packages with the test kit, turns them into a replay setup and checks what
 * `resimulate_race` makes of them. Most tests go through `run_of`, which writes a package as JSON,
 * reads it back with `read_resim_setup` and passes the result on with the kit's catalogue, so the
 * reader is exercised as well. Failures are compared by their full text. The successful runs are
 * checked for pad samples, tick counts, the followed seat and the launch record. A few helpers,
 * such as `frames_ticks` and `seat_option_text`, are also called directly on hand-made data.
 */
#include "kvq_replay/resim/run.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_testkit/resim.hpp"

namespace resim_run_test {

namespace tk = kvq_testkit::resim;
namespace opt = kvq_net::options;
using kvq_game::resim::package::ResimSetup;
using kvq_game::resim::run::frames_ticks;
using kvq_game::resim::run::resimulate_race;
using kvq_game::resim::run::ResimRun;

// Goes through the JSON text, not straight to a `ResimSetup`. A package that cannot be read is
// reported as a non-fatal failure and an empty setup is returned, so the calling test carries on.
ResimSetup setup_of(const tk::Package& p) {
  const std::string text = tk::package_json(p);
  auto r = kvq_game::resim::package::read_resim_setup(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // The streamed `r.error()` is evaluated only when the check fails, which matters because an
  // expected holding a value has no error to read.
  EXPECT_TRUE(r) << r.error();
  return r.value_or(ResimSetup{});
}

// A seat of the demo car with one pad word pair.
tk::Seat seat(std::uint8_t pid) {
  tk::Seat s;
  s.pid = pid;
  s.pads = {kvq_net::exchange::PadWord::pack(0, 0, 10, 100, 0), kvq_net::exchange::PadWord::pack(0, 0, 10, 100, 0)};
  return s;
}

std::expected<ResimRun, std::string> run_of(const tk::Package& p) {
  const auto catalogue = tk::catalogue();
  return resimulate_race(setup_of(p), catalogue);
}

// A run that succeeds gives "(ran)", which matches no expected failure text and so shows up as a
// plain mismatch.
std::string failure_of(const tk::Package& p) {
  const auto r = run_of(p);
  return r ? std::string("(ran)") : r.error();
}

// The race records without those of `id`, with `extra` after them.
std::vector<opt::OptionRecord> race_without(std::uint32_t id, std::vector<opt::OptionRecord> extra = {}) {
  auto records = tk::race_records("alps", 2, 99);
  // The first word of a record is its option id. Removal comes before the append, so `extra` can
  // carry the same id and replace the value instead of adding a second record.
  std::erase_if(records, [&](const opt::OptionRecord& r) { return r[0] == id; });
  records.insert(records.end(), extra.begin(), extra.end());
  return records;
}

TEST(ResimRun, FailuresComeInStepOrder) {
  struct Case {
    const char* what;
    tk::Package package;
    std::string want;
  };
  // This package has no seats either, yet the frames message is expected: the frame check comes
  // before the check for participants.
  tk::Package no_frames = tk::package_of({});
  tk::Package nobody = tk::package_of({seat(0)});
  nobody.seats[0].in_race = false;
  tk::Seat no_file = seat(0);
  no_file.file.clear();
  tk::Seat unknown = seat(0);
  unknown.file = "zed";
  // Two different non-zero values, so that any flag other than 0 is seen to count as a TINYCAR.
  tk::Seat tiny0 = seat(0), tiny1 = seat(1);
  tiny0.tiny = 1;
  tiny1.tiny = 2;
  std::vector<tk::Seat> nine;
  // The ids run 0 to 7 and then 0 again. All stay below 8, so the seat count is what fails here
  // and not the player id.
  for (std::uint8_t i = 0; i < 9; ++i) nine.push_back(seat(i % 8));
  tk::Seat pid8 = seat(8);
  // Each package is compared with one full message. Leaving COMMSPOSITIONAL out must fail just
  // like the value 1, so a missing record does not read as 0. In the car cases the faulty seat
  // comes second, hence race index 1 in the text.
  const Case cases[] = {
      {"no frames", no_frames, "no frames were recorded"},
      {"nobody", nobody, "nobody was in the race"},
      {"no COMMSPOSITIONAL", tk::package_with({seat(0)}, race_without(opt::kCommsPositional)),
       "the launch stream says positional (COMMSPOSITIONAL != 0)"},
      {"positional", tk::package_with({seat(0)}, race_without(opt::kCommsPositional, {{opt::kCommsPositional, 1}})),
       "the launch stream says positional (COMMSPOSITIONAL != 0)"},
      {"derby", tk::package_with({seat(0)}, race_without(opt::kDerby, {{opt::kDerby, 1}})),
       "a Smash Up (DERBY) race: its lap rules are not re-simulated"},
      {"rally", tk::package_with({seat(0)}, race_without(opt::kRally, {{opt::kRally, 1}})),
       "the host's RALLY / HEAVY cheat is on: the launch flags are not carried by the replay setup"},
      {"heavy", tk::package_with({seat(0)}, race_without(opt::kHeavy, {{opt::kHeavy, 3}})),
       "the host's RALLY / HEAVY cheat is on: the launch flags are not carried by the replay setup"},
      {"no track", tk::package_with({seat(0)}, race_without(opt::kTrackName)), "the launch stream names no track"},
      {"empty track", tk::package_of({seat(0)}, ""), "the launch stream names no track"},
      {"no seed", tk::package_with({seat(0)}, race_without(37)), "the launch stream carries no RAND_SEED"},
      {"no car record", tk::package_of({seat(0), no_file}), "no car record for race index 1"},
      {"unknown car", tk::package_of({seat(0), unknown}),
       "race index 1: the car record names no car of this install"},
      {"all tiny", tk::package_of({tiny0, tiny1}), "every car is a TINYCAR"},
      {"nine seats", tk::package_of(nine), "more than eight seats in the race"},
      {"pid 8", tk::package_of({seat(0), pid8}), "player id 8 is outside the exchange's eight slots"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(c.package), c.want) << c.what;

  // An empty catalogue names no car either.
  EXPECT_EQ(resimulate_race(setup_of(tk::package_of({seat(0)})), {}).error(),
            "race index 0: the car record names no car of this install");
}

TEST(ResimRun, OneFrameGivesAZeroSampleAndTheEntrysTwoTicks) {
  tk::Package p = tk::package_of({seat(0), seat(3)});
  // One blank frame replaces the frames the kit made from the seats' pads, so only the bytes set
  // below are non-zero.
  p.frames.assign(1, kvq_net::exchange::ExchangeFrame{});
  // A player's entry is three bytes starting at three times the player id, so player 3 owns bytes
  // 9 to 11. In the middle byte 0xFC the upper six bits are steering -1, which doubles to -2, and
  // the lower two are the top throttle bits, here 0.
  p.frames[0][9] = 0x0C;
  p.frames[0][10] = 0xFC;
  p.frames[0][11] = 0x00;
  p.frames[0][0] = 0x07;
  p.frames[0][1] = 0x07;  // steering +1 (doubled 2), throttle 3 << 5
  p.frames[0][2] = 0xFF;  // throttle bits 7 << 2, brake 31 << 2
  const auto r = run_of(p);
  ASSERT_TRUE(r) << r.error();
  // One leading zero sample plus two from the frame make three, and a sample lasts two ticks: 3 *
  // 2 = 6.
  EXPECT_EQ(frames_ticks(*r), 6u);
  // The blocking run reads the extent, the track and the laps off the record.
  EXPECT_EQ(r->frames_ticks, 6u);
  EXPECT_EQ(r->track, r->replay.track_name);
  EXPECT_EQ(r->laps, r->replay.laps);
  EXPECT_TRUE(r->finishes.empty() && r->hashes.empty() && !r->start);
  ASSERT_EQ(r->pad_words.size(), 2u);
  // Lists are keyed by race index, not player id: index 1 is the seat with player id 3.
  const auto& b = r->pad_words.at(1);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].bits, 0u);
  EXPECT_EQ(b[1].x(), -2);
  EXPECT_EQ(b[1].y(), 0);
  EXPECT_EQ(b[1].z(), 0);
  // The first sample keeps the entry's low byte without bit 2, so 0x0C becomes 0x08. The second
  // keeps just the low three bits, giving 0x04.
  EXPECT_EQ(b[1].bits & 0xFFu, 0x08u);
  EXPECT_EQ(b[2].bits & 0xFFu, 0x04u);
  EXPECT_EQ(b[2].bits >> 8, b[1].bits >> 8);
  const auto& a = r->pad_words.at(0);
  EXPECT_EQ(a[1].bits, 0x7C'7C'02'03u);  // brake 124, throttle 96 | 28, steering 2, flags 7 & ~4
  EXPECT_EQ(a[2].bits & 0xFFu, 0x07u);
  EXPECT_EQ(r->race_indices, (std::vector<std::uint32_t>{0, 1}));

  // A recorded race's finish list is the run's expected finishers.
  // Drawn AI opponents are kept beside a single seat only.
  auto finished = setup_of(p);
  finished.finish = {1};
  finished.ai_opponents = 3;
  const auto catalogue = tk::catalogue();
  const auto two = resimulate_race(finished, catalogue);
  EXPECT_EQ(two->expected_finishers, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(two->ai_opponents, 0u);
  EXPECT_EQ(two->notes.back(), "the package's AI opponents are left out beside other seats");
  auto alone = setup_of(tk::package_of({seat(0)}));
  alone.ai_opponents = 3;
  EXPECT_EQ(resimulate_race(alone, catalogue)->ai_opponents, 3u);

  // The frames' tick count follows the list length.
  ResimRun empty;
  // With no samples the count is the same as for one sample, 2 ticks.
  EXPECT_EQ(frames_ticks(empty), 2u);
  empty.pad_words[4].resize(1);
  EXPECT_EQ(frames_ticks(empty), 2u);
  // 57,601 samples at two ticks each give 115,202. The one-sample list at index 4 does not hold
  // the count down.
  empty.pad_words[2].resize(2 * 28'800 + 1);
  EXPECT_EQ(frames_ticks(empty), 4u * 28'800 + 2);
}

// A sample taken into an entry comes back at the entry's resolution:
// steering in steps of 2 toward zero, throttle and brake in steps of 4, the
// low byte in the first sample, only its flags in the second.
TEST(ResimRun, SamplesTakenIntoAnEntryComeBackAtItsResolution) {
  using kvq_game::replay::ReplaySample;
  using kvq_game::resim::run::entry_samples;
  using kvq_game::resim::run::sample_entry;
  struct Case {
    ReplaySample in;
    ReplaySample first, second;
  };
  // In the second case steering -21 becomes -20, 126 becomes 124 and 43 becomes 40, while the 9
  // from the low byte survives in the first sample only.
  const Case cases[] = {
      {ReplaySample::pack(0, 0, 0, 0, 0), ReplaySample::pack(0, 0, 0, 0, 0), ReplaySample::pack(0, 0, 0, 0, 0)},
      {ReplaySample::pack(3, 9, -21, 126, 43), ReplaySample::pack(3, 9, -20, 124, 40),
       ReplaySample::pack(3, 0, -20, 124, 40)},
      {ReplaySample::pack(1, 0, 63, 3, 126), ReplaySample::pack(1, 0, 62, 0, 124), ReplaySample::pack(1, 0, 62, 0, 124)},
      // Out of the block ranges: clamped first (steering -63, bit 2 clear).
      {ReplaySample::pack(7, 0, -128, 255, 255), ReplaySample::pack(3, 0, -62, 124, 124),
       ReplaySample::pack(3, 0, -62, 124, 124)},
  };
  for (const Case& c : cases) {
    const auto e = sample_entry(c.in);
    const auto two = entry_samples(e[0], e[1], e[2]);
    EXPECT_EQ(two[0], c.first) << std::hex << c.in.bits << " -> " << two[0].bits;
    EXPECT_EQ(two[1], c.second) << std::hex << c.in.bits << " -> " << two[1].bits;
    // Taken again, it stays.
    const auto again = sample_entry(two[0]);
    // Both values already sit on the entry's steps, so a second round trip must lose nothing more.
    EXPECT_EQ(entry_samples(again[0], again[1], again[2]), two);
  }
}

TEST(ResimRun, SeatsFindTheirCatalogueCar) {
  struct Case {
    std::string file, variant;
    std::optional<std::uint32_t> model;
    std::int16_t want_id;
  };
  // Cars 20 and 21 share the file name "Vee". The model decides only once the variant name agrees
  // too: with the variant "other", model 8 still gives car 20, although it selects 21 beside the
  // right variant. 0x10008 cut to 16 bits is 8.
  const Case cases[] = {
      {"ABC", "", std::nullopt, 12},          // letter case only
      {"vee", "VEE_SPORT", 8, 21},            // all three agree
      {"Vee", "vee_sport", 9, 20},            // no model agrees: the first with both names
      {"Vee", "other", 8, 20},                // the file name alone
      {"Vee", "vee_sport", 0x10008, 21},      // the model's low 16 bits
  };
  for (const Case& c : cases) {
    tk::Seat s = seat(0);
    s.file = c.file;
    s.variant = c.variant;
    s.model = c.model;
    const auto r = run_of(tk::package_of({s}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->replay.local_car_type, c.want_id) << c.file << "/" << c.variant;
    // A given variant name replaces the entry's; the file name is the catalogue's.
    EXPECT_EQ(r->replay.car_spec_name, c.variant.empty() ? (c.want_id == 12 ? "abc" : "vee_sport") : c.variant);
    EXPECT_EQ(r->replay.car_file_name, c.want_id == 12 ? "abc" : "Vee");
  }
}

// Player ids 2 and 5 are used so that they cannot be mistaken for the race indices 0 and 1, which
// the slots hold.
TEST(ResimRun, TheFollowedSeatIsTheFirstThatIsNoTinyCar) {
  tk::Seat a = seat(2), b = seat(5);
  a.tiny = 1;
  b.tiny = 0;
  b.driver = "Bee";
  const auto r = run_of(tk::package_of({a, b}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->local_index, 1u);
  EXPECT_EQ(r->notes, (std::vector<std::string>{"a TINYCAR seat is built from its own record's flag"}));
  EXPECT_EQ(r->replay.driver_name, "Bee");
  ASSERT_TRUE(r->replay.launch);
  // The followed seat is left out of the launch seats, so just the TINYCAR at slot 0 remains and
  // counts as the one opponent.
  ASSERT_EQ(r->replay.launch->seats.size(), 1u);
  EXPECT_EQ(r->replay.launch->seats[0].slot, 0u);
  EXPECT_EQ(r->replay.launch->local_slot, 1u);
  EXPECT_EQ(r->replay.opponent_count, 1u);

  const auto plain = run_of(tk::package_of({seat(0), seat(1)}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->local_index, 0u);
  EXPECT_TRUE(plain->notes.empty());
}

TEST(ResimRun, TheLaunchRecordCarriesTheStreamsValues) {
  struct Case {
    const char* what;
    std::vector<opt::OptionRecord> race;
    std::uint32_t laps;
    std::uint8_t skill;
  };
  auto bare = race_without(opt::kSkill);
  std::erase_if(bare, [](const opt::OptionRecord& r) { return r[0] == opt::kNumLaps; });
  // Missing or zero laps become 1. A missing skill becomes 1, and 7 is limited to 2.
  const Case cases[] = {
      {"no laps, no skill", bare, 1, 1},
      {"laps 0, skill 7", race_without(opt::kNumLaps, {{opt::kNumLaps, 0}, {opt::kSkill, 7}}), 1, 2},
      {"laps 4, skill 2", race_without(opt::kNumLaps, {{opt::kNumLaps, 4}, {opt::kSkill, 2}}), 4, 2},
  };
  for (const Case& c : cases) {
    const auto r = run_of(tk::package_with({seat(0)}, c.race));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->replay.laps, c.laps) << c.what;
    EXPECT_EQ(r->replay.skill, c.skill) << c.what;
  }

  // Colours: the default, and 0xRRGGBB.
  tk::Seat plain = seat(0);
  plain.file = "vee";
  const auto d = run_of(tk::package_of({plain}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->replay.car_colour, (kvq_game::replay::Rgb{0xD4, 0x10, 0x10}));
  EXPECT_EQ(d->replay.local_car->part_ids, (std::vector<std::int16_t>{5, 6}));  // the stock parts
  // Without a camera record the list falls back to 0 to 3, and the launch record keeps its camera
  // words absent.
  EXPECT_EQ(d->replay.camera_list, (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_FALSE(d->replay.launch->camera_words);
  EXPECT_FALSE(d->replay.local_car->car_setup);
  EXPECT_EQ(d->replay.local_transmission, true);

  tk::Seat full = seat(0);
  full.colour = 0x102030;
  full.starting_pos = 3;
  full.driver = "Ann";
  // The part record starts with its count, so 3 covers 7, 0 and 9. Option 328 likewise gives the
  // count 2 and then cameras 5 and 6.
  full.more = {{opt::kPartIndex, {3, 7, 0, 9}}, {328, {2, 5, 6}}, {545, {0}}, {319, {0x00636261}}};
  tk::Seat other = seat(1);
  other.starting_pos = 0;  // "no position": nothing to take one off
  tk::Seat third = seat(2);
  third.starting_pos = 5;
  auto race = tk::race_records("alps", 3, 4242);
  race.push_back({30, 2});  // WEATHER
  race.push_back({31, 5});  // FOG
  race.push_back({33, 1});  // TIME
  race.push_back({opt::kReverse, 1});
  // No seat has car index 6, so its records describe an extra car.
  race.push_back(opt::car_text_record(opt::kFileName, 6, std::vector<std::uint8_t>{'v', 'a', 'n'}));
  race.push_back({opt::kColour, 6, 0xABCDEF});
  const auto r = run_of(tk::package_with({full, other, third}, race));
  ASSERT_TRUE(r) << r.error();
  const auto& rec = r->replay;
  EXPECT_EQ(rec.car_colour, (kvq_game::replay::Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(rec.local_car->colour, rec.car_colour);
  EXPECT_EQ(rec.local_car->part_ids, (std::vector<std::int16_t>{7, 9}));  // count 3, zeros dropped
  EXPECT_EQ(rec.local_car->race_number, 0xFFFFFFFFu);
  EXPECT_EQ(rec.local_car->car_type, 12);
  EXPECT_EQ(rec.local_transmission, false);
  EXPECT_EQ(rec.camera_list, (std::vector<std::int32_t>{5, 6}));
  EXPECT_EQ(rec.launch->camera_words, rec.camera_list);
  EXPECT_EQ(rec.track_name, "alps");
  EXPECT_EQ(rec.laps, 3u);
  EXPECT_EQ(rec.rand_seed, 4242u);
  EXPECT_TRUE(rec.reverse);
  EXPECT_FALSE(rec.mirror);
  EXPECT_TRUE(rec.damage);
  EXPECT_EQ(rec.fegame_type, 3);
  // Three seats less the followed one; the extra car is not counted.
  EXPECT_EQ(rec.opponent_count, 2u);
  // Recorded positions start at 1 and stored ones at 0: 3 becomes 2 and 5 becomes 4.
  EXPECT_EQ(rec.launch->local_starting_pos, 2u);
  ASSERT_EQ(rec.launch->seats.size(), 2u);
  EXPECT_EQ(rec.launch->seats[0].starting_pos, std::nullopt);
  EXPECT_EQ(rec.launch->seats[1].starting_pos, 4u);
  EXPECT_EQ(rec.launch->seats[1].slot, 2u);
  // The order is weather, time, fog, although the records were added with fog before time.
  EXPECT_EQ(rec.launch->environment,
            (std::vector<kvq_game::replay::NamedValue>{{"weather", 2}, {"time", 1}, {"fog", 5}}));
  ASSERT_EQ(rec.launch->extra_cars.size(), 1u);
  EXPECT_EQ(rec.launch->extra_cars[0].file_name, "van");
  EXPECT_EQ(rec.launch->extra_cars[0].colour, 0xABCDEFu);
  // The local options in id order, words after the car index.
  ASSERT_FALSE(rec.launch->local_options.empty());
  EXPECT_TRUE(std::is_sorted(rec.launch->local_options.begin(), rec.launch->local_options.end(),
                             [](const auto& x, const auto& y) { return x.id < y.id; }));
}

TEST(ResimRun, SeatsOutsideTheRaceAreSkippedAndEveryListHasItsFinalLength) {
  // Player id 8 would fail the run if this seat took part, so it must be skipped before the id
  // check, and it must use up no race index.
  tk::Seat away = seat(8);
  away.in_race = false;
  const auto package = tk::driving_package(4, 2.0);
  auto seats = package.seats;
  seats.insert(seats.begin() + 1, away);
  tk::Package p = tk::package_of(seats);
  const auto r = run_of(p);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->race_indices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  ASSERT_EQ(p.frames.size(), 32u);
  for (const auto& [index, list] : r->pad_words) {
    // 32 frames give 64 samples, plus the leading zero sample. A capacity equal to the size shows
    // that the list was not left with spare room from growing.
    EXPECT_EQ(list.size(), 65u);
    EXPECT_EQ(list.capacity(), 65u);
  }
  EXPECT_EQ(frames_ticks(*r), 130u);
}

TEST(ResimRun, SeatTextsAndTinyCarsReadTheSeatsRecords) {
  using kvq_game::resim::run::seat_option_text;
  // Words hold text lowest byte first: 0xE941 is 'A', then 0xE9, then a zero that ends the text
  // before 0x42 is reached. A record without words gives an empty text, while a missing record
  // gives none.
  const opt::OptionMap records{{317, {0xE941u, 0x42u}}, {318, {}}, {315, {0x44434241u, 0x45u}}};
  EXPECT_EQ(seat_option_text(records, 317), std::string("A\xc3\xa9"));  // Latin-1, up to the first zero byte
  EXPECT_EQ(seat_option_text(records, 318), std::string());
  EXPECT_EQ(seat_option_text(records, 315), std::string("ABCDE"));
  EXPECT_EQ(seat_option_text(records, 319), std::nullopt);

  using kvq_game::resim::run::SeatCars;
  SeatCars cars;
  cars[3].records = {{591, {}}};  // no words: a plain car
  cars[5].records = {{591, {2}}};
  // Option 591 marks a TINYCAR when its word is not 0, so seat 3 with no words is plain and seat 5
  // is not.
  EXPECT_EQ(kvq_game::resim::run::first_plain_seat(cars), 3u);
  EXPECT_TRUE(kvq_game::resim::run::any_tiny_seat(cars));
  cars.erase(3);
  EXPECT_EQ(kvq_game::resim::run::first_plain_seat(cars), std::nullopt);
  cars[5].records = {{591, {0}}};
  EXPECT_FALSE(kvq_game::resim::run::any_tiny_seat(cars));
}

}  // namespace resim_run_test
