/*
 * Turns one element at a time into sprites: draw_kind picks a routine by widget kind, and that
 * routine appends records to out. The routines look up pictures, templates and per-element state
 * in the Screen by c.index, and skip what they cannot find. Drawing is not free of side effects,
 * since glints step the animations stored on the screen and a shared phase. Several routines note
 * out.size() before they push, so that they can mark just their own records afterwards.
 */
#include "kvq_ui/layout/kinds.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/glint.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/picture_anim.hpp"
#include "kvq_ui/layout/picture_draw.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::kinds {
namespace lc = kvq_formats::lc;
using kvq_renderer::sprite::Rgba;
using primitives::Rect;
using records::Picture;
using records::PictureKeyView;
using K = WidgetKind;

namespace {

// Scratch space reused between elements, one set per thread. Whatever a call leaves in it holds
// until the buffers are handed to another call.
thread_local parts::PartBuffers g_buffers;

const Picture* find_picture(const Screen& s, std::string_view file, std::uint64_t entry) {
  const auto it = s.pictures.find(PictureKeyView{file, entry});
  return it == s.pictures.end() ? nullptr : &it->second;
}
const records::PictureKey* element_picture_key(const Screen& s, std::uint64_t i) {
  const auto it = s.element_pictures.find(i);
  return it == s.element_pictures.end() ? nullptr : &it->second;
}
// Goes from element index to picture key and from key to picture; null if either step finds
// nothing. The pointer refers into s.pictures.
const Picture* element_picture(const Screen& s, std::uint64_t i) {
  const auto* k = element_picture_key(s, i);
  return k == nullptr ? nullptr : find_picture(s, k->file, k->entry);
}

Rgba white(float fade) { return {1.0f, 1.0f, 1.0f, fade}; }
Rgba with_alpha(Rgba c, float a) {
  c[3] *= a;
  return c;
}

std::int64_t int_or(const lc::LcElement& e, std::string_view key, std::int64_t d) {
  return lc::lc_element_int(e, key).value_or(d);
}
// Absence is reported instead of replaced because callers differ: gouraud_box takes a transparent
// colour, indicator_bar white, and glinty_rectangle draws nothing.
std::optional<Rgba> colour_prop(const lc::LcElement& e, std::string_view key) {
  const auto c = lc::lc_element_color(e, key);
  if (!c) return std::nullopt;
  return primitives::abgr_colour(*c);
}

std::string_view draw_state_of(const Screen& s, const ElementDrawContext& c) {
  return draw_state::element_draw_state(s, *c.element, c.index, c.selected, c.hovered);
}

void element_text(Screen& s, const ElementDrawContext& c, std::string_view state, std::vector<Sprite>& out) {
  parts::draw_state_parts(s, out, c.aspect, {c.element, state, c.x, c.y}, c.strings, g_buffers);
}

bool under_pointer(const ElementDrawContext& c) { return c.hovered.on && c.hovered.index == c.index; }

// The larger of the stored and the running transition progress.
bool transition_visible(const Screen& s) {
  const std::uint32_t level = std::max(s.panel_level, transition::screen_transition_level(s).level);
  // Level 3 is the first that counts as visible (765), while level 2 gives 510. The 64-bit product
  // keeps large levels from wrapping.
  return std::uint64_t{level} * 255 >= 512;
}

Rect rect_of(const ElementDrawContext& c) { return {c.x, c.y, c.width, c.height}; }

void bevel(const Screen& s, std::vector<Sprite>& out, float aspect, const Rect& r, float offset) {
  primitives::push_drop_shadow(s, out, aspect, r, offset);
}

// Marks the records from `first` with a freshly stepped phase, channel 0.
void glint_from(std::vector<Sprite>& out, std::size_t first, float phase, std::uint8_t channel) {
  // An index is passed, not a pointer, because pushing may have moved the vector's storage. The
  // span runs to the end of out, so mark before appending records that need another phase.
  glint::mark_glint(std::span<Sprite>(out).subspan(first), phase, channel);
}

// The sweep over headers, logos and hovered bottom-bar buttons.
void picture_anim(const Screen& s, const ElementDrawContext& c, std::uint8_t short_delay, std::vector<Sprite>& out) {
  picture_draw::draw_glint_sweep(s, c.index, short_delay, out, c.aspect, c.y, c.fade);
}

void draw_glinty(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const float aspect = c.aspect;
  // The callback carries the aspect along, since glinty_box_glint needs it next to the request.
  widgets::draw_glinty_box(s, c, out, [&s, aspect](const widgets::GlintRequest& r, std::vector<Sprite>& o) {
    glinty_box_glint(s, r, o, aspect);
  });
}

// ---- kinds ----

void black(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  // The backdrop is left out for panels and while s.next is set.
  if (s.next || s.is_panel) return;
  // Black stands unless the template's canvas part has a color.value that parses.
  Rgba colour = primitives::kOpaqueBlack;
  if (s.templates) {
    if (const auto* t = lc::lc_find_template(*s.templates, c.element->id)) {
      if (const auto* canvas = lc::lc_template_part(*t, "canvas")) {
        if (const auto v = lc::lc_part_str(*canvas, "color.value")) {
          if (const auto p = parts::parse_prop_int(*v)) colour = primitives::abgr_colour(*p);
        }
      }
    }
  }
  const auto m = units::layout_mapping(c.aspect);
  Sprite& sp = primitives::emplace_rect(out, s.white_texture, m, {0, 0, 640, 480}, colour);
  // Position and size from emplace_rect are replaced, so the quad is exactly 4/3 wide and 1 high
  // from the mapping's offset.
  sp.pos = {m.offset, 0.0f};
  sp.size = {4.0f / 3.0f, 1.0f};
}

void gouraud_box(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto& e = *c.element;
  // Each corner can be shifted by its own attributes; a missing offset is 0 and a missing corner
  // colour is fully transparent.
  const auto off = [&](std::string_view k) { return static_cast<float>(int_or(e, k, 0)); };
  const Rgba none{0, 0, 0, 0};
  primitives::push_quad_pair(
      s, out, c.aspect,
      {{{c.x + off("ULoffX"), c.y + off("ULoffY")},
        {c.x + c.width + off("URoffX"), c.y + off("URoffY")},
        {c.x + off("BLoffX"), c.y + c.height + off("BLoffy")},
        {c.x + c.width + off("BRoffX"), c.y + c.height + off("BRoffY")}}},
      {colour_prop(e, "cUL").value_or(none), colour_prop(e, "cUR").value_or(none), colour_prop(e, "cBL").value_or(none),
       colour_prop(e, "cBR").value_or(none)});
}

// Blends all four channels, alpha included, without clamping f; indicator_bar keeps f between 0
// and 1.
Rgba mix(const Rgba& a, const Rgba& b, float f) {
  return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, a[3] + (b[3] - a[3]) * f};
}

