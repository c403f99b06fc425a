/*
 * Turns a class template's parts for one state into sprites: flat rectangles first, then pictures,
 * then texts, each shifted by the draw's offset. draw_state_parts gets the resolved parts from
 * state_parts_of, which keeps them per element and state in the screen's expression cache, or in
 * the caller's buffers when the element has no index of its own. Resolving reads attribute text,
 * follows references between parts and evaluates expressions, so a part that lacks something it
 * needs is dropped there and not at draw time. Loaded pictures, string tables and fonts are looked
 * up again on each draw.
 */
#include "kvq_ui/layout/parts.hpp"

#include <algorithm>
#include <charconv>

#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::parts {
namespace lc = kvq_formats::lc;
namespace {

// The result is a view into the same text, so it lives as long as that text does. Text made of
// blanks alone gives an empty view.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

const lc::LcTemplate* class_template(const Screen& s, const LcElement& e) {
  if (!s.templates) return nullptr;
  return lc::lc_find_template(*s.templates, e.id);
}

// A template colour: hexadecimal text, else an integer expression; red
// ends in the low byte either way. None for a transparent colour.
std::optional<std::uint32_t> part_colour(const Screen& s, const LcElement& e, std::string_view text) {
  std::uint32_t c = 0;
  // parse_prop_int has already swapped red and blue, so the swap is applied here to the expression
  // branch alone.
  if (const auto hex = parse_prop_int(text)) c = *hex;
  else c = units::swap_red_blue(static_cast<std::uint32_t>(props::eval_property_int(s, e, text, 0)));
  // Transparent means a top byte of zero: 0x00FFFFFF gives none, while 0x01000000 is kept.
  if (c < 0x1000000u) return std::nullopt;
  return c;
}

// Reads a decimal id that has to fill the whole trimmed text. " +42 " gives 42; "42x", "-1", an
// empty text and a number past 32 bits give none. The plus sign is removed by hand because
// from_chars does not accept one.
std::optional<std::uint32_t> parse_id(std::string_view t) {
  t = trim(t);
  if (t.starts_with('+')) t.remove_prefix(1);
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || p != t.data() + t.size() || t.empty()) return std::nullopt;
  return v;
}

}  // namespace

