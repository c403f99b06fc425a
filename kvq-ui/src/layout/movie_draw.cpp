/*
 * Appends the sprites of two element kinds, the movie box and the animated showcase, to the
 * caller's list. A movie box is layered back to front: stencil shapes when it is a circle,
 * template pictures, the movie's texture, then an animated overlay kept per element in the screen.
 * The showcase cycles through four pictures by the screen clock and may add a line of text. Sprite
 * ranges are remembered as indices and marked for the glint afterwards, because the list can
 * reallocate while it grows.
 */
#include "kvq_ui/layout/movie_draw.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/glint.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/picture_draw.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/services.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_ui/movie_overlay.hpp"

namespace kvq_game::layout::movie {
namespace lc = kvq_formats::lc;
namespace mo = kvq_game::movie_overlay;
using kvq_renderer::sprite::Rgba;
using primitives::push_flat_rect;

namespace {

// Per-thread scratch lists, kept between calls to reuse their storage. Their content holds until
// the next fill, so g_draws must be filled right before overlay_sprites reads it.
thread_local std::vector<picture_draw::PicturePart> g_parts;
thread_local std::vector<mo::OverlayDraw> g_draws;
// "stencilshape1" .. "stencilshape9", made once.
const std::vector<std::string>& stencil_names() {
  static const std::vector<std::string> names = services::stencil_shape_names(1, 9);
  return names;
}

void element_pictures(const screen::Screen& s, const widgets::ElementDrawContext& c, std::vector<Sprite>& out) {
  if (!s.templates) return;
  const lc::LcTemplate* t = lc::lc_find_template(*s.templates, c.element->id);
  if (t == nullptr) return;
  const std::string_view state = draw_state::state_part_cached(s, *c.element, c.index, c.selected, c.hovered);
  // Loop to the returned count n, not to g_parts.size(), because the scratch list is reused
  // between elements.
  const std::size_t n =
      picture_draw::element_picture_parts(s, *c.element, lc::lc_state_parts_or_default(*t, state), false, 0, g_parts);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& p = g_parts[k];
    // A part whose picture was not loaded is skipped and the remaining parts are still drawn.
    const auto it = s.pictures.find(records::PictureKeyView{p.path, p.entry});
    if (it == s.pictures.end()) continue;
    Sprite& sp = primitives::emplace_rect(out, it->second.image, units::layout_mapping(c.aspect),
                                          {c.x + p.x, c.y + p.y, it->second.width, it->second.height},
                                          primitives::kOpaqueWhite);
    // The two low bits of flip act apart: bit 0 swaps uv[0] with uv[2], bit 1 swaps uv[1] with
    // uv[3], and the value 3 does both.
    if (p.flip & 1u) std::swap(sp.uv[0], sp.uv[2]);
    if (p.flip & 2u) std::swap(sp.uv[1], sp.uv[3]);
  }
}

void stencil_shapes(const screen::Screen& s, const widgets::ElementDrawContext& c, std::vector<Sprite>& out) {
  if (!s.templates) return;
  const lc::LcTemplate* t = lc::lc_find_template(*s.templates, c.element->id);
  if (t == nullptr) return;
  const lc::LcElement& e = *c.element;
  for (const std::string& name : stencil_names()) {
    const lc::LcPart* part = lc::lc_template_part(*t, name);
    // A shape needs a part of kind 1 with both pos and size that evaluate; a name that lacks any
    // of these is passed over.
    if (part == nullptr || lc::lc_part_kind(*part) != 1) continue;
    const auto pos_text = props::element_attr_value(e, *part, "pos");
    const auto size_text = props::element_attr_value(e, *part, "size");
    if (!pos_text || !size_text) continue;
    const auto pos = props::eval_property_expr(s, e, *pos_text, 0);
    const auto size = props::eval_property_expr(s, e, *size_text, 0);
    if (!pos || !size) continue;
    // Without a color attribute the shape is fully transparent. A plain number is read in ABGR
    // order, while an expression's result is read as ARGB, so the two forms are not
    // interchangeable.
    Rgba colour{0, 0, 0, 0};
    if (const auto ct = props::element_attr_value(e, *part, "color")) {
      if (const auto p = parts::parse_prop_int(*ct)) colour = primitives::abgr_colour(*p);
      else colour = units::argb_tint(static_cast<std::uint32_t>(props::eval_property_int(s, e, *ct, 0)));
    }
    push_flat_rect(s, out, c.aspect,
                   {c.x + static_cast<float>(pos->first), c.y + static_cast<float>(pos->second),
                    static_cast<float>(size->first), static_cast<float>(size->second)},
                   colour);
  }
}

// The overlay's lines, runs, flashes and sparkles as flat rectangles.
void overlay_sprites(const screen::Screen& s, float aspect, std::vector<Sprite>& out) {
  for (const mo::OverlayDraw& d : g_draws) {
    if (const auto* l = std::get_if<mo::draw::LinePiece>(&d)) {
      push_flat_rect(s, out, aspect,
                     {static_cast<float>(l->x), static_cast<float>(l->y), static_cast<float>(l->width),
                      static_cast<float>(l->height)},
                     {1, 1, 1, 64.0f / 255.0f});
    } else if (const auto* r = std::get_if<mo::draw::Run>(&d)) {
      // A run starts at low + offset along its direction and is at least 1 long, so an empty run
      // still shows as a dot. A horizontal run uses line as its y, a vertical one as its x.
      const float at = static_cast<float>(r->low + r->offset), len = static_cast<float>(std::max(r->length, 1));
      const float line = static_cast<float>(r->line);
      if (r->horizontal) push_flat_rect(s, out, aspect, {at, line, len, 1}, {1, 1, 1, 1});
      else push_flat_rect(s, out, aspect, {line, at, 1, len}, {1, 1, 1, 1});
    } else if (const auto* f = std::get_if<mo::draw::Flash>(&d)) {
      // Frame 0 is opaque and frame 4 has alpha 0.2; the clamp keeps other frame numbers within
      // that range. The 5 by 5 square is centred on its point, with down as x and across as y.
      const float a = static_cast<float>(5 - std::clamp(f->frame, 0, 4)) / 5.0f;
      push_flat_rect(s, out, aspect, {static_cast<float>(f->down) - 2, static_cast<float>(f->across) - 2, 5, 5},
                     {1, 1, 1, a});
    } else if (const auto* sp = std::get_if<mo::draw::Sparkle>(&d)) {
      push_flat_rect(s, out, aspect, {static_cast<float>(sp->x) - 1, static_cast<float>(sp->y) - 1, 3, 3},
                     {1, 1, 1, static_cast<float>(sp->alpha) / 255.0f});
    }
  }
}

// Makes the overlay on the first draw of the element, with its box, start time and a random value.
// Later draws reuse it, so the box keeps the position and size from that first draw.
mo::MovieBoxOverlay& overlay_of(screen::Screen& s, const widgets::ElementDrawContext& c, std::int64_t now) {
  auto it = s.movie_overlays.find(c.index);
  if (it == s.movie_overlays.end()) {
    const auto i32 = [](float v) { return kvq_base::saturating_cast<std::int32_t>(v); };
    const mo::Box box{i32(c.x), i32(c.y), i32(c.x + c.width), i32(c.y + c.height)};
    it = s.movie_overlays.emplace(c.index, mo::movie_box_overlay_new(box, now, units::fe_random_next())).first;
  }
  return it->second;
}

}  // namespace

