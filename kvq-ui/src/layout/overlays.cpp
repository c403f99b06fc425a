/*
 * Builds sprite lists for two overlays, the career tabs and the modal room dialog. The tabs fade
 * with the stronger of a given level and the running screen transition. The dialog takes its
 * geometry from room_dialog_box, which measures the wrapped message, then stacks background,
 * buttons, input line, message, border and shadow in drawing order. Its fade is applied at the
 * very end, over the finished list.
 */
#include "kvq_ui/layout/overlays.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kvq_base/numeric.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::overlays {
using kvq_renderer::sprite::Rgba;
using primitives::byte_colour;
using primitives::kOpaqueBlack;
using primitives::kOpaqueWhite;
using primitives::LayoutPoint;
using primitives::push_flat_rect;
using primitives::push_quad_pair;

namespace {

std::string_view fe_text(const FeStringTables* t, std::uint32_t id, std::string_view missing) {
  if (t == nullptr) return missing;
  return kvq_formats::fe_strings::fe_text_by_id(*t, id).value_or(missing);
}

}  // namespace

std::vector<Sprite> draw_career_tabs(const Screen& screen, float aspect, const FeStringTables* strings,
                                     std::uint32_t level, bool tab_shown, std::uint32_t selected,
                                     std::int64_t number) {
  std::vector<Sprite> out;
  if (!screen.career_tabs) return out;
  const records::CareerTabs& tabs = *screen.career_tabs;
  // A phase of 0 counts as level 0, so the transition is asked for its level just while one is
  // running.
  const std::uint32_t running = screen.transition_phase == 0 ? 0 : transition::screen_transition_level(screen).level;
  // Level 0 gives A = 255, level 256 gives 255 - 65280 / 512 = 128, and 512 gives 0. From 131072
  // on, v / 512 is at least 256 and the subtraction would fall below zero, so A is set to 0. The
  // product is formed in 64 bits because a large 32-bit level times 255 would overflow.
  const std::uint64_t v = static_cast<std::uint64_t>(std::max(level, running)) * 255u;
  const std::uint32_t A = v >= 131072 ? 0 : static_cast<std::uint32_t>(255 - v / 512);
  // Text is drawn at 204/255 of the fade, so it reaches 204 at most; the tab picture below uses A
  // itself.
  const std::uint32_t alpha = A * 204 / 255;
  const auto grey = byte_colour(90, 90, 90, alpha), lit = byte_colour(195, 184, 152, alpha),
             num = byte_colour(187, 162, 90, alpha);
  constexpr float kTabX[3] = {212, 320, 426};
  if (tabs.small_font) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      const bool on = tab_shown && selected == i;
      text_draw::draw_fe_text(out, aspect, *tabs.small_font, fe_text(strings, 480 + i, "Not Found"), kTabX[i], 4, 0,
                              1, on ? lit : grey);
    }
  }
  // The bound protects both pics and kTabX, which have three entries.
  if (tab_shown && selected < 3) {
    const std::optional<records::ArtPicture>* pics[3] = {&tabs.tab1, &tabs.tab2, &tabs.tab3};
    if (const auto& p = *pics[selected]) {
      primitives::push_picture(out, aspect, p->image, p->x_offset, p->y_offset, p->width, p->height,
                               {1, 1, 1, static_cast<float>(A) / 255.0f});
    }
    if (tabs.large_font) {
      const std::string n = std::to_string(number);
      text_draw::draw_fe_text(out, aspect, *tabs.large_font, n, kTabX[selected], 16, 0, 1, num);
    }
  }
  return out;
}

// P is the message height plus 20, cut to a whole number, and b adds the rows that box_kind needs;
// kinds above 2 count as 2. A height of 30.5 with kind 1 gives P = 50 and b = 92, so the box runs
// from 240 - 46 = 194 to 286, centred on y 240.
DialogBox room_dialog_box(const Screen& screen, const FeDialog& d) {
  constexpr float kRows[3] = {21, 42, 60};
  DialogBox box;
  box.P = kvq_base::saturating_cast<std::int32_t>(std::trunc(text_draw::wrapped_text_height(screen, d.message) + 20));
  box.b = static_cast<float>(box.P) + kRows[std::min<std::uint8_t>(d.box_kind, 2)];
  box.top = 240 - kvq_base::saturating_cast<std::int32_t>(std::trunc(box.b)) / 2;
  box.bottom = static_cast<float>(box.top) + box.b;
  return box;
}

