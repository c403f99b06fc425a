#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_testkit/bytes.hpp"

// Replay files for the tests, written field by field without the game's
// writers: the own "KVQ5PRPL" file (versions 3 and 4, or any other number)
// and the title's fixed-layout file.
namespace kvq_testkit::replay {

// One car record of an own file, field by field.
struct PrplCar {
  std::int16_t car_type = 0;
  std::array<std::uint8_t, 3> colour{};
  std::string_view driver_name;
  std::optional<std::uint32_t> starting_pos;
  std::uint32_t race_number = 0;
  std::int16_t personality = 0;
  float skill_scale = 1.0f;
  std::optional<std::array<float, 8>> skills;
  std::optional<std::vector<std::int16_t>> part_ids;
  std::vector<std::int32_t> part_damage;
  std::array<float, 10> damage_zones{};
  std::optional<std::array<float, 17>> car_setup;
  // Written in version-4 files only: three colours and a value.
  std::optional<std::pair<std::array<std::uint8_t, 9>, std::uint32_t>> extra_colours;
};

// The fields between the texts and the stream.
struct PrplFixed {
  std::array<std::uint8_t, 3> car_colour{};
  std::uint8_t skill = 0;
  std::int16_t local_car_type = 0;
  std::uint32_t laps = 0;
  std::uint32_t opponent_count = 0;
  std::uint32_t setup_word_48 = 0;
  std::array<std::uint8_t, 4> switches{};  // flag 44, reverse, mirror, damage inverted
  std::uint32_t rand_seed = 0;
  std::uint64_t end_tick = 0;
};

// An own replay file built in file order; cut() gives any prefix.
class PrplFile {
 public:
  // The magic and the version.
  explicit PrplFile(std::uint32_t version = 4);

  // A u32 length and the bytes as given (not checked as UTF-8).
  PrplFile& text(std::string_view bytes);
  PrplFile& texts(std::string_view track, std::string_view car_file, std::string_view car_spec,
                  std::string_view driver);
  PrplFile& fixed(const PrplFixed& f);
  PrplFile& stream(std::span<const std::uint8_t> bytes);
  // The launch byte 0 (no launch).
  PrplFile& no_launch();
  // Marker 1: race type, game type, count byte, then the words given.
  PrplFile& first_extension(std::uint8_t race_type, std::uint8_t fegame_type, std::uint8_t count_byte,
                            std::initializer_list<std::int32_t> words);
  // Marker 2 begins the second extension; then its fields in order.
  PrplFile& second_extension();
  PrplFile& presence(bool present);
  // A car in this file's version (the extra colours only in version 4).
  PrplFile& car(const PrplCar& c);
  PrplFile& u8(std::uint8_t v);
  PrplFile& i16(std::int16_t v);
  PrplFile& u32(std::uint32_t v);
  PrplFile& i32(std::int32_t v);
  PrplFile& bytes(std::span<const std::uint8_t> b);

  std::size_t size() const { return b_.size(); }
  std::vector<std::uint8_t> build() const { return b_.data(); }
  // The first n bytes.
  std::vector<std::uint8_t> cut(std::size_t n) const;

 private:
  std::uint32_t version_;
  ByteBuilder b_;
};

// A field of a player slot: its offset in the slot and its size.
struct TitleRow {
  std::uint32_t offset;
  std::uint32_t size;
};
// The slot fields the tests write.
namespace rows {
inline constexpr TitleRow kType{0, 8}, kClass{8, 4}, kTransmission{12, 4}, kColour{16, 4}, kRampS{20, 4},
    kRampG{24, 4}, kRampB{28, 4}, kPartIndex{40, 80}, kPartDamage{120, 80}, kDamageZones{200, 40},
    kFinalRatio{240, 4}, kReverseRatio{244, 8}, kFirstRatio{252, 4}, kSixthRatio{272, 4}, kFrontDownforce{276, 4},
    kRearDownforce{280, 4}, kBrakeBias{284, 4}, kRideHeight{288, 4}, kSuspensionTravel{292, 4},
    kSteeringToe{296, 8}, kSuspensionStiffness{304, 4},
    kShockRate{308, 8}, kFrontTirePressure{316, 4}, kRearTirePressure{320, 4}, kPersonality{332, 4},
    kSkillSlow{340, 4}, kSkillMedium{344, 4}, kSkillFast{348, 4}, kSkillDefault{352, 4}, kSkillRangeSlow{356, 4},
    kSkillRangeMedium{360, 4}, kSkillRangeFast{364, 4}, kSkillRangeDefault{368, 4}, kStartingPos{372, 8},
    kDriverName{380, 68}, kLicense{448, 64}, kCamera{520, 16}, kFileName{552, 64},
    kSpecName{616, 64}, kRaceNumber{1296, 4},
    kMultiplayerName{1332, 64}, kReady{1400, 8};
}  // namespace rows

inline constexpr std::size_t kTitleFileBytes = 118312;
inline constexpr std::size_t kTitleStreamAt = 15912;

// A title replay file over zero bytes.
class TitleRplFile {
 public:
  TitleRplFile();

  // A global little-endian word of the set-up area (or any offset).
  TitleRplFile& word(std::size_t at, std::uint32_t v);
  TitleRplFile& bytes(std::size_t at, std::span<const std::uint8_t> b);
  TitleRplFile& text(std::size_t at, std::string_view bytes);
  // Words into a slot field from its start; more than the row holds is a test's mistake.
  TitleRplFile& option(std::size_t slot, TitleRow row, std::initializer_list<std::uint32_t> words);
  TitleRplFile& option_f32(std::size_t slot, TitleRow row, std::initializer_list<float> values);
  TitleRplFile& option_text(std::size_t slot, TitleRow row, std::string_view bytes);
  TitleRplFile& stream(std::span<const std::uint8_t> b);

  // The whole file, or its first n bytes.
  std::vector<std::uint8_t> build() const { return b_.data(); }
  std::vector<std::uint8_t> cut(std::size_t n) const;

  // Offset of slot s's field in the file.
  static std::size_t at(std::size_t slot, TitleRow row) { return 3236 + 1408 * slot + row.offset; }

 private:
  ByteBuilder b_;
};

}  // namespace kvq_testkit::replay
