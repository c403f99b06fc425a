// FSH bytes as a chronicle file: the decoded entries assembled into one
// canvas, which stays within its tiles' bounds.
#include "kvq_assets/texture.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_ui/layout/tile_art.hpp"

namespace {
using namespace kvq_game::layout;

void run(std::span<const std::uint8_t> in) {
  const auto entries = kvq_assets::texture::decode_fsh_textures("chron.fsh", in, 1);
  if (!entries) return;
  std::uint64_t pixels = 0;
  for (const auto& e : *entries) pixels += std::uint64_t{e.width} * e.height;
  const auto canvas = tile_art::assemble_chronicle_canvas(*entries, "chron.fsh");
  if (!canvas) return;
  const std::uint64_t area = std::uint64_t{canvas->width} * canvas->height;
  if (canvas->width > tile_art::kMaxCanvasSide || canvas->height > tile_art::kMaxCanvasSide || area > 2 * pixels ||
      canvas->pixels.size() != area * 4) {
    __builtin_trap();
  }
  kvq_fuzz::keep(canvas->pixels.front());
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{65536, run};