// Reads hexadecimal text with a 0x or 0X prefix. None tells part_colour to evaluate the text as an
// expression instead, so a bad digit, as in "0x1g", must fail and not yield the digits read so
// far.
std::optional<std::uint32_t> parse_prop_int(std::string_view text) {
  std::string_view t = trim(text);
  if (t.size() < 2 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return std::nullopt;
  t.remove_prefix(2);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  std::size_t digits = 0;
  for (char c : t) {
    std::uint64_t d;
    if (c >= '0' && c <= '9') d = static_cast<std::uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<std::uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<std::uint64_t>(c - 'A' + 10);
    else return std::nullopt;
    // Sixteen digits always fit in 64 bits. From the seventeenth on, the top four bits have to be
    // clear before the shift, so extra leading zeros pass and a real overflow gives none.
    if (++digits > 16 && v > (UINT64_MAX >> 4)) return std::nullopt;
    v = (v << 4) | d;
  }
  // The cast keeps the low 32 bits, so "0x1FF000000" is read as 0xFF000000 before the swap.
  return units::swap_red_blue(static_cast<std::uint32_t>(v));
}

// A value wrapped in percent signs is a reference: "%data.key%" reads a string of the element, and
// "%name.key%" reads an attribute of the template's part called name. One step is followed; a
// reference found at the far end is returned as plain text.
std::optional<std::string_view> resolve_part_attr(const Screen& screen, const LcElement& element, const LcPart& part,
                                                  std::string_view key) {
  const auto v = props::element_attr_value(element, part, key);
  if (!v) return std::nullopt;
  // The size test keeps a lone "%" as plain text, since its one character would otherwise count as
  // both the opening and the closing sign.
  if (v->size() < 2 || v->front() != '%' || v->back() != '%') return v;
  const std::string_view inner = v->substr(1, v->size() - 2);
  const std::size_t dot = inner.find('.');
  // A wrapped value without a dot gives none, not its literal text. The split is at the first dot,
  // so the tail may contain more of them.
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view head = inner.substr(0, dot), tail = inner.substr(dot + 1);
  if (head == "data") return lc::lc_element_str(element, tail);
  const lc::LcTemplate* t = class_template(screen, element);
  if (t == nullptr) return std::nullopt;
  const LcPart* other = lc::lc_template_part(*t, head);
  if (other == nullptr) return std::nullopt;
  return props::element_attr_value(element, *other, tail);
}

// Collects the state's parts of kind 1 in the order of the state's name list, which is also the
// order they are painted in. A part is left out whole when its position, size or colour is missing
// or does not resolve. The list is cleared first, so an element without a template ends with none.
void template_rect_parts(const Screen& screen, const LcElement& element, std::string_view state,
                         std::vector<RectPart>& out) {
  out.clear();
  const lc::LcTemplate* t = class_template(screen, element);
  if (t == nullptr) return;
  for (const std::string& name : lc::lc_state_parts_or_default(*t, state)) {
    const LcPart* part = lc::lc_template_part(*t, name);
    if (part == nullptr || lc::lc_part_kind(*part) != 1) continue;
    const auto pos_text = props::element_attr_value(element, *part, "pos");
    const auto size_text = props::element_attr_value(element, *part, "size");
    if (!pos_text || !size_text) continue;
    const auto pos = props::eval_property_expr(screen, element, *pos_text, 0);
    const auto size = props::eval_property_expr(screen, element, *size_text, 0);
    if (!pos || !size) continue;
    const auto colour_text = props::element_attr_value(element, *part, "color");
    if (!colour_text) continue;
    const auto colour = part_colour(screen, element, *colour_text);
    if (!colour) continue;
    out.push_back({static_cast<float>(pos->first), static_cast<float>(pos->second), static_cast<float>(size->first),
                   static_cast<float>(size->second), *colour});
  }
}

namespace {

// The state's parts of the element as far as its properties and their
// expressions decide them.
void resolve_state_parts(const Screen& screen, const LcElement& e, std::string_view state,
                         screen::ResolvedParts& out) {
  // The state text is what state_parts_of later compares to find this entry. The lists are emptied
  // as well because the caller's buffers are reused from one element to the next.
  out.state.assign(state);
  template_rect_parts(screen, e, state, out.rects);
  out.pictures.clear();
  out.texts.clear();
  out.class_template = class_template(screen, e);
  out.names = {};
  const lc::LcTemplate* t = out.class_template;
  if (t == nullptr) return;
  out.names = lc::lc_state_parts_or_default(*t, state);
  // The override is off here, so these entries hold the frames the properties give. A draw with an
  // override works out its own list and leaves this one alone.
  out.pictures.resize(picture_draw::element_picture_parts(screen, e, out.names, false, 0, out.pictures));
  for (const std::string& name : out.names) {
    const LcPart* part = lc::lc_template_part(*t, name);
    if (part == nullptr) continue;
    screen::PartText text;
    const int kind = lc::lc_part_kind(*part);
    // Kind 3 names its text by id and kind 4 carries the text itself. The id is stored unresolved
    // because the string tables arrive with the draw call.
    if (kind == 3) {
      const auto id_text = resolve_part_attr(screen, e, *part, "stringID");
      const auto id = id_text ? parse_id(*id_text) : std::nullopt;
      // Zero cannot be kept as an id: draw_state_parts takes string_id 0 to mean that the literal
      // text applies.
      if (!id || *id == 0) continue;
      text.string_id = *id;
    } else if (kind == 4) {
      const auto shown = resolve_part_attr(screen, e, *part, "text");
      if (!shown || shown->empty()) continue;
      text.text.assign(*shown);
    } else {
      continue;
    }
    const auto fore = props::element_attr_value(e, *part, "foreColor");
    // A text needs a colour to be kept, while a missing position or font leaves the default of
    // PartText in place.
    if (!fore) continue;
    const auto colour = part_colour(screen, e, *fore);
    if (!colour) continue;
    text.colour = *colour;
    if (const auto pos_text = props::element_attr_value(e, *part, "pos")) {
      if (const auto pos = props::eval_property_expr(screen, e, *pos_text, 0)) {
        text.x = static_cast<float>(pos->first);
        text.y = static_cast<float>(pos->second);
      }
    }
    if (const auto fname = props::element_attr_value(e, *part, "fontPathName")) text.font.emplace(*fname);
    out.texts.push_back(std::move(text));
  }
}

// The screen's resolved parts for an own element (worked out on the first
// draw of the state), else the buffers' own. Nothing the draw calls after
// this touches the cache's parts, so the entry stays where it is.
const screen::ResolvedParts& state_parts_of(const Screen& screen, const LcElement& e, std::string_view state,
                                            PartBuffers& buffers) {
  // Without an own index there is no slot to cache under. The parts then go into the buffers, and
  // the returned reference holds them until the next such call with the same buffers overwrites
  // them.
  const auto own = screen::own_index(screen, e);
  if (!own) {
    resolve_state_parts(screen, e, state, buffers.resolved);
    return buffers.resolved;
  }
  const auto at = static_cast<std::size_t>(*own);
  {
    const auto cache = screen.expr_cache.borrow();
    // The list may still be shorter than the element count before the first store, so the index is
    // checked before it is used.
    if (at < cache->parts.size()) {
      for (const screen::ResolvedParts& r : cache->parts[at]) {
        if (r.state == state) return r;
      }
    }
  }
  // Unborrowed while resolving: the expressions re-enter the cache.
  screen::ResolvedParts fresh;
  resolve_state_parts(screen, e, state, fresh);
  const auto cache = screen.expr_cache.borrow_mut();
  // The outer list runs parallel to the screen's elements and is sized at the first store, or
  // again when the element count has changed.
  if (cache->parts.size() != screen.elements.size()) cache->parts.resize(screen.elements.size());
  return cache->parts[at].emplace_back(std::move(fresh));
}

}  // namespace

void draw_state_parts(const Screen& screen, std::vector<Sprite>& out, float aspect, const StateDraw& d,
                      const FeStringTables* strings, PartBuffers& buffers) {
  if (d.element == nullptr) return;
  const LcElement& e = *d.element;
  const screen::ResolvedParts& resolved = state_parts_of(screen, e, d.state, buffers);
  for (const RectPart& r : resolved.rects) {
    primitives::push_flat_rect(screen, out, aspect,
                               {r.x + d.dx, r.y + d.dy, std::max(r.width, 1.0f), std::max(r.height, 1.0f)},
                               primitives::abgr_colour(r.colour));
  }
  if (resolved.class_template == nullptr) return;
  // An override changes the pictures from draw to draw.
  const std::span<const picture_draw::PicturePart> pictures =
      d.picture_override ? std::span<const picture_draw::PicturePart>(
                               buffers.pictures.data(),
                               picture_draw::element_picture_parts(screen, e, resolved.names, true, d.override_entry,
                                                                   buffers.pictures))
                         : std::span<const picture_draw::PicturePart>(resolved.pictures);
  const auto m = units::layout_mapping(aspect);
  for (const picture_draw::PicturePart& p : pictures) {
    // A picture that is not loaded under this path and entry is skipped, and the remaining parts
    // are still drawn.
    const auto it = screen.pictures.find(records::PictureKeyView{p.path, p.entry});
    if (it == screen.pictures.end()) continue;
    // The position comes from the template, but the size is that of the loaded picture.
    Sprite s = primitives::rect_sprite(it->second.image, m, {p.x + d.dx, p.y + d.dy, it->second.width, it->second.height},
                                       primitives::kOpaqueWhite);
    // Bit 0 mirrors the picture sideways and bit 1 upside down by exchanging opposite texture
    // edges; a flip of 3 does both.
    if (p.flip & 1u) std::swap(s.uv[0], s.uv[2]);
    if (p.flip & 2u) std::swap(s.uv[1], s.uv[3]);
    out.push_back(s);
  }
  for (const screen::PartText& part : resolved.texts) {
    std::optional<std::string_view> text = part.text;
    if (part.string_id != 0) {
      // A text given by id needs the tables; literal texts are drawn without them.
      if (strings == nullptr) continue;
      text = kvq_formats::fe_strings::fe_text_by_id(*strings, part.string_id);
      if (!text || text->empty()) continue;
    }
    const text::FeFont* font = nullptr;
    if (part.font) font = text_draw::find_font(screen, *part.font);
    // The default font stands in both when the part names none and when the named one is not
    // found. If that is missing too, the text is skipped.
    if (font == nullptr) font = text_draw::find_font(screen, text_draw::kDefaultFont);
    if (font == nullptr) continue;
    text_draw::draw_fe_text(out, aspect, *font, *text, d.dx + part.x, d.dy + part.y, 0.0f, 0,
                            primitives::abgr_colour(part.colour));
  }
}

}  // namespace kvq_game::layout::parts