// Draws the bar as up to 100 vertical slices, one per percent. An element without a stored level
// draws nothing, not an empty bar.
void indicator_bar(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto& e = *c.element;
  const auto it = s.indicator_levels.find(c.index);
  if (it == s.indicator_levels.end()) return;
  const std::int32_t level = std::clamp(it->second, 0, 100);
  const auto gl = lc::lc_element_str(e, "goingleft");
  std::string_view g = gl.value_or("");
  while (!g.empty() && (g.front() == ' ' || g.front() == '\t')) g.remove_prefix(1);
  while (!g.empty() && (g.back() == ' ' || g.back() == '\t')) g.remove_suffix(1);
  const bool left = gl && g != "0";
  // Level 30 fills slices 0 to 29, or 70 to 99 when going left.
  const std::int32_t from = left ? 100 - level : 0, to = left ? 100 : level;
  if (to <= from) return;
  const Rgba c0 = colour_prop(e, "c0").value_or(primitives::kOpaqueWhite);
  const auto c50 = colour_prop(e, "c50"), c100 = colour_prop(e, "c100");
  // With just one of c50 and c100, the blend runs from c0 to it across the full bar; with neither,
  // the bar is plain c0.
  const Rgba end = c50 ? *c50 : c100 ? *c100 : c0;
  const float h = std::max(c.height, 1.0f);
  for (std::int32_t i = from; i < to; ++i) {
    // The colour follows the slice's place on the bar, not the share that is filled, so a bar
    // going left at level 30 shows the far end of the gradient. Slice 74 has p = 74.5, which is
    // 0.49 of the way from c50 to c100.
    const float p = static_cast<float>(i) + 0.5f;
    Rgba col;
    if (c50 && c100) col = p < 50.0f ? mix(c0, *c50, p / 50.0f) : mix(*c50, *c100, (p - 50.0f) / 50.0f);
    else col = mix(c0, end, p / 100.0f);
    primitives::push_flat_rect(s, out, c.aspect,
                               {c.x + static_cast<float>(i) * c.width / 100.0f, c.y, c.width / 100.0f, h}, col);
  }
  // The shadow covers the filled part alone, and its offset changes sign with the direction.
  const auto shadow = props::element_prop_real(s, e, "hasshadow");
  if (shadow && *shadow != 0.0)
    bevel(s, out, c.aspect,
          {c.x + static_cast<float>(from) * c.width / 100.0f, c.y, static_cast<float>(to - from) * c.width / 100.0f, h},
          left ? -4.0f : 3.0f);
}

