#pragma once

// Small operations of the application that other parts call at one place
// each: the enhancement-name filter, the resolution text, the test part
// list, typing into the name box, the music's shuffle draw and the names of
// flagged entries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kvq_audio/music/player.hpp"

namespace open_driftmoor::app {

// The text when it begins with "ENH" and something follows.
std::optional<std::string> keep_if_enh_prefix(std::optional<std::string> text);

// "640 x 480 x 32"; empty without a triple.
std::string resolution_text(const std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>& mode);

// KVQ_TEST_CHEAT_PARTS: the comma-separated ids replace the list; pieces
// that are empty, blank or not a number from 0 to 65535 are left out.
std::vector<std::uint16_t> test_part_ids(std::optional<std::string_view> text, std::vector<std::uint16_t> ids);

// Types each character of the UTF-8 text into the name; true when one was
// taken. Bytes that do not decode are skipped.
bool type_text_into_name_box(std::string_view text, std::string& name);

// The music's own draw (the generator's value plus the wall-clock
// milliseconds): the music never draws from a race's generator.
std::uint32_t playlist_random(kvq_audio::music::player::MusicRandom& random);

struct FlaggedName {
  std::string name;
  bool flag = false;
};
std::vector<std::string> flagged_names(const std::vector<FlaggedName>& entries);

}  // namespace open_driftmoor::app
