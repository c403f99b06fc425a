/*
 * Writes save-profile bytes for tests, from single rows up to a whole profile. The helpers append
 * to the caller's ByteBuilder and return it, so calls chain and their order is the file order. Car
 * records are the shared building block of the player, market and opponent data. full_sav_profile
 * strings the sections together and gathers the accessor rows in a second builder, because that
 * section needs their total size before the rows themselves.
 */
#include "kvq_testkit/sav.hpp"

#include <array>

namespace kvq_testkit {

ByteBuilder& sav_section(ByteBuilder& b, std::string_view name) { return b.cstr(name); }

ByteBuilder& sav_car_record(ByteBuilder& b, std::span<const std::uint8_t> block,
                            const SavPairs& first, const SavPairs& second) {
  // The block always takes 1880 bytes: a longer one is cut, a shorter one is padded. A block of
  // 100 bytes is followed by 1780 zeros.
  const std::size_t n = std::min<std::size_t>(block.size(), 1880);
  b.bytes(block.first(n)).zeros(1880 - n);
  // Both counts come before either list. Two first pairs and one second pair make a record of 1880
  // + 8 + 24 = 1912 bytes.
  b.u32(static_cast<std::uint32_t>(first.size())).u32(static_cast<std::uint32_t>(second.size()));
  for (const auto& [x, y] : first) b.u32(x).u32(y);
  for (const auto& [x, y] : second) b.u32(x).u32(y);
  return b;
}

ByteBuilder& sav_patterned_car(ByteBuilder& b, std::uint8_t seed, const SavPairs& first,
                               const SavPairs& second) {
  std::vector<std::uint8_t> block(1880);
  // The pattern wraps every 256 bytes, so seed 0x40 reaches 0 at byte 192. Different seeds make
  // cars that can be told apart at the same position.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(seed + i);
  return sav_car_record(b, block, first, second);
}

ByteBuilder& sav_row_value(ByteBuilder& b, std::string_view name, std::uint32_t value) {
  return b.cstr(name).u32(value);
}

ByteBuilder& sav_row_text(ByteBuilder& b, std::string_view name, std::string_view text) {
  return b.cstr(name).cstr(text);
}

ByteBuilder& sav_row_text_list(ByteBuilder& b, std::string_view name,
                               const std::optional<std::vector<std::string>>& items,
                               std::uint32_t value) {
  b.cstr(name);
  // A missing list leaves out the count too, while an empty list still writes a count of 0. The
  // two rows therefore differ by four bytes.
  if (items) {
    b.u32(static_cast<std::uint32_t>(items->size()));
    for (const auto& item : *items) b.cstr(item);
  }
  return b.u32(value);
}

ByteBuilder& sav_row_pair(ByteBuilder& b, std::string_view name, std::uint32_t first,
                          std::uint32_t second) {
  return b.cstr(name).u32(first).u32(second);
}

ByteBuilder& sav_row_opponents(ByteBuilder& b, std::string_view name, std::uint32_t value) {
  b.cstr(name).u32(value);
  // Car i carries seed i and the pair (i, 1), so a reader that mixes up the seven cars is noticed.
  for (std::uint8_t i = 0; i < 7; ++i) sav_patterned_car(b, i, {{i, 1u}});
  return b;
}

ByteBuilder& sav_row_values(ByteBuilder& b, std::string_view name,
                            std::span<const std::uint32_t> values) {
  b.cstr(name);
  // No count is written; the reader must know from the row's name how many words follow.
  for (auto v : values) b.u32(v);
  return b;
}

ByteBuilder& sav_accessor_section(ByteBuilder& b, std::span<const std::uint8_t> rows) {
  // The prefix is the size of the rows in bytes, not the number of rows.
  return sav_section(b, "accessor").u32(static_cast<std::uint32_t>(rows.size())).bytes(rows);
}

std::vector<std::uint8_t> full_sav_profile(std::size_t owned_cars) {
  ByteBuilder b;
  sav_section(b, "Missions").u32(5).bytes({1, 2, 3, 4, 5});
  sav_section(b, "PartsMarket").u32(2).fill(360, 0xA1).fill(360, 0xA2);
  sav_section(b, "Tournament");
  for (std::uint32_t i = 0; i < 7; ++i) b.u32(100 + i);
  b.u32(3).bytes({7, 8, 9});
  sav_section(b, "PlayerInfo").u32(static_cast<std::uint32_t>(owned_cars));
  for (std::size_t i = 0; i < owned_cars; ++i) {
    // The seed is the car's number cut to a byte, so the block patterns repeat after 256 cars.
    sav_patterned_car(b, static_cast<std::uint8_t>(i), {{1, 2}, {3, 4}}, {{5, 6}});
  }
  // The \xE9 is a single byte outside ASCII, so the name is not valid UTF-8 and must be read as
  // plain bytes.
  b.u32(50000).u32(1971).cstr("Jos\xE9").cstr("Garage").u8(1).u8(2).u8(3);
  for (std::uint32_t i = 0; i < 8; ++i) b.u32(i * 11);
  sav_section(b, "TrackRecords");
  sav_section(b, "UsedCarMarket").u32(1).u32(77);
  sav_patterned_car(b, 0x40);
  sav_section(b, "Personalities").u32(3).u16(1).u16(2).u16(0xFFFF);
  sav_section(b, "Knockout").u8(1).zeros(3).u32(10).u32(20);
  for (std::uint8_t i = 0; i < 16; ++i) b.u8(i);
  // The first eight words are 0 to 7 and the other eighteen are -1.
  for (std::int32_t i = 0; i < 26; ++i) b.i32(i < 8 ? i : -1);
  sav_section(b, "CDPlayer").u32(2).u32(4).u32(9);

  // Rows of every kind, sorted by name bytes.
  ByteBuilder rows;
  const std::array<std::uint32_t, 17> axis = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  const std::array<std::uint32_t, 6> binding = {0, 1, 2, 3, 4, 0xFFFFFFFF};
  // Byte order puts capitals before small letters: "COMMS." precedes "Comms.", and the name
  // starting with a small z comes last. A new row has to go in at its sorted place.
  sav_row_value(rows, "Audio.MusicLevel", 80);
  sav_row_text(rows, "COMMS.PASSWORD", "");
  sav_row_values(rows, "Comms.Data", {});
  sav_row_text(rows, "Comms.IP", "10.0.0.2");
  sav_row_text_list(rows, "Comms.IPList", std::vector<std::string>{"10.0.0.1", "host\xE9"}, 1);
  sav_row_values(rows, "Controller.Accel", binding);
  sav_row_opponents(rows, "OpponentCar.Car", 5);
  sav_row_pair(rows, "OwnedCar.ExtColour", 0xFF0000, 0x00FF00);
  sav_row_pair(rows, "OwnedCars.Car", 3, 4);
  sav_row_text_list(rows, "Replay.List", std::nullopt, 2);
  sav_row_value(rows, "Sound.SliderBar2", 42);
  sav_row_values(rows, "XAxis.Max", axis);
  sav_row_value(rows, "zMergedList.Car", 9);
  sav_accessor_section(b, rows.span());
  return b.take();
}

}  // namespace kvq_testkit
