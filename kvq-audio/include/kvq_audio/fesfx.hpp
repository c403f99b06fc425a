#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kvq_audio/mixer/patch.hpp"
#include "kvq_base/error.hpp"
#include "kvq_formats/bnk.hpp"

// The front end's sound bank: the full bank, or the small one at the lowest
// quality, kept with its bytes for decoding patches on demand.
namespace kvq_audio::fesfx {

struct FeSoundBank {
  kvq_formats::bnk::SoundBank bank;
  std::vector<std::uint8_t> data;
  mixer::patch::PatchCache patches;
  bool flag = false;
  std::uint32_t level = 0;  // the third level of the level file
};

// "fesfx.bnk" for qualities 0 and 1, "lilfesfx.bnk" from 2 up.
std::string fe_bank_name(std::uint8_t quality);

// `replay_active` picks the replay variant of the level file.
std::expected<FeSoundBank, kvq_base::Error> load_fe_sound_bank(const std::filesystem::path& folder,
                                                                std::uint8_t quality, bool replay_active);

// ISO 8859-1 bytes as UTF-8 text.
std::string latin1_to_string(std::span<const std::uint8_t> bytes);

}  // namespace kvq_audio::fesfx
