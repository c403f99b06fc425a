/*
 * Checks option records along their whole path: builders make them, messages carry them as 32-bit
 * words, split_option_message cuts them apart by the form of each id, and the apply functions put
 * them into an OptionStore or a PlayerCarChoice. The offer helper fixes the order in which the
 * apply functions see a record, and that order decides where a car record lands. Later tests send
 * a host's complete set-up down this path and check how superseded records are dropped and slot
 * orders shuffled.
 */
#include "kvq_net/options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_testkit/net.hpp"

namespace options_test {
namespace {

namespace o = kvq_net::options;
using o::OptionRecord;
using Bytes = std::vector<std::uint8_t>;

// Bytes are taken as they are, with no terminator and no change of encoding, so a test can pass
// single Latin-1 bytes.
Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The receiving order of the session's receive side.
bool offer(o::OptionStore& store, o::PlayerCarChoice& cars, const OptionRecord& r, std::uint32_t players,
           bool racing = true) {
  // Some ids, such as 549, are accepted both here and by the player table. The race functions must
  // come first, or the player table would take those records during a race; what they refuse falls
  // through to the next line.
  if (racing && (o::apply_text_option(store, r, players) || o::apply_band_option(store, r, players))) return true;
  return o::apply_player_car_record(cars, r) || o::apply_option_record(store, r);
}

TEST(OptionIds, OneTableOfIdKeyAndForm) {
  const auto ids = o::option_ids();
  // uses is a set of bits, so a row is counted when the field bit is set, whatever other bits it
  // has.
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const o::OptionId& r) { return (r.uses & o::kUseField) != 0; }),
            21);
  ASSERT_NE(o::find_option(321), nullptr);
  EXPECT_EQ(o::find_option(321)->key, ".FEMULTIPLAYERCARNAME");
  EXPECT_EQ(o::find_option(321)->form, o::OptionForm::CarText);
  EXPECT_EQ(o::find_option(563), nullptr);  // .SUSPENSIONSTIFFNESS is not handled
  EXPECT_EQ(o::option_id_of(".FEMULTIPLAYERCARID"), 0x226u);
  EXPECT_EQ(o::option_id_of("SPEECHLOCATIONNAME19"), 293u);
  struct Case {
    std::uint32_t id;
    o::OptionForm form;
  };
  // Neighbouring ids can differ in form, as 269 and 270 do, so the form has to come from the table
  // and not from a range of ids.
  for (const Case c : {Case{269, o::OptionForm::Value}, Case{270, o::OptionForm::Text}, Case{314, o::OptionForm::CarText},
                       Case{322, o::OptionForm::List}, Case{327, o::OptionForm::CarList},
                       Case{334, o::OptionForm::Value}, Case{542, o::OptionForm::CarValue}}) {
    EXPECT_EQ(o::option_form(c.id), c.form) << c.id;
  }
}

