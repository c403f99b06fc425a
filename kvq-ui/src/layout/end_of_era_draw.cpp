/*
 * Draws the end-of-era display by stepping its script to the current tick and turning the
 * resulting commands into sprites. Drawer has one overload for each kind of command and appends in
 * list order, taking pictures, font and movie from the loaded assets. Pieces whose picture is
 * absent are skipped. The glint phase is shared between commands, so a movie panel glints only if
 * a light was drawn before it in the same call.
 */
#include <cmath>
#include <deque>

#include "kvq_ui/end_of_era.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/end_of_era.hpp"
#include "kvq_ui/layout/glint.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::draw {
namespace {

namespace era = kvq_game::end_of_era;
using kvq_renderer::sprite::Rgba;
using records::ArtPicture;

constexpr Rgba kOrange{1.0f, 180.0f / 255.0f, 0.0f, 1.0f};

thread_local std::vector<era::EraDraw> g_draws;

// Null covers both an unknown file and an index past its entries. The pointer refers into the
// assets and is valid as long as they are.
const ArtPicture* piece(const end_of_era::EndOfEraAssets& a, std::string_view file, std::size_t index) {
  const auto it = a.pictures.find(file);
  if (it == a.pictures.end() || index >= it->second.size()) return nullptr;
  return &it->second[index];
}

// Quarter turns as mirror bits: 1 across, 2 down.
void push_mirrored(std::vector<Sprite>& out, float aspect, const ArtPicture& p, float x, float y, const Rgba& c,
                   std::uint8_t flags) {
  Sprite& s = primitives::emplace_rect(out, p.image, units::layout_mapping(aspect), {x, y, p.width, p.height}, c);
  if (flags & 1u) std::swap(s.uv[0], s.uv[2]);
  if (flags & 2u) std::swap(s.uv[1], s.uv[3]);
}

float alpha_of(std::uint8_t a) { return static_cast<float>(a) / 255.0f; }

struct Drawer {
  Screen& screen;
  const end_of_era::EndOfEraAssets& assets;
  float aspect;
  std::vector<Sprite>& out;
  std::optional<float> oval_phase;

