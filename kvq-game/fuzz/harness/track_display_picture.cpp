// A TrackArt picture file: decoded as the track display reads it and
// painted onto a wall page (plain and mirrored, every direction) on a
// headless front, with the further image placed by the file's offsets.
#include "kvq_fuzz.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/fe_room/track_display.hpp"

namespace {
kvq_game::world::car_model::CarModel wall() {
  kvq_game::world::car_model::CarModel m;
  kvq_game::world::car_model::pages::TexturePage page;
  page.image.width = 64;
  page.image.height = 32;
  page.image.pixels = std::vector<std::uint8_t>(64 * 32 * 4, 0);
  m.pages.push_back(page);
  m.page_textures.push_back(1);
  return m;
}

void run(std::span<const std::uint8_t> in) {
  namespace room = open_driftmoor::app::fe_room;
  const auto picture = room::decode_track_picture("track", in);
  for (const auto& image : picture.images)
    if (image.rgba.size() != std::size_t{image.width} * image.height * 4) __builtin_trap();
  auto front = kvq_renderer::front::new_headless_front(4, 4);
  auto model = wall();
  const std::pair<std::size_t, std::size_t> pairs[] = {{0, 0}, {0, 1}, {3, 0}};
  for (std::uint8_t direction = 0; direction < 4; ++direction)
    for (const bool mirror : {false, true}) room::paint_track_walls(model, front, picture, pairs, direction, mirror);
  if (model.pages[0].image.pixels->size() != 64u * 32u * 4u) __builtin_trap();
  kvq_fuzz::keep(*model.pages[0].image.pixels);
}
}  // namespace

// The decoded images stay within what the file's budget allows.
const kvq_fuzz::Harness kvq_fuzz_harness{512, run};