void glinty_rectangle(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto& e = *c.element;
  const auto col = colour_prop(e, "col");
  if (!col) return;
  // The frame takes its size from the element's own width and height attributes, at least 1 each,
  // and not from the context.
  const float w = static_cast<float>(std::max<std::int64_t>(int_or(e, "width", 1), 1));
  const float h = static_cast<float>(std::max<std::int64_t>(int_or(e, "height", 1), 1));
  primitives::push_flat_rect(s, out, c.aspect, {c.x, c.y, w, 1}, *col);
  primitives::push_flat_rect(s, out, c.aspect, {c.x, c.y + h - 1, w, 1}, *col);
  primitives::push_flat_rect(s, out, c.aspect, {c.x, c.y, 1, h}, *col);
  primitives::push_flat_rect(s, out, c.aspect, {c.x + w - 1, c.y, 1, h}, *col);
  const auto animate = props::element_prop_real(s, e, "animate");
  // Values from 1 to 5 name a glint shape and fractions are cut, so 2.7 is shape 2; others leave a
  // still frame.
  if (!animate || *animate < 1.0 || *animate > 5.0) return;
  const auto shape = static_cast<std::int32_t>(*animate);
  // Passing true gives a new glint a replayed past from tick 0. The condition holds back new
  // starts during a transition, while a sweep already running goes on.
  glint::draw_glint(s, {c.index, c.x, c.y, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, true,
                    [&s] { return !transition_visible(s); }, shape, out, c.aspect);
}

void panel(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto it = s.panels.find(c.index);
  if (it == s.panels.end() || !it->second) return;
  draw::append_panel(s, *it->second, c, out);
}

void car_view(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto it = s.car_view_images.find(c.index);
  if (it == s.car_view_images.end()) return;
  const auto m = units::layout_mapping(c.aspect);
  Sprite& sp = primitives::emplace_rect(out, it->second, m, {0, 0, 640, 480}, white(c.fade));
  sp.pos = {m.offset, 0.0f};
  // On a display narrower than 4:3 the view is limited to the display's aspect.
  sp.size = {std::min(c.aspect, 4.0f / 3.0f), 1.0f};
}

void track_previews(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto it = s.track_art.find(c.index);
  if (it == s.track_art.end() || it->second.empty()) return;
  const auto& entries = it->second;
  const std::uint64_t n = entries.size();
  // Formed in 64 bits: the 32-bit product wraps after 9.3 hours.
  const std::uint64_t clock128 = std::uint64_t{s.clock_ms} * 128;
  // Each entry shows for 2 seconds, as 256000 / 128 = 2000 ms. The counter t below goes through
  // its 256 steps in the same time, so every fade begins with its entry.
  const std::uint64_t current = clock128 / 256000 % n;
  const std::uint64_t t = clock128 / 1000 % 256;
  float alpha = 248.0f / 255.0f;
  // The alpha climbs from 0 to 248 over the first 32 steps, then holds at 248.
  if (t < 32) alpha = static_cast<float>(t * 8) / 255.0f;
  else if (t >= 225) alpha = static_cast<float>((t * 8) ^ 2047u) / 255.0f;
  const auto& entry = entries[current];
  // The base picture takes the pulsing alpha, while the overlay follows the element's fade alone.
  if (entry.base)
    primitives::push_picture(out, c.aspect, entry.base->image, entry.base->x, entry.base->y, entry.base->width,
                             entry.base->height, {1.0f, 187.0f / 255.0f, 0.0f, alpha * c.fade});
  if (entry.overlay)
    primitives::push_picture(out, c.aspect, entry.overlay->image, entry.overlay->x, entry.overlay->y,
                             entry.overlay->width, entry.overlay->height, white(c.fade));
  const text::FeFont* font = text_draw::element_font(s, *c.element);
  if (font == nullptr) return;
  for (std::uint64_t i = 0; i < n; ++i) {
    const Rgba col = i == current ? Rgba{1.0f, 187.0f / 255.0f, 0.0f, c.fade} : white(c.fade);
    // The list stands at fixed layout coordinates, 15 units a row from y = 280, whatever the
    // element's own position.
    const float y = 280.0f + 15.0f * static_cast<float>(i);
    text_draw::draw_fe_text(out, c.aspect, *font, "-", 352.0f, y, 0.0f, 0, col);
    text_draw::draw_fe_text(out, c.aspect, *font, entries[i].label, 356.0f, y, 0.0f, 0, col);
  }
}

void own_size_picture(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  if (const Picture* p = element_picture(s, c.index))
    primitives::push_picture(out, c.aspect, p->image, c.x, c.y, p->width, p->height, white(c.fade));
}

// Prefers the named font and falls back to the element's; the result can still be null, so callers
// check it.
const text::FeFont* font_or_element(const Screen& s, const ElementDrawContext& c, std::string_view name) {
  if (const auto* f = text_draw::find_font(s, name)) return f;
  return text_draw::element_font(s, *c.element);
}

// Draws in layers: the element's picture, the extra pieces for HUD, then two shadow pictures and
// two texts if s.player_pictures has an entry for the element.
void player_picture(Screen& s, const ElementDrawContext& c, WidgetKind kind, std::vector<Sprite>& out) {
  if (const Picture* p = element_picture(s, c.index)) {
    // Elements whose id starts with KVQ5.MINI and whose box is not empty stretch the picture to
    // that box; others show it at its own size.
    const bool mini = c.element->id.starts_with("KVQ5.MINI") && c.width > 0 && c.height > 0;
    primitives::push_picture(out, c.aspect, p->image, c.x, c.y, mini ? c.width : p->width, mini ? c.height : p->height,
                             white(c.fade));
  }
  if (kind == K::HUD) {
    for (const auto& piece : s.hud_pieces)
      if (const Picture* p = find_picture(s, "hud.fsh", piece.entry))
        primitives::push_picture(out, c.aspect, p->image, c.x + piece.dx, c.y + piece.dy, p->width, p->height,
                                 white(c.fade));
  }
  // Small badges end here, even if texts are stored for them.
  if (kind == K::MINIBADGE) return;
  const auto badge = s.player_pictures.find(c.index);
  if (badge == s.player_pictures.end()) return;
  if (const Picture* p = find_picture(s, "LicenseShadow.fsh", 0))
    primitives::push_picture(out, c.aspect, p->image, c.x + 244, c.y, p->width, p->height, white(c.fade));
  if (const Picture* p = find_picture(s, "LicenseShadow.fsh", 1))
    primitives::push_picture(out, c.aspect, p->image, c.x, c.y + 131, p->width, p->height, white(c.fade));
  const Rgba style = units::argb_tint(static_cast<std::uint32_t>(badge->second.style));
  // The first text is centred on x + 122 by the mode 1 argument, tinted with the stored style,
  // whose alpha is scaled by the fade.
  if (const auto* f = font_or_element(s, c, "univers14b.ffn"))
    text_draw::draw_fe_text(out, c.aspect, *f, badge->second.first_text, c.x + 122, c.y + 11, 0.0f, 1,
                            with_alpha(style, c.fade));
  if (const auto* f = font_or_element(s, c, "univers10b.ffn"))
    text_draw::draw_fe_text(out, c.aspect, *f, badge->second.second_text, c.x + 98, c.y + 50, 0.0f, 0,
                            {0, 0, 0, c.fade});
}

void account(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  element_text(s, c, draw_state_of(s, c), out);
  // Without accessors, or without a cash value, the element shows just its template parts.
  if (c.accessors == nullptr) return;
  const auto cash = c.accessors->accessor_text("Tournament.Data(CASH)");
  if (!cash) return;
  const text::FeFont* f = font_or_element(s, c, "univers7b.ffn");
  if (f == nullptr) return;
  float x = c.x + c.width - 1.0f;
  // Characters are set one by one from the right edge, 9 units apart, with 3 after a comma. With x
  // starting at 200, "1,250" puts 0 at 200, 5 at 191, 2 at 182, the comma at 173 and 1 at 170.
  for (std::size_t k = cash->size(); k-- > 0;) {
    const char ch = (*cash)[k];
    text_draw::draw_fe_text(out, c.aspect, *f, cash->substr(k, 1), x, c.y + 3, 0.0f, 2, white(1.0f));
    x -= ch == ',' ? 3.0f : 9.0f;
  }
}

void chronicle_icon(Screen& s, const ElementDrawContext& c, WidgetKind kind, std::vector<Sprite>& out) {
  const auto* key = element_picture_key(s, c.index);
  if (key == nullptr) return;
  // A ChroniclePictureIcon under the pointer uses the next entry in the same file, so entry 4
  // becomes 5. That entry must be loaded too, or nothing is drawn while the pointer is there.
  const std::uint64_t entry = kind == K::ChroniclePictureIcon && under_pointer(c) ? key->entry + 1 : key->entry;
  const Picture* p = find_picture(s, key->file, entry);
  if (p == nullptr) return;
  // Width and height fall back to the picture's own size separately.
  const Rect r{c.x, c.y, c.width > 0 ? c.width : p->width, c.height > 0 ? c.height : p->height};
  primitives::push_picture(out, c.aspect, p->image, r.x, r.y, r.width, r.height, white(c.fade));
  // ShowcasePicture goes without the outline and the shadow.
  if (kind != K::ChroniclePictureIcon) return;
  if (draw_state::element_shows_highlight(s, c.index, c.hovered)) primitives::push_outline_box(s, out, c.aspect, r);
  else bevel(s, out, c.aspect, r, 4.0f);
}

void chronicle_picture(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const Picture* p = element_picture(s, c.index);
  const auto pr = pictures::element_picture_rect(s, c.index);
  // The sizes must be positive because the texture coordinates are divided by them.
  if (p == nullptr || !pr || p->width <= 0 || p->height <= 0) return;
  const auto [ex, ey] = geometry::element_pos(s, *c.element);
  // The picture panned by the rectangle, cut to the element.
  const float px = ex - pr->x, py = ey - pr->y;
  // Intersects the shifted picture with the element. An element at (100, 50) of 200 x 150, a 400 x
  // 300 picture and a rectangle at (30, 20) put the picture at (70, 30) and leave x 100 to 300, y
  // 50 to 200.
  const float x0 = std::max(px, ex), y0 = std::max(py, ey);
  const float x1 = std::min(px + p->width, ex + c.width), y1 = std::min(py + p->height, ey + c.height);
  if (x1 <= x0 || y1 <= y0) return;
  const auto m = units::layout_mapping(c.aspect);
  Sprite& sp = primitives::emplace_rect(out, p->image, m, {x0, y0, x1 - x0, y1 - y0}, white(c.fade));
  // Texture coordinates are the visible part as fractions of the picture; in the example above u
  // runs from 30/400 to 230/400.
  sp.uv = {(x0 - px) / p->width, (y0 - py) / p->height, (x1 - px) / p->width, (y1 - py) / p->height};
}

void car_logo(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto* key = element_picture_key(s, c.index);
  if (key == nullptr) return;
  const Picture* a = find_picture(s, key->file, key->entry);
  if (a == nullptr) return;
  // The logo may be split over two entries that are set side by side; the second is optional.
  const Picture* b = find_picture(s, key->file, key->entry + 1);
  const float total = a->width + (b ? b->width : 0.0f);
  const std::int64_t align = int_or(*c.element, "align", 0);
  float x = c.x;
  // Align 2 ends the logo at c.x and 1 centres it there. With widths 120 and 80 and c.x = 300, it
  // starts at 100 or at 200.
  if (align == 2) x -= total;
  else if (align == 1) x -= std::trunc(total / 2.0f);
  const float y = c.y + std::trunc((c.height - a->height) / 2.0f);
  const std::size_t first = out.size();
  primitives::push_picture(out, c.aspect, a->image, x, y, a->width, a->height, white(c.fade));
  if (b) primitives::push_picture(out, c.aspect, b->image, x + a->width, y, b->width, b->height, white(c.fade));
  // Marked before the sweep is added, since marking runs to the end of out and would take in the
  // sweep's records as well.
  glint_from(out, first, glint::step_glint_phase(), 0);
  picture_anim(s, c, 1, out);
}

void knockout(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto it = s.knockout_tracks.find(c.index);
  if (it == s.knockout_tracks.end() || c.width <= 0 || c.height <= 0 || it->second.track_count == 0) return;
  const auto n = static_cast<float>(it->second.track_count);
  // A row is a seventh of the element's height whatever the number of tracks, so the table is as
  // tall as its rows: 4 tracks cover 4/7 of the element.
  const float r = c.height / 7.0f;
  const float half = c.fade * 128.0f / 255.0f;
  const float a = c.aspect;
  primitives::push_flat_rect(s, out, a, {c.x, c.y, c.width, n * r},
                             {254.0f / 255.0f, 221.0f / 255.0f, 129.0f / 255.0f, half});
  // A highlighted index at or past the track count means no row is lit.
  if (it->second.highlighted < it->second.track_count)
    primitives::push_flat_rect(s, out, a, {c.x, c.y + static_cast<float>(it->second.highlighted) * r, c.width, r},
                               {1.0f, 187.0f / 255.0f, 0.0f, c.fade});
  for (std::uint64_t k = 1; k < it->second.track_count; ++k)
    primitives::push_flat_rect(s, out, a, {c.x, c.y + static_cast<float>(k) * r, c.width, 1}, {0, 0, 0, half});
  for (const float col : {11.0f, 113.0f, 164.0f, 204.0f})
    primitives::push_flat_rect(s, out, a, {c.x + col, c.y, 1, n * r}, {0, 0, 0, half});
  primitives::push_flat_rect(s, out, a, {c.x, c.y, c.width, 1}, {0, 0, 0, c.fade});
  primitives::push_flat_rect(s, out, a, {c.x, c.y + n * r - 1, c.width, 1}, {0, 0, 0, c.fade});
}

// Lays out a header strip 38 high over a grid of 5 columns and 3 rows with cells of 91 x 61, 455 x
// 221 in all. The same numbers place the fill, the outline, the lit cell and the years, so they
// must change together.
void chronicle_grid(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const float half = c.fade * 128.0f / 255.0f;
  primitives::push_flat_rect(s, out, c.aspect, {c.x, c.y + 38, 5 * 91, 3 * 61}, {0, 0, 0, half});
  primitives::push_outline(s, out, c.aspect, {c.x, c.y, 5 * 91, 38 + 3 * 61}, {1, 1, 1, half}, 1.0f);
  if (s.pointer && !s.pointer_excluded) {
    const float px = s.pointer->first - c.x, py = s.pointer->second - c.y - 38;
    // Negative offsets are ruled out before the casts, which cut towards zero and would put -0.5
    // into cell 0. A pointer 200 right of and 100 below the corner gives 200 / 91 = 2 and 62 / 61
    // = 1, so column 2, row 1.
    if (px >= 0 && py >= 0) {
      const auto col = static_cast<std::int64_t>(px / 91), row = static_cast<std::int64_t>(py / 61);
      if (col < 5 && row < 3)
        primitives::push_flat_rect(s, out, c.aspect,
                                   {c.x + static_cast<float>(col) * 91, c.y + 38 + static_cast<float>(row) * 61, 91, 61},
                                   {1.0f, 187.0f / 255.0f, 0.0f, half});
    }
  }
  const text::FeFont* f = font_or_element(s, c, "univers7b.ffn");
  if (f == nullptr) return;
  char buf[16];
  // There is one year above each column, so entries past the fifth are not shown. Years are stored
  // as an offset from 1900: 98 prints as 1998.
  for (std::size_t k = 0; k < s.chronicle_entries.size() && k < 5; ++k) {
    const int len = std::snprintf(buf, sizeof buf, "%d", s.chronicle_entries[k].year + 1900);
    text_draw::draw_fe_text(out, c.aspect, *f, std::string_view(buf, static_cast<std::size_t>(std::max(len, 0))),
                            c.x + static_cast<float>(k) * 91 + 45, c.y + 2, 0.0f, 1, white(c.fade));
  }
}

// Returns true when nothing was drawn and that is expected: the state has a rectangle part, or the
// element's string is empty. False covers both a drawn element and one that stayed blank for
// another reason.
bool label(Screen& s, const ElementDrawContext& c, WidgetKind kind, std::vector<Sprite>& out) {
  const std::string_view state = draw_state_of(s, c);
  const std::size_t first = out.size();
  element_text(s, c, state, out);
  if (kind == K::HEADER) {
    const float phase = glint::step_glint_phase();
    glint_from(out, first, phase, 0);
    // Taken after the text is marked, so the sweep gets its own slightly larger phase and channel
    // 1 while the text keeps channel 0.
    const std::size_t second = out.size();
    picture_anim(s, c, 0, out);
    glint_from(out, second, phase + 0.001f, 1);
  } else if (kind == K::BEVELEDOPTIONBOX) {
    primitives::push_outline_box(s, out, c.aspect, rect_of(c));
  } else if (kind == K::GLINTYLINE) {
    const auto horizontal = props::element_prop_real(s, *c.element, "horizontal");
    // A line is vertical only if "horizontal" is present and 0; without the property it runs
    // across.
    const bool vertical = horizontal && *horizontal == 0.0;
    const float len = vertical ? c.height : c.width;
    glint::draw_line_glint(s, c.index, c.x, c.y, vertical, kvq_base::saturating_cast<std::int64_t>(len), out, c.aspect);
  }
  if (out.size() != first) return false;
  // Silent: a template drawing rectangles in this state, or an empty text.
  if (s.templates) {
    if (const auto* t = lc::lc_find_template(*s.templates, c.element->id)) {
      for (const std::string& name : lc::lc_state_parts_or_default(*t, state))
        if (const auto* part = lc::lc_template_part(*t, name); part && lc::lc_part_kind(*part) == 1) return true;
    }
  }
  if (c.strings) {
    if (const auto id = lc::lc_element_int(*c.element, "stringID");
        id && *id > 0 && *id <= UINT32_MAX) {
      const auto text = kvq_formats::fe_strings::fe_text_by_id(*c.strings, static_cast<std::uint32_t>(*id));
      if (text && text->empty()) return true;
    }
  }
  return false;
}

void check_box(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto st = s.checkbox_states.find(c.index);
  // A box with no stored state counts as unchecked.
  const bool on = st != s.checkbox_states.end() && st->second;
  const auto index = props::element_prop_real(s, *c.element, on ? "onIndex" : "offIndex");
  const auto name = props::element_prop_str(s, *c.element, "shapePathName");
  // A negative index means there is no picture for this state.
  if (!index || !name || *index < 0) return;
  if (const Picture* p = find_picture(s, *name, static_cast<std::uint64_t>(*index)))
    primitives::push_picture(out, c.aspect, p->image, c.x, c.y, p->width, p->height, white(c.fade));
}

void slider(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  // These defaults keep a slider without stored state at its left end.
  std::int32_t v = 0, n = 1;
  if (const auto it = s.slider_states.find(c.index); it != s.slider_states.end()) std::tie(v, n) = it->second;
  const std::string_view state = draw_state::state_part_cached(s, *c.element, c.index, c.selected, c.hovered);
  if (!s.templates) return;
  const auto* t = lc::lc_find_template(*s.templates, c.element->id);
  if (t == nullptr) return;
  const auto names = lc::lc_state_parts_or_default(*t, state);
  const std::size_t count = picture_draw::element_picture_parts(s, *c.element, names, false, 0, g_buffers.pictures);
  for (std::size_t k = 0; k < count; ++k) {
    const auto& part = g_buffers.pictures[k];
    const Picture* p = find_picture(s, part.path, part.entry);
    if (p == nullptr) continue;
    std::int64_t dx = 0;
    // Spreads the n positions over the free width, and n >= 2 keeps the divisor above zero. Width
    // 200, picture 20, v = 3 and n = 10 give 180 * 3 / 9 = 60. Multiplying first keeps the integer
    // division from losing the fraction early.
    if (n >= 2) dx = static_cast<std::int64_t>(std::trunc(std::max(0.0f, c.width - p->width))) * v / (n - 1);
    primitives::push_picture(out, c.aspect, p->image, c.x + part.x + static_cast<float>(dx), c.y + part.y, p->width,
                             p->height, white(c.fade));
  }
}

// The dropshadow property selects the look: 2 means a red gradient with an inner bevel, 1 adds a
// drop shadow, and values other than 2 get the gloss. A highlighted button gets an outline box in
// place of gloss or bevel.
void goto_button(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const std::string_view state = draw_state_of(s, c);
  const auto ds = props::element_prop_real(s, *c.element, "dropshadow");
  const double drop = ds.value_or(0.0);
  const Rect r = rect_of(c);
  // The gradient goes in before the text, which would otherwise end up beneath it.
  if (drop == 2.0) {
    const Rgba l{224.0f / 255.0f, 12.0f / 255.0f, 12.0f / 255.0f, 1.0f}, rr{130.0f / 255.0f, 0.0f, 0.0f, 1.0f};
    primitives::push_quad_pair(s, out, c.aspect,
                               {{{c.x + 1, c.y + 1}, {c.x + c.width - 1, c.y + 1}, {c.x + 1, c.y + c.height - 1},
                                 {c.x + c.width - 1, c.y + c.height - 1}}},
                               {l, rr, l, rr});
  }
  element_text(s, c, state, out);
  if (draw_state::element_shows_highlight(s, c.index, c.hovered)) primitives::push_outline_box(s, out, c.aspect, r);
  else if (drop != 2.0) push_gloss(s, out, c.aspect, c.x, c.y, c.width, c.height);
  else widgets::push_inner_bevel(s, out, c.aspect, c.x, c.y, c.width, c.height);
  if (drop == 1.0) bevel(s, out, c.aspect, r, 4.0f);
  if (drop == 2.0 && under_pointer(c)) primitives::push_outline(s, out, c.aspect, r, primitives::kOpaqueWhite, 1.0f);
  const auto gb = props::element_prop_real(s, *c.element, "glintybox");
  // A glintybox of -1 leaves out both the stems and the glint.
  if (gb && *gb == -1.0) return;
  // Stems are black bars one unit wide that hang from the button's lower left and right corners,
  // each with its own height.
  const float left = static_cast<float>(props::element_prop_real(s, *c.element, "stemleftheight").value_or(0.0));
  const float right = static_cast<float>(props::element_prop_real(s, *c.element, "stemrightheight").value_or(0.0));
  if (left > 0) primitives::push_flat_rect(s, out, c.aspect, {c.x, c.y + c.height, 1, left}, primitives::kOpaqueBlack);
  if (right > 0)
    primitives::push_flat_rect(s, out, c.aspect, {c.x + c.width - 1, c.y + c.height, 1, right}, primitives::kOpaqueBlack);
  draw_glinty(s, c, out);
}

void bar_button(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto& e = *c.element;
  const std::string_view state = draw_state_of(s, c);
  // Either source is enough to disable: the pointer module's answer or the resolved state name.
  const bool disabled = pointer::is_element_disabled(s, c.index) || state == "disabled";
  const bool highlight = draw_state::element_shows_highlight(s, c.index, c.hovered);
  std::string_view prefix = "";
  // The prefix chooses which set of frame attributes is read, for example hoverstartframe. A
  // disabled button keeps the plain set.
  if (!disabled && highlight) {
    const bool pressed = int_or(e, "seperatehovermousedown", 0) != 0 && s.pointer_anim.held;
    prefix = pressed ? "hovermousedown" : "hover";
  }
  // The longest key, "hovermousedown" plus "startframe", has 24 characters, so it fits with its
  // terminator.
  char key[48];
  const auto prop = [&](std::string_view what) {
    const int n = std::snprintf(key, sizeof key, "%.*s%.*s", static_cast<int>(prefix.size()), prefix.data(),
                                static_cast<int>(what.size()), what.data());
    return lc::lc_element_int(e, std::string_view(key, static_cast<std::size_t>(std::max(n, 0))));
  };
  // Without an end frame the range is a single frame and the picture stands still.
  const std::int64_t lo = prop("startframe").value_or(0), hi = prop("endframe").value_or(lo);
  // At least 1, because the tick is taken modulo this value.
  const std::int64_t total = std::max<std::int64_t>(prop("totalticks").value_or(1), 1);
  std::int64_t frame = lo;
  if (hi > lo) {
    const auto now = static_cast<std::int64_t>(units::fe_ticks(s.clock_ms));
    // Shares the ticks evenly among the frames from lo to hi inclusive. With frames 4 to 7, 20
    // ticks and tick 33: 33 % 20 = 13, 13 * 4 / 20 = 2, so frame 6.
    frame = lo + (now % total) * (hi - lo + 1) / total;
  }
  parts::draw_state_parts(s, out, c.aspect,
                          {c.element, state, c.x, c.y, true, static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0))},
                          c.strings, g_buffers);
  // The sweep needs the pointer itself on the button, not just a highlight, and waits until no
  // transition is visible.
  if (under_pointer(c) && state != "disabled" && !transition_visible(s)) {
    const float phase = glint::step_glint_phase();
    const std::size_t first = out.size();
    picture_anim(s, c, 1, out);
    glint_from(out, first, phase, 0);
  }
}

