/*
 * Turns the scene's sprites into six vertices each, uploads them and draws them in runs of
 * neighbours that share a texture and a depth class. build_sprite_batch stages the vertices and
 * returns how many sprites were kept; that count belongs with the same sprite list in the later
 * calls. Sprite i owns vertices 6i to 6i + 5 even if it is skipped at drawing, so indices stay
 * aligned. The upload must be recorded before the pass that reads it.
 */
#include "kvq_renderer/gpu/frame_sprites.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/prof.hpp"

namespace kvq_renderer::gpu::frame {

KVQ_LOG_TARGET("kvq_renderer::gpu::frame");

namespace {

using sprite::Sprite;

// The depth and alpha values of a sprite's vertices.
std::pair<float, float> depth_and_reference(const Sprite& s) {
  if (!s.depth) return {0.0f, 0.0f};
  // With the alpha test off the reference is -1, which keeps it distinct from a real reference of
  // 0.
  const float reference = (s.depth->alpha_test_on & 1u) != 0 ? static_cast<float>(s.depth->alpha_ref) : -1.0f;
  return {s.depth->depth_value, reference};
}

// Maps screen positions of 0..1 with y down to clip space: (0, 0) becomes (-1, 1) and (1, 1)
// becomes (1, -1).
SpriteVertex vertex(float x, float y, float z, float u, float v, const sprite::Rgba& colour, float reference) {
  return SpriteVertex{{2.0f * x - 1.0f, 1.0f - 2.0f * y, z}, {u, v}, colour, reference};
}

// 0 and 1 test depth; every other sprite draws with the plain pipeline.
int depth_class(const Sprite& s) {
  if (!s.depth || s.depth->depth_kind > 1) return -1;
  return s.depth->depth_kind;
}

sprites::Pipeline pipeline_of(int depth_class, bool has_depth) {
  // A depth-testing pipeline without a depth attachment fails validation.
  if (!has_depth) return sprites::kNoDepth;
  if (depth_class == 0) return sprites::kLessEqual;
  if (depth_class == 1) return sprites::kGreaterEqual;
  // The pass has a depth attachment, so even a sprite that tests nothing needs a pipeline that
  // declares one.
  return sprites::kDepthAlways;
}

}  // namespace

// Fits a 640 by 480 layout into the screen. At an aspect of 16:9, g is 0.75 and l is 0.125, so x 0
// lands at 0.125 and x 320 at 0.5, centred with bars at the sides. At 4:3 or narrower the layout
// fills the whole width.
std::array<float, 2> layout_to_screen(float x640, float y480, float aspect) {
  constexpr float kFourThirds = 4.0f / 3.0f;
  const float g = aspect > kFourThirds ? kFourThirds / aspect : 1.0f;
  const float l = aspect > kFourThirds ? (1.0f - g) / 2.0f : 0.0f;
  return {l + g * x640 / 640.0f, y480 / 480.0f};
}

void sprite_vertices(const Sprite& s, float a, std::span<SpriteVertex, 6> out) {
  const auto [z, reference] = depth_and_reference(s);
  const float u_lo = s.uv[0], v_lo = s.uv[1], u_hi = s.uv[2], v_hi = s.uv[3];
  if (s.kind == 1) {
    for (std::size_t i = 0; i < 6; ++i) {
      // Vertices 3 to 5 all repeat corner 2, so the second triangle has no area and a triangle
      // sprite still fills its six slots.
      const std::size_t c = std::min<std::size_t>(i, 2);
      out[i] = vertex(s.corners[c][0], s.corners[c][1], z, u_lo, v_lo, s.corner_colours[c], reference);
    }
    return;
  }
  const float w = s.size[0], h = s.size[1];
  const float ax = s.anchor[0], ay = s.anchor[1];
  // Sizes are in units of screen height, so horizontal lengths are divided by the aspect. The
  // pivot lies inside the sprite by the anchor's share, which leaves pos as the top-left corner
  // when there is no rotation.
  const float cx = s.pos[0] + (w / a) * ax;
  const float cy = s.pos[1] + h * ay;
  float ct = 1.0f, st = 0.0f;
  if (s.rotation != 0.0f) {
    // Rotation counts full turns: 0.25 is a quarter turn, clockwise on screen because y points
    // down.
    const float t = 2.0f * std::numbers::pi_v<float> * s.rotation;
    ct = std::cos(t);
    st = std::sin(t);
  }
  const float sx[2] = {-ax * w, (1.0f - ax) * w};
  const float sy[2] = {-ay * h, (1.0f - ay) * h};
  // Corners top-left, top-right, bottom-right, bottom-left, written where
  // they go: TL TR BR, TL BR BL.
  static constexpr int kX[4] = {0, 1, 1, 0};
  static constexpr int kY[4] = {0, 0, 1, 1};
  static constexpr std::size_t kSlot[4] = {0, 1, 2, 5};
  for (std::size_t k = 0; k < 4; ++k) {
    const float ox = sx[kX[k]], oy = sy[kY[k]];
    // The aspect is divided out after the rotation; done before it, a turned sprite would be
    // skewed on a screen that isn't square.
    const float x = cx + (ox * ct - oy * st) / a;
    const float y = cy + ox * st + oy * ct;
    out[kSlot[k]] = vertex(x, y, z, kX[k] != 0 ? u_hi : u_lo, kY[k] != 0 ? v_hi : v_lo,
                           s.per_corner == 1 ? s.quad_colours[k] : s.colour, reference);
  }
  out[3] = out[0];
  out[4] = out[2];
}

// Returns the number of sprites kept. Beyond kMaxSprites the end of the list is dropped, so the
// first sprites survive.
std::uint32_t make_sprite_vertices(std::span<const Sprite> sprites, float aspect, std::vector<SpriteVertex>& scratch) {
  const std::size_t n = sprites.size();
  const std::size_t e = std::min(n, kMaxSprites);
  if (n > kMaxSprites) {
    KVQ_WARN("sprite budget exceeded \u2014 the rest of the frame is dropped", field("wanted", n),
             field("drawn", kMaxSprites));
  }
  // Resized, not cleared: every vertex is written below.
  if (scratch.size() != 6 * e) scratch.resize(6 * e);
  for (std::size_t i = 0; i < e; ++i) {
    sprite_vertices(sprites[i], aspect, std::span<SpriteVertex, 6>(scratch.data() + 6 * i, 6));
  }
  return static_cast<std::uint32_t>(e);
}

std::uint32_t build_sprite_batch(Core& core, layer::CommandEncoder& encoder, std::span<const Sprite> sprites,
                                 bool here, float aspect, std::vector<SpriteVertex>& scratch) {
  if (!here || sprites.empty()) return 0;
  const std::uint32_t e = make_sprite_vertices(sprites, aspect, scratch);
  if (e == 0) return 0;
  const std::uint64_t bytes = std::uint64_t{e} * 6 * sizeof(SpriteVertex);
  auto staged = core.staging_belt.write_buffer(encoder, core.sprite_set.vertices, 0, bytes);
  // Checked before the copy, which would otherwise run past a shorter staging range.
  if (staged.size() != bytes) kvq_base::panic("sprites size");
  std::memcpy(staged.data(), scratch.data(), bytes);
  return e;
}

// Asks whether depth data is present, not whether it is tested: a sprite with a depth_kind above 1
// counts here and still passes sprites_skip_depth_test.
bool sprites_need_depth(std::span<const Sprite> sprites, std::uint32_t count) {
  const std::size_t n = std::min<std::size_t>(count, sprites.size());
  return std::any_of(sprites.begin(), sprites.begin() + static_cast<std::ptrdiff_t>(n),
                     [](const Sprite& s) { return s.depth.has_value(); });
}

// An empty range gives true here, but false in sprites_need_depth.
bool sprites_skip_depth_test(std::span<const Sprite> sprites, std::uint32_t count) {
  const std::size_t n = std::min<std::size_t>(count, sprites.size());
  return std::all_of(sprites.begin(), sprites.begin() + static_cast<std::ptrdiff_t>(n),
                     [](const Sprite& s) { return depth_class(s) < 0; });
}

// Keeps the sprites' order, since later ones draw over earlier ones, and so merges only direct
// neighbours. With one depth class, textures A A B A give three runs: first 0 with count 2, then 2
// and 3 with count 1 each.
void sprite_runs(const Core& core, std::span<const Sprite> sprites, std::uint32_t count, bool has_depth,
                 std::vector<SpriteRun>& out) {
  out.clear();
  const std::size_t n = std::min<std::size_t>(count, sprites.size());
  bool warned = false;
  bool open = false;
  int open_class = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Sprite& s = sprites[i];
    // Failed art loads reach here: skipped, not a stop of the program.
    if (s.texture >= core.textures.size()) {
      if (!std::exchange(warned, true)) {
        KVQ_WARN("sprite texture outside the texture table: not drawn", field("texture", s.texture),
                 field("textures", core.textures.size()));
      }
      // A skipped sprite ends the run: its vertices are still in the buffer, and a run reaching
      // across them would draw them too.
      open = false;
      continue;
    }
    if (!core.textures[s.texture].sprite_bind_group) {
      open = false;
      continue;
    }
    const int c = depth_class(s);
    if (open && out.back().texture == s.texture && open_class == c) {
      out.back().count += 1;
      continue;
    }
    out.push_back(SpriteRun{static_cast<std::uint32_t>(i), 1, pipeline_of(c, has_depth), s.texture});
    open = true;
    open_class = c;
  }
}

