/*
 * Checks the layout services against hand-worked values: credits scrolling, name-bit
 * transposition, stencil names, picture lookups, character extents, particle presence and room
 * channels. The time-driven services take the caller's state and a tick and update that state in
 * place, so their tests make successive calls on one object and the order of those calls matters.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/services.hpp"

namespace layout_services_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;

TEST(Services, CreditsScrollWrapsBothWays) {
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}}});
  struct Case {
    std::int32_t id, offset, speed;
    // The wrap shifts ids by 467: 6000 - 1 + 467 = 6466, and 6467 + 1 - 467 = 6001. In the last
    // case the speed is added first, so 11 + 3 = 14 units cross a line.
    std::int32_t want_id;
  };
  // Every line is at least 12 units: a 13-unit offset moves on one line.
  for (const Case c : {Case{6000, -13, 0, 6466}, Case{6467, 13, 0, 6001}, Case{6100, 5, 0, 6100},
                       Case{6100, 11, 3, 6101}}) {
    services::CreditsScroll st{0, 0, c.id, c.offset};
    services::credits_scroll_step(st, s, 16, c.speed);
    EXPECT_EQ(st.text_id, c.want_id) << c.id << " " << c.offset;
  }
  services::CreditsScroll st{0, 0, 6100, 0};
  services::credits_scroll_step(st, s, 160, 1);
  EXPECT_EQ(st.offset, 10) << "ten steps of 16 ticks";
  EXPECT_EQ(st.last_tick, 160);
}

TEST(Services, TransposeNameBits) {
  EXPECT_EQ(services::transpose_name_bits(""), 0u);
  EXPECT_EQ(services::transpose_name_bits(std::string(8, '\xFF')), ~std::uint64_t{0});
  EXPECT_EQ(services::transpose_name_bits("\x01"), 1u) << "bit 0 of byte 0 -> bit 0 of byte 0";
  EXPECT_EQ(services::transpose_name_bits("\x02"), std::uint64_t{1} << 8) << "bit 1 of byte 0 -> bit 0 of byte 1";
  // The explicit length keeps the leading zero byte, at which a plain literal would end. Bit 0 of
  // byte 1 lands on bit 1 of byte 0.
  EXPECT_EQ(services::transpose_name_bits(std::string("\x00\x01", 2)), std::uint64_t{1} << 1);
  // Eight bytes fill the 64 bits, so the ninth and tenth characters change nothing.
  EXPECT_EQ(services::transpose_name_bits("ABCDEFGHIJ"), services::transpose_name_bits("ABCDEFGH"));
}

TEST(Services, StencilNamesAndPictureQueries) {
  EXPECT_EQ(services::stencil_shape_names(2, 4),
            (std::vector<std::string>{"stencilshape2", "stencilshape3", "stencilshape4"}));
  EXPECT_TRUE(services::stencil_shape_names(4, 2).empty());
  EXPECT_TRUE(services::stencil_shape_names(1, 2, true).empty());
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}}});
  add_picture(s, "numbers.fsh", 3, 33, 8, 10);
  add_picture(s, "numbers.fsh", 5, 35, 8, 10);
  // A match needs both file and number: 4 is not loaded, and the loaded 5 belongs to numbers.fsh,
  // not other.fsh.
  EXPECT_EQ(services::count_loaded_pictures(s, {{"numbers.fsh", 3}, {"numbers.fsh", 4}, {"other.fsh", 5}}), 1u);
  const std::uint64_t idx[] = {5, 4, 3};
  const auto g = services::number_glyphs(s, idx);
  // The unloaded 4 is skipped, so positions in the result need not match those in the request. The
  // order is the requested one, not the order of loading.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].image, 35u);
  EXPECT_EQ(g[1].image, 33u);
}

TEST(Services, CharExtents) {
  const auto font = test_font();
  EXPECT_EQ(services::char_extents(font, "A A", false).size(), 3u);
  const auto w = services::char_extents(font, "A", false), h = services::char_extents(font, "A", true);
  EXPECT_EQ(w[0], kvq_game::text::measure_text(font, "A").width);
  EXPECT_EQ(h[0], kvq_game::text::measure_text(font, "A").height);
}

struct Groups final : kvq_game::movie_overlay::ParticleView {
  std::vector<kvq_game::movie_overlay::ParticleGroup> g;
  std::span<const kvq_game::movie_overlay::ParticleGroup> groups() const override { return g; }
};

TEST(Services, ParticlesPresent) {
  Groups p;
  EXPECT_FALSE(services::particles_present(p));
  // The new group starts disabled. Presence needs an enabled group as well as a slot with a
  // nonzero particle count.
  p.g.resize(1);
  p.g[0].slots[10] = {true, true, 3, 2};
  EXPECT_FALSE(services::particles_present(p)) << "a disabled group";
  p.g[0].enabled = true;
  EXPECT_TRUE(services::particles_present(p));
  p.g[0].slots[10].particle_count = 0;
  EXPECT_FALSE(services::particles_present(p));
}

TEST(Services, RoomChannelsOpenAndClose) {
  records::CarViewState st;
  st.part_animating[3] = 1;
  st.part_directions[3] = -1;
  st.part_start_ticks[3] = 100;
  st.part_values[3] = 255;
  auto ev = services::room_channels_tick(st, 110);
  // Ten ticks after the start at 100: 255 - 28.7 = 226.3, truncated to 226.
  EXPECT_EQ(st.part_values[3], static_cast<std::uint32_t>(255.0 - 10 * 2.8735633));
  EXPECT_TRUE(ev.empty());
  // 100 ticks would take off 287, so the value stops at 0, the channel ends and one event is
  // reported.
  ev = services::room_channels_tick(st, 200);
  EXPECT_EQ(st.part_values[3], 0u);
  EXPECT_EQ(st.part_animating[3], 0);
  EXPECT_EQ(ev, (std::vector<car_view::CarViewEvent>{{0, 51}}));
  st.part_animating[0] = 1;
  st.part_directions[0] = 1;
  st.part_start_ticks[0] = 0;
  services::room_channels_tick(st, 300);
  // 300 ticks give 200 here, about two thirds per tick, so 1000 ticks run past 255 and are held
  // there.
  EXPECT_EQ(st.part_values[0], 200u);
  services::room_channels_tick(st, 1000);
  EXPECT_EQ(st.part_values[0], 255u);
  EXPECT_EQ(st.part_animating[0], 0);
}

}  // namespace

}  // namespace layout_services_test
