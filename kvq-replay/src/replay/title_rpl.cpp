/*
 * Decodes the little-endian bytes of a title replay into a ReplayRecord. convert_title_rpl checks
 * the length once, reads setup words at fixed offsets, then has read_title_car_slot turn slot 0
 * into the local car and the slots after it into opponents. Offsets inside a slot come from the
 * slot table at compile time and are added to title_slot_base. The bytes from kTitleStreamAt on
 * are kept undecoded as the stream.
 */
#include "kvq_replay/replay/title_rpl.hpp"

#include <algorithm>
#include <bit>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_replay/replay/title_slots.hpp"

namespace kvq_game::replay {

namespace {

using kvq_formats::bytes::le_u16;
using kvq_formats::bytes::le_u32;

constexpr std::uint32_t kType = slot_row(".TYPE").offset;
constexpr std::uint32_t kTransmission = slot_row(".TRANSMISSION").offset;
constexpr std::uint32_t kColour = slot_row(".COLOUR").offset;
constexpr std::uint32_t kPartIndex = slot_row(".PARTINDEX").offset;
constexpr std::uint32_t kPartDamage = slot_row(".PARTDAMAGE").offset;
constexpr std::uint32_t kDamageZones = slot_row(".DAMAGEZONES").offset;
constexpr std::uint32_t kPersonality = slot_row(".PERSONALITY").offset;
constexpr std::uint32_t kStartingPos = slot_row(".STARTINGPOS").offset;
constexpr SlotRow kDriverName = slot_row(".DRIVERNAME");
constexpr std::uint32_t kCamera = slot_row(".CAMERA").offset;
constexpr std::uint32_t kRaceNumber = slot_row(".RACENUMBER").offset;
constexpr std::array<std::uint32_t, 17> kSetupOffsets = car_setup_offsets();
constexpr std::array<std::uint32_t, 8> kSkillOffsets = skill_offsets();
constexpr std::size_t kPartWords = 20;
constexpr std::size_t kTrackNameAt = 92;
constexpr std::size_t kTrackNameBytes = 64;

std::int32_t i32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(le_u32(b, at));
}
float f32_at(std::span<const std::uint8_t> b, std::size_t at) { return std::bit_cast<float>(le_u32(b, at)); }

// The bytes up to the first zero, each as the character of the same code
// point; all of them when `whole_if_unterminated`, else none.
std::string field_text(std::span<const std::uint8_t> field, bool whole_if_unterminated) {
  const auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
  std::string out;
  if (zero == field.end() && !whole_if_unterminated) return out;
  kvq_formats::text::decode_latin1(std::span(field.begin(), zero), out);
  return out;
}

}  // namespace

// A slot index out of range, a buffer that ends inside the slot and a type of 0 all give nullopt,
// so callers cannot tell an empty slot from an unreadable one.
std::optional<ReplayCarRecord> read_title_car_slot(std::span<const std::uint8_t> b, std::size_t s) {
  if (s >= kTitleSlots || b.size() < title_slot_base(s) + kTitleSlotBytes) return std::nullopt;
  const std::size_t base = title_slot_base(s);
  ReplayCarRecord car;
  car.car_type = static_cast<std::int16_t>(le_u16(b, base + kType));
  if (car.car_type == 0) return std::nullopt;
  const std::uint32_t colour = le_u32(b, base + kColour);
  // The word holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x00D41010 becomes
  // {0xD4, 0x10, 0x10}. The top byte is dropped.
  car.colour = {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                static_cast<std::uint8_t>(colour)};
  car.driver_name = field_text(b.subspan(base + kDriverName.offset, kDriverName.size), true);
  // The file stores the position plus one, so 3 reads as 2, and 0 leaves the field unset.
  if (const std::uint32_t w = le_u32(b, base + kStartingPos); w != 0) car.starting_pos = w - 1;
  car.race_number = le_u32(b, base + kRaceNumber);
  car.personality = static_cast<std::int16_t>(le_u16(b, base + kPersonality));
  // The writer multiplies the skills by this scale before storing them. The stored words are
  // therefore taken as already scaled, and 1.0 keeps a read followed by a write from scaling them
  // twice.
  car.skill_scale = 1.0f;
  std::array<float, 8> skills{};
  for (std::size_t i = 0; i < skills.size(); ++i) skills[i] = f32_at(b, base + kSkillOffsets[i]);
  car.skills = skills;
  std::vector<std::int16_t> ids;
  for (std::size_t i = 0; i < kPartWords; ++i) {
    const auto id = static_cast<std::int16_t>(le_u16(b, base + kPartIndex + 4 * i));
    if (id != 0) ids.push_back(id);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) car.part_damage.push_back(i32_at(b, base + kPartDamage + 4 * i));
  if (!ids.empty()) car.part_ids = std::move(ids);
  for (std::size_t i = 0; i < car.damage_zones.size(); ++i) car.damage_zones[i] = f32_at(b, base + kDamageZones + 4 * i);
  std::array<float, 17> setup{};
  bool any = false;
  // Setup values are 16.16 fixed point: 32768 reads as 0.5. A slot whose words are all zero leaves
  // car_setup unset, which makes the writer fall back to its default values.
  for (std::size_t i = 0; i < setup.size(); ++i) {
    const std::int32_t w = i32_at(b, base + kSetupOffsets[i]);
    any = any || w != 0;
    setup[i] = static_cast<float>(w) / 65536.0f;
  }
  if (any) car.car_setup = setup;
  return car;
}

