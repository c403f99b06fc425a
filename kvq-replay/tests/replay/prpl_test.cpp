#include "kvq_replay/replay/prpl.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "kvq_testkit/replay.hpp"

namespace {

using namespace kvq_game::replay;
namespace tk = kvq_testkit::replay;
using Bytes = std::vector<std::uint8_t>;

ReplayCarRecord full_car(std::int16_t type) {
  ReplayCarRecord c;
  c.driver_name = "Zoë Ångström";
  c.part_damage = {1, -2, 3};
  c.part_ids = std::vector<std::int16_t>{101, -5, 30000};
  c.starting_pos = 4;
  c.car_setup = std::array<float, 17>{50, 51, 52, 0.5f, 1, 2, 3, 30, 31, -1, 3.2f, 2.1f, 1.5f, 1.2f, 1, 0.9f, 3.7f};
  c.damage_zones = {0.1f, 0.2f, 0, 0, 0, 0, 0, 0, 0.9f, 1};
  c.skills = std::array<float, 8>{0.5f, 0.1f, 0.6f, 0.2f, 0.7f, 0.3f, 0.8f, 0.4f};
  c.extra_colours = ExtraColours{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 0xDEADBEEF};
  c.race_number = 77;
  c.skill_scale = 1.25f;
  c.car_type = type;
  c.personality = -3;
  c.colour = {200, 100, 50};
  return c;
}

ReplayRecord full_record() {
  ReplayRecord r;
  r.track_name = "Küste";
  r.car_file_name = "car_a";
  r.car_spec_name = "spec_a";
  r.driver_name = "Zoë";
  LaunchStream l;
  l.seats = {{"Ann", {{583, {3, 0}}, {315, {0x656e6e41}}}, 2, 1}, {"Bo", {}, std::nullopt, 4}};
  l.extra_cars = {{"traffic", {0x41, 0x00, 0xFF}, 0x00FF00}};
  l.local_options = {{549, {0x112233}}, {9999, {}}};
  l.environment = {{"weather", 2}, {"fog", -1}};
  l.camera_words = std::vector<std::int32_t>{1, 2, 3};
  l.local_starting_pos = 0;
  l.local_slot = 3;
  r.launch = l;
  r.camera_list = std::vector<std::int32_t>{5, 6, 7, 8};
  r.local_car = full_car(12);
  r.opponent_cars = std::vector<ReplayCarRecord>{full_car(13), full_car(14)};
  r.mission = std::array<std::int32_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12};
  r.setup_half_2200 = -7;
  r.laps = 3;
  r.opponent_count = 2;
  r.setup_word_48 = 0xABCDEF01;
  r.rand_seed = 0x12345678;
  r.race_type = 3;
  r.fegame_type = 9;
  r.local_car_type = 12;
  r.setup_flag_44 = true;
  r.damage = true;
  r.reverse = true;
  r.mirror = false;
  r.setup_choice_24 = false;
  r.setup_choice_36 = true;
  r.local_transmission = true;
  r.opponent_transmission = false;
  r.car_colour = {9, 8, 7};
  r.skill = 2;
  r.stream = {9, 8, 7, 6, 5};
  r.end_tick = 0x1'0000'0002ull;
  return r;
}

TEST(Prpl, EveryFieldRoundTripsAbsentAndPresent) {
  const ReplayRecord empty;
  EXPECT_EQ(read_prpl_replay(write_prpl_replay(empty)), empty);
  const ReplayRecord full = full_record();
  EXPECT_EQ(read_prpl_replay(write_prpl_replay(full)), full);
  ReplayRecord partial = full;
  partial.launch->camera_words.reset();
  partial.launch->local_starting_pos.reset();
  partial.local_car->part_ids.reset();
  partial.local_car->skills.reset();
  partial.local_car->car_setup.reset();
  partial.local_car->extra_colours.reset();
  partial.local_car->starting_pos.reset();
  partial.mission.reset();
  partial.race_type.reset();
  partial.setup_choice_24.reset();
  EXPECT_EQ(read_prpl_replay(write_prpl_replay(partial)), partial);
}

