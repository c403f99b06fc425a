/*
 * Builds a title replay of fixed size from a ReplayRecord. encode_title_rpl starts from a zeroed
 * buffer and writes the setup words, then fills the car slots in one of two ways: from the
 * record's cars, or through put_launch when the record has a launch stream. After that it
 * overwrites some fields of the local slot and adds the end tick and the stream. Later writes
 * replace earlier ones at the same offset, so the order of the steps decides the result, and
 * fields nobody writes stay zero.
 */
#include "kvq_replay/replay/title_rpl_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "kvq_formats/text.hpp"
#include "kvq_replay/replay/title_slots.hpp"

namespace kvq_game::replay {

namespace {

constexpr std::uint32_t kType = slot_row(".TYPE").offset;
constexpr std::uint32_t kClass = slot_row(".CLASS").offset;
constexpr std::uint32_t kTransmission = slot_row(".TRANSMISSION").offset;
constexpr std::uint32_t kColour = slot_row(".COLOUR").offset;
constexpr std::uint32_t kRampS = slot_row(".RAMPS").offset;
constexpr std::uint32_t kRampG = slot_row(".RAMPG").offset;
constexpr std::uint32_t kRampB = slot_row(".RAMPB").offset;
constexpr std::uint32_t kPartIndex = slot_row(".PARTINDEX").offset;
constexpr std::uint32_t kPartDamage = slot_row(".PARTDAMAGE").offset;
constexpr std::uint32_t kDamageZones = slot_row(".DAMAGEZONES").offset;
constexpr std::uint32_t kStiffness = slot_row(".SUSPENSIONSTIFFNESS").offset;
constexpr std::uint32_t kPersonality = slot_row(".PERSONALITY").offset;
constexpr std::uint32_t kStartingPos = slot_row(".STARTINGPOS").offset;
constexpr std::uint32_t kDriverName = slot_row(".DRIVERNAME").offset;
constexpr std::uint32_t kCamera = slot_row(".CAMERA").offset;
constexpr SlotRow kFileName = slot_row(".FILENAME");
constexpr std::uint32_t kSpecName = slot_row(".SPECNAME").offset;
constexpr std::uint32_t kRaceNumber = slot_row(".RACENUMBER").offset;
constexpr SlotRow kMultiplayerName = slot_row(".FEMULTIPLAYERCARNAME");
constexpr std::array<std::uint32_t, 17> kSetupOffsets = car_setup_offsets();
constexpr std::array<std::uint32_t, 8> kSkillOffsets = skill_offsets();
constexpr std::size_t kPartWords = 20;
constexpr std::size_t kCameraWords = 4;
// Texts of 64 and 68-byte fields keep their terminating zero.
constexpr std::size_t kNameChars = 63;
constexpr std::size_t kDriverNameChars = 67;

// Writes the low byte first, so 0x01020304 is stored as 04 03 02 01. There is no bounds check:
// callers make sure that at + 4 lies inside the buffer.
void put_u32(std::span<std::uint8_t> f, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_i32(std::span<std::uint8_t> f, std::size_t at, std::int32_t v) { put_u32(f, at, static_cast<std::uint32_t>(v)); }
void put_f32(std::span<std::uint8_t> f, std::size_t at, float v) { put_u32(f, at, std::bit_cast<std::uint32_t>(v)); }

// At most `limit` characters of `text` as Latin-1 from `at`.
void put_text(std::span<std::uint8_t> f, std::size_t at, std::string_view text, std::size_t limit) {
  // No terminating zero is written. The text ends correctly because the limit is below the field
  // size and the bytes after it are still zero from the fresh buffer.
  kvq_formats::text::encode_latin1(text, [&](std::uint8_t b) { f[at++] = b; }, limit);
}

// value × 65,536 as a word, saturated; NaN gives 0.
std::int32_t fixed_16_16(float value) {
  const float v = value * 65536.0f;
  if (std::isnan(v)) return 0;
  // The range is tested before the cast because converting a float that does not fit an int32 is
  // undefined behaviour. 0.5 gives 32768, while 40000.0 gives 2621440000, which is over the limit
  // and becomes the maximum. Exactly -2147483648 still fits, hence the strict comparison on the
  // next line.
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// An option record's values as words from its row's offset, as many as the row holds.
void put_option(std::span<std::uint8_t> f, std::size_t s, const OptionValues& option) {
  const auto row = slot_row_by_id(option.id);
  // An id without a row in the slot table has no place in the file and is dropped silently.
  if (!row) return;
  // Surplus values are cut so that they cannot run into the next row: a 64-byte row takes at most
  // 16 words. With fewer values, the rest of the row stays as it was.
  const std::size_t n = std::min<std::size_t>(option.values.size(), row->size / 4);
  for (std::size_t i = 0; i < n; ++i) put_i32(f, title_slot_base(s) + row->offset + 4 * i, option.values[i]);
}

// Runs after the general setup words and replaces several of them: word 0 becomes 3, word 3232
// becomes 0, and word 3228 becomes the number of seats plus one for the local car, so three seats
// give 4.
void put_launch(std::span<std::uint8_t> f, const LaunchStream& l, std::size_t local) {
  put_u32(f, 0, 3);
  put_u32(f, 28, 4);
  put_u32(f, 52, l.local_slot);
  put_u32(f, 3228, static_cast<std::uint32_t>(l.seats.size() + 1));
  put_u32(f, 3232, 0);
  // Names are compared exactly, and an entry with another name has no effect.
  for (const NamedValue& v : l.environment) {
    if (v.name == "fog") put_i32(f, 1600, v.value);
    if (v.name == "time") put_i32(f, 1608, v.value);
    if (v.name == "weather") put_i32(f, 1596, v.value);
  }
  for (const OptionValues& o : l.local_options) put_option(f, local, o);
  for (const LaunchSeat& seat : l.seats) {
    if (seat.slot >= kTitleSlots) continue;
    for (const OptionValues& o : seat.options) put_option(f, seat.slot, o);
  }
  for (std::size_t k = 0; k < l.extra_cars.size(); ++k) {
    // Extra cars take the slots after the seats and the local car: with two seats the first extra
    // car goes to slot 3. Those that would pass the last slot are left out.
    const std::size_t j = l.seats.size() + 1 + k;
    if (j >= kTitleSlots) break;
    const LaunchExtraCar& car = l.extra_cars[k];
    const std::size_t base = title_slot_base(j);
    put_text(f, base + kFileName.offset, car.file_name, kNameChars);
    // These bytes are copied as they are and may fill the entire row, unlike the file name, which
    // leaves room for its terminating zero.
    const std::size_t n = std::min<std::size_t>(car.multiplayer_name.size(), kMultiplayerName.size);
    std::copy_n(car.multiplayer_name.begin(), n, f.begin() + static_cast<std::ptrdiff_t>(base + kMultiplayerName.offset));
    put_u32(f, base + kColour, car.colour);
    put_u32(f, base + kType, 11);
    put_u32(f, base + kClass, 4);
  }
}

}  // namespace

// Does nothing when the slot lies outside the table or the buffer. Optional fields that are absent
// are mostly skipped and keep what the buffer holds; the starting position and the car setup get
// computed or default values instead.
void write_title_car_slot(std::span<std::uint8_t> f, std::size_t s, const ReplayCarRecord& car, std::uint32_t car_count) {
  if (s >= kTitleSlots || f.size() < title_slot_base(s) + kTitleSlotBytes) return;
  const std::size_t base = title_slot_base(s);
  // Going through uint16 keeps a negative type from being sign-extended: -1 is stored as
  // 0x0000FFFF. The personality below is sign-extended, and the reader takes the low 16 bits in
  // both cases.
  put_u32(f, base + kType, static_cast<std::uint16_t>(car.car_type));
  put_u32(f, base + kClass, s == 0 ? 1 : 2);
  put_u32(f, base + kStiffness, 65536);
  put_u32(f, base + kColour,
          std::uint32_t{car.colour[0]} << 16 | std::uint32_t{car.colour[1]} << 8 | std::uint32_t{car.colour[2]});
  put_text(f, base + kDriverName, car.driver_name, kDriverNameChars);
  // A known position is stored plus one, so 2 becomes 3. Otherwise the slots count down from
  // car_count: with four cars, slot 0 gets 4 and slot 3 gets 1. The comparison keeps the unsigned
  // subtraction from wrapping when s is larger; such a slot gets 0, which reads back as no
  // position.
  const std::uint32_t start = car.starting_pos ? *car.starting_pos + 1
                              : car_count >= s  ? car_count - static_cast<std::uint32_t>(s)
                                                : 0;
  put_u32(f, base + kStartingPos, start);
  put_u32(f, base + kRaceNumber, car.race_number);
  put_i32(f, base + kPersonality, car.personality);
  if (car.skills) {
    for (std::size_t i = 0; i < kSkillOffsets.size(); ++i) {
      // Even entries are skills, odd ones their ranges.
      const float v = i % 2 == 0 ? (*car.skills)[i] * car.skill_scale : (*car.skills)[i];
      put_f32(f, base + kSkillOffsets[i], v);
    }
  }
  if (car.part_ids) {
    const std::size_t n = std::min(car.part_ids->size(), kPartWords);
    for (std::size_t i = 0; i < n; ++i) put_i32(f, base + kPartIndex + 4 * i, (*car.part_ids)[i]);
  }
  // Damage words do not depend on part_ids and are written even when no ids are present.
  const std::size_t damage = std::min(car.part_damage.size(), kPartWords);
  for (std::size_t i = 0; i < damage; ++i) put_i32(f, base + kPartDamage + 4 * i, car.part_damage[i]);
  for (std::size_t i = 0; i < car.damage_zones.size(); ++i) put_f32(f, base + kDamageZones + 4 * i, car.damage_zones[i]);
  for (std::size_t i = 0; i < kSetupOffsets.size(); ++i) {
    // The setup words are written in either case, because leaving them at zero would store zeros
    // in place of the defaults.
    const float v = car.car_setup ? (*car.car_setup)[i] : kCarSetupKeys[i].default_value;
    put_i32(f, base + kSetupOffsets[i], fixed_16_16(v));
  }
}

// Writes both names or neither: one empty name is enough to leave the slot's name fields
// untouched.
void write_title_car_names(std::span<std::uint8_t> f, std::size_t s, const std::optional<CarNames>& names) {
  if (!names || names->first.empty() || names->second.empty()) return;
  if (s >= kTitleSlots || f.size() < title_slot_base(s) + kTitleSlotBytes) return;
  const std::size_t base = title_slot_base(s);
  put_text(f, base + kFileName.offset, names->first, kNameChars);
  put_text(f, base + kSpecName, names->second, kNameChars);
}

std::vector<std::uint8_t> encode_title_rpl(const ReplayRecord& r, std::uint64_t end_tick,
                                           std::span<const std::uint8_t> stream, std::uint32_t ramp_flags,
                                           std::uint32_t car_count, const CarNamesLookup& car_names) {
  // The result has this size whatever the stream's length, and the zero fill doubles as text
  // terminators and as the value of absent fields.
  std::vector<std::uint8_t> out(kTitleRplBytes, 0);
  const std::span<std::uint8_t> f = out;
  put_u32(f, 0, r.fegame_type.value_or(0));
  put_u32(f, 4, r.race_type.value_or(0));
  put_u32(f, 8, r.laps);
  put_u32(f, 12, r.skill);
  put_u32(f, 44, r.setup_flag_44 ? 1 : 0);
  put_u32(f, 1604, r.damage ? 1 : 0);
  put_u32(f, 48, r.setup_word_48);
  put_u32(f, 68, r.mirror ? 1 : 0);
  put_u32(f, 72, r.reverse ? 1 : 0);
  put_u32(f, 1612, r.rand_seed);
  put_u32(f, 60, 2);
  put_u32(f, 3224, car_count);
  put_u32(f, 3228, 1);
  put_u32(f, 3232, r.opponent_count);
  put_text(f, 92, r.track_name, kNameChars);

  // Without a launch stream the local car is in slot 0. With one it keeps its own slot, limited to
  // the last so that the writes below stay inside the slot table: with nine slots, 12 becomes 8.
  const std::size_t local = r.launch ? std::min<std::size_t>(r.launch->local_slot, kTitleSlots - 1) : 0;
  const std::size_t local_base = title_slot_base(local);
  if (r.camera_list) {
    const std::size_t n = std::min(r.camera_list->size(), kCameraWords);
    for (std::size_t i = 0; i < n; ++i) put_i32(f, local_base + kCamera + 4 * i, (*r.camera_list)[i]);
  }
  put_u32(f, 24, r.setup_choice_24.value_or(false) ? 1 : 0);
  put_u32(f, 36, r.setup_choice_36.value_or(false) ? 1 : 0);
  put_i32(f, 2200, r.setup_half_2200.value_or(0));

  if (!r.launch) {
    if (r.local_transmission) {
      const std::size_t last = std::min<std::uint32_t>(r.opponent_count, kTitleSlots - 1);
      const std::uint32_t mine = *r.local_transmission ? 1 : 0;
      // Opponents without a setting of their own get the local car's. If the local setting is
      // absent, no transmission word is written here at all.
      const std::uint32_t theirs = r.opponent_transmission ? (*r.opponent_transmission ? 1 : 0) : mine;
      put_u32(f, title_slot_base(0) + kTransmission, mine);
      for (std::size_t s = 1; s <= last; ++s) put_u32(f, title_slot_base(s) + kTransmission, theirs);
    }
    if (r.mission) {
      for (std::size_t i = 0; i < 10; ++i) put_i32(f, 1060 + 4 * i, (*r.mission)[i]);
      put_i32(f, 1104, (*r.mission)[10]);
      put_i32(f, 1108, (*r.mission)[11]);
    }
    if (r.local_car) {
      write_title_car_slot(f, 0, *r.local_car, car_count);
      write_title_car_names(f, 0, CarNames{r.car_file_name, r.car_spec_name});
    }
    if (r.opponent_cars) {
      for (std::size_t k = 1; k <= r.opponent_cars->size() && k < kTitleSlots; ++k) {
        const ReplayCarRecord& car = (*r.opponent_cars)[k - 1];
        write_title_car_slot(f, k, car, car_count);
        // An empty lookup or an unknown car gives no names, and write_title_car_names then leaves
        // the fields zero.
        write_title_car_names(f, k, car_names ? car_names(car.car_type) : std::nullopt);
      }
    }
  } else {
    put_launch(f, *r.launch, local);
  }

  // Local launch options may already have set the type through put_option, so it is replaced only
  // when there are none. In the other cases local_car_type has the last word, even over the type
  // from local_car.
  if (!r.launch || r.launch->local_options.empty()) {
    put_u32(f, local_base + kType, static_cast<std::uint16_t>(r.local_car_type));
  }
  // Bits 0, 8 and 16 of ramp_flags become separate words: 0x010001 sets S and B and clears G.
  put_u32(f, local_base + kRampS, ramp_flags & 0x01u);
  put_u32(f, local_base + kRampG, (ramp_flags >> 8) & 0x01u);
  put_u32(f, local_base + kRampB, (ramp_flags >> 16) & 0x01u);
  // A driver name replaces the whole name a car record wrote: a shorter one
  // written over a longer one would keep the longer one's tail.
  if (!r.driver_name.empty()) {
    std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(local_base + kDriverName), kDriverNameChars + 1,
                std::uint8_t{0});
    put_text(f, local_base + kDriverName, r.driver_name, kDriverNameChars);
  }

  // Only the low 32 bits of the end tick are stored.
  put_u32(f, kTitleEndTickAt, static_cast<std::uint32_t>(end_tick));
  // A stream longer than the space left is cut at the end of the buffer, and a shorter one is
  // followed by zeros.
  const std::size_t n = std::min(stream.size(), kTitleRplBytes - kTitleStreamAt);
  std::copy_n(stream.begin(), n, f.begin() + static_cast<std::ptrdiff_t>(kTitleStreamAt));
  return out;
}

}  // namespace kvq_game::replay
