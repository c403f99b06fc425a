/*
 * Loads the pictures, font and movie for the end-of-era display into the screen and decides when
 * that display is over. Small tables indexed by era or picture set name the files and give the
 * length of the final stage. Loading must come first, since the finish test reads the record
 * stored by it and reports false when there is none.
 */
#include "kvq_ui/layout/end_of_era.hpp"

#include <array>

#include "fe_file.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "kvq_ui/layout/screen.hpp"

namespace kvq_game::layout::end_of_era {
namespace {

constexpr std::array<std::string_view, 3> kEraMovies = {"er2pc-av.mad", "er3pc-av.mad", "er4pc-av.mad"};
constexpr std::array<std::uint64_t, 3> kFinalStageTicks = {2560, 2560, 3840};
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kPictureSets = {
    {{"C1.fsh", "C2.fsh"}, {"G1.fsh", "G2.fsh"}, {"M1.fsh", "M2.fsh"}}};

// An index past the table uses the last row: index 7 of 3 rows gives 2. rows must not be 0, or the
// subtraction would wrap.
std::size_t row(std::uint64_t index, std::size_t rows) { return index < rows ? index : rows - 1; }

// Runs at 128 ticks a second, so 20000 ms is 2560 ticks. The clock is widened to 64 bits before
// multiplying, to keep the product from overflowing.
std::uint64_t now_ticks(const screen::Screen& s) { return std::uint64_t{s.clock_ms} * 128 / 1000; }

}  // namespace

std::string_view era_movie_name(std::uint64_t era) noexcept { return kEraMovies[row(era, kEraMovies.size())]; }
std::uint64_t final_stage_ticks(std::uint64_t era) noexcept {
  return kFinalStageTicks[row(era, kFinalStageTicks.size())];
}
std::pair<std::string_view, std::string_view> picture_set_files(std::uint64_t set) noexcept {
  return kPictureSets[row(set, kPictureSets.size())];
}

void load_end_of_era_screen(screen::Screen& screen, kvq_renderer::images::ImageUpload& upload,
                            const kvq_assets::GameDataRoot& root, const EndOfEraRecord& record,
                            movie::MovieSound* sound) {
  const auto [a1, a2] = picture_set_files(record.picture_set_a);
  const auto [b1, b2] = picture_set_files(record.picture_set_b);
  const std::array<std::string_view, 9> files = {"MovieOval.fsh", "numbers.fsh", "curves.fsh", "curves2.fsh",
                                                 "movieline.fsh", a1, a2, b1, b2};
  EndOfEraAssets assets;
  for (const std::string_view name : files) {
    // Both picture sets can resolve to the same files; the repeated names are then loaded and
    // uploaded just once.
    if (assets.pictures.find(name) != assets.pictures.end()) continue;
    const auto entries = fe_file::load_fsh_entries(root, "Art", name);
    assets.pictures.emplace(std::string(name), queries::fsh_pictures(upload, entries));
  }
  if (const auto bytes = fe_file::read_fe_file(root, "Art", "Univers20b.ffn")) {
    if (auto fntf = kvq_formats::fnt::parse_fntf_font(*bytes)) assets.font = text::load_fe_font(upload, std::move(*fntf));
  }
  assets.movie = movie::open_element_movie(upload, root, "Movies", era_movie_name(record.era), true, sound);

  // Borrowed only after all loading is done, so the previous display stays in place until its
  // replacement is complete.
  auto cell = screen.end_of_era.borrow_mut();
  cell->reset();
  cell->emplace(EndOfEra{std::move(assets), record});
}

bool end_of_era_done(screen::Screen& screen) {
  auto cell = screen.end_of_era.borrow_mut();
  if (!*cell) return false;
  EndOfEraRecord& r = (*cell)->record;
  if (r.all_lines_shown == 0 || r.finished != 0) return false;
  // The final stage (closing picture, era movie) must have begun: counting an
  // unset start as 0 would skip it whenever the lines outlasted it.
  if (!r.final_stage_start) return false;
  const std::uint64_t now = now_ticks(screen);
  const std::uint64_t start = *r.final_stage_start;
  // The first comparison keeps the unsigned subtraction from wrapping if the clock is behind the
  // start. For era 0 with a start of 1000, the stage ends at tick 3560.
  if (now >= start && now - start >= final_stage_ticks(r.era)) {
    // Marks the record so that true is returned once; later calls stop at the check of finished
    // above.
    r.finished = 1;
    return true;
  }
  return false;
}

}  // namespace kvq_game::layout::end_of_era