TEST(Prpl, DeclinesWhatIsNotAVersion3Or4File) {
  const Bytes good = tk::PrplFile().texts("t", "", "", "").fixed({}).stream({}).no_launch().build();
  ASSERT_TRUE(read_prpl_replay(good));
  EXPECT_FALSE(read_prpl_replay(Bytes(good.begin(), good.begin() + 15)));
  for (std::uint32_t version : {0u, 2u, 5u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(read_prpl_replay(tk::PrplFile(version).texts("t", "", "", "").fixed({}).stream({}).no_launch().build()))
        << version;
  }
  Bytes bad_magic = good;
  bad_magic[4] = 'X';
  EXPECT_FALSE(read_prpl_replay(bad_magic));
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(read_prpl_replay(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
  }
  // A text or stream length past the end.
  EXPECT_FALSE(read_prpl_replay(tk::PrplFile().u32(0xFFFFFFFF).build()));
  EXPECT_FALSE(read_prpl_replay(tk::PrplFile().texts("", "", "", "").fixed({}).u32(100).u8(1).build()));
}

TEST(Prpl, AFileEndingAfterTheLaunchByteHasNoExtensionFields) {
  tk::PrplFixed fixed;
  fixed.switches = {1, 0, 7, 0};
  fixed.end_tick = 99;
  for (std::uint32_t version : {3u, 4u}) {
    const auto r =
        read_prpl_replay(tk::PrplFile(version).texts("a", "b", "c", "d").fixed(fixed).stream({}).no_launch().build());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->track_name, "a");
    EXPECT_FALSE(r->race_type || r->fegame_type || r->camera_list || r->local_car || r->opponent_cars);
    EXPECT_FALSE(r->setup_choice_24 || r->setup_choice_36 || r->local_transmission || r->opponent_transmission);
    EXPECT_TRUE(r->setup_flag_44 && !r->reverse && r->mirror && r->damage);
    EXPECT_EQ(r->end_tick, 99u);
  }
}

TEST(Prpl, WritesTheSwitchesExtensionsAndCameraWordsAsStored) {
  ReplayRecord r;
  r.opponent_transmission = true;
  r.damage = true;
  Bytes b = write_prpl_replay(r);
  // Empty texts and stream: the switches at 12 + 16 + 3 + 1 + 2 + 12.
  EXPECT_EQ(b[46 + 3], 0);  // damage true is stored as 0
  const std::size_t ext = 12 + 16 + 6 + 12 + 4 + 4 + 8 + 4 + 1;
  ASSERT_GE(b.size(), ext + 4);
  EXPECT_EQ(Bytes(b.begin() + ext, b.begin() + ext + 5), (Bytes{1, 255, 255, 0, 2}));
  EXPECT_EQ(read_prpl_replay(b)->opponent_transmission, true);

  r = {};
  r.camera_list = std::vector<std::int32_t>{1, 2, 3, 4, 5, 6};
  b = write_prpl_replay(r);
  EXPECT_EQ(b.size(), ext + 4 + 16);
  EXPECT_EQ(b[ext + 3], 5);
  EXPECT_EQ(read_prpl_replay(b)->camera_list, (std::vector<std::int32_t>{1, 2, 3, 4}));
  // The reader takes any count byte.
  const auto many = read_prpl_replay(tk::PrplFile().texts("", "", "", "").fixed({}).stream({}).no_launch()
                                         .first_extension(255, 4, 7, {1, 2, 3, 4, 5, 6}).build());
  ASSERT_TRUE(many);
  EXPECT_EQ(many->camera_list->size(), 6u);
  EXPECT_FALSE(many->race_type);
  EXPECT_EQ(many->fegame_type, 4);
}

tk::PrplFile through_launch(std::uint32_t version = 4) {
  tk::PrplFile f(version);
  f.texts("track", "", "", "").fixed({}).stream(Bytes{1, 2, 3}).no_launch();
  return f;
}

TEST(Prpl, Version3CarsHaveNoExtraColours) {
  tk::PrplCar car;
  car.car_type = 5;
  car.driver_name = "v3";
  car.extra_colours = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 10};  // not written in version 3
  const auto r = read_prpl_replay(
      through_launch(3).second_extension().presence(true).car(car).presence(true).u32(1).car(car).presence(false)
          .u8(255).u8(255).u8(255).u8(0).u8(255).build());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->local_car->driver_name, "v3");
  EXPECT_FALSE(r->local_car->extra_colours);
  ASSERT_EQ(r->opponent_cars->size(), 1u);
  EXPECT_FALSE((*r->opponent_cars)[0].extra_colours);
  EXPECT_EQ((*r->opponent_cars)[0].car_type, 5);
}

