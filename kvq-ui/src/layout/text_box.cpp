/*
 * Draws text boxes: edit fields, chat displays and controller setup rows. draw_text_box is the
 * entry point; it works out the element's state, then appends the template's rectangles, any chat
 * lines, the outline or shadow and shading, and last the controller row or the edited text with
 * its cursor. That order matters because sprites are only ever appended to the output. Screen data
 * is read and not changed; scratch strings are kept per thread.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/expr.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_ui/layout/widgets.hpp"

namespace kvq_game::layout::widgets {
namespace lc = kvq_formats::lc;
using primitives::push_flat_rect;
using widget_kind::WidgetKind;

namespace {

// Reused from frame to frame: a redraw of an unchanged box allocates nothing.
thread_local std::string g_masked;
thread_local std::string g_query;


// Present and not 0; a value that is not a number counts as set.
bool flag_set(const Screen& s, const LcElement& e, std::string_view key) {
  if (!props::element_prop_str(s, e, key)) return false;
  const auto v = props::element_prop_number(s, e, key);
  return !v || std::isnan(*v) || *v != 0.0;
}

// Only the searched text is folded, so the needle must already be in lower case. "UserPassword"
// contains "password"; an empty needle is found in any text.
bool contains_ascii_folded(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    bool ok = true;
    for (std::size_t k = 0; k < needle.size() && ok; ++k) {
      char ch = hay[i + k];
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      ok = ch == needle[k];
    }
    if (ok) return true;
  }
  return false;
}

// A template rect part's colour: hexadecimal text, else the property named
// after its first '.' (the element's own, else the template's data part).
std::optional<std::uint32_t> rect_colour(const LcElement& e, const lc::LcTemplate& t, std::string_view text) {
  if (const auto c = parts::parse_prop_int(text)) return c;
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(dot + 1);
  // An empty value on the element falls through to the template, but one that is present and
  // doesn't parse gives no colour at all.
  if (const auto own = lc::lc_element_str(e, name); own && !own->empty()) return parts::parse_prop_int(*own);
  if (const auto data = lc::lc_data_part_value(t, name)) return parts::parse_prop_int(*data);
  return std::nullopt;
}

// Adds a flat rectangle for each part of kind 1 that the state names. A part needs a position, a
// size and a colour that all resolve; otherwise it is skipped and the rest still draw.
void template_rects(const Screen& s, const ElementDrawContext& c, const lc::LcTemplate& t, std::string_view state,
                    std::vector<Sprite>& out) {
  const LcElement& e = *c.element;
  for (const std::string& name : lc::lc_state_parts_or_default(t, state)) {
    const lc::LcPart* part = lc::lc_template_part(t, name);
    if (part == nullptr || lc::lc_part_kind(*part) != 1) continue;
    const auto pos_text = props::element_attr_value(e, *part, "pos");
    const auto size_text = props::element_attr_value(e, *part, "size");
    const auto colour_text = props::element_attr_value(e, *part, "color");
    if (!pos_text || !size_text || !colour_text) continue;
    const auto pos = props::eval_property_expr(s, e, *pos_text, 0);
    const auto size = props::eval_property_expr(s, e, *size_text, 0);
    const auto colour = rect_colour(e, t, *colour_text);
    if (!pos || !size || !colour) continue;
    // Positions are relative to the box. Sizes are raised to at least 1 so that a part that works
    // out to 0 still shows as a thin line.
    push_flat_rect(s, out, c.aspect,
                   {c.x + static_cast<float>(pos->first), c.y + static_cast<float>(pos->second),
                    std::max(static_cast<float>(size->first), 1.0f), std::max(static_cast<float>(size->second), 1.0f)},
                   primitives::abgr_colour(*colour));
  }
}

std::optional<std::string_view> accessor_value(const ElementDrawContext& c, std::string_view name) {
  if (name.empty() || c.accessors == nullptr) return std::nullopt;
  return c.accessors->accessor_text(name);
}

// One optional '+', then digits only, without overflow.
std::optional<std::uint64_t> icon_kind(std::string_view t) {
  // from_chars doesn't accept a '+', so it is removed first. "+3" gives 3, while "++3", "3x" and
  // "-3" give nothing.
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// Draws the rows that fit, starting at the scroll position, and a scrollbar when there are more.
// An element without an entry in the screen's lists draws nothing.
void chat_lines(const Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const text::FeFont* font = text_draw::find_font(s, "univers8b.ffn");
  if (font == nullptr) font = text_draw::element_font(s, *c.element);
  if (font == nullptr) return;
  const auto it = s.lists.find(c.index);
  if (it == s.lists.end()) return;
  const auto& rows = it->second.rows;
  const auto sp = props::element_prop_real(s, *c.element, "spacing");
  const double spacing = sp.value_or(14.0);
  std::uint64_t count = 0;
  // Guards the division. A spacing of 0 or less leaves count at 0, so no row is drawn. A height of
  // 100 at the default spacing of 14 gives 7 rows.
  if (spacing > 0.0) {
    const double h = props::element_prop_real(s, *c.element, "height").value_or(0.0);
    count = kvq_base::saturating_cast<std::uint64_t>(std::trunc(h / spacing));
  }
  const auto sc = s.list_scroll.find(c.index);
  const std::uint64_t first = sc == s.list_scroll.end() ? 0 : sc->second;
  const std::uint64_t n = rows.size();
  // With first below the row count, first + j can't wrap around in the loop. A scroll position
  // past the end draws no rows.
  if (first == 0 || first < n) {
    for (std::uint64_t j = 0; j < count && first + j < n; ++j) {
      // A row of another type is not drawn but still takes up its place, so the rows after it keep
      // their positions.
      if (const auto* t = std::get_if<records::TextRow>(&rows[first + j]))
        text_draw::draw_fe_text(out, c.aspect, *font, t->text, c.x + 4.0f,
                                c.y + 2.0f + static_cast<float>(static_cast<double>(j) * spacing), 0.0f, 0,
                                {0, 0, 0, c.fade});
    }
  }
  // Compares with all rows, not those after the scroll position, so the bar stays visible when
  // scrolled to the end.
  if (count < n)
    draw_list_scrollbar(s, out, c.aspect, c.x + c.width - 16.0f, c.y, c.height, list_scroll_steps(s, c.index),
                        static_cast<std::int32_t>(std::min<std::uint64_t>(first, INT32_MAX)));
}

// Draws one controller setting, built from the right edge inwards: the icon first, then the text
// to its left. While focused, the row shows string 603 in place of the current setting and has no
// icon.
void controller_row(const Screen& s, const ElementDrawContext& c, bool focused, bool highlighted, bool disabled,
                    std::vector<Sprite>& out) {
  std::string_view text;
  std::optional<std::uint64_t> kind;
  if (focused) {
    if (c.strings != nullptr) text = kvq_formats::fe_strings::fe_text_by_id(*c.strings, 603).value_or("");
  } else {
    const std::string_view name = lc::lc_element_str(*c.element, "accessor").value_or("");
    text = accessor_value(c, name).value_or("");
    // The icon number is read under the accessor's name with "(ARC)" appended. Without a name
    // there is nothing to append to, so the lookup is skipped.
    if (!name.empty()) {
      g_query.assign(name);
      g_query.append("(ARC)");
      if (const auto arc = accessor_value(c, g_query)) kind = icon_kind(*arc);
    }
  }
  // The right end of what is still to be drawn. For a box at 100 with width 200 it starts at 296;
  // an icon 16 wide goes at 280 and moves it to 276, where the text ends.
  float e = c.x + c.width - 4.0f;
  // The bound keeps the index within the controller_arcs entries used here, since the number comes
  // from text.
  if (kind && *kind < 8) {
    if (const records::Picture* p = pictures::cached_picture(s, s.controller_arcs[*kind])) {
      primitives::push_picture(out, c.aspect, p->image, e - p->width, c.y + 2.0f, p->width, p->height,
                               {1, 1, 1, 208.0f * c.fade / 255.0f});
      e -= p->width + 4.0f;
    }
  }
  const text::FeFont* font = text_draw::find_font(s, "univers8b.ffn");
  if (font == nullptr) font = text_draw::element_font(s, *c.element);
  // Alignment 2 with a box width of 0 makes the text end at e.
  if (font != nullptr) text_draw::draw_fe_text(out, c.aspect, *font, text, e, c.y + 2.0f, 0.0f, 2, {1, 1, 1, c.fade});
  // Focus wins over the disabled state, but a highlighted row that is disabled gets the plain
  // shading.
  if (focused || (highlighted && !disabled)) primitives::push_outline_box(s, out, c.aspect, {c.x, c.y, c.width, c.height});
  else push_input_shading(s, out, c.aspect, c.x, c.y, c.width, c.height);
}

// A text part's position: with the text's width where the expression
// names it, else the screen's cached value of the expression.
template <class R>
screen::ExprValue width_expr(const Screen& s, const LcElement& e, std::string_view text, const R& resolve) {
  if (text.find("size.width") != std::string_view::npos) return kvq_formats::expr::eval_expr_pair(text, resolve);
  return props::eval_property_expr(s, e, text, 0);
}

// One star per character: UTF-8 continuation bytes are passed over, so a two-byte letter gives one
// star. The result is a view of g_masked and holds until the next call on this thread; the
// argument must not itself be such a view, because the buffer is cleared first.
std::string_view masked(std::string_view text) {
  g_masked.clear();
  for (const char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0u) != 0x80u) g_masked.push_back('*');
  return g_masked;
}

void edited_text(const Screen& s, const ElementDrawContext& c, const lc::LcTemplate* t, bool focused,
                 std::vector<Sprite>& out) {
  const LcElement& e = *c.element;
  const text::FeFont* font = text_draw::element_font(s, e);
  if (font == nullptr) return;
  const std::string_view accessor = lc::lc_element_str(e, "accessor").value_or("");
  std::string_view text;
  // Text in input_texts wins over the accessor's value, even when it is empty, so a field that has
  // been cleared stays clear.
  if (const auto it = s.input_texts.find(c.index); it != s.input_texts.end()) text = it->second;
  else text = accessor_value(c, accessor).value_or("");
  // A password is never shown, whatever the script says.
  if (flag_set(s, e, "showstars") || contains_ascii_folded(accessor, "password")) text = masked(text);
  // The focused and unfocused looks are separate parts. Without a template or the part, the text
  // is white and starts at the box's corner.
  const lc::LcPart* part = t != nullptr ? lc::lc_template_part(*t, focused ? "hitext" : "untext") : nullptr;
  Rgba colour = primitives::kOpaqueWhite;
  if (part != nullptr)
    if (const auto v = lc::lc_part_str(*part, "foreColor", ".value"))
      if (const auto col = parts::parse_prop_int(*v)) colour = primitives::abgr_colour(*col);
  // Measured after masking, so that the alignment and the cursor follow the stars on screen and
  // not the hidden text.
  const float w = text::measure_text(*font, text).width;
  const props::ResolverContext ctx{s, e, 0};
  std::pair<std::int32_t, std::int32_t> offset{0, 0};
  if (part != nullptr)
    if (const auto pos = props::element_attr_value(e, *part, "pos"))
      if (const auto p = width_expr(s, e, *pos, [&](std::string_view n) {
            return props::text_box_width_resolver(ctx, std::trunc(w), n);
          }))
        offset = *p;
  const float tx = c.x + static_cast<float>(offset.first), ty = c.y + static_cast<float>(offset.second);
  text_draw::draw_fe_text(out, c.aspect, *font, text, tx, ty, 0.0f, 0, colour);
  // The cursor is described by the template, so without one a focused box shows its text only.
  if (!focused || t == nullptr) return;
  // Formed in 64 bits: the 32-bit product wraps after 9.3 hours.
  if ((units::fe_ticks(s.clock_ms) & 32u) != 0) return;
  // Reached only while bit 5 of the tick count is clear: the cursor shows in ticks 0 to 31, is
  // gone in 32 to 63, and so on.
  const lc::LcPart* cursor = lc::lc_template_part(*t, "cursor");
  if (cursor == nullptr) return;
  // draw_fe_text rounds its start, so the same rounding is needed here to keep the cursor next to
  // the text. A start of 10.4 and a width of 30 put it at 41.
  const float cx = std::round(tx) + w + 1.0f;
  float cy = c.y + 3.0f;
  // Only the vertical half of the cursor's position is used; the horizontal one comes from the
  // measured text.
  if (const auto pos = props::element_attr_value(e, *cursor, "pos"))
    if (const auto p = width_expr(s, e, *pos, [&](std::string_view n) {
          return props::highlighted_text_width_resolver(ctx, std::trunc(w), n);
        }))
      cy = c.y + static_cast<float>(p->second);
  // A cursor of kind 4 is a piece of text, "_" unless the part says otherwise, in its own font or
  // else the field's. Other kinds are drawn as a filled rectangle.
  if (lc::lc_part_kind(*cursor) == 4) {
    const text::FeFont* f = nullptr;
    if (const auto name = props::element_attr_value(e, *cursor, "fontPathName")) f = text_draw::find_font(s, *name);
    if (f == nullptr) f = font;
    Rgba col = primitives::kOpaqueBlack;
    if (const auto v = props::element_attr_value(e, *cursor, "foreColor"))
      if (const auto p = parts::parse_prop_int(*v)) col = primitives::abgr_colour(*p);
    const std::string_view glyph = props::element_attr_value(e, *cursor, "text").value_or("_");
    text_draw::draw_fe_text(out, c.aspect, *f, glyph, cx, cy, 0.0f, 0, col);
    return;
  }
  // Used when the part has no size that resolves; a size that does is kept to at least 1 each way.
  float cw = 1.0f, ch = 8.0f;
  if (const auto size = props::element_attr_value(e, *cursor, "size"))
    if (const auto p = props::eval_property_expr(s, e, *size, 0)) {
      cw = static_cast<float>(std::max(p->first, 1));
      ch = static_cast<float>(std::max(p->second, 1));
    }
  Rgba col = primitives::kOpaqueBlack;
  if (const auto v = props::element_attr_value(e, *cursor, "color"))
    if (const auto p = parts::parse_prop_int(*v)) col = primitives::abgr_colour(*p);
  push_flat_rect(s, out, c.aspect, {cx, cy, cw, ch}, col);
}

}  // namespace

// Shades the inside of a box, one unit in from the edges, with two gradients of equal height:
// white fading out down to the middle, then black growing towards the bottom. A height of 20 gives
// halves of 9.
void push_input_shading(const Screen& s, std::vector<Sprite>& out, float aspect, float x, float y, float width,
                        float height) {
  const float h2 = (height - 2.0f) * 0.5f;
  // Written as negated comparisons so that NaN is refused as well. Boxes narrower than 3 or lower
  // than 4 get no shading.
  if (!(width >= 3.0f) || !(h2 >= 1.0f)) return;
  const float l = x + 1.0f, r = x + width - 1.0f, t = y + 1.0f;
  const Rgba w0{1, 1, 1, 128.0f / 255.0f}, w1{1, 1, 1, 0}, b0{0, 0, 0, 0}, b1{0, 0, 0, 145.0f / 255.0f};
  primitives::push_quad_pair(s, out, aspect, {{{l, t}, {r, t}, {l, t + h2}, {r, t + h2}}}, {w0, w0, w1, w1});
  primitives::push_quad_pair(s, out, aspect, {{{l, t + h2}, {r, t + h2}, {l, t + 2 * h2}, {r, t + 2 * h2}}},
                             {b0, b0, b1, b1});
}

// The number of scroll positions, one more than the scroll limit: a limit of 4 gives 5. An element
// without rows of its own gives 2. The index must be valid in s.elements whenever rows are found.
std::int32_t list_scroll_steps(const Screen& s, std::uint64_t own) {
  const std::vector<records::ListRow>* rows = lists::own_rows(s, own);
  if (rows == nullptr) return 2;
  // list_scroll_state's count, also where that gives none (every row fits).
  const std::uint64_t steps = lists::scroll_limit(*rows, lists::box_height(s, s.elements[own])) + 1;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(steps, INT32_MAX));
}

std::optional<std::pair<float, float>> drawn_pointer(const Screen& s) {
  return s.pointer_override ? *s.pointer_override : s.pointer;
}

void draw_text_box(const Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  if (c.element == nullptr) return;
  const LcElement& e = *c.element;
  // The kinds list may be shorter than the element list; elements beyond its end are treated as
  // Other.
  const WidgetKind kind = c.index < s.kinds.size() ? s.kinds[c.index] : WidgetKind::Other;
  const std::string_view state = draw_state::element_draw_state(s, e, c.index, c.selected, c.hovered);
  const bool focused = state == "focused";
  const bool highlighted = draw_state::element_shows_highlight(s, c.index, c.hovered);
  const lc::LcTemplate* t = s.templates ? lc::lc_find_template(*s.templates, e.id) : nullptr;
  if (t != nullptr) template_rects(s, c, *t, state, out);
  if (kind == WidgetKind::CHATDISPLAYBOX) chat_lines(s, c, out);
  const primitives::Rect r{c.x, c.y, c.width, c.height};
  if (kind == WidgetKind::CHATINPUTBOX && (focused || highlighted)) primitives::push_outline_box(s, out, c.aspect, r);
  // These two ids have a frame of their own: an outline when highlighted, otherwise a shadow and
  // shading. The comparison is exact, including case.
  if (e.id == "KVQ5.INPUTBOX" || e.id == "KVQ5.CHARVECTACCESSORINPUTBOX") {
    if (highlighted) {
      primitives::push_outline_box(s, out, c.aspect, r);
    } else {
      const auto noshadow = props::element_prop_real(s, e, "noshadow");
      // The shadow is on by default; only a noshadow value that reads as a number other than 0
      // turns it off. The shading is drawn either way.
      if (!noshadow || *noshadow == 0.0) primitives::push_drop_shadow(s, out, c.aspect, r, 4.0f);
      push_input_shading(s, out, c.aspect, c.x, c.y, c.width, c.height);
    }
  }
  // Chat displays stop here, since their text has already been drawn as rows and must not go
  // through the edit field path.
  if (kind == WidgetKind::CHATDISPLAYBOX) return;
  if (kind == WidgetKind::CONTROLLERSETUP) {
    controller_row(s, c, focused, highlighted, state == "disabled", out);
    return;
  }
  edited_text(s, c, t, focused, out);
}

}  // namespace kvq_game::layout::widgets
