/*
 * Draws one element by appending sprites in a fixed order: pictures from its template, its own
 * picture if those gave none, a frame for player pictures, then its text. The text comes from an
 * accessor, the element or the string table, and takes one of several routes to the screen: placed
 * by a template expression, revealed gradually, wrapped or plain. Early returns leave the sprites
 * already appended in place. The result is true only when a string id leads to an empty text.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/expr.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/picture_draw.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_ui/layout/widgets.hpp"

namespace kvq_game::layout::widgets {
namespace lc = kvq_formats::lc;
using records::PictureKeyView;

namespace {

// These buffers are reused by successive calls on a thread. Views into them, such as text after
// the name is filled in, hold only until the next call refills them.
thread_local std::vector<picture_draw::PicturePart> g_parts;
thread_local std::string g_text;
thread_local std::string g_shown;

void image(std::vector<Sprite>& out, float aspect, const records::Picture& p, float x, float y, std::uint64_t flip) {
  Sprite& s = primitives::emplace_rect(out, p.image, units::layout_mapping(aspect), {x, y, p.width, p.height},
                                       primitives::kOpaqueWhite);
  s.anchor = {0.0f, 0.0f};
  s.uv = {0, 0, 1, 1};
  // Mirroring swaps opposite texture edges and leaves the rectangle alone: flip 1 gives {1, 0, 0,
  // 1}, flip 3 gives {1, 1, 0, 0}. Higher bits are ignored.
  if (flip & 1u) std::swap(s.uv[0], s.uv[2]);
  if (flip & 2u) std::swap(s.uv[1], s.uv[3]);
}

// Folds only hay, and only ASCII letters, so needle must be given in lower case. An empty needle
// matches at once.
bool contains_folded(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    bool ok = true;
    for (std::size_t k = 0; k < needle.size() && ok; ++k)
      {
        char ch = hay[i + k];
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        ok = ch == needle[k];
      }
    if (ok) return true;
  }
  return false;
}

std::optional<Rgba> colour(const Screen& s, const lc::LcElement& e, std::string_view key) {
  if (const auto c = lc::lc_element_color(e, key)) return primitives::abgr_colour(*c);
  (void)s;
  return std::nullopt;
}

void player_frame(const Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const auto [w, h] = geometry::element_extent(s, *c.element);
  const auto n = props::element_prop_number(s, *c.element, "ournumber");
  // A missing or NaN number counts as player 0, and one out of range is clamped, so the conversion
  // to an integer is always defined.
  const std::int32_t ours = n && !std::isnan(*n) ? kvq_base::saturating_cast<std::int32_t>(*n) : 0;
  const float x = c.x, y = c.y;
  const Rgba W{1, 1, 1, 1}, A{1, 1, 1, 128.0f / 255.0f};
  const bool highlight = draw_state::element_shows_highlight(s, c.index, c.hovered);
  const primitives::Rect r{x, y, w, h};
  const std::int32_t own = s.own_player;
  if (ours == own) {
    // Four trapezoids form a border 5 units wide, half transparent at the outer edge and opaque
    // where it meets the picture. With x 100 and w 50, the top one runs from 95 to 155 outside and
    // from 100 to 150 inside. Colours follow the corner order, so the side pieces alternate A and
    // W.
    primitives::push_quad_pair(s, out, c.aspect, {{{x - 5, y - 5}, {x + w + 5, y - 5}, {x, y}, {x + w, y}}}, {A, A, W, W});
    primitives::push_quad_pair(s, out, c.aspect, {{{x, y + h}, {x + w, y + h}, {x - 5, y + h + 5}, {x + w + 5, y + h + 5}}},
                               {W, W, A, A});
    primitives::push_quad_pair(s, out, c.aspect, {{{x - 5, y - 5}, {x, y}, {x - 5, y + h + 5}, {x, y + h}}}, {A, W, A, W});
    primitives::push_quad_pair(s, out, c.aspect, {{{x + w, y}, {x + w + 5, y - 5}, {x + w, y + h}, {x + w + 5, y + h + 5}}},
                               {W, A, W, A});
    if (highlight) primitives::push_outline_box(s, out, c.aspect, r);
  } else if (highlight) {
    primitives::push_outline_box(s, out, c.aspect, r);
  } else {
    primitives::push_drop_shadow(s, out, c.aspect, r, 4.0f);
  }
}

}  // namespace

bool draw_element_parts(const Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  if (c.element == nullptr) return false;
  const lc::LcElement& e = *c.element;
  // 1. The template's pictures for the draw state.
  const std::size_t first = out.size();
  const lc::LcTemplate* t = s.templates ? lc::lc_find_template(*s.templates, e.id) : nullptr;
  if (t != nullptr) {
    const std::string_view state = draw_state::state_part_cached(s, e, c.index, c.selected, c.hovered);
    const std::size_t n =
        picture_draw::element_picture_parts(s, e, lc::lc_state_parts_or_default(*t, state), false, 0, g_parts);
    // Only the first n entries belong to this element; n, not the size of the buffer, bounds the
    // loop.
    for (std::size_t k = 0; k < n; ++k) {
      const auto& p = g_parts[k];
      const auto it = s.pictures.find(PictureKeyView{p.path, p.entry});
      if (it != s.pictures.end()) image(out, c.aspect, it->second, c.x + p.x, c.y + p.y, p.flip);
    }
  }
  // 2. Its own picture when the template drew none.
  if (out.size() == first) {
    if (const auto path = lc::lc_element_str(e, "shapePathName"); path && !path->empty()) {
      // Negative values are raised to 0 before the unsigned cast, which would otherwise turn -1
      // into 18446744073709551615. The flip value below gets the same treatment.
      const std::int64_t index = std::max<std::int64_t>(lc::lc_element_int(e, "shapeIndex").value_or(0), 0);
      const auto it = s.pictures.find(PictureKeyView{*path, static_cast<std::uint64_t>(index)});
      if (it != s.pictures.end())
        image(out, c.aspect, it->second, c.x, c.y,
              static_cast<std::uint64_t>(std::max<std::int64_t>(lc::lc_element_int(e, "flip").value_or(0), 0)));
    }
  }
  // 3. A player picture's frame.
  if (e.id == "KVQ5.PLAYERDRIVERPICTURE") player_frame(s, c, out);
  // 4. Font.
  const text::FeFont* font = text_draw::element_font(s, e);
  if (font == nullptr) return false;
  // 5. Text source.
  const bool watch = contains_folded(e.id, "accessorwatch");
  const bool wordwrap = contains_folded(e.id, "wordwrap");
  std::string_view text;
  // A watch takes its text from the accessor alone and never falls back to its own text or string
  // id. For other elements a non-empty own text wins over the id.
  if (watch) {
    const auto acc = lc::lc_element_str(e, "accessor");
    if (!acc || acc->empty() || c.accessors == nullptr) return false;
    const auto v = c.accessors->accessor_text(*acc);
    if (!v) return false;
    text = *v;
  } else if (const auto own = lc::lc_element_str(e, "text"); own && !own->empty()) {
    text = *own;
  } else {
    const auto id = lc::lc_element_int(e, "stringID");
    // The range is checked before narrowing to 32 bits; without it, id 4294967297 would look up
    // string 1.
    if (!id || *id == 0 || *id < 0 || *id > UINT32_MAX || c.strings == nullptr) return false;
    const auto t2 = kvq_formats::fe_strings::fe_text_by_id(*c.strings, static_cast<std::uint32_t>(*id));
    if (!t2) return false;
    if (t2->empty()) return true;
    text = *t2;
  }
  // 6. The player's name in place of the first "%s".
  if (e.id == "KVQ5.WORDWRAPCONTROL") {
    if (const auto at = text.find("%s"); at != std::string_view::npos) {
      std::string_view name;
      if (c.accessors)
        if (const auto v = c.accessors->accessor_text("Player.Name")) name = *v;
      // For "Hi %s!" the marker is at 3, so "Hi ", the name and "!" are joined. Without a name the
      // marker simply disappears. A later "%s" stays as it is.
      g_text.assign(text.substr(0, at));
      g_text.append(name);
      g_text.append(text.substr(at + 2));
      text = g_text;
    }
  }
  // 7. Colour.
  Rgba col{1, 1, 1, 1};
  // Being the selected index replaces the ordinary colour search: hovercolor, then maincolor, then
  // a fixed yellow. Otherwise the element's own colours come first, and the template's foreColor
  // is read only when it has none of them.
  if (c.selected.on && c.selected.index == c.index) {
    col = colour(s, e, "hovercolor").value_or(colour(s, e, "maincolor").value_or(Rgba{1.0f, 0.85f, 0.2f, 1.0f}));
  } else if (const auto fc = colour(s, e, "foreColor")) {
    col = *fc;
  } else if (const auto mc = colour(s, e, "maincolor")) {
    col = *mc;
  } else if (const auto cc = colour(s, e, "color")) {
    col = *cc;
  } else if (s.templates) {
    if (const auto v = text_draw::state_part_prop(*s.templates, e, "foreColor"))
      if (const auto p = parts::parse_prop_int(*v)) col = primitives::abgr_colour(*p);
  }
  const std::int32_t align = static_cast<std::int32_t>(lc::lc_element_int(e, "align").value_or(0));
  // 9. An accessor watch placed by its template's text part.
  if (watch && !wordwrap && t != nullptr) {
    // This is the state written in the element, not the draw state used for the pictures above.
    const auto state = lc::lc_element_str(e, "state");
    for (const std::string& name : lc::lc_state_parts_or_default(*t, state ? *state : std::string_view("normal"))) {
      const lc::LcPart* part = lc::lc_template_part(*t, name);
      if (part == nullptr || lc::lc_part_kind(*part) != 4) continue;
      {
        auto last = s.watch_texts.borrow_mut();
        auto it = last->find(c.index);
        // A first showing counts as a change even if the text is empty, because no entry exists
        // yet.
        if (it == last->end() || it->second != text) {
          (*last)[c.index].assign(text);
          // Expressions that measure the text are worked out again.
          auto cache = s.expr_cache.borrow_mut();
          // Must happen before the position is evaluated, or a result measured with the old text
          // could be used again. The enclosing block also releases both borrows before the
          // evaluator runs.
          cache->pairs.clear();
          cache->ints.clear();
        }
      }
      // The expression sees a whole width: 41.7 becomes 41.
      const float width = std::trunc(text::measure_text(*font, text).width);
      const auto pos_text = lc::lc_part_str(*part, "pos.value");
      // Without a usable position the loop is left and the text is drawn by the plain route at the
      // end, with the element's own width and alignment.
      if (!pos_text) break;
      const props::ResolverContext ctx{s, e, 0};
      const auto pos = kvq_formats::expr::eval_expr_pair(
          *pos_text, [&](std::string_view n) { return props::label_width_resolver(ctx, width, n); });
      if (!pos) break;
      text_draw::draw_fe_text(out, c.aspect, *font, text, c.x + static_cast<float>(pos->first),
                              c.y + static_cast<float>(pos->second), 0.0f, 0, col);
      return false;
    }
  }
  // 10. A revealed accessor watch: a changed value waits, fading, before it shows.
  if (e.id == "KVQ5.WORDWRAPACCESSORWATCH") {
    const auto tick = static_cast<std::int64_t>(units::fe_ticks(s.clock_ms));
    const bool animating = lc::lc_element_int(e, "animating").value_or(0) != 0;
    bool restart = false;
    std::int64_t start = 0;
    std::optional<std::int64_t> pending;
    {
      auto changes = s.text_changes.borrow_mut();
      records::TextChange& rec = (*changes)[c.index];
      const bool had = !rec.last_text.empty();
      // Copied before tracking, since track_text_change may move last_change and the comparison
      // below needs the earlier value.
      const auto start_before = rec.last_change;
      text_draw::track_text_change(rec, text, tick, animating);
      // The reveal restarts when a first text appears or the change time moves, but not while
      // there is still nothing to show.
      restart = !rec.last_text.empty() && (!had || rec.last_change != start_before);
      start = rec.last_change.value_or(0);
      pending = rec.pending_since;
      // The copy lets the borrow end before the calls below, which receive the screen. It holds
      // the text now on show, not the one still waiting.
      g_shown.assign(rec.last_text);
    }
    const auto progress = text_draw::text_animation_progress(s, c.index, e, restart, start);
    // Fades the old text over 64 ticks: with pending at 1000, tick 1000 gives 256, clamped to 255;
    // tick 1032 gives 128, about half; tick 1064 gives 0.
    if (pending) col[3] *= static_cast<float>(std::clamp<std::int64_t>((*pending - tick) * 4 + 256, 0, 255)) / 255.0f;
    if (progress && progress->chars <= 0) return false;
    text_draw::draw_wrapped_text(s, out, c.aspect, *font, g_shown, {col, align, c.x, c.y, c.width}, progress);
    return false;
  }
  // 8, 11. Width and the text.
  if (wordwrap) {
    const float wrap = c.width;
    // Other wrapped elements can be revealed too, but nothing here asks for a restart.
    const auto progress = text_draw::text_animation_progress(s, c.index, e, false, 0);
    if (progress && progress->chars <= 0) return false;
    text_draw::draw_wrapped_text(s, out, c.aspect, *font, text, {col, align, c.x, c.y, wrap}, progress);
    return false;
  }
  text_draw::draw_fe_text(out, c.aspect, *font, text, c.x, c.y, c.width > 0 ? c.width : 0.0f, align, col);
  return false;
}

}  // namespace kvq_game::layout::widgets
