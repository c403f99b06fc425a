// The career screen's event page for a fixed session, laid out in a
// synthetic font, drawn through the sprite pass on lavapipe and read back.
// The picture is kept as a test artifact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fe_image.hpp"
#include "gpu_front.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/career_ui/screen.hpp"

namespace career_screen_image_test {
namespace {

namespace cu = open_driftmoor::career_ui;
namespace kf = kvq_formats::career;
namespace odt = open_driftmoor::testing;

// Shared by the GPU front, the read-back and the pixel checks. The row bands below are fractions
// of the height, so they follow a change of size.
constexpr std::uint32_t kWidth = 320, kHeight = 240;

// Every printable character a 5 x 7 block of the all-lit atlas.
kvq_game::text::FeFont block_font(kvq_renderer::images::ImageUpload& upload) {
  std::vector<kvq_testkit::FntGlyph> glyphs;
  // Every glyph takes its block from the same atlas corner, which works because the picture tests
  // for lit pixels, not for letter shapes.
  for (std::uint16_t c = 33; c < 127; ++c) glyphs.push_back({c, 5, 7, 0, 0, 6, 0, 0});
  glyphs.push_back({' ', 1, 1, 7, 7, 4, 0, 0});
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 8;
  // 64 nibbles of 15 cover the 8 x 8 atlas completely, so a glyph is solid wherever it samples.
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64, 15));
  return kvq_game::text::load_fe_font(
      upload, kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value());
}

// Era texts, one entered tournament with a result, a garage car with parts.
cu::CareerSession fixed_session(const std::filesystem::path& dir) {
  cu::CareerSession s;
  s.save_dir = dir;
  s.catalogues.texts.fe_texts = {{521, "CLASSIC ERA"}, {100, "ALPS"}, {1000, "SPRING CUP"}, {1001, "FOUR ROUNDS"},
                                 {4000, "CARB"}};
  kf::TrackRecord track;
  // The head's first value is the track id that the events refer to, and 100 is the text id of its
  // name, "ALPS".
  track.head = {5, 0, 0, 0, 100, 0, 0, 0};
  s.catalogues.tracks.push_back(track);
  kf::CarDbEntry car;
  car.car_id = 1;
  car.name = "ROADSTER";
  car.variant_key = "sim";
  car.first_year = 1950;
  car.last_year = 2000;
  car.price = 1000;
  car.part_ids = {40};
  s.catalogues.cars.push_back(car);
  kf::TournamentRecord t;
  t.word_0 = 10;
  t.word_220 = 1000;
  t.word_272 = 1001;
  t.eligible_cars = {1};
  for (int e = 0; e < 3; ++e) {
    kf::TournamentEvent ev;
    ev.word_0 = 5;
    // The prize is stored low byte first: D0 07 reads as 0x07D0, which is 2000.
    ev.raw_8[0] = 0xD0;
    ev.raw_8[1] = 0x07;
    t.events.push_back(ev);
  }
  s.catalogues.tournaments.push_back(t);
  kf::PartRecord p;
  p.part_id = 40;
  p.word_4 = 4000;
  p.name = "ROADSTER";
  p.part_type = 1;
  p.first_year = 1950;
  p.word_92 = 300;
  s.catalogues.parts.push_back(p);
  // Must come after the parts are added, since the index is built from the list as it stands at
  // this call.
  kvq_game::career::catalogues::index_parts(s.catalogues);
  kvq_game::career::record::OwnedCar owned;
  owned.car_id = 1;
  s.career.garage.push_back(owned);
  // Key 10 is the id of the tournament above. One result out of three events leaves both a next
  // event and a points line to draw.
  auto& state = s.career.tournaments[10];
  state.entered = true;
  state.events.resize(1);
  state.events[0].event = 0;
  state.events[0].points = {8, 7, 6, 5, 4, 3, 2, 1};
  s.status_line = "WELCOME BACK";
  return s;
}

std::filesystem::path artifact_dir() {
  // An empty variable counts as unset and falls through to the working directory.
  if (const char* d = std::getenv("KVQ_TEST_ARTIFACTS"); d != nullptr && *d != '\0') return d;
  return std::filesystem::current_path() / "test-artifacts";
}

// Compares rows y0 up to but not including y1 with the image's top left pixel, not with the band's
// own first pixel. A true result therefore means that the band has the corner's colour.
bool uniform(const std::vector<std::uint8_t>& px, std::uint32_t y0, std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      for (int k = 0; k < 4; ++k)
        if (px[(y * kWidth + x) * 4 + k] != px[k]) return false;
  return true;
}

TEST(CareerScreenImage, EventPageTextsOnLavapipe) {
  auto front = odt::headless_gpu_front(kWidth, kHeight);
  ASSERT_TRUE(front) << front.error().full_message();
  odt::FrontUpload upload(*front);
  const auto font = block_font(upload);
  kvq_testkit::TempDir dir;
  const auto s = fixed_session(dir.path());
  const auto sprites = cu::career_screen(s, font, true, 0);
  // A page with its texts missing would still draw and read back without an error, so a minimum
  // sprite count is required first.
  ASSERT_GT(sprites.size(), 100u);
  auto px = odt::read_sprite_frame(*front, sprites, kWidth, kHeight);
  ASSERT_TRUE(px) << px.error().full_message();
  ASSERT_EQ(px->size(), std::size_t{kWidth} * kHeight * 4);

  // The picture is written before the pixel checks, so it is there to look at when one of them
  // fails.
  const auto png = kvq_platform::image::encode_png_rgba(*px, kWidth, kHeight);
  ASSERT_TRUE(png);
  std::filesystem::create_directories(artifact_dir());
  std::ofstream(artifact_dir() / "career_event_page_320x240.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));

  // The header's band (origin at 0.20 of the height) holds text; below the
  // status line (0.66) only the clear colour, black.
  EXPECT_FALSE(uniform(*px, static_cast<std::uint32_t>(0.19 * kHeight), static_cast<std::uint32_t>(0.26 * kHeight)));
  // 0.74 of 240 is 177.6, cut to row 177. The checked area runs from there to the bottom edge.
  const auto below = static_cast<std::uint32_t>(0.74 * kHeight);
  EXPECT_TRUE(uniform(*px, below, kHeight));
  // The band check proves sameness but not which colour, so a pixel's red and alpha are also
  // tested against opaque black.
  EXPECT_EQ((*px)[(below * kWidth) * 4 + 0], 0);
  EXPECT_EQ((*px)[(below * kWidth) * 4 + 3], 255);
}

}  // namespace
}  // namespace career_screen_image_test
