// An fe.txt text read as the audio settings: the playlist list, the song
// limit, the flag and the level numbers all come from the file.
#include <cstdint>
#include <span>

#include "kvq_audio/music.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_fuzz.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  const auto table = kvq_formats::fetxt::parse_fetxt(
      in, {}, [](std::string_view) { return std::nullopt; });
  const auto settings = kvq_audio::music::audio_settings_from_table(table);
  kvq_fuzz::keep(settings);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