TEST(Prpl, StepsOverEveryCountedEntryPastTheCaps) {
  tk::PrplCar car;
  car.car_type = 1;
  std::vector<std::int16_t> ids;
  std::vector<std::int32_t> damage;
  for (int i = 1; i <= 100; ++i) {
    ids.push_back(static_cast<std::int16_t>(i));
    damage.push_back(-i);
  }
  car.part_ids = ids;
  car.part_damage = damage;
  car.damage_zones[9] = 0.75f;
  car.car_setup = std::array<float, 17>{};
  (*car.car_setup)[16] = 3.5f;
  tk::PrplFile f = through_launch();
  f.second_extension().presence(true).car(car).presence(true).u32(20);
  for (int i = 0; i < 20; ++i) {
    car.car_type = static_cast<std::int16_t>(100 + i);
    f.car(car);
  }
  f.presence(true).i16(-300).u8(1).u8(0).u8(255).u8(1);
  for (int i = 0; i < 12; ++i) f.i32(i * 10);
  f.u8(1);
  const auto r = read_prpl_replay(f.build());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->local_car->part_ids->size(), 64u);
  EXPECT_EQ(r->local_car->part_ids->back(), 64);
  ASSERT_EQ(r->local_car->part_damage.size(), 64u);
  EXPECT_EQ(r->local_car->part_damage.back(), -64);
  EXPECT_EQ(r->local_car->damage_zones[9], 0.75f);
  EXPECT_EQ((*r->local_car->car_setup)[16], 3.5f);
  ASSERT_EQ(r->opponent_cars->size(), 16u);
  EXPECT_EQ(r->opponent_cars->back().car_type, 115);
  EXPECT_EQ(r->setup_half_2200, -300);
  EXPECT_EQ(r->setup_choice_24, true);
  EXPECT_EQ(r->setup_choice_36, false);
  EXPECT_FALSE(r->local_transmission);
  ASSERT_TRUE(r->mission);
  EXPECT_EQ((*r->mission)[11], 110);
  EXPECT_EQ(r->opponent_transmission, true);
}

TEST(Prpl, TheSecondExtensionMayLackOnlyItsLastByte) {
  tk::PrplFile f = through_launch();
  f.second_extension().presence(false).presence(false).presence(false).u8(0).u8(1).u8(0).u8(2);
  const Bytes whole = f.build();
  // Mission presence 2 is not 1: no mission words follow.
  const auto r = read_prpl_replay(f.u8(0).build());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->mission);
  EXPECT_EQ(r->opponent_transmission, false);
  const auto cut = read_prpl_replay(whole);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->opponent_transmission);
  EXPECT_EQ(cut->setup_choice_36, true);
  const std::size_t ext = through_launch().size();
  for (std::size_t n = ext + 1; n < whole.size(); ++n) {
    EXPECT_FALSE(read_prpl_replay(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
  }
  // A count the file cannot hold declines it without reserving for it.
  EXPECT_FALSE(read_prpl_replay(
      through_launch().second_extension().presence(false).presence(true).u32(0xFFFFFFFF).build()));
}

TEST(Prpl, OtherMarkersAndTrailingBytesAreIgnored) {
  const auto r = read_prpl_replay(through_launch().u8(7).u8(1).u8(2).build());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->race_type || r->camera_list || r->local_car);
  EXPECT_EQ(r->stream, (Bytes{1, 2, 3}));
}

TEST(Prpl, InvalidUtf8ReadsWithReplacementCharacters) {
  const auto r = read_prpl_replay(
      tk::PrplFile().texts("a\xff" "b", "\xc3", "ok", "").fixed({}).stream({}).no_launch().build());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->track_name, "a\xef\xbf\xbd" "b");
  EXPECT_EQ(r->car_file_name, "\xef\xbf\xbd");
  EXPECT_EQ(r->car_spec_name, "ok");
}

TEST(Prpl, EveryCutInsideTheLaunchRecordsDeclinesTheFile) {
  ReplayRecord r = full_record();
  r.camera_list.reset();
  r.local_car.reset();
  r.opponent_cars.reset();
  r.mission.reset();
  r.setup_half_2200.reset();
  r.race_type.reset();
  r.fegame_type.reset();
  r.setup_choice_24.reset();
  r.setup_choice_36.reset();
  r.local_transmission.reset();
  r.opponent_transmission.reset();
  const Bytes b = write_prpl_replay(r);
  EXPECT_EQ(read_prpl_replay(b), r);
  for (std::size_t n = 0; n < b.size(); ++n) {
    EXPECT_FALSE(read_prpl_replay(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
  }
}

}  // namespace
