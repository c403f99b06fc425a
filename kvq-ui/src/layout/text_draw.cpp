/*
 * Finds fonts and draws text as sprites: single lines, list rows, and wrapped text that can appear
 * character by character. Wrapped text goes through cached_wrap and is then drawn line by line
 * with draw_fe_text. text_animation_progress supplies how far a reveal has come, and
 * draw_wrapped_text turns that into whole lines plus one partly shown line with a glint. The wrap
 * cache, layout buffer and glint values are kept per thread, so results and glint progress are not
 * shared between threads.
 */
#include "kvq_ui/layout/text_draw.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_ui/layout/wrap_glint.hpp"

namespace kvq_game::layout::text_draw {
namespace lc = kvq_formats::lc;
namespace {

thread_local float g_glint_depth = kGlintDepthStart;
thread_local GlintWord g_glint_word{};

// The fall slows down as the value drops: 0.05 a step above 0.75, 0.01 above 0.25, then 0.001.
// There is no lower limit, so it passes below zero unless it is reset.
float glint_step(float v) noexcept {
  const double d = v > 0.75f ? -0.05 : (v > 0.25f ? -0.01 : -0.001);
  return static_cast<float>(static_cast<double>(v) + d);
}

// Lower-case copy of an ASCII name into a stack buffer; false when too long.
template <class F>
auto with_lower(std::string_view name, F&& f) {
  return lc::lc_join_key(name, {}, std::forward<F>(f));
}

// Byte offset of character `n` of `s` (or its size).
std::size_t char_offset(std::string_view s, std::int64_t n) {
  // A length of at least 1 guarantees progress on malformed bytes, and the final limit covers a
  // character cut off at the end. A count of 0 or less gives 0.
  std::size_t i = 0;
  while (n > 0 && i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    i += lead < 0x80 ? 1 : std::max<std::size_t>(1, kvq_formats::text::next_code_point(s, i).length);
    --n;
  }
  return std::min(i, s.size());
}

// Steps exactly like char_offset. The two must stay alike, because counts from here are turned
// back into offsets there.
std::int64_t char_count(std::string_view s) {
  std::int64_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    i += lead < 0x80 ? 1 : std::max<std::size_t>(1, kvq_formats::text::next_code_point(s, i).length);
    ++n;
  }
  return n;
}

float measure_width(const FeFont& f, std::string_view s) { return s.empty() ? 0.0f : text::measure_text(f, s).width; }
float measure_x(const FeFont& f, std::string_view s) { return s.empty() ? 0.0f : text::measure_text(f, s).x; }

// One entry per text. The font, texture and width record what the lines were wrapped for, so the
// same text at another width replaces them and doesn't add an entry.
struct WrapEntry {
  const FeFont* font = nullptr;
  kvq_renderer::scene::TextureId texture = 0;  // tells a font apart from a later one at the same address
  float width = 0.0f;
  std::vector<std::string> lines;
};
constexpr std::size_t kMaxWrapEntries = 4096;
thread_local lc::TextMap<WrapEntry> g_wraps;
// Overwritten by every draw_fe_text call, so nothing in it may be kept across one.
thread_local text::TextLayout g_layout;

}  // namespace

void reset_glint_state() noexcept {
  g_glint_depth = kGlintDepthStart;
  g_glint_word = GlintWord{1, 10};
}
float glint_depth() noexcept { return g_glint_depth; }
GlintWord glint_word() noexcept { return g_glint_word; }
void set_glint_word(GlintWord word) noexcept { g_glint_word = word; }
// Moves two steps per call: 0.9 becomes 0.85, then 0.8.
float step_glint_depth() noexcept {
  g_glint_depth = glint_step(glint_step(g_glint_depth));
  return g_glint_depth;
}

