#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/end_of_era.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/text.hpp"
#include "kvq_renderer/images.hpp"

// The end-of-era screen: the art, font and era movie it shows, the record
// of its stages that drawing fills in, and when it has finished.
namespace kvq_game::layout::end_of_era {

using records::ArtPicture;

// The stages' content; drawing extends it.
struct EndOfEraRecord {
  std::optional<std::uint64_t> final_stage_start;  // ticks; set at the final stage's first frame
  std::uint64_t picture_set_a = 0;                 // 0..2
  std::uint64_t picture_set_b = 0;                 // 0..2
  std::uint64_t era = 0;
  std::uint8_t all_lines_shown = 0;
  std::uint8_t finished = 0;
  std::uint8_t skip = 0;  // Escape or the continue key asked to skip
  // The script the display plays; the draw pass steps it each frame.
  std::optional<kvq_game::end_of_era::EraScreen> script;
};

struct EndOfEraAssets {
  std::optional<text::FeFont> font;  // Univers20b.ffn
  std::optional<movie::FeMovie> movie;
  kvq_formats::lc::TextMap<std::vector<ArtPicture>> pictures;  // by file name
};

struct EndOfEra {
  EndOfEraAssets assets;
  EndOfEraRecord record;
};

// Era 2 and above take the last row, as does a picture set above 2.
std::string_view era_movie_name(std::uint64_t era) noexcept;
std::uint64_t final_stage_ticks(std::uint64_t era) noexcept;
std::pair<std::string_view, std::string_view> picture_set_files(std::uint64_t set) noexcept;

// Loads the art (each file once), the era font and the era movie below the
// data root's FEData and keeps them with a copy of the record, replacing an
// older value.
void load_end_of_era_screen(screen::Screen& screen, kvq_renderer::images::ImageUpload& upload,
                            const kvq_assets::GameDataRoot& root, const EndOfEraRecord& record,
                            movie::MovieSound* sound);

// True exactly once: on the first call after the final stage has lasted its
// time. Never before the final stage has begun.
bool end_of_era_done(screen::Screen& screen);

}  // namespace kvq_game::layout::end_of_era
