#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The title replay file's layout: its size, the set-up area with nine player
// slots, and the 68 per-car options that make up one slot.
namespace kvq_game::replay {

inline constexpr std::size_t kTitleRplBytes = 118312;
// The set-up area; the end tick follows at 15908 and the stream at 15912.
inline constexpr std::size_t kTitleSetupBytes = 15912;
inline constexpr std::size_t kTitleEndTickAt = 15908;
inline constexpr std::size_t kTitleStreamAt = 15912;
inline constexpr std::size_t kTitleSlotsAt = 3236;
inline constexpr std::size_t kTitleSlotBytes = 1408;
inline constexpr std::size_t kTitleSlots = 9;

// Offset of player slot s (0-8) in the file.
constexpr std::size_t title_slot_base(std::size_t s) { return kTitleSlotsAt + kTitleSlotBytes * s; }

// One per-car option of a player slot: its option id, key, and place in the slot.
struct SlotRow {
  std::uint32_t id;
  std::string_view key;
  std::uint32_t offset;
  std::uint32_t size;
};

// In slot order; a row's size runs to the next row's offset.
inline constexpr std::array<SlotRow, 68> kSlotRows{{
    {543, ".TYPE", 0, 8},
    {544, ".CLASS", 8, 4},
    {545, ".TRANSMISSION", 12, 4},
    {549, ".COLOUR", 16, 4},
    {546, ".RAMPS", 20, 4},
    {547, ".RAMPG", 24, 4},
    {548, ".RAMPB", 28, 4},
    {571, ".TRACTION", 32, 4},
    {570, ".ABS", 36, 4},
    {331, ".PARTINDEX", 40, 80},
    {332, ".PARTDAMAGE", 120, 80},
    {333, ".DAMAGEZONES", 200, 40},
    {551, ".FINALRATIO", 240, 4},
    {558, ".REVERSERATIO", 244, 8},
    {552, ".FIRSTRATIO", 252, 4},
    {553, ".SECONDRATIO", 256, 4},
    {554, ".THIRDRATIO", 260, 4},
    {555, ".FOURTHRATIO", 264, 4},
    {556, ".FIFTHRATIO", 268, 4},
    {557, ".SIXTHRATIO", 272, 4},
    {559, ".FRONTDOWNFORCE", 276, 4},
    {560, ".REARDOWNFORCE", 280, 4},
    {561, ".BRAKEBIAS", 284, 4},
    {562, ".RIDEHEIGHT", 288, 4},
    {564, ".SUSPENSIONTRAVEL", 292, 4},
    {565, ".STEERINGTOE", 296, 8},
    {563, ".SUSPENSIONSTIFFNESS", 304, 4},
    {566, ".SHOCKRATE", 308, 8},
    {567, ".FRONTTIREPRESSURE", 316, 4},
    {568, ".REARTIREPRESSURE", 320, 4},
    {569, ".AIDRIVE", 324, 4},
    {572, ".BESTLINE", 328, 4},
    {574, ".PERSONALITY", 332, 4},
    {573, ".DRIVER", 336, 4},
    {575, ".SKILLSLOW", 340, 4},
    {576, ".SKILLMEDIUM", 344, 4},
    {577, ".SKILLFAST", 348, 4},
    {578, ".SKILLDEFAULT", 352, 4},
    {579, ".SKILLRANGESLOW", 356, 4},
    {580, ".SKILLRANGEMEDIUM", 360, 4},
    {581, ".SKILLRANGEFAST", 364, 4},
    {582, ".SKILLRANGEDEFAULT", 368, 4},
    {583, ".STARTINGPOS", 372, 8},
    {315, ".DRIVERNAME", 380, 68},
    {316, ".LICENSE", 448, 64},
    {584, ".SPEECHCOLOUR", 512, 4},
    {585, ".COUNTRY", 516, 4},
    {328, ".CAMERA", 520, 16},
    {329, ".COLORCONFIG", 536, 16},
    {317, ".FILENAME", 552, 64},
    {318, ".SPECNAME", 616, 64},
    {319, ".AISPECNAME", 680, 64},
    {320, ".SOUNDNAME", 744, 64},
    {586, ".BODYSTYLE", 808, 4},
    {330, ".GEOMCONFIG", 812, 480},
    {587, ".CABRIODOWN", 1292, 4},
    {589, ".RACENUMBER", 1296, 4},
    {590, ".STRIPEPACKAGE", 1300, 4},
    {591, ".TINYCAR", 1304, 4},
    {592, ".GLASSCAR", 1308, 4},
    {588, ".PASSENGER", 1312, 4},
    {593, ".TACH0RPM", 1316, 4},
    {594, ".TACH1000RPM", 1320, 4},
    {595, ".SPEEDO0KM", 1324, 4},
    {596, ".SPEEDO100KM", 1328, 4},
    {321, ".FEMULTIPLAYERCARNAME", 1332, 64},
    {550, ".FEMULTIPLAYERCARID", 1396, 4},
    {597, ".READY", 1400, 8},
}};

// The row of an option id; none when the slot has no such option.
std::optional<SlotRow> slot_row_by_id(std::uint32_t id);

// The row of a key; a key outside the table does not compile where a constant is needed.
consteval SlotRow slot_row(std::string_view key) {
  for (const SlotRow& r : kSlotRows) {
    if (r.key == key) return r;
  }
  throw "no such slot option";
}

// The car set-up options in the order of ReplayCarRecord::car_setup, with the
// value a car without a set-up is written with.
struct SetupKey {
  std::string_view key;
  float default_value;
};
inline constexpr std::array<SetupKey, 17> kCarSetupKeys{{
    {".FRONTDOWNFORCE", 50.0f},
    {".REARDOWNFORCE", 50.0f},
    {".BRAKEBIAS", 50.0f},
    {".RIDEHEIGHT", 0.0f},
    {".SUSPENSIONTRAVEL", 0.0f},
    {".STEERINGTOE", 0.0f},
    {".SHOCKRATE", 1.0f},
    {".FRONTTIREPRESSURE", 30.0f},
    {".REARTIREPRESSURE", 30.0f},
    {".REVERSERATIO", 0.0f},
    {".FIRSTRATIO", 0.0f},
    {".SECONDRATIO", 0.0f},
    {".THIRDRATIO", 0.0f},
    {".FOURTHRATIO", 0.0f},
    {".FIFTHRATIO", 0.0f},
    {".SIXTHRATIO", 0.0f},
    {".FINALRATIO", 0.0f},
}};

// The slot offsets of the set-up options, in the same order.
consteval std::array<std::uint32_t, 17> car_setup_offsets() {
  std::array<std::uint32_t, 17> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = slot_row(kCarSetupKeys[i].key).offset;
  return out;
}

// The skill options in the order of ReplayCarRecord::skills: (skill, range)
// for slow, medium, fast and default.
inline constexpr std::array<std::string_view, 8> kSkillKeys{
    ".SKILLSLOW", ".SKILLRANGESLOW", ".SKILLMEDIUM", ".SKILLRANGEMEDIUM",
    ".SKILLFAST", ".SKILLRANGEFAST", ".SKILLDEFAULT", ".SKILLRANGEDEFAULT"};

// The slot offsets of the skill options, in the same order.
consteval std::array<std::uint32_t, 8> skill_offsets() {
  std::array<std::uint32_t, 8> out{};
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = slot_row(kSkillKeys[k]).offset;
  return out;
}

}  // namespace kvq_game::replay