// Alignment 2 ends the text at the box's right edge, 1 centres it, and other values start it at x.
// For x 100, box width 200 and a text 50 wide, it starts at 250, 175 or 100. With a box width of
// 0, x itself is the right end or the centre.
void draw_fe_text(std::vector<Sprite>& out, float aspect, const FeFont& font, std::string_view text, float x, float y,
                  float box_width, std::int32_t align, const Rgba& colour) {
  text::layout_text(font, text, g_layout);
  if (g_layout.quads.empty()) return;
  const float a = g_layout.pen_end_x;
  float xs = x;
  if (align == 2) xs = x + box_width - a;
  else if (align == 1) xs = x + box_width * 0.5f - a * 0.5f;
  // Only the origin is rounded; the glyphs keep their offsets from each other as laid out.
  const float X = std::round(xs), Y = std::round(y);
  const auto m = units::layout_mapping(aspect);
  for (const text::GlyphQuad& q : g_layout.quads) {
    Sprite& s = primitives::emplace_rect(out, font.texture, m, {q.x + X, q.y + Y, q.width, q.height}, colour);
    s.uv = {q.uv_left, q.uv_top, q.uv_right, q.uv_bottom};
    s.anchor = {0.0f, 0.0f};
  }
}

// Returns a pointer into screen.fonts, or null when the font isn't loaded; it must not outlive
// that entry.
const FeFont* find_font(const Screen& screen, std::string_view name) {
  return with_lower(name, [&](std::string_view key) -> const FeFont* {
    const auto it = screen.fonts.find(key);
    return it == screen.fonts.end() ? nullptr : &it->second;
  });
}

std::optional<std::string_view> state_part_prop(const ControlTemplates& templates, const LcElement& element,
                                                std::string_view key) {
  const lc::LcTemplate* t = lc::lc_find_template(templates, element.id);
  if (t == nullptr) return std::nullopt;
  const auto state = lc::lc_element_str(element, "state");
  // The first part of the state that has the key decides. If its value is empty the search ends
  // without a result, and later parts are not asked.
  for (const std::string& name : lc::lc_state_parts_or_default(*t, state ? *state : std::string_view("normal"))) {
    const lc::LcPart* part = lc::lc_template_part(*t, name);
    if (part == nullptr) continue;
    if (const auto v = lc::lc_part_str(*part, key, ".value")) {
      if (v->empty()) return std::nullopt;
      return v;
    }
  }
  return std::nullopt;
}

// The element's own name comes first, then the template's, then the default font. A name that
// isn't loaded goes straight to the default, without trying the template. The result is null when
// the default is missing too.
const FeFont* element_font(const Screen& screen, const LcElement& element) {
  std::optional<std::string_view> name = lc::lc_element_str(element, "fontPathName");
  if ((!name || name->empty()) && screen.templates) name = state_part_prop(*screen.templates, element, "fontPathName");
  if (name && !name->empty()) {
    if (const FeFont* f = find_font(screen, *name)) return f;
  }
  return find_font(screen, kDefaultFont);
}

void draw_part(const Screen& screen, std::vector<Sprite>& out, float aspect, const FeFont& font,
               const records::ListRow& value, float x, float y) {
  if (const auto* t = std::get_if<records::TextRow>(&value)) {
    draw_fe_text(out, aspect, font, t->text, x + 3.0f, y + 2.0f, 0.0f, 0, primitives::kOpaqueBlack);
  } else if (const auto* sw = std::get_if<records::SwatchRow>(&value)) {
    using primitives::push_flat_rect;
    push_flat_rect(screen, out, aspect, {x + 3, y + 2, 20, 10}, primitives::byte_colour(sw->r, sw->g, sw->b, sw->a));
    // The four edges are drawn over the fill, inside its 20 by 10 area, so the border doesn't make
    // the swatch larger.
    push_flat_rect(screen, out, aspect, {x + 3, y + 2, 20, 1}, primitives::kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {x + 3, y + 11, 20, 1}, primitives::kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {x + 3, y + 2, 1, 10}, primitives::kOpaqueBlack);
    push_flat_rect(screen, out, aspect, {x + 22, y + 2, 1, 10}, primitives::kOpaqueBlack);
  }
}