void tab_button(Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const std::string_view state = draw_state_of(s, c);
  // The picture goes in before the text so that the text lies over it; a missing or negative
  // number draws none.
  if (const auto num = props::element_prop_real(s, *c.element, "picturenum"); num && *num >= 0) {
    if (const Picture* p = find_picture(s, "optart.fsh", static_cast<std::uint64_t>(*num)))
      primitives::push_picture(out, c.aspect, p->image, c.x, c.y, p->width, p->height, white(c.fade));
  }
  element_text(s, c, state, out);
  draw_glinty(s, c, out);
  const double drop = props::element_prop_real(s, *c.element, "dropshadow").value_or(0.0);
  const Rect r = rect_of(c);
  const bool highlight = draw_state::element_shows_highlight(s, c.index, c.hovered);
  if (drop == 1.0) bevel(s, out, c.aspect, r, 4.0f);
  // KVQ5.TABBUTTON with a dropshadow shows either outline or gloss; the other tabs show an outline
  // when highlighted and nothing otherwise.
  if (c.element->id == "KVQ5.TABBUTTON" && drop != 0.0) {
    if (highlight) primitives::push_outline_box(s, out, c.aspect, r);
    else push_gloss(s, out, c.aspect, c.x, c.y, c.width, c.height);
  } else if (highlight) {
    primitives::push_outline_box(s, out, c.aspect, r);
  }
}

}  // namespace

