/*
 * Measures the label of a layout element and runs the pulsing oval highlight kept in screen.oval.
 * load_oval_highlight uploads the picture and starts the first phase; draw_oval_highlight then
 * alternates on and off phases of random length and pushes sprites during an on phase. Loading has
 * to come first, since drawing returns at once while screen.oval is empty. A phase change takes a
 * number from the random generator, so drawing a frame also alters state.
 */
#include "kvq_ui/layout/label.hpp"

#include <algorithm>
#include <cmath>

#include "fe_file.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::label {
namespace lc = kvq_formats::lc;
namespace {

bool number_set(const Screen& s, const LcElement& e, std::string_view key) {
  const auto v = props::element_prop_number(s, e, key);
  return v && *v != 0.0;
}

std::int64_t now_ticks(const Screen& s) { return static_cast<std::int64_t>(units::fe_ticks(s.clock_ms)); }

// Ends the running phase at tick t. The length is picked before the flag flips, so it belongs to
// the phase being entered: 256 to 511 ticks when going off, 96 to 127 when going on.
void switch_phase(screen::OvalHighlight& o, std::int64_t t) {
  o.phase_start = t;
  if (o.on) o.phase_length = 256 + (units::fe_random_next() >> 16 & 255u);
  else o.phase_length = 96 + (units::fe_random_next() >> 16 & 31u);
  o.on = !o.on;
}

}  // namespace

float label_width(const Screen& screen, const LcElement& e) {
  if (number_set(screen, e, "nolabel")) return 0.0f;
  std::string_view text;
  if (const auto id = lc::lc_element_int(e, "stringID"); id && *id != 0 && screen.strings) {
    // Negative ids and ids above 32 bits are dropped before the narrowing cast, which would
    // otherwise wrap them onto another string; the text then stays empty.
    if (*id > 0 && *id <= UINT32_MAX)
      text = kvq_formats::fe_strings::fe_text_by_id(*screen.strings, static_cast<std::uint32_t>(*id)).value_or("");
  }
  const text::FeFont* font = nullptr;
  if (number_set(screen, e, "usesmallfont")) {
    font = text_draw::find_font(screen, text_draw::kDefaultFont);
  } else if (screen.templates) {
    if (const lc::LcTemplate* t = lc::lc_find_template(*screen.templates, e.id)) {
      if (const lc::LcPart* part = lc::lc_template_part(*t, "labelleft")) {
        if (const auto name = props::element_attr_value(e, *part, "fontPathName")) font = text_draw::find_font(screen, *name);
      }
    }
  }
  // A missing template, part, attribute or named font ends up here with the default font.
  if (font == nullptr) font = text_draw::find_font(screen, text_draw::kDefaultFont);
  if (font == nullptr) return 0.0f;
  const float w = text.empty() ? 0.0f : text::measure_text(*font, text).width;
  // The 6 units are added even to empty text, and the fraction is cut: 41.7 gives 47, no text
  // gives 6.
  return std::trunc(w + 6.0f);
}

void push_rect_outline(const Screen& screen, std::vector<Sprite>& out, float aspect, float x, float y, float width,
                       float height, const Rgba& colour) {
  primitives::push_outline(screen, out, aspect, {x, y, width, height}, colour, 0.0f);
}

void load_oval_highlight(Screen& screen, kvq_renderer::images::ImageUpload& upload,
                         const kvq_assets::GameDataRoot& root) {
  screen::OvalHighlight o;
  for (const auto& entry : fe_file::load_fsh_entries(root, "Art", "ovalhilt.fsh")) {
    if (entry.name != "Oval") continue;
    if (!entry.levels.empty()) {
      const auto image = kvq_renderer::images::single_level_image(entry.levels.front(), entry.width, entry.height);
      o.picture = screen::OvalPicture{upload.upload_image(image), entry.width, entry.height, -entry.center_x,
                                      -entry.center_y};
    }
    break;
  }
  // The start is dated back by the whole tick count, so the phases cover time that passed before
  // loading. The clamp keeps the unsigned count within the signed range.
  o.phase_start = now_ticks(screen) - static_cast<std::int64_t>(std::min<std::uint64_t>(screen.clock_ticks, INT64_MAX));
  o.phase_length = 256 + (units::fe_random_next() >> 16 & 255u);
  screen.oval = std::move(o);
}

void draw_oval_highlight(Screen& screen, float aspect, std::vector<Sprite>& out) {
  if (!screen.oval) return;
  screen::OvalHighlight& o = *screen.oval;
  const std::int64_t now = now_ticks(screen);
  if (!o.caught_up) {
    o.caught_up = true;
    const std::int64_t bound =
        std::min(static_cast<std::int64_t>(std::min<std::uint64_t>(screen.clock_ticks, INT64_MAX)), now);
    // From one switch to the next rather than tick by tick.
    for (std::int64_t i = 1; i < bound;) {
      // A phase ends on the first tick past its length, matching the strict test below: start 0
      // with length 300 switches at 301, and the search resumes at 302.
      const std::int64_t at = std::max(i, o.phase_start + o.phase_length + 1);
      if (at >= bound) break;
      switch_phase(o, at);
      i = at + 1;
    }
  }
  if (o.phase_start + o.phase_length < now) {
    // The frame that switches draws nothing; a new on phase first shows on a later call.
    switch_phase(o, now);
    return;
  }
  if (!o.on || !o.picture) return;
  const screen::OvalPicture& p = *o.picture;
  // The tripled elapsed time makes the picture grow by three times its size over a phase: width
  // 64, length 100 and 50 ticks elapsed give e = 150, gx = 96 and a drawn width of 160.
  // Multiplying before dividing keeps the integer steps fine.
  const std::int64_t e = (now - o.phase_start) * 3;
  const std::int64_t L = std::max<std::int64_t>(o.phase_length, 1);
  const std::int64_t gx = static_cast<std::int64_t>(p.width) * e / L, gy = static_cast<std::int64_t>(p.height) * e / L;
  const std::uint32_t f = transition::screen_transition_level(screen).level;
  // The oval fades with the screen transition: level 0 gives 255 and an alpha of 55/255, level 256
  // gives 128 and 27/255, level 512 gives 0.
  const std::int64_t v = std::min<std::int64_t>(255 - static_cast<std::int64_t>(f) * 255 / 512, 255);
  const float alpha = static_cast<float>(v * 55 / 255) / 255.0f;
  const auto w = static_cast<float>(static_cast<std::int64_t>(p.width) + gx);
  const auto h = static_cast<float>(static_cast<std::int64_t>(p.height) + gy);
  const auto left = static_cast<float>(p.offset_x - gx), top = static_cast<float>(p.offset_y - gy);
  const auto m = units::layout_mapping(aspect);
  struct Quarter {
    float x, y;
    std::array<float, 4> uv;
  };
  // One picture serves all four quarters by swapping its texture coordinates. The left and top
  // edges move out by the growth, so the inner edges stay put, while the others grow away from 320
  // and 273.
  const Quarter q[4] = {{left, top, {0, 0, 1, 1}}, {320, top, {1, 0, 0, 1}}, {left, 273, {0, 1, 1, 0}},
                        {320, 273, {1, 1, 0, 0}}};
  for (const Quarter& k : q) {
    Sprite& s = primitives::emplace_rect(out, p.texture, m, {k.x, k.y, w, h}, {1, 1, 1, alpha});
    s.uv = k.uv;
  }
}

}  // namespace kvq_game::layout::label
