/*
 * Turns a screen into one ordered sprite list in which later sprites cover earlier ones.
 * draw_screen_into does the work: the chained screen, the elements, then the overlay with help box
 * and glint, and the pointer last. Panels come back into it through append_panel, so it must stay
 * re-entrant, and each nesting level takes its own overlay list from DepthGuard. The public
 * functions differ in whether they draw the chained screen and whether they report elements that
 * drew nothing.
 */
#include "kvq_ui/layout/draw.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "kvq_base/numeric.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/glint.hpp"
#include "kvq_ui/layout/kinds.hpp"
#include "kvq_ui/layout/picture_draw.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/layout/widget_dispatch.hpp"
#include "kvq_ui/layout/wrap_glint.hpp"

namespace kvq_game::layout::draw {
namespace lc = kvq_formats::lc;
using draw_state::IndexPair;
using widget_kind::WidgetKind;

namespace {

// One overlay list per nesting depth (chained screens and panels draw
// inside the pass), kept per thread so a redraw reuses their storage.
thread_local std::deque<std::vector<Sprite>> g_overlays;  // a deque: deeper lists never move shallower ones
thread_local std::size_t g_depth = 0;

// Takes the list for the current depth, emptied but with its storage kept, and gives the depth
// back on every way out of the scope. Guards must end in reverse order of creation, or two levels
// would share a list.
struct DepthGuard {
  std::vector<Sprite>& list;
  DepthGuard() : list(acquire()) {}
  ~DepthGuard() { --g_depth; }
  static std::vector<Sprite>& acquire() {
    if (g_overlays.size() <= g_depth) g_overlays.resize(g_depth + 1);
    std::vector<Sprite>& l = g_overlays[g_depth++];
    l.clear();
    return l;
  }
};

// Skipped when the template's parts for the element's state are all data.
bool template_state_hides(const Screen& s, const lc::LcElement& e) {
  if (!s.templates) return false;
  const auto* t = lc::lc_find_template(*s.templates, e.id);
  if (t == nullptr) return false;
  const auto state = lc::lc_element_str(e, "state");
  if (!state || !lc::lc_template_has_state(*t, *state)) return false;
  for (const std::string& name : lc::lc_state_parts_or_default(*t, *state)) {
    const auto* part = lc::lc_template_part(*t, name);
    // One part of another kind keeps the element visible. Names without a matching part are passed
    // over, and an element without a template or a known state is never hidden here.
    if (part != nullptr && lc::lc_part_kind(*part) != 0) return false;
  }
  return true;
}

// Scales the alpha of the sprites appended since first. The per-corner colours are scaled only for
// sprites flagged as using them.
void fade_from(std::vector<Sprite>& out, std::size_t first, float fade) {
  for (std::size_t i = first; i < out.size(); ++i) {
    Sprite& sp = out[i];
    sp.colour[3] *= fade;
    if (sp.kind == 1)
      for (auto& c : sp.corner_colours) c[3] *= fade;
    if (sp.per_corner != 0)
      for (auto& c : sp.quad_colours) c[3] *= fade;
  }
}

bool pass_kind(WidgetKind k) { return kinds::drawn_by_pass(k); }
bool parts_kind(WidgetKind k) { return k == WidgetKind::CARSETTINGBUTTON || k == WidgetKind::Other; }

void help_box(Screen& s, const DrawInputs& in, std::optional<std::uint64_t> hovered, std::vector<Sprite>& overlay) {
  if (!hovered || *hovered >= s.elements.size() || !s.pointer) return;
  const auto help = props::element_prop_number(s, s.elements[*hovered], "helptext");
  // NaN has to go first: clamp would let it through, and converting it to an integer is undefined.
  if (!help || std::isnan(*help)) return;
  const auto id = static_cast<std::uint32_t>(std::clamp(*help, 0.0, 4294967295.0));
  if (id == 0) return;
  // Formed in 64 bits: the 32-bit product wraps after 9.3 hours.
  const std::uint64_t t = std::uint64_t{s.cursor_pinned ? s.clock_ms : s.hover_ms} * 128;
  // 128000 is 1000 ms times 128, so the box waits one second. Without this return the unsigned
  // subtraction below would wrap for shorter times.
  if (t < 128000) return;
  // Fades in over the next half second: 1000 ms gives 0, 1250 ms gives 160 * 4 - 512 = 128, and
  // 1500 ms gives 256, held at 255.
  const float a = static_cast<float>(std::min<std::uint64_t>(255, (t / 1000) * 4 - 512)) / 255.0f;
  const FeStringTables* strings = in.strings ? in.strings : s.strings.get();
  if (strings == nullptr) return;
  const auto text = kvq_formats::fe_strings::fe_text_by_id(*strings, id);
  if (!text || s.fonts.empty()) return;
  const text::FeFont* font = text_draw::find_font(s, "univers8b.ffn");
  if (font == nullptr) return;
  const auto& lines = text_draw::cached_wrap(*font, *text, 310.0f);
  float m = 0.0f;
  for (const auto& l : lines) {
    const float w = text::measure_text(*font, l).width;
    if (w < 310.0f) m = std::max(m, w);
  }
  m = std::trunc(m);
  const auto [step, height] = wrap_glint::wrapped_text_extent(*font, lines);
  const float H = std::trunc(height);
  const auto [px, py] = *s.pointer;
  const float left = px + m + 8.0f > 640.0f ? 636.0f - m : px;
  // The box is H + 4 high and ends at the pointer's height, so it sits above the pointer; near the
  // top edge it is held at 0 and reaches below it.
  const float top = std::max(0.0f, py - H - 4.0f);
  const float aspect = in.aspect;
  primitives::push_flat_rect(s, overlay, aspect, {left, top, m + 8.0f, H + 4.0f}, {1, 1, 1, 192.0f / 255.0f * a});
  const kvq_renderer::sprite::Rgba black{0, 0, 0, a};
  // Four one-unit rectangles form the frame and share the fade of the background.
  primitives::push_flat_rect(s, overlay, aspect, {left, top, std::max(m + 8.0f, 1.0f), 1}, black);
  primitives::push_flat_rect(s, overlay, aspect, {left, top + H + 3.0f, std::max(m + 8.0f, 1.0f), 1}, black);
  primitives::push_flat_rect(s, overlay, aspect, {left, top, 1, std::max(H + 4.0f, 1.0f)}, black);
  primitives::push_flat_rect(s, overlay, aspect, {left + m + 7.0f, top, 1, std::max(H + 4.0f, 1.0f)}, black);
  for (std::size_t k = 0; k < lines.size(); ++k)
    text_draw::draw_fe_text(overlay, aspect, *font, lines[k], left + 4.0f, top + 2.0f + static_cast<float>(k) * step,
                            0.0f, 0, black);
}

void mark_glint_range(Screen& s, std::vector<Sprite>& overlay) {
  if (!s.glint_range) return;
  const auto [start, middle, end] = *s.glint_range;
  // The range is used up by one draw; it holds indices into this overlay, which mean nothing for
  // the next one.
  s.glint_range.reset();
  const float phase = glint::step_glint_phase();
  const std::size_t n = overlay.size();
  // Forces a <= b <= c <= n, which subspan needs. With 10 sprites, a range of 4, 12, 15 becomes 4,
  // 10, 10 and the second part is empty.
  const std::size_t a = std::min(start, n), b = std::clamp(middle, a, n), c = std::clamp(end, b, n);
  glint::mark_glint(std::span<Sprite>(overlay).subspan(a, b - a), phase, 0);
  glint::mark_glint(std::span<Sprite>(overlay).subspan(b, c - b), phase + 0.001f, 1);
}

}  // namespace

// Names what an undrawn element was bound to, for the report. The first key with a non-empty value
// wins, then the string id.
std::string undrawn_binding(const lc::LcElement& e) {
  for (const std::string_view key : {"accessor", "othersource", "listaccessor"}) {
    if (const auto v = lc::lc_element_str(e, key); v && !v->empty()) return std::string(key) + "=" + std::string(*v);
  }
  if (const auto id = lc::lc_element_int(e, "stringID")) return "stringID=" + std::to_string(*id);
  return "(none)";
}

// The callable holds a pointer to the local args, so it must run before this function returns. The
// panel gets no selected index, since the parent's would point into the wrong element list.
void append_panel(Screen& parent, Screen& panel, const ElementDrawContext& c, std::vector<Sprite>& out) {
  struct Args {
    float aspect;
    const FeStringTables* strings;
    const AccessorTexts* accessors;
  } args{c.aspect, c.strings, c.accessors};
  const Args* p = &args;  // one pointer: the callable stays in std::function's own storage
  transition::draw_panel_transition(parent, panel, *c.element, c.aspect,
                                    [p](Screen& sc, std::vector<Sprite>& o) {
                                      draw_screen_into(sc, {p->aspect, p->strings, std::nullopt, p->accessors}, o,
                                                       nullptr, true);
                                    },
                                    out);
}

// Draws one screen into out behind everything appended later. Only the screen's own elements reach
// the report: chained screens and panels are drawn with a null one.
void draw_screen_into(Screen& s, const DrawInputs& in, std::vector<Sprite>& out, std::vector<UndrawnElement>* report,
                      bool include_chained) {
  if (include_chained && s.next) {
    // Drawn first, so the chained screen lies beneath this one.
    draw_screen_into(*s.next, {in.aspect, in.strings, std::nullopt, in.accessors}, out, nullptr, true);
  }
  // This display replaces the elements, help box and overlay; only the pointer is still drawn over
  // it.
  if (draw_end_of_era_display(s, in.aspect, out)) {
    picture_draw::draw_pointer(s, out, in.aspect, std::nullopt);
    return;
  }
  const pointer::PointerHit hit = pointer::element_under_pointer(s);
  const auto hovered = pointer::hit_index(hit);
  const auto focused = pointer::screen_focused_element(s);
  // While another element has the focus, hovering has no effect on drawing or help.
  const bool hover_active = hovered && (!focused || *focused == *hovered);
  // Drops a range left from an earlier draw, which would index a different overlay.
  s.glint_range.reset();
  DepthGuard overlay_guard;
  std::vector<Sprite>& overlay = overlay_guard.list;
  const FeStringTables* strings = in.strings ? in.strings : s.strings.get();

  const std::size_t n = s.elements.size();
  // With four elements the indices run 0, 3, 2, 1.
  for (std::size_t k = 0; k < n; ++k) {
    // Element 0 is the background; then the last element up to element 1,
    // so an element listed earlier lies over one listed later.
    const std::size_t i = k == 0 ? 0 : n - k;
    const lc::LcElement& e = s.elements[i];
    if (template_state_hides(s, e) || s.hidden.contains(i)) continue;
    const auto [ex, ey] = geometry::element_pos(s, e);
    const auto off = transition::element_transition_offset(s, e);
    const auto [ew, eh] = geometry::element_size(s, e, 0);
    ElementDrawContext c;
    c.selected = IndexPair{in.selected.has_value(), in.selected.value_or(0)};
    c.hovered = IndexPair{hover_active, hovered.value_or(0)};
    c.element = &e;
    c.strings = strings;
    c.accessors = in.accessors;
    c.index = i;
    c.x = ex + off.dx;
    c.y = ey + off.dy;
    c.width = ew;
    c.height = eh;
    c.fade = off.alpha;
    c.aspect = in.aspect;
    const std::size_t first = out.size();
    // An element past the end of the kinds list is treated as Other and drawn from its template
    // parts.
    const WidgetKind kind = i < s.kinds.size() ? s.kinds[i] : WidgetKind::Other;
    bool silent = false;
    // Each route returns whether drawing nothing was intended. Widgets also get the overlay, for
    // sprites that must lie above all elements.
    if (pass_kind(kind)) silent = kinds::draw_kind(s, c, kind, out);
    else if (parts_kind(kind)) silent = widgets::draw_element_parts(s, c, out);
    else if (widget_dispatch::drawn_here(kind)) silent = widget_dispatch::draw_widget(s, c, kind, out, overlay);
    // Covers only what this element put into out; its overlay sprites are left as they are.
    if (c.fade < 1.0f) fade_from(out, first, c.fade);
    // Overlay sprites do not count as drawn here, so a widget that writes only to the overlay is
    // reported unless it returns true.
    if (report != nullptr && out.size() == first && i != 0 && kind != WidgetKind::CAR3D && !silent)
      report->push_back({e.id, undrawn_binding(e)});
  }
  // The hovered index is used on this screen's own elements, so a hit of another type gives no
  // help box.
  help_box(s, in, hover_active && std::holds_alternative<pointer::OwnHit>(hit) ? hovered : std::nullopt, overlay);
  // Has to come before the copy below, because it marks sprites in the overlay itself. The help
  // box was appended at the end, so the range's indices still fit.
  mark_glint_range(s, overlay);
  out.insert(out.end(), overlay.begin(), overlay.end());
  picture_draw::draw_pointer(s, out, in.aspect, hover_active ? hovered : std::nullopt);
}

// The one entry that fills a report, with the chained screen left to the caller.
std::vector<Sprite> draw_screen(Screen& screen, float aspect, const FeStringTables* strings,
                                std::optional<std::uint64_t> selected, const AccessorTexts* accessors,
                                std::vector<UndrawnElement>& report, bool include_chained) {
  std::vector<Sprite> out;
  draw_screen_into(screen, {aspect, strings, selected, accessors}, out, &report, include_chained);
  return out;
}

std::vector<Sprite> draw_screen_simple(Screen& screen, float aspect, const FeStringTables* strings,
                                       std::optional<std::uint64_t> selected, const AccessorTexts* accessors) {
  std::vector<Sprite> out;
  draw_screen_into(screen, {aspect, strings, selected, accessors}, out, nullptr, false);
  return out;
}

std::vector<Sprite> draw_screen_sub(Screen& screen, float aspect, const FeStringTables* strings,
                                    std::optional<std::uint64_t> selected, const AccessorTexts* accessors) {
  std::vector<Sprite> out;
  draw_screen_into(screen, {aspect, strings, selected, accessors}, out, nullptr, true);
  return out;
}

// Draws only what is chained behind the screen, not the screen itself; without a chained screen
// the list is empty.
std::vector<Sprite> draw_screen_hooked(Screen& screen, float aspect, const FeStringTables* strings,
                                       const AccessorTexts* accessors) {
  std::vector<Sprite> out;
  if (screen.next) draw_screen_into(*screen.next, {aspect, strings, std::nullopt, accessors}, out, nullptr, true);
  return out;
}

}  // namespace kvq_game::layout::draw