void draw_movie_box(screen::Screen& s, const widgets::ElementDrawContext& c, bool circle, std::vector<Sprite>& out) {
  if (c.element == nullptr) return;
  const std::size_t first = out.size();
  // The glint phase is stepped for circles alone; a plain box leaves it untouched.
  const float phase = circle ? glint::step_glint_phase() : 0.0f;
  Rgba tint = primitives::kOpaqueWhite;
  if (const auto t = lc::lc_element_int(*c.element, "tint")) tint = units::argb_tint(static_cast<std::uint32_t>(*t));
  if (circle) stencil_shapes(s, c, out);
  element_pictures(s, c, out);
  // A texture of 0 means there is no image to show. The element's tint and fade reach the movie
  // picture here and not the shapes, pictures or overlay.
  if (const auto m = s.movies.find(c.index); m != s.movies.end() && m->second.texture != 0) {
    Rgba col = tint;
    col[3] *= c.fade;
    primitives::emplace_rect(out, m->second.texture, units::layout_mapping(c.aspect), {c.x, c.y, c.width, c.height},
                             col);
  }
  const std::size_t second = out.size();
  const auto now = static_cast<std::int64_t>(units::fe_ticks(s.clock_ms));
  mo::MovieBoxOverlay& o = overlay_of(s, c, now);
  // Step before draws, so the list describes the overlay at the current time.
  mo::movie_box_overlay_step(o, now);
  mo::movie_box_overlay_draws(o, g_draws);
  overlay_sprites(s, c.aspect, out);
  if (circle) {
    // The sprites before second form one glint group and the overlay another. The overlay's phase
    // is 0.001 higher and its last argument differs, which keeps the two groups distinct.
    glint::mark_glint(std::span<Sprite>(out).subspan(first, second - first), phase, 0);
    glint::mark_glint(std::span<Sprite>(out).subspan(second), phase + 0.001f, 1);
  }
}