std::optional<ReplayRecord> convert_title_rpl(std::span<const std::uint8_t> b) {
  // The fixed offsets below are read without further checks and rely on this one.
  if (b.size() < kTitleSetupBytes) return std::nullopt;
  ReplayRecord r;
  const std::size_t slot0 = title_slot_base(0);
  // An unterminated name here gives an empty string, while the car slot reader keeps the whole
  // field in that case.
  r.track_name = field_text(b.subspan(kTrackNameAt, kTrackNameBytes), false);
  r.driver_name = field_text(b.subspan(slot0 + kDriverName.offset, kDriverName.size), false);
  // Read apart from local_car, so the type is recorded even when slot 0 yields no car.
  r.local_car_type = static_cast<std::int16_t>(le_u16(b, slot0 + kType));
  r.local_car = read_title_car_slot(b, 0);
  std::vector<std::int32_t> camera(4);
  for (std::size_t i = 0; i < camera.size(); ++i) camera[i] = i32_at(b, slot0 + kCamera + 4 * i);
  r.camera_list = std::move(camera);

  r.laps = le_u32(b, 8);
  r.setup_word_48 = le_u32(b, 48);
  r.rand_seed = le_u32(b, 1612);
  r.opponent_count = le_u32(b, 3232);
  r.skill = b[12];
  r.race_type = b[4];
  r.fegame_type = b[0];
  r.setup_flag_44 = le_u32(b, 44) != 0;
  r.mirror = le_u32(b, 68) != 0;
  r.reverse = le_u32(b, 72) != 0;
  r.damage = le_u32(b, 1604) != 0;
  r.setup_choice_24 = le_u32(b, 24) != 0;
  r.setup_choice_36 = le_u32(b, 36) != 0;
  r.setup_half_2200 = static_cast<std::int16_t>(le_u16(b, 2200));

  // The whole word must be 9, though fegame_type keeps only its low byte. The ten words run from
  // 1060 to 1096; the word at 1100 is passed over and the last two come from 1104 and 1108.
  if (le_u32(b, 0) == 9) {
    std::array<std::int32_t, 12> mission{};
    for (std::size_t i = 0; i < 10; ++i) mission[i] = i32_at(b, 1060 + 4 * i);
    mission[10] = i32_at(b, 1104);
    mission[11] = i32_at(b, 1108);
    r.mission = mission;
  }

  const std::size_t m = std::min<std::uint32_t>(r.opponent_count, 8);
  std::vector<ReplayCarRecord> opponents;
  for (std::size_t s = 1; s <= m; ++s) {
    auto car = read_title_car_slot(b, s);
    if (!car) break;
    opponents.push_back(std::move(*car));
  }
  // All or nothing: with a count of 3 and an empty slot 3, the loop stops at two cars and
  // opponent_cars stays unset, while opponent_count still says 3. A count above 8 is satisfied by
  // eight cars.
  if (r.opponent_count != 0 && opponents.size() == m) r.opponent_cars = std::move(opponents);

  if (r.local_car && r.local_car->part_ids) r.local_transmission = le_u32(b, slot0 + kTransmission) == 1;
  // Slot 1 stands for all the opponents here, and it is read whatever opponent_count says.
  if (const auto slot1 = read_title_car_slot(b, 1); slot1 && slot1->part_ids) {
    r.opponent_transmission = le_u32(b, title_slot_base(1) + kTransmission) == 1;
  }

  r.end_tick = le_u32(b, kTitleEndTickAt);
  r.stream.assign(b.begin() + kTitleStreamAt, b.end());
  return r;
}

}  // namespace kvq_game::replay