std::vector<Sprite> draw_room_dialog(const Screen& screen, const FeDialog& d, float aspect,
                                     const FeStringTables* strings, bool pressed_look) {
  std::vector<Sprite> out;
  // Either font may be absent; its text is then left out and the rest of the dialog is still
  // drawn.
  const text::FeFont* F = text_draw::find_font(screen, "universc11m.ffn");
  const text::FeFont* M = text_draw::find_font(screen, "univers10b.ffn");
  const DialogBox box = room_dialog_box(screen, d);
  const float top = static_cast<float>(box.top), bottom = box.bottom, P = static_cast<float>(box.P);
  const auto top_c = byte_colour(130, 162, 176, 255), bottom_c = byte_colour(254, 214, 107, 229);
  push_quad_pair(screen, out, aspect, {{{155, top - 5}, {485, top - 5}, {155, bottom + 5}, {485, bottom + 5}}},
                 {top_c, top_c, bottom_c, bottom_c});
  for (std::size_t k = 0; k < d.buttons.size(); ++k) {
    const DialogButton& bt = d.buttons[k];
    // Buttons are 18 high and 21 apart. Kind 2 moves them down by 18, which clears the row at top
    // + P where the input line is drawn. With top 194, P 50 and kind 1, the second button starts
    // at 265.
    const float t = top + P + (d.box_kind == 2 ? 18.0f : 0.0f) + 21.0f * static_cast<float>(k);
    push_flat_rect(screen, out, aspect, {280, t, 80, 18}, bt.lit ? byte_colour(255, 187, 0, 255) : byte_colour(188, 0, 0, 255));
    push_flat_rect(screen, out, aspect, {280, t, 80, 1}, kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {280, t + 17, 80, 1}, kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {280, t, 1, 18}, kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {359, t, 1, 18}, kOpaqueBlack);
    if (F != nullptr) text_draw::draw_fe_text(out, aspect, *F, fe_text(strings, bt.text_id, ""), 280, t + 2, 80, 1, kOpaqueWhite);
    // A lit button in the pressed look gets an outline in place of the shadow and shading.
    if (pressed_look && bt.lit) {
      primitives::push_outline_box(screen, out, aspect, {280, t, 80, 18});
    } else {
      primitives::push_drop_shadow(screen, out, aspect, {280, t, 80, 18}, 4);
      const Rgba w0{1, 1, 1, 128 / 255.0f}, w1{1, 1, 1, 0}, k0{0, 0, 0, 0}, k1{0, 0, 0, 145 / 255.0f};
      // The upper half fades from half-strength white to nothing, and the lower half from nothing
      // to darker black; they meet at t + 9, where both are transparent.
      push_quad_pair(screen, out, aspect, {{{281, t + 1}, {359, t + 1}, {281, t + 9}, {359, t + 9}}}, {w0, w0, w1, w1});
      push_quad_pair(screen, out, aspect, {{{281, t + 9}, {359, t + 9}, {281, t + 17}, {359, t + 17}}}, {k0, k0, k1, k1});
    }
  }
  if (d.input_line && F != nullptr) {
    const float A = text::layout_text(*F, *d.input_line).pen_end_x;
    // The line is centred on x 320 with 8 units added to its width: a width of 92 starts at 270,
    // and the caret stands at 362. The x moves left as the text grows.
    const float x = 320 - (A + 8) / 2;
    text_draw::draw_fe_text(out, aspect, *F, *d.input_line, x, top + P, 0, 0, kOpaqueBlack);
    // Bit 5 of the tick count blinks the caret, 32 ticks on and 32 off.
    if ((units::fe_ticks(screen.clock_ms) & 32u) == 0) push_flat_rect(screen, out, aspect, {x + A, top + P - 1, 1, 14}, kOpaqueBlack);
  }
  if (M != nullptr) {
    text_draw::draw_wrapped_text(screen, out, aspect, *M, d.message, {kOpaqueBlack, 1, 170, top + 10, 300}, std::nullopt);
  }
  const auto c = [](unsigned r, unsigned g, unsigned b, unsigned a) { return byte_colour(r, g, b, a); };
  // Four slanted strips, 5 wide, form the bevelled border around the box. Points run top left, top
  // right, bottom left, bottom right, and the colours follow the same order, so both lists must be
  // changed together.
  push_quad_pair(screen, out, aspect, {{{155, top - 5}, {485, top - 5}, {160, top}, {480, top}}},
                 {c(207, 220, 224, 204), c(220, 230, 233, 178), c(207, 220, 224, 204), c(157, 190, 208, 178)});
  push_quad_pair(screen, out, aspect, {{{155, top - 5}, {160, top}, {155, bottom + 5}, {160, bottom}}},
                 {c(156, 209, 255, 178), c(156, 209, 255, 128), c(255, 255, 255, 178), c(255, 255, 255, 128)});
  push_quad_pair(screen, out, aspect, {{{480, top}, {485, top - 5}, {480, bottom}, {485, bottom + 5}}},
                 {c(25, 59, 106, 178), c(25, 59, 106, 229), c(42, 23, 17, 178), c(42, 23, 17, 229)});
  push_quad_pair(screen, out, aspect, {{{160, bottom}, {480, bottom}, {155, bottom + 5}, {485, bottom + 5}}},
                 {c(97, 73, 42, 178), c(97, 73, 42, 178), c(97, 73, 42, 229), c(97, 73, 42, 229)});
  primitives::push_drop_shadow(screen, out, aspect, {155, top - 5, 330, box.b + 10}, 4);
  const float fade = static_cast<float>(d.fade) / 255.0f;
  // Must come after the last sprite is added, or later ones would ignore the fade. Sprites of kind
  // 1 carry alpha in their corner colours too, so these are scaled as well; a fade of 255 changes
  // nothing.
  for (Sprite& s : out) {
    s.colour[3] *= fade;
    if (s.kind == 1) {
      for (auto& cc : s.corner_colours) cc[3] *= fade;
    }
  }
  return out;
}

}  // namespace kvq_game::layout::overlays
