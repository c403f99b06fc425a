/*
 * Checks upload_car_texture_page on one small page and fe_room_car_lighting on chosen colours and
 * directions. The page tests read alpha back from the model's own pixels and use the front's queue
 * to see whether an upload followed. The lighting test reads single entries of the flat values
 * array.
 */
#include "kvq_world/world/car_model/room.hpp"

#include <gtest/gtest.h>

#include "percar_fixture.hpp"

namespace world_car_model_room_test {

namespace {

using namespace percar_fixture;

// The page is 4 x 2 pixels of 4 bytes, 32 in all, and starts at zero, so a nonzero alpha marks a
// written pixel. r must stay declared before front, which refers into it.
struct RoomPage : ::testing::Test {
  Recorded r;
  front_ns::RendererFront& front = r.front;
  cm::CarModel model;
  void SetUp() override {
    cm::pages::TexturePage page;
    page.image.kind = kvq_assets::car::kKind1555;
    page.image.width = 4;
    page.image.height = 2;
    page.image.pixels = std::vector<std::uint8_t>(32, 0);
    model.pages = {page};
    const std::vector<std::vector<std::uint8_t>> levels{*page.image.pixels};
    model.page_textures = {front_ns::upload_image_levels(front, 4, 2, levels)};
  }
  // Pixel (1, 1) has its alpha at (1 * 4 + 1) * 4 + 3 = 23. There is no range check: x goes to 3
  // and y to 1.
  std::uint8_t alpha(int x, int y) const { return (*model.pages[0].image.pixels)[(y * 4 + x) * 4 + 3]; }
};

TEST_F(RoomPage, ARectangleIsClippedToThePageAndTheBytes) {
  // Four columns from x0 = -2: only columns 2 and 3 land, at x 0 and 1.
  std::vector<std::uint8_t> px(4 * 4, 0xFF);
  cm::upload_car_texture_page(model, front, 0, px, 4, 1, -2, 1);
  EXPECT_EQ(alpha(0, 1), 0xFF);
  EXPECT_EQ(alpha(1, 1), 0xFF);
  EXPECT_EQ(alpha(2, 1), 0);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(count_queued<front_ns::TextureLevel>(front), 1u);
  // Bytes for one and a half pixels: the second is skipped.
  cm::upload_car_texture_page(model, front, 0, std::vector<std::uint8_t>(6, 0xFF), 2, 1, 2, 0);
  EXPECT_EQ(alpha(2, 0), 0xFF);
  EXPECT_EQ(alpha(3, 0), 0);
}

TEST_F(RoomPage, A1555PageMakesZeroTransparentAndTheRestOpaque) {
  // Both pixels come with alpha 0; the second is nonzero only through its 8, so its opacity cannot
  // come from the given alpha.
  const std::vector<std::uint8_t> px{0, 0, 0, 0, 8, 0, 0, 0};
  // 0x77 is neither expected result, so both alphas have to be written for the test to pass.
  model.pages[0].image.pixels->assign(32, 0x77);
  cm::upload_car_texture_page(model, front, 0, px, 2, 1, 0, 0);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(1, 0), 0xFF);
}

TEST_F(RoomPage, APageIndexEqualToTheCountDoesNothing) {
  const auto before = *model.pages[0].image.pixels;
  cm::upload_car_texture_page(model, front, 1, std::vector<std::uint8_t>(16, 0xFF), 2, 2, 0, 0);
  EXPECT_EQ(*model.pages[0].image.pixels, before);
  // This also relies on the upload in SetUp leaving no command in the queue.
  EXPECT_TRUE(front.commands.empty());
}

TEST(RoomLighting, PlainAndGiven) {
  const auto plain = cm::fe_room_car_lighting({}, {}, {}, 1.0f, true);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(plain.values[i], 0.3f);
  for (std::size_t i = 12; i < 21; ++i) EXPECT_FLOAT_EQ(plain.values[i], 0.7f);
  EXPECT_EQ((std::array{plain.values[21], plain.values[22], plain.values[23]}), (std::array{0.0f, -0.707f, 0.707f}));
  EXPECT_EQ(plain.values[24], 1.0f);

  const auto lit = cm::fe_room_car_lighting({255, 0, 51}, {0, 255, 0}, {0, 0, 0}, 2.0f, false);
  // Channels are scaled as value / 255 x 2: 255 gives 2.0, and 51 gives 0.2 x 2 = 0.4.
  EXPECT_FLOAT_EQ(lit.values[6], 2.0f);
  EXPECT_FLOAT_EQ(lit.values[8], 0.4f);
  EXPECT_FLOAT_EQ(lit.values[13], 2.0f);
  EXPECT_EQ((std::array{lit.values[9], lit.values[10], lit.values[11]}), (std::array{0.0f, 0.0f, 0.0f}));
  // A zero direction stays zero; dividing it by its length would give NaN.
  EXPECT_EQ((std::array{lit.values[21], lit.values[22], lit.values[23]}), (std::array{0.0f, 0.0f, 0.0f}));
  const auto aimed = cm::fe_room_car_lighting({}, {}, {0, 3, 4}, 1.0f, false);
  // {0, 3, 4} has length 5, so the unit direction is {0, 0.6, 0.8}.
  EXPECT_FLOAT_EQ(aimed.values[22], 0.6f);
  EXPECT_FLOAT_EQ(aimed.values[23], 0.8f);
}

}  // namespace

}  // namespace world_car_model_room_test
