/*
 * Checks the conversion between an owned car and its saved record, which is a block of 1880 bytes
 * plus two lists of part pairs. The fixture's one car has colour words that encode their own table
 * and entry, so an expected 0x102 shows where it came from. The block carries the car's title
 * record shifted by 4 bytes: the paint count at 998 in the catalogue is at 1002 in the block.
 * Tests write a record, in some cases patch or shorten it, and read it back with the same
 * catalogue.
 */
#include "kvq_game/career/sav_cars.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_testkit/career_model.hpp"

namespace career_sav_cars_test {

namespace sc = kvq_game::career::sav_cars;
namespace rec = kvq_game::career::record;
using kvq_testkit::career_model::CarSpec;
using kvq_testkit::career_model::PartSpec;

// Title data is stored high byte first, while the car's own fields from 1652 on are low byte
// first; mixing up the helpers gives swapped values.
void put_be(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put_le(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_le(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is made unsigned before its shift, so 0x80 or more does not land in the sign bit
  // of int.
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct SavCars : ::testing::Test {
  kvq_game::career::catalogues::GameCatalogues c;
  void SetUp() override {
    std::vector<PartSpec> parts;
    // Parts 4 and 5 share category and price, which leaves the id to order them. Initial states
    // follow the position here: 5 has 2.5, 3 has 5, 4 has 7.5 and 9 has 10.
    const std::int16_t ids[] = {5, 3, 4, 9};
    const std::int16_t categories[] = {2, 1, 2, 1};
    const std::uint32_t prices[] = {100, 500, 100, 50};
    for (std::size_t i = 0; i < 4; ++i) {
      PartSpec p;
      p.id = ids[i];
      p.category = categories[i];
      p.base_price = prices[i];
      p.initial_state = 2.5f * static_cast<float>(i + 1);
      parts.push_back(p);
    }
    CarSpec car;
    car.id = 7;
    car.paint_sets = 6;
    car.stock = {3};
    car.fitting = {3, 4, 5, 9};
    c = kvq_testkit::career_model::catalogues(parts, {car});
    // Colour entries h: body 0x100 + h, stripes 0x200 + h and 0x300 + h;
    // interiors 0x400 + i (big-endian, as the title stores them).
    for (std::uint32_t h = 0; h < 6; ++h)
      for (std::uint32_t k = 0; k < 3; ++k) put_be(c.car_bytes, 1004 + 16 * h + 4 * k, 0x100 * (k + 1) + h);
    c.car_bytes[1320] = 3;
    for (std::uint32_t i = 0; i < 3; ++i) put_be(c.car_bytes, 1328 + 16 * i, 0x400 + i);
    // Without this second parse the parsed cars would not show the byte edits above.
    c.cars = *kvq_formats::career::parse_car_db(c.car_bytes);
  }
};

TEST_F(SavCars, AnOwnedCarRoundTrips) {
  rec::OwnedCar car;
  car.car_id = 7;
  car.paint_set = 2;
  car.trim = {1, 4, 0, 3, 17};
  car.custom[3] = 0xABCDEF;
  // The states are listed in another order than the parts, so they have to be matched by id and
  // not by position.
  car.parts = {3, 9, 4, 5};
  car.part_state = {{4, 12.5f}, {3, 1.0f}};
  car.stock = {{3, 0.0f}};
  car.mileage = 12345;
  car.wins = 3;
  car.purchase_price = 9000;
  car.asking_price = 15000;
  car.offer = 14000;
  car.damage[4] = 33.0f;
  car.setup[0] = 70.0f;
  car.setup_backup[1] = 20.0f;
  const sc::SavCarRecord saved = sc::owned_car_to_sav_car(car, c, true);
  ASSERT_EQ(saved.block.size(), 1880u);
  EXPECT_EQ(get_le(saved.block, 1652), 0x102u) << "the body colour of paint set 2";
  EXPECT_EQ(get_le(saved.block, 1656), 0x401u);
  EXPECT_EQ(get_le(saved.block, 1660), 0x204u);
  EXPECT_EQ(get_le(saved.block, 1664), 0xABCDEFu);
  EXPECT_EQ(get_le(saved.block, 1696), 1u);
  EXPECT_EQ(saved.block[1681], 1);
  // Parts 9 and 5 have no state: the catalogue's initial state.
  EXPECT_EQ(saved.second_pairs, (sc::PartPairs{{3, std::bit_cast<std::uint32_t>(1.0f)},
                                               {9, std::bit_cast<std::uint32_t>(10.0f)},
                                               {4, std::bit_cast<std::uint32_t>(12.5f)},
                                               {5, std::bit_cast<std::uint32_t>(2.5f)}}));
  const rec::OwnedCar back = sc::sav_car_to_owned_car(saved, c);
  EXPECT_EQ(back.paint_set, 2);
  EXPECT_EQ(back.trim, car.trim);
  EXPECT_EQ(back.custom, car.custom);
  EXPECT_EQ(back.parts, (std::vector<std::int16_t>{9, 3, 4, 5})) << "category, price, then id";
  EXPECT_EQ(back.asking_price, car.asking_price);
  EXPECT_EQ(back.offer, car.offer);
  EXPECT_EQ(back.mileage, car.mileage);
  EXPECT_EQ(back.damage, car.damage);
  EXPECT_EQ(back.setup, car.setup);
  EXPECT_EQ(back.setup_backup, car.setup_backup);
  // Just the block is compared, since the pairs follow the part order and loading has changed
  // that.
  EXPECT_EQ(sc::owned_car_to_sav_car(back, c, true).block, saved.block);
}

TEST_F(SavCars, ColoursFoundInTheTablesOrKeptAsCustom) {
  rec::OwnedCar car;
  car.car_id = 7;
  auto saved = sc::owned_car_to_sav_car(car, c, true);
  struct Case {
    const char* what;
    std::uint32_t body;
    std::uint16_t count;
    std::uint8_t paint_set;
    std::optional<std::uint32_t> custom;
  };
  const Case cases[] = {
      {"entry 3's colour", 0x103, 6, 3, std::nullopt},
      {"in no entry", 0x777, 6, 0, 0x777u},
      {"0 in no entry", 0, 6, 0, std::nullopt},
      {"entry 45 past the 40 read of 55", 0x12D, 55, 0, 0x12Du},
  };
  for (const Case& k : cases) {
    auto r = saved;
    put_le(r.block, 1652, k.body);
    r.block[1002] = static_cast<std::uint8_t>(k.count);
    // Entry 45 really holds the searched colour, so a reader that went past 40 entries would
    // return paint set 45. The 40 entries end at 1008 + 640 = 1648, below the chosen colours at
    // 1652.
    if (k.count == 55) put_be(r.block, 1008 + 16 * 45, 0x12D);
    const auto back = sc::sav_car_to_owned_car(r, c);
    EXPECT_EQ(back.paint_set, k.paint_set) << k.what;
    EXPECT_EQ(back.custom[0], k.custom) << k.what;
  }
}

TEST_F(SavCars, StoredValuesOutOfRangeAndShortRecords) {
  rec::OwnedCar car;
  car.car_id = 7;
  // Not zero, so that the 0 read from the shortened block below can't be the value that was
  // written.
  car.mileage = 5;
  auto r = sc::owned_car_to_sav_car(car, c, false);
  // The two fields treat bad values differently: package 9 falls back to 0, while a decal is held
  // within -1 to 99.
  put_le(r.block, 1668, 9);
  put_le(r.block, 1672, static_cast<std::uint32_t>(-7));
  auto back = sc::sav_car_to_owned_car(r, c);
  EXPECT_EQ(back.trim.package, 0);
  EXPECT_EQ(back.trim.decal, -1);
  put_le(r.block, 1672, 150);
  EXPECT_EQ(sc::sav_car_to_owned_car(r, c).trim.decal, 99);

  // A market car's asking price is not marked as held.
  car.asking_price = 500;
  r = sc::owned_car_to_sav_car(car, c, false);
  EXPECT_EQ(r.block[1681], 0);
  EXPECT_EQ(sc::sav_car_to_owned_car(r, c).asking_price, std::nullopt);

  r.block.resize(1660);
  back = sc::sav_car_to_owned_car(r, c);
  EXPECT_EQ(back.trim.package, 0);
  EXPECT_EQ(back.trim.decal, 0);
  EXPECT_EQ(back.mileage, 0u);
  EXPECT_EQ(back.setup, rec::Setup{}) << "every later value is 0";
}

TEST_F(SavCars, ACarMissingFromTheCatalogue) {
  rec::OwnedCar car;
  car.car_id = 99;
  car.paint_set = 1;
  car.trim.package = 3;
  car.trim.decal = 5;
  car.parts = {3, 42};
  car.stock = {{42, 1.0f}, {3, 2.0f}};
  const auto r = sc::owned_car_to_sav_car(car, c, true);
  // The range includes the words at 1668 and 1672, so the package 3 and decal 5 set above are lost
  // along with the title record.
  EXPECT_TRUE(std::all_of(r.block.begin() + 4, r.block.begin() + 1676, [](std::uint8_t b) { return b == 0; }));
  const auto back = sc::sav_car_to_owned_car(r, c);
  EXPECT_EQ(back.car_id, 0) << "no title record: no id";
  EXPECT_EQ(back.paint_set, 0);
  EXPECT_EQ(back.custom, (std::array<std::optional<std::uint32_t>, 4>{}));
  EXPECT_EQ(back.trim.decal, 0);
  EXPECT_EQ(back.parts, (std::vector<std::int16_t>{3})) << "unknown part 42 dropped";
  EXPECT_EQ(back.stock, (std::vector<rec::PartStatePair>{{3, 2.0f}}));
}

TEST_F(SavCars, AFreshCarAndItsPaintIndices) {
  const auto fresh = sc::new_car_sav_record(c, 7, 4, 2, 3, 0xFFFFFFFFu);
  EXPECT_EQ(get_le(fresh.block, 1652), 0x104u);
  // The colour index 4 picks the stripe as well as the body, both from entry 4; the 2 picks the
  // interior.
  EXPECT_EQ(get_le(fresh.block, 1660), 0x204u);
  EXPECT_EQ(get_le(fresh.block, 1656), 0x402u);
  EXPECT_EQ(get_le(fresh.block, 1696), 1u);
  EXPECT_EQ(std::bit_cast<float>(get_le(fresh.block, 1744 + 4 * 6)), 1.0f) << "the default set-up";
  // Stock part 3 starts with its catalogue state, 2.5 * 2 = 5.
  EXPECT_EQ(fresh.first_pairs, (sc::PartPairs{{3, std::bit_cast<std::uint32_t>(5.0f)}}));
  EXPECT_EQ(sc::car_record_paint_indices(fresh.block), (sc::PaintIndices{7, 4, 2, 3, 0xFFFFFFFFu}));
  // A shortened block gives 0 for what it no longer reaches: 1000 bytes still hold the id, 5 do
  // not.
  EXPECT_EQ(sc::car_record_paint_indices(std::span(fresh.block).first(1000)).colour, 0u);
  EXPECT_EQ(sc::car_record_paint_indices(std::span(fresh.block).first(1000)).car_id, 7);
  EXPECT_EQ(sc::car_record_paint_indices(std::span(fresh.block).first(5)).car_id, 0);

  c.car_bytes[998] = 0;
  c.car_bytes[1320] = 0;
  // c.cars is not parsed again, so the counts of 0 are taken from car_bytes. With no entry to pick
  // from, the four colours are written as 0xFFFF0000.
  const auto bare = sc::new_car_sav_record(c, 7, 0, 0, 0, 0);
  for (const std::size_t at : {1652u, 1656u, 1660u, 1664u}) EXPECT_EQ(get_le(bare.block, at), 0xFFFF0000u) << at;
}

}  // namespace career_sav_cars_test
