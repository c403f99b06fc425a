/*
 * Reads four catalogues of fixed-size records: parts, factory cars, tournaments and personalities.
 * Each public parser hands its record size, file label and record reader to read_all, which checks
 * the total size, runs the reader on each record and gives up at the first error. The readers use
 * fixed positions within the record. Most stored counts are checked before they drive a loop, and
 * a bad one is reported at its position in the whole file.
 */
#include "kvq_formats/career/parts_db.hpp"

#include <fmt/format.h>

#include "career/fields.hpp"

namespace kvq_formats::career {
namespace {

using detail::raw_field;
using detail::text_field;

constexpr std::int16_t kMaxGeometrySwaps = 16;
constexpr std::int16_t kMaxFactoryParts = 22;
constexpr std::int32_t kMaxList12 = 18;
constexpr std::int16_t kMaxEligibleCars = 84;
constexpr std::uint32_t kMaxOpponents = 7;
constexpr std::int16_t kMaxStoredEvents = 15;
constexpr std::size_t kReadEvents = 10;

// Every catalogue must hold whole records; checked before any is read.
Result<bytes::Records> whole_records(std::span<const std::uint8_t> data, std::size_t size,
                                     std::string_view file) {
  if (data.size() % size != 0) {
    // Reports the largest whole multiple as the declared size: 250 bytes with records of 100 give
    // 200 against 250.
    return fail(FormatError::size_mismatch(file, data.size() - data.size() % size, data.size()));
  }
  return ByteReader(data).records(0, size);
}

Result<PartRecord> read_part(const bytes::Record& rec) {
  PartRecord p;
  const std::int16_t swaps = rec.i16(140);
  // The count is signed, so 0xFFFF arrives as -1 and is refused here. The casts to size_t below
  // depend on this, as a negative value would turn into a huge one.
  if (swaps < 0 || swaps > kMaxGeometrySwaps) {
    return fail(FormatError::unexpected_value("kvq5.prt", rec.offset() + 140,
                                              "0..=16 geometry swaps", fmt::format("{}", swaps)));
  }
  p.geometry_swaps.reserve(static_cast<std::size_t>(swaps));
  for (std::size_t i = 0; i < static_cast<std::size_t>(swaps); ++i) {
    // Each swap is three 16-bit words; the sixteenth starts at 142 + 90 = 232 and ends at 237.
    const std::size_t at = 142 + 6 * i;
    p.geometry_swaps.push_back({rec.u16(at), rec.u16(at + 2), rec.u16(at + 4)});
  }
  p.part_id = rec.u16(0);
  p.word_4 = rec.u32(4);
  p.name = text_field(rec, 8, 28);
  p.word_36 = rec.u16(36);
  p.part_type = rec.u16(38);
  p.type_name = text_field(rec, 40, 28);
  p.first_year = rec.u16(70);
  p.raw_72 = raw_field<10>(rec, 72);
  p.raw_84 = raw_field<8>(rec, 84);
  p.word_92 = rec.u32(92);
  p.word_96 = raw_field<4>(rec, 96);
  p.raw_192 = raw_field<8>(rec, 192);
  p.word_200 = rec.u32(200);
  p.word_234 = rec.u32(234);
  p.raw_240 = raw_field<112>(rec, 240);
  p.word_352 = raw_field<4>(rec, 352);
  // 0x164 is 356, directly after the four bytes of word_352.
  p.default_state = rec.f32(0x164);
  return p;
}

Result<FactoryRecord> read_factory(const bytes::Record& rec) {
  FactoryRecord f;
  const std::int16_t parts = rec.i16(114);
  if (parts < 0 || parts > kMaxFactoryParts) {
    return fail(FormatError::unexpected_value("kvq5.fac", rec.offset() + 114, "0..=22 parts",
                                              fmt::format("{}", parts)));
  }
  f.part_ids.reserve(static_cast<std::size_t>(parts));
  // The full 22 ids fill bytes 116 to 159, up to the start of raw_160.
  for (std::size_t i = 0; i < static_cast<std::size_t>(parts); ++i) {
    f.part_ids.push_back(rec.u16(116 + 2 * i));
  }
  // Walks five slots of four bytes. Only a slot with both halves zero is left out, so (0, 7) is
  // kept, and the list does not show which slot a pair came from.
  for (std::size_t slot = 212; slot < 232; slot += 4) {
    const std::uint16_t a = rec.u16(slot);
    const std::uint16_t b = rec.u16(slot + 2);
    if (a != 0 || b != 0) f.pairs.emplace_back(a, b);
  }
  // The byte before each value says whether it is present, so a stored 0 with its flag set still
  // counts as a value.
  if (rec.u8(193) != 0) f.option_194 = rec.u16(194);
  if (rec.u8(196) != 0) f.option_198 = rec.u16(198);
  if (rec.u8(200) != 0) {
    // The word at 202 selects which of the two following words applies: 0 takes the one at 204 and
    // 1 the one at 206. Another selector leaves the choice as it was, without an error.
    switch (rec.u16(202)) {
      case 0: f.choice_200 = FactoryChoiceFirst{rec.u16(204)}; break;
      case 1: f.choice_200 = FactoryChoiceSecond{rec.u16(206)}; break;
      default: break;
    }
  }
  // Unlike the two options above, a zero value here counts as absent even with the flag set.
  if (rec.u8(208) != 0 && rec.u16(210) != 0) f.option_210 = rec.u16(210);
  f.code = text_field(rec, 63, 8);
  f.word_0 = rec.u32(0);
  f.word_8 = rec.u16(8);
  f.word_12 = rec.u32(12);
  f.word_16 = rec.u16(16);
  f.word_28 = raw_field<4>(rec, 28);
  f.word_32 = rec.u16(32);
  // A stored 0 is read as 1, so users of this field do not meet a zero.
  f.word_34 = rec.u16(34) == 0 ? 1 : rec.u16(34);
  f.word_36 = rec.u16(36);
  f.flag_38 = rec.u8(38) != 0;
  // Just the value 2 sets this flag; 1 and 3 both give false, unlike the non-zero tests around it.
  f.flag_40 = rec.u16(40) == 2;
  f.flag_42 = rec.u8(42) != 0;
  f.word_84 = raw_field<4>(rec, 84);
  f.raw_88 = raw_field<16>(rec, 88);
  f.raw_104 = raw_field<8>(rec, 104);
  f.word_112 = rec.u16(112);
  f.raw_160 = raw_field<32>(rec, 160);
  f.word_188 = rec.u16(188);
  f.word_190 = rec.u16(190);
  f.byte_192 = rec.u8(192);
  f.word_232 = rec.u16(232);
  return f;
}

// Reads one opponent block beginning at byte at of the record; the caller places the blocks 88
// bytes apart.
TournamentOpponent read_opponent(const bytes::Record& rec, std::size_t at) {
  TournamentOpponent o;
  o.word_0 = raw_field<4>(rec, at);
  for (std::size_t i = 0; i < 22; ++i) {
    const std::uint16_t v = rec.u16(at + 4 + 2 * i);
    // The first zero ends the list, so 5, 9, 0, 4 gives 5 and 9. A list without a zero ends after
    // 22 words, just before the word at 48.
    if (v == 0) break;
    o.list_4.push_back(v);
  }
  o.word_48 = rec.u32(at + 48);
  o.raw_52 = raw_field<16>(rec, at + 52);
  o.raw_68 = raw_field<16>(rec, at + 68);
  o.word_80 = rec.u16(at + 80);
  o.word_82 = rec.u16(at + 82);
  return o;
}

// Uses the first 48 bytes of an event slot; the caller steps 164 bytes from one slot to the next.
TournamentEvent read_event(const bytes::Record& rec, std::size_t at) {
  TournamentEvent e;
  e.word_0 = rec.u16(at);
  e.word_2 = rec.u16(at + 2) == 0 ? 1 : rec.u16(at + 2);
  e.flag_4 = rec.u8(at + 4) != 0;
  e.byte_5 = rec.u8(at + 5);
  e.raw_8 = raw_field<16>(rec, at + 8);
  e.raw_24 = raw_field<16>(rec, at + 24);
  e.word_40 = rec.u32(at + 40);
  e.word_44 = raw_field<4>(rec, at + 44);
  return e;
}

Result<TournamentRecord> read_tournament(const bytes::Record& rec) {
  TournamentRecord t;
  const std::uint32_t type = rec.u32(4);
  // This range test must precede the subtractions below, which are unsigned and would wrap for a
  // type under 521.
  if (type < 521 || type > 526) {
    return fail(FormatError::unknown_record_type("kvq5.trn", rec.offset() + 4, type));
  }
  // Splits six types into two rows of three columns: 521 to 523 are row false and 524 to 526 row
  // true. Type 525 gives 4, so row true and column 4 % 3 = 1.
  t.type_row = type - 521 >= 3;
  t.type_column = static_cast<std::uint8_t>((type - 521) % 3);

  // This count is clamped and not refused: 30 reads 18 words, which end at byte 47 just before the
  // eligible cars, and -1 reads none.
  const std::size_t list_count = detail::clamp_count(rec.i16(10), kMaxList12);
  t.list_12.reserve(list_count);
  for (std::size_t i = 0; i < list_count; ++i) t.list_12.push_back(rec.u16(12 + 2 * i));

  const std::int16_t cars = rec.i16(218);
  if (cars < 0 || cars > kMaxEligibleCars) {
    return fail(FormatError::unexpected_value("kvq5.trn", rec.offset() + 218,
                                              "0..=84 eligible cars", fmt::format("{}", cars)));
  }
  t.eligible_cars.reserve(static_cast<std::size_t>(cars));
  for (std::size_t i = 0; i < static_cast<std::size_t>(cars); ++i) {
    t.eligible_cars.push_back(rec.u16(48 + 2 * i));
  }

  const std::uint32_t opponents = rec.u32(276);
  // The count is unsigned, so an upper limit is enough. Seven blocks of 88 bytes from 280 end
  // exactly at 896, where the next list begins.
  if (opponents > kMaxOpponents) {
    return fail(FormatError::unexpected_value("kvq5.trn", rec.offset() + 276, "<= 7 opponents",
                                              fmt::format("{}", opponents)));
  }
  t.opponents.reserve(opponents);
  for (std::size_t j = 0; j < opponents; ++j) t.opponents.push_back(read_opponent(rec, 280 + 88 * j));

  const std::int16_t events = rec.i16(0x39C);
  // The limit of 15 decides what is valid, the limit of ten what is read: a count of 12 passes and
  // gives ten events, while 16 fails the whole file.
  if (events < 0 || events > kMaxStoredEvents) {
    return fail(FormatError::unexpected_value("kvq5.trn", rec.offset() + 0x39C, "0..=15 events",
                                              fmt::format("{}", events)));
  }
  // Only the first ten event slots are ever played, whatever the count says.
  const std::size_t read_events = std::min<std::size_t>(static_cast<std::size_t>(events), kReadEvents);
  t.events.reserve(read_events);
  for (std::size_t i = 0; i < read_events; ++i) t.events.push_back(read_event(rec, 0x3A0 + 164 * i));

  // A non-zero word at 896 assigns the list even when all seven of its words are zero. Zeros are
  // skipped here and do not end the list, so 3, 0, 8 gives 3 and 8.
  if (rec.u16(896) != 0) {
    std::vector<std::uint16_t> list;
    for (std::size_t i = 0; i < 7; ++i) {
      const std::uint16_t v = rec.u16(898 + 2 * i);
      if (v != 0) list.push_back(v);
    }
    t.list_898 = std::move(list);
  }

  t.word_0 = rec.u16(0);
  t.word_8 = rec.u16(8);
  t.raw_32 = raw_field<16>(rec, 32);
  t.word_220 = rec.u32(220);
  t.word_224 = rec.u16(224);
  t.flag_226 = rec.u16(226) == 1;
  t.word_228 = raw_field<4>(rec, 228);
  t.word_232 = rec.u32(232);
  t.raw_236 = raw_field<32>(rec, 236);
  t.word_268 = rec.u16(268);
  t.word_272 = rec.u32(272);
  return t;
}

// Has no failing case of its own but returns a Result because read_all tests each entry for an
// error.
Result<PersonalityRecord> read_personality(const bytes::Record& rec) {
  PersonalityRecord p;
  p.word_0 = rec.u16(0);
  p.raw_4 = raw_field<8>(rec, 4);
  p.raw_12 = raw_field<32>(rec, 12);
  return p;
}

// The size check comes before the reserve and the first read. One bad record fails the whole call,
// and the entries read so far are discarded; empty data gives an empty list.
template <class Entry, class ReadFn>
Result<std::vector<Entry>> read_all(std::span<const std::uint8_t> data, std::size_t size,
                                    std::string_view file, ReadFn read) {
  auto records = whole_records(data, size, file);
  if (!records) return fail(records.error());
  std::vector<Entry> out;
  out.reserve(records->size());
  for (const bytes::Record rec : *records) {
    auto entry = read(rec);
    if (!entry) return fail(entry.error());
    out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace

// The label here is used for a wrong total size, while read_part names the file itself in its
// errors, so the two must stay alike. The same holds for factory and tournament records.
Result<std::vector<PartRecord>> parse_prt_db(std::span<const std::uint8_t> data) {
  return read_all<PartRecord>(data, kPartRecordSize, "kvq5.prt", read_part);
}

Result<std::vector<FactoryRecord>> parse_fac_db(std::span<const std::uint8_t> data) {
  return read_all<FactoryRecord>(data, kFactoryRecordSize, "kvq5.fac", read_factory);
}

Result<std::vector<TournamentRecord>> parse_trn_db(std::span<const std::uint8_t> data) {
  return read_all<TournamentRecord>(data, kTournamentRecordSize, "kvq5.trn", read_tournament);
}

Result<std::vector<PersonalityRecord>> parse_per_db(std::span<const std::uint8_t> data) {
  return read_all<PersonalityRecord>(data, kPersonalityRecordSize, "kvq5.per", read_personality);
}

}  // namespace kvq_formats::career
