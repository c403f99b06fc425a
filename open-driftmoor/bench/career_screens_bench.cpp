// The debug menu's text screen in a career mode, rebuilt as every front-end
// frame rebuilds it: the event page of a career with 40 tournaments, 40
// garage cars and 40 parts, an entered tournament and a status line, laid
// out in a synthetic font into a reused sprite list.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "frame_allocs.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/career_ui/text_menu.hpp"

namespace {

namespace cu = open_driftmoor::career_ui;
namespace kf = kvq_formats::career;

// Lets the font load without a graphics device: every upload is answered with the same texture id
// and the pixels are dropped.
class NoUpload final : public kvq_renderer::images::ImageUpload {
 public:
  kvq_renderer::scene::TextureId upload_image(const kvq_renderer::images::Image&) override { return 1; }
  void update_image_levels(kvq_renderer::scene::TextureId, const kvq_renderer::images::Image&) override {}
};

std::shared_ptr<const kvq_game::text::FeFont> font() {
  std::vector<kvq_testkit::FntGlyph> glyphs;
  // Covers the printable ASCII range, 32 to 126, which makes 95 glyphs. All share the same
  // measures, so the layout cost depends on the length of the texts and not on which letters they
  // use.
  for (std::uint16_t c = 32; c < 127; ++c) glyphs.push_back({c, 5, 7, 0, 0, 6, 0, 0});
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 8;
  // One value for each of the 8 by 8 pixels, all 15, the largest that four bits can hold.
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64, 15));
  NoUpload upload;
  return std::make_shared<kvq_game::text::FeFont>(kvq_game::text::load_fe_font(
      upload, kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value()));
}

// Builds the session with n cars, n parts, n tournaments and n garage cars. The records refer to
// each other by number, so the id ranges below must be changed together.
cu::CareerSession career(std::size_t n) {
  cu::CareerSession s;
  auto& c = s.catalogues;
  c.texts.fe_texts[521] = "CLASSIC ERA";
  c.texts.fe_texts[100] = "ALPS";
  kf::TrackRecord track;
  // The leading 5 is the number the events below carry in word_0, and the 100 is the key under
  // which "ALPS" was stored above.
  track.head = {5, 0, 0, 0, 100, 0, 0, 0};
  c.tracks.push_back(track);
  for (std::size_t i = 0; i < n; ++i) {
    const auto id = static_cast<std::uint16_t>(i + 1);
    kf::CarDbEntry car;
    car.car_id = id;
    car.name = "CAR NUMBER " + std::to_string(id);
    car.variant_key = "sim";
    car.first_year = 1950;
    car.last_year = 2000;
    car.price = 1000 + static_cast<std::uint32_t>(i);
    // Every car lists all n part ids. With n at 40 these are 500 to 539, the same ids the parts
    // get below, which makes 1600 entries over the whole catalogue.
    for (std::size_t p = 0; p < n; ++p) car.part_ids.push_back(static_cast<std::uint16_t>(500 + p));
    c.cars.push_back(car);
    kf::PartRecord part;
    part.part_id = static_cast<std::uint16_t>(500 + i);
    // This value is also the key of the part's name in the texts, filled a few lines below; the
    // tournament's word_220 is paired with its text in the same way, from 3000 up.
    part.word_4 = 2000 + static_cast<std::uint32_t>(i);
    part.name = "ANY CAR";
    // Types run from 1 to 10 and start again, so 40 parts give four of each.
    part.part_type = static_cast<std::uint16_t>(1 + i % 10);
    part.first_year = 1950;
    part.word_92 = 100 + static_cast<std::uint32_t>(i);
    c.parts.push_back(part);
    c.texts.fe_texts[2000 + static_cast<std::uint32_t>(i)] = "PART NAME " + std::to_string(i);
    kf::TournamentRecord t;
    t.word_0 = static_cast<std::uint16_t>(100 + i);
    t.word_220 = 3000 + static_cast<std::uint32_t>(i);
    c.texts.fe_texts[t.word_220] = "THE TOURNAMENT OF " + std::to_string(i);
    // Eight car ids in a row, wrapping at the end of the catalogue so that each one exists. With n
    // at 40, i = 38 gives 39, 40 and then 1 to 6.
    for (std::size_t k = 0; k < 8; ++k) t.eligible_cars.push_back(static_cast<std::uint16_t>(1 + (i + k) % n));
    t.opponents.resize(7);
    for (int e = 0; e < 4; ++e) {
      kf::TournamentEvent ev;
      ev.word_0 = 5;
      ev.raw_8[1] = 0x07;
      t.events.push_back(ev);
    }
    c.tournaments.push_back(t);
    kvq_game::career::record::OwnedCar owned;
    owned.car_id = id;
    owned.parts = {static_cast<std::int16_t>(500 + i)};
    s.career.garage.push_back(owned);
  }
  // Called once the part list is complete, since an index made earlier would not cover parts added
  // after it.
  kvq_game::career::catalogues::index_parts(c);
  // The key 100 is the word_0 of the first tournament made above, so the entered state belongs to
  // a tournament in the catalogue. The operator[] creates the entry.
  auto& state = s.career.tournaments[100];
  state.entered = true;
  state.events.resize(1);
  state.events[0].event = 0;
  // These are the second and third catalogue parts, so the list refers to ids that exist.
  s.shopping_list = {501, 502};
  s.status_line = "BOUGHT A CAR AND SOME PARTS FOR IT, ALL OF THEM FITTED AT ONCE AND PAID FOR";
  return s;
}

void BM_text_mode_menu_career_event_page(benchmark::State& state) {
  // The session is built once and is const, so every frame lays out the same content and building
  // it stays outside the measured work.
  const auto s = career(40);
  open_driftmoor::app::race_setup::RaceSetupState setup;
  setup.menu_font = open_driftmoor::app::race_setup::MenuFont{"menu", font()};
  setup.menu_mode = 1;
  setup.debug_row = 3;
  std::vector<cu::Sprite> sprites;
  cu::text_mode_menu(setup, &s, sprites);  // warm-up: the list grows once
  open_driftmoor_bench::run_counted_frames(state, [&] { cu::text_mode_menu(setup, &s, sprites); }, sprites);
}
BENCHMARK(BM_text_mode_menu_career_event_page);

}  // namespace

BENCHMARK_MAIN();