// A record carries no length of its own. The form of its id tells how many words follow, so after
// a fault the next record cannot be found and the rest of the message is given up.
TEST(OptionMessage, SplitsRecordsAndStopsAtTheFirstFault) {
  const auto msg = [](std::vector<std::uint32_t> words) { return o::encode_option_message(words); };
  struct Case {
    const char* name;
    Bytes in;
    std::vector<OptionRecord> want;
  };
  // Three bytes make no whole word, so id 16 still lacks its value.
  Bytes eleven = msg({16});
  eleven.insert(eleven.end(), {1, 2, 3});
  // Records before a fault are kept, which is why {17, 3} survives the broken tails. In the car
  // list, 331 is followed by car 1, a count of 2 and the values 7 and 0, so 18 begins the next
  // record. A text without a zero byte is accepted when it runs to the end of the message.
  const Case cases[] = {
      {"5 bytes", {0xBC, 0, 0, 0, 16}, {}},
      {"11 bytes", eleven, {}},
      {"values and a part word", [&] { auto b = msg({16, 2, 583, 1, 9}); b.push_back(7); return b; }(),
       {{16, 2}, {583, 1, 9}}},
      {"text then list", msg({271, 0x00434241, 323, 2, 5, 6}), {{271, 0x00434241}, {323, 2, 5, 6}}},
      {"car list", msg({331, 1, 2, 7, 0, 18, 4}), {{331, 1, 2, 7, 0}, {18, 4}}},
      {"text runs to the end", msg({17, 3, 271, 0x41414141, 0x41414141}), {{17, 3}, {271, 0x41414141, 0x41414141}}},
      {"text without a word", msg({17, 3, 271}), {{17, 3}}},
      {"car text without a word", msg({17, 3, 317, 1}), {{17, 3}}},
      {"list count missing", msg({17, 3, 323}), {{17, 3}}},
      {"list past the end", msg({17, 3, 323, 5, 1, 2}), {{17, 3}}},
      // 64-bit lengths: 0xFFFFFFFF + 2 wrapped to one word in 32 bits.
      {"count 0xFFFFFFFF", msg({323, 0xFFFFFFFF, 16, 1}), {}},
      {"car list count 0xFFFFFFFE", msg({331, 0, 0xFFFFFFFE, 16, 1}), {}},
      {"value past the end", msg({17, 3, 18}), {{17, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(o::split_option_message(c.in), c.want) << c.name;

  // A text may take 65 words; 65 without a zero byte end the message.
  std::vector<std::uint32_t> long_text{271};
  // 64 full words and one with the zero in its top byte make exactly 65 text words, so {18, 1} is
  // still read as a second record.
  long_text.insert(long_text.end(), 64, 0x41414141);
  long_text.push_back(0x00414141);
  long_text.insert(long_text.end(), {18, 1});
  EXPECT_EQ(o::split_option_message(msg(long_text)).size(), 2u);
  // Index 0 holds the id, so index 65 is the last text word allowed. The zero bytes inside the
  // following 18 come one word too late to end the text.
  long_text[65] = 0x41414141;
  EXPECT_TRUE(o::split_option_message(msg(long_text)).empty());
}

TEST(OptionRecords, TextWordsPackLowByteFirst) {
  // 'A' goes into the lowest byte, so "ABC" and its zero fill one word. "ABCD" needs a second word
  // for the zero, and an empty text still sends one word, since a text id without any is a fault.
  EXPECT_EQ(o::text_record(271, bytes_of("ABC")), (OptionRecord{271, 0x00434241}));
  EXPECT_EQ(o::text_record(271, bytes_of("ABCD")), (OptionRecord{271, 0x44434241, 0}));
  EXPECT_EQ(o::text_record(271, bytes_of(std::string("AB\0CD", 5))), (OptionRecord{271, 0x00004241}));
  EXPECT_EQ(o::text_record(271, {}), (OptionRecord{271, 0}));
  const auto long_name = o::car_text_record(321, 2, Bytes(80, 'x'));
  EXPECT_EQ(long_name.size(), 2u + 16u);  // 63 bytes and the zero
  EXPECT_EQ(long_name.back(), 0x00787878u);
  // Only the low byte of the state is sent: 0x102 becomes 2.
  EXPECT_EQ(o::ready_record(4, 0x102), (OptionRecord{597, 4, 2}));
}

TEST(OptionStore, AppliesGlobalOptions) {
  o::OptionStore s;
  o::PlayerCarChoice cars;
  struct Case {
    OptionRecord r;
    bool taken;
  };
  // A true result means that the id is handled here, not that anything was stored: {583, 2} is
  // taken although it lacks its value and changes nothing.
  const Case cases[] = {
      {{17, 5}, true},
      {{28, 3}, true},                         // SCENENUMBER: accepted, nothing kept
      {{323, 5, 11, 12}, true},                // count 5, two values present
      {{271, 0x80E24241, 0x00000043}, true},   // "AB", a cut sequence, "C"
      {{583, 2, 7}, true},
      {{583, 2}, true},                        // too short: nothing changes
      {{598, 256, 7}, false},                  // car index 256 is taken by nobody
      {{36, 1, 2}, true},
      {{324}, true},
      {{0}, false},
      {{599, 0, 0}, false},
      {{563, 0, 0}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(o::apply_option_record(s, c.r), c.taken) << c.r.size();
  EXPECT_EQ(s.num_laps, 5u);
  // The playlist holds the values that arrived; the stated count of 5 is not padded out.
  EXPECT_EQ(s.playlist, (std::vector<std::uint32_t>{11, 12}));
  // The words unpack to 41 42 E2 80 43. E2 80 opens a three-byte sequence that 43 cannot finish,
  // so the text resumes at "C".
  EXPECT_EQ(s.track_name, "AB\uFFFDC");  // one replacement for the cut sequence
  EXPECT_EQ(s.starting_positions, (std::map<std::uint32_t, std::uint32_t>{{2, 7}}));
  EXPECT_TRUE(s.loading_amounts.empty());
  EXPECT_EQ(o::state_option_int(s, 36), 1u);
  EXPECT_EQ(o::state_option_int(s, 324), std::nullopt);  // an empty word list
  EXPECT_EQ(s.general.at(324), std::vector<std::uint32_t>{});

  EXPECT_TRUE(o::apply_option_record(s, OptionRecord{17}));  // only the id: absent again
  EXPECT_EQ(s.num_laps, std::nullopt);
  // A bare list id leaves an empty playlist, where the bare value id above left no value.
  EXPECT_TRUE(o::apply_option_record(s, OptionRecord{323}));
  EXPECT_EQ(s.playlist, std::vector<std::uint32_t>{});
  (void)cars;
}

TEST(OptionStore, CarRecordsGoWhereTheCarIndexSays) {
  const OptionRecord colour3{549, 3, 0xFF00FF};
  {
    o::OptionStore s;
    o::PlayerCarChoice cars;
    // Car 3 is among four players, so the record goes to car_options. The same record with two
    // players goes to car_names further down.
    EXPECT_TRUE(offer(s, cars, colour3, 4));
    EXPECT_EQ(o::option_int(s.car_options.at(3), 549), 0xFF00FFu);
    EXPECT_TRUE(s.car_names.empty());
    // A 2-word band record is refused and falls through to the player table.
    cars[3].colour = 5;
    // The player table reads the missing value as 0 and overwrites the 5, while the colour stored
    // in car_options stays.
    EXPECT_TRUE(offer(s, cars, OptionRecord{549, 3}, 4));
    EXPECT_EQ(cars[3].colour, 0u);
    EXPECT_EQ(o::option_int(s.car_options.at(3), 549), 0xFF00FFu);
  }
  {
    o::OptionStore s;
    o::PlayerCarChoice cars;
    EXPECT_TRUE(offer(s, cars, colour3, 2));
    EXPECT_EQ(s.car_names.at(3).colour, 0xFF00FFu);
    // File names are converted to UTF-8 on receipt but car names keep their raw bytes, so the two
    // must not be compared or shown in the same way.
    EXPECT_TRUE(offer(s, cars, o::car_text_record(317, 3, bytes_of("caf\xE9.viv")), 2));
    EXPECT_EQ(s.car_names.at(3).file_name, "caf\u00E9.viv");  // Latin-1
    EXPECT_TRUE(offer(s, cars, o::car_text_record(321, 3, bytes_of("\xE9t")), 2));
    EXPECT_EQ(s.car_names.at(3).car_name, bytes_of("\xE9t"));  // kept as sent
    EXPECT_TRUE(o::apply_text_option(s, OptionRecord{543, 3, 11}, 2));
    // Index 256 is refused even when the player count is 1000, and 559 is no text option for any
    // car. None of these refusals may leave an empty row behind, hence the size check.
    EXPECT_FALSE(o::apply_text_option(s, OptionRecord{317, 256, 0}, 2));
    EXPECT_FALSE(o::apply_band_option(s, OptionRecord{559, 256, 1}, 1000));
    EXPECT_FALSE(o::apply_text_option(s, OptionRecord{559, 5, 1}, 2));
    EXPECT_EQ(s.car_names.size(), 1u);
  }
  // Before a race start only the player table and the global options are offered.
  o::OptionStore s;
  o::PlayerCarChoice cars;
  EXPECT_TRUE(offer(s, cars, colour3, 4, false));
  EXPECT_EQ(cars[3].colour, 0xFF00FFu);
  EXPECT_TRUE(s.car_options.empty());
}

TEST(PlayerCars, ChoicesAndReadiness) {
  o::PlayerCarChoice cars;
  // The 70-byte name is cut to 63, leaving room for the zero in a 64-byte text.
  for (const auto& r : o::player_car_records(2, 77, Bytes(70, 'c'), 9)) EXPECT_TRUE(o::apply_player_car_record(cars, r));
  EXPECT_EQ(cars[2].car_id, 77u);
  EXPECT_EQ(cars[2].colour, 9u);
  EXPECT_EQ(cars[2].car_name, Bytes(63, 'c'));
  // A state of 2 counts as ready, and a record without a state clears the flag.
  EXPECT_TRUE(o::apply_player_car_record(cars, o::ready_record(2, 2)));
  EXPECT_TRUE(cars[2].ready);
  EXPECT_TRUE(o::apply_player_car_record(cars, OptionRecord{597, 2}));
  EXPECT_FALSE(cars[2].ready);
  EXPECT_FALSE(o::apply_player_car_record(cars, OptionRecord{597, 8, 1}));
  EXPECT_FALSE(o::apply_player_car_record(cars, OptionRecord{570, 2, 1}));
  o::clear_player_car_record(cars, 2);
  // An index outside the table must be ignored without disturbing the other rows.
  o::clear_player_car_record(cars, 99);
  EXPECT_EQ(cars[2], o::PlayerCarRow{});
}

TEST(CarOptions, PartIdsAndTheSetUp) {
  o::OptionMap m;
  // The first word is the stated count and not a part. option_part_ids also skips zeros, whereas
  // option_int_list keeps them so that positions are preserved.
  m[331] = {4, 7, 0, 9};  // count 4, three present
  EXPECT_EQ(o::option_part_ids(m), (std::vector<std::uint32_t>{7, 9}));
  EXPECT_EQ(o::option_int_list(m, 331), (std::vector<std::uint32_t>{7, 0, 9}));
  EXPECT_EQ(o::option_part_ids({}), std::vector<std::uint32_t>{});
  EXPECT_EQ(o::option_int_list(m, 332), std::nullopt);

  // The order here is the order of the resulting array, not that of the ids: 559 fills element 0
  // and 551 element 16.
  const std::uint32_t ids[] = {559, 560, 561, 562, 564, 565, 566, 567, 568, 558, 552, 553, 554, 555, 556, 557, 551};
  // Values are signed 16.16 fixed point, so i << 16 reads back as i, and 0xFFFF8000 is -32768 /
  // 65536 = -0.5.
  for (std::size_t i = 0; i < 17; ++i) m[ids[i]] = {static_cast<std::uint32_t>(i) << 16};
  m[551] = {0xFFFF8000};  // -0.5
  const auto setup = o::option_car_setup(m);
  ASSERT_TRUE(setup);
  EXPECT_EQ((*setup)[0], 0.0f);
  EXPECT_EQ((*setup)[9], 9.0f);
  EXPECT_EQ((*setup)[16], -0.5f);
  m.erase(566);
  EXPECT_EQ(o::option_car_setup(m), std::nullopt);  // 16 of 17
  // An id that is present without a word counts as missing too; the set-up is given whole or not
  // at all.
  m[566] = {};
  EXPECT_EQ(o::option_car_setup(m), std::nullopt);
}

o::HostSetup host_setup() {
  o::HostSetup h;
  h.playlist = {3, 1, 4};
  h.track_name = "Harbour Run";
  // Each entry is file name, car name and colour. Only the first is published, under car index 8
  // from extra_car_index.
  h.extra_cars = {{"police.viv", "Cruiser", 7}, {"b.viv", "B", 8}, {"c.viv", "C", 9}};
  h.further_records = {{36, 1}};
  h.comms_positional = 1;
  h.track_direction = 3;
  h.track_laps = 2;
  h.track_locale_id = 40;
  h.track_traffic = 5;
  h.skill = 2;
  h.damage = 1;
  h.num_laps = 3;
  h.extra_car_flag = 1;
  h.extra_car_index = 8;
  h.rally = 1;
  h.heavy = 2;
  h.no_collision = 1;
  return h;
}

TEST(SetupRecords, HostPublishesItsSetUp) {
  const auto records = o::build_setup_records(host_setup());
  std::vector<std::uint32_t> ids;
  for (const auto& r : records) ids.push_back(r[0]);
  // The order is checked along with the content, and the positions used below count into this
  // list, so inserting a record shifts them. Id 36 comes from further_records.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{20, 13, 15, 12, 14, 323, 19, 16, 18, 32, 271, 29, 28, 35, 34, 17, 36, 39,
                                             40, 21, 321, 317, 543, 549, 544, 38, 25, 41, 27}));
  EXPECT_EQ(records[5], (OptionRecord{323, 3, 3, 1, 4}));
  EXPECT_EQ(records[13], (OptionRecord{35, 1}));
  EXPECT_EQ(records[14], (OptionRecord{34, 1}));
  EXPECT_EQ(records[20], o::car_text_record(321, 8, bytes_of("Cruiser")));
  // The car count is one more than the extra car's index, 8 + 1; with the flag cleared it is 8 and
  // the car's own records are left out.
  EXPECT_EQ(records[25], (OptionRecord{38, 9}));

  auto none = host_setup();
  none.extra_car_flag = 0;
  const auto plain = o::build_setup_records(none);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), OptionRecord{38, 8}), 1);
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](const OptionRecord& r) { return r[0] == 321; }), 0);

  // Applied on a receiving machine, the set-up reads back.
  o::OptionStore s;
  o::PlayerCarChoice cars;
  for (const auto& msg : kvq_testkit::net::option_messages(records)) {
    // With two players, car 8 lies beyond them, so its records are found in car_names afterwards.
    for (const auto& r : o::split_option_message(msg)) offer(s, cars, r, 2);
  }
  EXPECT_EQ(s.track_name, "Harbour Run");
  EXPECT_EQ(s.num_cars, 9u);
  EXPECT_EQ(s.rally, 1u);
  // The host's heavy value of 2 does not reach the receiver, where the field stays unset.
  EXPECT_EQ(s.heavy, std::nullopt);
  EXPECT_EQ(s.car_names.at(8).file_name, "police.viv");
  EXPECT_EQ(s.car_names.at(8).colour, 7u);
}