// The returned reference should be used before the next call, which may empty the cache or wrap
// the same text anew.
const std::vector<std::string>& cached_wrap(const FeFont& font, std::string_view text, float width) {
  auto it = g_wraps.find(text);
  if (it == g_wraps.end()) {
    // The whole cache is dropped when full, which keeps it bounded without tracking the age of
    // entries.
    if (g_wraps.size() >= kMaxWrapEntries) g_wraps.clear();
    it = g_wraps.emplace(std::string(text), WrapEntry{}).first;
  } else if (it->second.font == &font && it->second.texture == font.texture && it->second.width == width) {
    return it->second.lines;
  }
  const auto measure = [&](std::string_view s) { return text::measure_text(font, s).width; };
  it->second.font = &font;
  it->second.texture = font.texture;
  it->second.width = width;
  it->second.lines = wrap_glint::wrap_text_lines(text, width, measure);
  return it->second.lines;
}

void draw_wrapped_text(const Screen& screen, std::vector<Sprite>& out, float aspect, const FeFont& font,
                       std::string_view text, const TextStyle& style, std::optional<RevealProgress> reveal) {
  // Without a positive width there is nothing to wrap to, so the text is drawn as one line and in
  // full, even if a reveal is given.
  if (!(style.width > 0.0f)) {
    draw_fe_text(out, aspect, font, text, style.x, style.y, style.width, style.align, style.colour);
    return;
  }
  const std::vector<std::string>& lines = cached_wrap(font, text, style.width);
  if (lines.empty()) return;
  // All lines use one step, taken from the height of the last line plus 2.
  const float step = text::measure_text(font, lines.back()).height + 2.0f;
  const float L = std::trunc(style.x), C = std::trunc(style.x + style.width * 0.5f),
              R = std::trunc(style.x + style.width);
  const std::int32_t a = std::clamp(style.align, 0, 2);
  const auto t = static_cast<std::int32_t>(std::lround(std::clamp(style.colour[3], 0.0f, 1.0f) * 255.0f));
  float g = 0.0f;
  if (reveal) {
    // The newest character fades in by thirds of the text's alpha. At full alpha, step 0 gives 0,
    // step 1 gives 85 / 255 and step 2 gives 170 / 255.
    const std::int64_t st = std::min<std::int64_t>(reveal->step, 2);
    g = static_cast<float>((st * 85 * t) / 255) / 255.0f;
  }
  // Characters still to be shown. Without a reveal the budget is so large that each line takes the
  // whole-line path.
  std::int64_t budget = reveal ? reveal->chars : INT64_MAX;
  float y = style.y;
  for (const std::string& line : lines) {
    if (budget <= 0) return;
    const std::int64_t m = char_count(line);
    if (budget >= m) {
      draw_fe_text(out, aspect, font, line, style.x, y, style.width, style.align, style.colour);
      budget -= m;
      y += step;
      continue;
    }
    // Here the budget is at least 1 and less than the line's length. For "HELLO" with a budget of
    // 3, head is "HE", newest is "L" and rest is "O".
    const std::string_view lv(line);
    const std::size_t head_end = char_offset(lv, budget - 1);
    const std::size_t newest_end = char_offset(lv, budget);
    // The first unrevealed character is not part of the rest: kept as it is.
    const std::size_t rest_begin = char_offset(lv, budget + 1);
    const std::string_view head = lv.substr(0, head_end);
    const std::string_view newest = lv.substr(head_end, newest_end - head_end);
    const std::string_view rest = lv.substr(rest_begin);
    // Anchors for head and newest. Both are drawn with a box width of 0, so each is a left end, a
    // centre or a right end, depending on the alignment.
    float P = L, Q = L;
    if (a == 2) {
      P = std::trunc(R - measure_x(font, rest));
      Q = R;
    } else if (a == 1) {
      P = std::trunc(C - 0.5f * measure_x(font, rest));
      Q = std::trunc(C + 0.5f * measure_width(font, head));
    } else {
      P = L;
      Q = std::trunc(L + measure_width(font, head) - 1.0f);
    }
    draw_fe_text(out, aspect, font, head, P, y, 0.0f, a, style.colour);
    // The newest character is drawn together with the icon; when the icon isn't available, only
    // the head shows on this line.
    if (screen.glint_icon) {
      if (const records::Picture* pic = pictures::cached_picture(screen, *screen.glint_icon)) {
        const float z = step_glint_depth();
        const GlintWord w = glint_word();
        const std::size_t first = out.size();
        draw_fe_text(out, aspect, font, newest, Q, y, 0.0f, a, {style.colour[0], style.colour[1], style.colour[2], g});
        // Applies the depth to just the sprites that the call above added, leaving earlier ones
        // untouched.
        for (std::size_t i = first; i < out.size(); ++i) out[i].depth = {z, w.alpha_test_on, w.alpha_ref, 0};
        const auto mp = units::layout_mapping(aspect);
        Sprite icon = primitives::rect_sprite(pic->image, mp, {Q - 18.0f, y, pic->width, pic->height},
                                              {1.0f, 1.0f, 1.0f, static_cast<float>(t) / 255.0f});
        icon.depth = {z + 0.001f, w.alpha_test_on, w.alpha_ref, 1};
        out.push_back(icon);
      }
    }
    // Lines after the partly shown one have not been reached yet.
    return;
  }
}

