#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kvq_audio/mixer/patch.hpp"
#include "kvq_formats/bnk.hpp"

// The sound track of a front-end movie: decoded whole when the movie opens,
// then played as one patch beside the picture.
namespace kvq_audio::movie_sound {

using DecodedSound = kvq_formats::bnk::BankPatch;

// Never stolen by the voice budget.
inline constexpr std::uint8_t kMoviePriority = 101;

// The SC chunks of the movie file as one SCHl stream, decoded; none when the
// file has no sound or its sound does not decode.
std::optional<DecodedSound> decode_fe_movie_sound(std::span<const std::uint8_t> movie);

// The samples are moved into the patch.
mixer::patch::SharedPatch movie_sound_patch(DecodedSound sound);

}  // namespace kvq_audio::movie_sound