void draw_sprite_batches(Core& core, layer::RenderPass& pass, const scene::Scene& scene, std::uint32_t count,
                         bool has_depth) {
  // Kept per thread so the vector's capacity is reused; sprite_runs clears the old contents.
  thread_local std::vector<SpriteRun> runs;
  sprite_runs(core, scene.sprites, count, has_depth, runs);
  if (runs.empty()) return;
  pass.set_vertex_buffer(0, core.sprite_set.vertices);
  int pipeline = -1;
  std::optional<scene::TextureId> bound;
  for (const auto& run : runs) {
    if (static_cast<int>(run.pipeline) != pipeline) {
      pipeline = static_cast<int>(run.pipeline);
      pass.set_pipeline(core.sprite_set.pipelines[run.pipeline]);
    }
    if (bound != run.texture) {
      bound = run.texture;
      pass.set_bind_group(0, *core.textures[run.texture].sprite_bind_group);
    }
    // Runs count sprites, the draw counts vertices: first 2 with count 3 draws 18 vertices from
    // vertex 12.
    pass.draw(run.count * 6, 1, run.first * 6, 0);
    prof::count_draw(run.count * 6);
  }
}

void sprite_pass(Core& core, layer::CommandEncoder& encoder, const scene::Scene& scene, std::uint32_t count,
                 const layer::TextureView& colour, const layer::TextureView& depth) {
  if (count == 0) return;
  const bool needs_depth = sprites_need_depth(scene.sprites, count);
  const layer::ColourAttachment target{colour, std::nullopt};
  std::optional<layer::DepthAttachment> depth_attachment;
  // The same flag decides the attachment and, through draw_sprite_batches, the pipelines, so the
  // two can't disagree.
  if (needs_depth) depth_attachment = layer::DepthAttachment{depth, std::nullopt};
  auto pass = encoder.begin_render_pass("sprite pass", std::span(&target, 1), depth_attachment,
                                        prof::prof_mark("sprite pass"));
  draw_sprite_batches(core, pass, scene, count, needs_depth);
  pass.end();
  prof::bench_mark_stage(encoder, 15);  // a stage mark ends its stage
}

}  // namespace kvq_renderer::gpu::frame