bool drawn_by_pass(WidgetKind kind) noexcept {
  const auto k = static_cast<std::uint8_t>(kind);
  // Tests the numeric values of WidgetKind, so inserting or reordering enumerators changes the
  // answer unless these ranges are updated with them.
  return k <= 5 || (k >= 13 && k <= 22) || k == 25 || (k >= 27 && k <= 46) || (k >= 49 && k <= 54);
}

// Lays a shine over a box, one unit inside its edge: white fading out over the upper half, then
// black building up over the lower. A height of 22 gives halves of 10. Boxes narrower than 3 or
// lower than 4 get none.
void push_gloss(const Screen& s, std::vector<Sprite>& out, float aspect, float x, float y, float width, float height) {
  const float g = (height - 2.0f) / 2.0f;
  if (width < 3.0f || g < 1.0f) return;
  const float l = x + 1, r = x + width - 1, t = y + 1;
  const Rgba w0{1, 1, 1, 0.5f}, w1{1, 1, 1, 0}, b0{0, 0, 0, 0}, b1{0, 0, 0, 145.0f / 255.0f};
  primitives::push_quad_pair(s, out, aspect, {{{l, t}, {r, t}, {l, t + g}, {r, t + g}}}, {w0, w0, w1, w1});
  primitives::push_quad_pair(s, out, aspect, {{{l, t + g}, {r, t + g}, {l, t + 2 * g}, {r, t + 2 * g}}},
                             {b0, b0, b1, b1});
}

