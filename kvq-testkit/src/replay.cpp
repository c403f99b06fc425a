/*
 * Builds two kinds of replay file in memory for tests. PrplFile appends: its calls add bytes at
 * the end and return the builder, so the order of calls is the layout of the file, and nothing
 * here checks that order. TitleRplFile starts as a zero-filled image of fixed size and overwrites
 * fields at given offsets, so its calls can come in any order as long as they do not overlap. In
 * both, cut() copies out a prefix for tests that need a shortened file.
 */
#include "kvq_testkit/replay.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstdio>

namespace kvq_testkit::replay {

PrplFile::PrplFile(std::uint32_t version) : version_(version) { b_.str("KVQ5PRPL").u32(version); }

PrplFile& PrplFile::text(std::string_view bytes) {
  // The byte count goes first as a u32 and no terminator follows, so an empty text is just a zero
  // count.
  b_.u32(static_cast<std::uint32_t>(bytes.size())).str(bytes);
  return *this;
}

PrplFile& PrplFile::texts(std::string_view track, std::string_view car_file, std::string_view car_spec,
                          std::string_view driver) {
  return text(track).text(car_file).text(car_spec).text(driver);
}

PrplFile& PrplFile::fixed(const PrplFixed& f) {
  b_.bytes(f.car_colour).u8(f.skill).i16(f.local_car_type).u32(f.laps).u32(f.opponent_count).u32(f.setup_word_48);
  // The 64-bit end tick is written as two u32 words, low word first: 0x100000002 gives 2, then 1.
  b_.bytes(f.switches).u32(f.rand_seed).u32(static_cast<std::uint32_t>(f.end_tick))
      .u32(static_cast<std::uint32_t>(f.end_tick >> 32));
  return *this;
}

PrplFile& PrplFile::stream(std::span<const std::uint8_t> bytes) {
  b_.u32(static_cast<std::uint32_t>(bytes.size())).bytes(bytes);
  return *this;
}

PrplFile& PrplFile::no_launch() { return u8(0); }

PrplFile& PrplFile::first_extension(std::uint8_t race_type, std::uint8_t fegame_type, std::uint8_t count_byte,
                                    std::initializer_list<std::int32_t> words) {
  b_.u8(1).u8(race_type).u8(fegame_type).u8(count_byte);
  // The words go out without a count, so a reader has to know how many to expect.
  for (std::int32_t w : words) b_.i32(w);
  return *this;
}

PrplFile& PrplFile::second_extension() { return u8(2); }

PrplFile& PrplFile::presence(bool present) { return u8(present ? 1 : 0); }

PrplFile& PrplFile::car(const PrplCar& c) {
  b_.i16(c.car_type).bytes(c.colour);
  text(c.driver_name);
  // Optional parts of a car start with a presence byte; an absent part is that single 0 and
  // nothing more.
  b_.u8(c.starting_pos ? 1 : 0);
  if (c.starting_pos) b_.u32(*c.starting_pos);
  b_.u32(c.race_number).i16(c.personality).f32(c.skill_scale);
  b_.u8(c.skills ? 1 : 0);
  if (c.skills) {
    for (float f : *c.skills) b_.f32(f);
  }
  b_.u8(c.part_ids ? 1 : 0);
  if (c.part_ids) {
    b_.u32(static_cast<std::uint32_t>(c.part_ids->size()));
    for (std::int16_t id : *c.part_ids) b_.i16(id);
  }
  b_.u32(static_cast<std::uint32_t>(c.part_damage.size()));
  for (std::int32_t d : c.part_damage) b_.i32(d);
  for (float f : c.damage_zones) b_.f32(f);
  b_.u8(c.car_setup ? 1 : 0);
  if (c.car_setup) {
    for (float f : *c.car_setup) b_.f32(f);
  }
  // Versions below 4 lack this part altogether, presence byte included. For them extra_colours is
  // dropped without notice even when it is set.
  if (version_ >= 4) {
    b_.u8(c.extra_colours ? 1 : 0);
    if (c.extra_colours) b_.bytes(c.extra_colours->first).u32(c.extra_colours->second);
  }
  return *this;
}

PrplFile& PrplFile::u8(std::uint8_t v) {
  b_.u8(v);
  return *this;
}
PrplFile& PrplFile::i16(std::int16_t v) {
  b_.i16(v);
  return *this;
}
PrplFile& PrplFile::u32(std::uint32_t v) {
  b_.u32(v);
  return *this;
}
PrplFile& PrplFile::i32(std::int32_t v) {
  b_.i32(v);
  return *this;
}
PrplFile& PrplFile::bytes(std::span<const std::uint8_t> b) {
  b_.bytes(b);
  return *this;
}

std::vector<std::uint8_t> PrplFile::cut(std::size_t n) const {
  const auto& d = b_.data();
  // Clamping n keeps the end iterator inside the data, so a larger n gives the whole file.
  return {d.begin(), d.begin() + static_cast<std::ptrdiff_t>(std::min(n, d.size()))};
}

TitleRplFile::TitleRplFile() { b_.zeros(kTitleFileBytes); }

TitleRplFile& TitleRplFile::word(std::size_t at, std::uint32_t v) {
  b_.poke_u32(at, v);
  return *this;
}

TitleRplFile& TitleRplFile::bytes(std::size_t at, std::span<const std::uint8_t> b) {
  b_.poke_bytes(at, b);
  return *this;
}

TitleRplFile& TitleRplFile::text(std::size_t at, std::string_view s) {
  return bytes(at, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

namespace {
// Stops the test program rather than let a value run past its row. Four words need 16 bytes, so a
// 12-byte row aborts.
void check_fits(std::size_t n, TitleRow row) {
  if (n > row.size) {
    std::fprintf(stderr, "TitleRplFile: %zu bytes do not fit a %u-byte field\n", n, row.size);
    std::abort();
  }
}
}  // namespace

TitleRplFile& TitleRplFile::option(std::size_t slot, TitleRow row, std::initializer_list<std::uint32_t> words) {
  // Fewer words than the row holds are accepted; the bytes after the last one keep what they had,
  // zero unless set earlier.
  check_fits(4 * words.size(), row);
  std::size_t p = at(slot, row);
  for (std::uint32_t w : words) {
    b_.poke_u32(p, w);
    p += 4;
  }
  return *this;
}

TitleRplFile& TitleRplFile::option_f32(std::size_t slot, TitleRow row, std::initializer_list<float> values) {
  check_fits(4 * values.size(), row);
  std::size_t p = at(slot, row);
  for (float v : values) {
    b_.poke_f32(p, v);
    p += 4;
  }
  return *this;
}

TitleRplFile& TitleRplFile::option_text(std::size_t slot, TitleRow row, std::string_view s) {
  check_fits(s.size(), row);
  // A text may fill the row to its last byte, since no terminator is added.
  return text(at(slot, row), s);
}

TitleRplFile& TitleRplFile::stream(std::span<const std::uint8_t> b) {
  b_.poke_bytes(kTitleStreamAt, b);
  return *this;
}

std::vector<std::uint8_t> TitleRplFile::cut(std::size_t n) const {
  const auto& d = b_.data();
  return {d.begin(), d.begin() + static_cast<std::ptrdiff_t>(std::min(n, d.size()))};
}

}  // namespace kvq_testkit::replay