// Measures at a fixed font and a width of 300, so it fits only text drawn the same way. Gives 0
// when the font isn't loaded.
float wrapped_text_height(const Screen& screen, std::string_view text) {
  const FeFont* f = find_font(screen, "univers10b.ffn");
  if (f == nullptr) return 0.0f;
  return wrap_glint::wrapped_text_extent(*f, cached_wrap(*f, text, 300.0f)).second;
}

// Notes when a text changes. With hold, the change waits until more than 64 has passed: seen at
// 100, it is still pending at 164 and taken at 165, with that time as last_change. Without hold it
// is taken at once. What is stored is the text at the moment of taking, not the one first noticed.
void track_text_change(records::TextChange& c, std::string_view text, std::int64_t now, bool hold) {
  const auto take = [&] {
    c.last_text.assign(text);
    c.last_change = now;
    c.pending_since.reset();
  };
  if (c.pending_since) {
    if (hold && now - *c.pending_since <= 64) return;
    take();
    return;
  }
  if (text == c.last_text) return;
  c.pending_since = now;
  if (!hold) take();
}

std::optional<RevealProgress> text_animation_progress(const Screen& screen, std::uint64_t key,
                                                      const LcElement& element, bool restart,
                                                      std::int64_t restart_tick) {
  bool animating = false;
  if (props::element_prop_str(screen, element, "animating")) {
    const auto n = props::element_prop_number(screen, element, "animating");
    // A value that isn't a number counts as on; only 0 or an absent property turns the animation
    // off.
    animating = !n || *n != 0.0;
  }
  const auto T = static_cast<std::int64_t>(units::fe_ticks(screen.clock_ms));
  const std::uint32_t level = transition::screen_transition_level(screen).level;
  auto reveals = screen.text_reveals.borrow_mut();
  auto it = reveals->find(key);
  if (it == reveals->end()) {
    records::TextReveal r{};
    // An animated text first seen early in the screen's clock starts with a wait of 151 ticks; one
    // first seen later starts without it.
    if (animating && screen.clock_ms >= 1188) r = {152, 152, 0};
    else if (animating) r = {0, 0, 151};
    it = reveals->emplace(key, r).first;
  }
  records::TextReveal& r = it->second;
  if (restart) r.start = r.current = restart_tick;
  // The integer division gives 0 only for levels 0 to 2. At higher levels current stays where it
  // is, so the reveal pauses during a transition.
  if (static_cast<std::uint64_t>(level) * 255 / 512 == 0) r.current = T;
  if (r.delay > 0) {
    // When the wait ends, the reveal is counted from this moment, so no characters appear all at
    // once.
    if (T - r.start > r.delay) {
      r.start = r.current = T;
      r.delay = 0;
    }
    if (!animating) return std::nullopt;
    return RevealProgress{0, std::max<std::int64_t>((r.current - r.start) % 3, 0)};
  }
  if (!animating) return std::nullopt;
  // One character every 3 ticks, with the remainder as the fade step: 7 ticks give 2 characters
  // and step 1. Negative times count as 0.
  const std::int64_t e = r.current - r.start;
  return RevealProgress{std::max<std::int64_t>(e / 3, 0), std::max<std::int64_t>(e % 3, 0)};
}

}  // namespace kvq_game::layout::text_draw