void glinty_box_glint(const Screen& s, const widgets::GlintRequest& r, std::vector<Sprite>& out, float aspect) {
  bool ok = false;
  {
    // This borrow has to end with the block, since draw_glint borrows the same map mutably again.
    auto anims = s.animations.borrow_mut();
    auto it = anims->find(r.element);
    if (it == anims->end()) {
      glint::ElementAnimation a{};
      a.variant = records::AnimVariant::RectGlint;
      // The entry exists before draw_glint looks for it, so the start is set here; beginning at
      // the current tick leaves no past to replay.
      a.start_tick = static_cast<std::int64_t>(units::fe_ticks(s.clock_ms));
      it = anims->emplace(r.element, a).first;
    }
    if (it->second.variant != records::AnimVariant::RectGlint) return;
    bool latch = it->second.latch != 0;
    // The condition may change the latch through its reference, and the line below stores it for
    // the next frame.
    ok = widgets::glint_condition(r.flags, latch);
    it->second.latch = latch ? 1 : 0;
  }
  glint::draw_glint(s, {r.element, static_cast<float>(r.x), static_cast<float>(r.y), r.width, r.height}, false,
                    [ok] { return ok; }, r.style, out, aspect);
}

// Returns true for a hidden panel, for CAR3D and for a label that is blank as expected; other
// kinds give false, even when they had nothing to draw.
bool draw_kind(Screen& s, const ElementDrawContext& c, WidgetKind kind, std::vector<Sprite>& out) {
  if (c.element == nullptr) return false;
  switch (kind) {
    case K::BLACK: black(s, c, out); break;
    case K::GOURAUDBOX: gouraud_box(s, c, out); break;
    case K::GouraudIndicatorBar: indicator_bar(s, c, out); break;
    case K::GlintyRectangle: glinty_rectangle(s, c, out); break;
    case K::PANEL:
      // This check applies to PANEL alone; a RADIOGROUP uses the same drawing routine without it.
      if (s.hidden_panels.contains(c.index)) return true;
      panel(s, c, out);
      break;
    case K::RADIOGROUP: panel(s, c, out); break;
    case K::CAR3D: car_view(s, c, out); return true;
    case K::TrackSmall2dSpline: track_previews(s, c, out); break;
    case K::PRIZERACEMAP:
    case K::FACTORYMAP: own_size_picture(s, c, out); break;
    case K::PLAYERPICTURE:
    case K::MINIPLAYERPICTURE:
    case K::BADGE:
    case K::MINIBADGE:
    case K::FACTORYPIC:
    case K::HUD: player_picture(s, c, kind, out); break;
    case K::ACCOUNTTHING: account(s, c, out); break;
    case K::ChroniclePictureIcon:
    case K::ShowcasePicture: chronicle_icon(s, c, kind, out); break;
    case K::ChroniclePicture: chronicle_picture(s, c, out); break;
    case K::CarLogo: car_logo(s, c, out); break;
    case K::KNOCKOUTTRACKLIST: knockout(s, c, out); break;
    case K::ChronicleMainBoxControl: chronicle_grid(s, c, out); break;
    case K::AnimatingPicture: picture_anim::draw_animating_picture(s, c, out); break;
    case K::HEADER:
    case K::SUBHEADER:
    case K::LABEL:
    case K::PICTURE:
    case K::NonLocalizedLabel:
    case K::ExtraCircle:
    case K::OutlineRectangle:
    case K::Rectangle:
    case K::BEVELEDOPTIONBOX:
    case K::GLINTYLINE: return label(s, c, kind, out);
    case K::CheckBox: check_box(s, c, out); break;
    case K::CarSettingSlider:
    case K::CHRONICLESLIDER: slider(s, c, out); break;
    case K::GOTOBUTTON: goto_button(s, c, out); break;
    case K::BOTTOMBARBUTTON:
    case K::GRAPHICTABBUTTON: bar_button(s, c, out); break;
    case K::TABBUTTON:
    case K::CAMERASELECT:
    case K::CAMERAPICTURE: tab_button(s, c, out); break;
    // Kinds without a case add no sprites.
    default: break;
  }
  return false;
}

}  // namespace kvq_game::layout::kinds