  void operator()(const era::draw::Picture& d) {
    const auto it = assets.pictures.find(d.file);
    if (it == assets.pictures.end()) return;
    // One command draws all entries of the file, placed by their own offsets and sharing one
    // alpha.
    for (const ArtPicture& p : it->second)
      primitives::push_picture(out, aspect, p.image, p.x_offset, p.y_offset, p.width, p.height,
                               {1, 1, 1, alpha_of(d.alpha)});
  }
  void operator()(const era::draw::Piece& d) {
    // Piece 0 is the first entry of curves.fsh; piece 4 is the second entry of curves2.fsh, and
    // other numbers use its first.
    const ArtPicture* p = d.piece == 0 ? piece(assets, "curves.fsh", 0) : piece(assets, "curves2.fsh", d.piece == 4 ? 1 : 0);
    if (p) push_mirrored(out, aspect, *p, static_cast<float>(d.x), static_cast<float>(d.y), kOrange, d.turns);
  }
  void operator()(const era::draw::Line& d) {
    primitives::push_flat_rect(screen, out, aspect,
                               {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.width),
                                static_cast<float>(d.height)},
                               kOrange);
  }
  void operator()(const era::draw::Light& d) {
    const ArtPicture* p = piece(assets, "MovieOval.fsh", d.size);
    if (p == nullptr) return;
    // The phase advances on the first light drawn and is then reused, so several lights in one
    // call shimmer together instead of stepping it repeatedly.
    if (!oval_phase) oval_phase = glint::step_glint_phase();
    // An index is kept rather than a pointer because appending may reallocate the vector; the span
    // built afterwards covers just the new sprites.
    const std::size_t first = out.size();
    push_mirrored(out, aspect, *p, static_cast<float>(d.x), static_cast<float>(d.y), primitives::kOpaqueWhite, d.group);
    glint::mark_glint(std::span<Sprite>(out).subspan(first), *oval_phase, 0);
  }
  void operator()(const era::draw::Panel& d) {
    // A movie that is not there, or whose texture is still 0, draws no panel.
    if (!assets.movie || assets.movie->texture == 0) return;
    const std::size_t first = out.size();
    primitives::push_picture(out, aspect, assets.movie->texture, static_cast<float>(d.x), static_cast<float>(d.y),
                             static_cast<float>(d.width), static_cast<float>(d.height), {1, 1, 1, alpha_of(d.alpha)});
    if (oval_phase) glint::mark_glint(std::span<Sprite>(out).subspan(first), *oval_phase, 0);
  }
  void operator()(const era::draw::Corner& d) {
    if (const ArtPicture* p = piece(assets, "movieline.fsh", 0))
      push_mirrored(out, aspect, *p, static_cast<float>(d.x), static_cast<float>(d.y), primitives::kOpaqueWhite, d.turns);
  }
  void operator()(const era::draw::Year& d) {
    // Two passes centre the number: widths are summed first, then the digits are laid out from
    // half that sum to the left. Four digits 20 wide at x 320 start at 280, 300, 320 and 340. A
    // digit without a picture is left out of both passes.
    float total = 0.0f;
    for (const auto digit : d.digits)
      if (const ArtPicture* p = piece(assets, "numbers.fsh", digit)) total += p->width;
    float x = static_cast<float>(d.x) - total / 2.0f;
    for (const auto digit : d.digits) {
      const ArtPicture* p = piece(assets, "numbers.fsh", digit);
      if (p == nullptr) continue;
      primitives::push_picture(out, aspect, p->image, x, static_cast<float>(d.y), p->width, p->height,
                               {1, 1, 1, alpha_of(d.alpha)});
      x += p->width;
    }
  }
  void operator()(const era::draw::Text& d) {
    if (!assets.font) return;
    const text::FeFont& font = *assets.font;
    text::layout_text(font, d.text, layout);
    if (layout.quads.empty()) return;
    // Centres the line on d.x using its scaled advance. Rounding keeps the shift whole: a scaled
    // width of 101 moves the text 51 to the left.
    const float left = static_cast<float>(d.x) - std::round(d.scale * layout.pen_end_x / 2.0f);
    const Rgba c = units::argb_tint(d.colour);
    const auto m = units::layout_mapping(aspect);
    for (const text::GlyphQuad& q : layout.quads) {
      Sprite& s = primitives::emplace_rect(
          out, font.texture, m,
          {left + q.x * d.scale, static_cast<float>(d.y) + q.y * d.scale, q.width * d.scale, q.height * d.scale}, c);
      s.uv = {q.uv_left, q.uv_top, q.uv_right, q.uv_bottom};
      s.anchor = {0.0f, 0.0f};
    }
  }
  static thread_local text::TextLayout layout;
};
// A static member declared in the class needs this definition outside it. The layout is shared by
// successive texts on a thread, so its quads must be used up before the next text is laid out.
thread_local text::TextLayout Drawer::layout;

}  // namespace

bool draw_end_of_era_display(Screen& screen, float aspect, std::vector<Sprite>& out) {
  // Held until the function returns, which keeps the script and the assets used by Drawer in
  // place; nothing called from here may borrow end_of_era again.
  auto cell = screen.end_of_era.borrow_mut();
  if (!*cell) return false;
  end_of_era::EndOfEra& eoe = **cell;
  // True tells the caller that a display exists, even though there is no script to draw from yet.
  if (!eoe.record.script) return true;
  // The script runs one tick ahead of the clock: at tick 2560 it is stepped to 2561.
  const auto now = static_cast<std::int64_t>(units::fe_ticks(screen.clock_ms)) + 1;
  era::end_of_era_step(*eoe.record.script, now, g_draws);
  // Built anew for each call with no phase set, so the glint advances at most once per call.
  Drawer d{screen, eoe.assets, aspect, out, std::nullopt};
  for (const era::EraDraw& cmd : g_draws) std::visit(d, cmd);
  return true;
}

}  // namespace kvq_game::layout::draw