TEST(SetupRecords, BuildersRoundTripThroughOptionMessages) {
  std::vector<OptionRecord> all = o::build_setup_records(host_setup());
  for (auto&& r : o::assist_records(1, {1, 0, 2})) all.push_back(r);
  for (auto&& r : o::player_car_records(1, 12, bytes_of("Zephyr"), 3)) all.push_back(r);
  all.push_back(o::ready_record(1, 1));
  all.push_back(o::text_record(272, bytes_of("replay")));
  // Each record is first sent alone, then all of them in one message, which also proves that every
  // record ends where its neighbour begins.
  for (const auto& r : all) EXPECT_EQ(o::split_option_message(o::encode_option_message(r)), std::vector<OptionRecord>{r}) << r[0];
  EXPECT_EQ(o::split_option_message(kvq_testkit::net::option_message(all)), all);
  EXPECT_EQ(o::read_text_record(o::text_record(271, bytes_of("Harbour"))), "Harbour");
}

TEST(SetupRecords, DropSupersededKeepsTheLaterRecordInPlace) {
  // Car records are matched by id and car index, others by id alone: {549, 1, 5} gives way to
  // {549, 1, 7}, while {549, 2, 6} stays. Length plays no part, so the bare {323} is superseded as
  // well.
  const std::vector<OptionRecord> in{{17, 1}, {549, 1, 5}, {549, 2, 6}, {18, 2}, {17, 3}, {549, 1, 7}, {323}, {323, 0}};
  const std::vector<OptionRecord> want{{549, 2, 6}, {18, 2}, {17, 3}, {549, 1, 7}, {323, 0}};
  EXPECT_EQ(o::drop_superseded_records(in), want);
  EXPECT_EQ(o::drop_superseded_records({{597, 1}, {597, 1, 1}}), (std::vector<OptionRecord>{{597, 1, 1}}));
}