void draw_anim_showcase(screen::Screen& s, const widgets::ElementDrawContext& c, std::vector<Sprite>& out) {
  if (c.element == nullptr) return;
  const float phase = glint::step_glint_phase();
  const std::size_t first = out.size();
  // Formed in 64 bits: the 32-bit product wraps after 9.3 hours.
  const std::uint64_t clock128 = std::uint64_t{s.clock_ms} * 128;
  // A picture's turn lasts 192 ticks of 1/128 second, or 1500 ms: full for 128 ticks, then 64
  // ticks of cross-fade. At clock_ms 1250, clock128 is 160000, so j is 0, cycle is 160 and a is
  // 0.5, and pictures 0 and 1 are both drawn at half strength.
  const auto j = static_cast<std::uint32_t>(clock128 / 192000 & 3u);
  const std::uint64_t cycle = clock128 / 1000 % 192;
  const picture_draw::ShowcaseContext ctx{&s, c.aspect, c.x, c.y, 1.0f};
  if (cycle < 128) {
    picture_draw::draw_showcase_picture(ctx, out, j, 1.0f);
  } else {
    const float a = static_cast<float>(cycle - 128) / 64.0f;
    picture_draw::draw_showcase_picture(ctx, out, j, 1.0f - a);
    // The mask makes picture 0 follow picture 3.
    picture_draw::draw_showcase_picture(ctx, out, (j + 1) & 3u, a);
  }
  // Marked before the text is added, so the text stays out of the glint.
  glint::mark_glint(std::span<Sprite>(out).subspan(first), phase, 0);
  const auto id = lc::lc_element_int(*c.element, "stringID");
  // Without a positive 32-bit string id or a string table, the showcase is just its pictures.
  if (!id || *id <= 0 || *id > UINT32_MAX || c.strings == nullptr) return;
  const auto text = kvq_formats::fe_strings::fe_text_by_id(*c.strings, static_cast<std::uint32_t>(*id));
  if (!text) return;
  // The played-in text: one spaced text at the element's corner.
  widgets::SpacedText record;
  record.x = c.x;
  record.y = c.y;
  Rgba colour{1, 1, 1, 160.0f / 255.0f};
  widgets::draw_spaced_text(s, out, c.aspect, record, *text, colour);
}

}  // namespace kvq_game::layout::movie