TEST(SlotOrderRecords, ShuffleDrawsOnTheCallersState) {
  std::uint32_t state = 0;
  // With no slots there is no draw, and the caller's state must stay as it was.
  EXPECT_TRUE(o::slot_order_records(0, state).empty());
  EXPECT_EQ(state, 0u);
  // One value: the draw still steps the state once.
  EXPECT_EQ(o::slot_order_records(1, state), (std::vector<OptionRecord>{{0x247, 0, 0}}));
  EXPECT_EQ(state, 2531011u);
  // From 0 the first draw gives r = 38, 38 mod 3 = 2.
  state = 0;
  // The state steps to 2531011, whose upper half, 2531011 >> 16, is 38.
  const auto three = o::slot_order_records(3, state);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], (OptionRecord{0x247, 0, 2}));
  std::vector<std::uint32_t> values;
  for (const auto& r : three) values.push_back(r[2]);
  // Only the first draw is worked out by hand; sorting shows that the rest form a permutation,
  // with no value lost or repeated.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::uint32_t>{0, 1, 2}));
  std::uint32_t again = 0;
  // One step for each value, the last included. The unsigned arithmetic wraps at 32 bits just as
  // the generator's state does.
  for (int k = 0; k < 3; ++k) again = again * 214013u + 2531011u;
  EXPECT_EQ(state, again);
}

}  // namespace
}  // namespace options_test
