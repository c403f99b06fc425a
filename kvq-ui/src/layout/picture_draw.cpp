/*
 * Draws the pictures that keep their own time, namely the showcase pair, the glint sweep and the
 * mouse pointer, and gathers an element's picture parts for the template drawing. The glint's
 * state sits in the screen's animations under its element index and is brought up to date on each
 * draw, while the pointer's timing sits on the screen itself. A picture that is not loaded is
 * simply not drawn.
 */
#include "kvq_ui/layout/picture_draw.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/car_view.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::picture_draw {
namespace lc = kvq_formats::lc;
using records::AnimState;
using records::AnimVariant;
using records::PictureKeyView;

namespace {

const records::Picture* find_picture(const Screen& s, std::string_view file, std::uint64_t entry) {
  const auto it = s.pictures.find(PictureKeyView{file, entry});
  return it == s.pictures.end() ? nullptr : &it->second;
}

void push_pic(std::vector<Sprite>& out, float aspect, const records::Picture& p, float x, float y, float alpha) {
  primitives::push_picture(out, aspect, p.image, x, y, p.width, p.height, {1.0f, 1.0f, 1.0f, alpha});
}

// The pause is 0 to 127 ticks with short_delay set and 128 to 255 without it.
std::int64_t new_glint_delay(std::uint8_t short_delay) {
  const std::int64_t d = (units::fe_random_next() >> 16) & 127u;
  return short_delay == 0 ? d + 128 : d;
}

// The length of a sweep in ticks and also its distance: the glint moves one unit a tick, from x 0
// to 639.
constexpr std::int64_t kSweepTicks = 640;

// Starts a pause at tick i. The parameter keeps the short_delay of the first draw, so later pauses
// are drawn from the same range.
void stop_glint(AnimState& a, std::int64_t i) {
  a.running = 0;
  a.start_tick = i;
  a.delay = new_glint_delay(a.parameter);
}

}  // namespace

void draw_showcase_picture(const ShowcaseContext& c, std::vector<Sprite>& out, std::uint32_t frame, float alpha2) {
  if (c.screen == nullptr) return;
  const records::Picture* a = find_picture(*c.screen, "show.fsh", frame);
  // The right half is the entry with bit 2 set, so frame 1 is paired with 5. If either half is
  // missing, neither is drawn.
  const records::Picture* b = find_picture(*c.screen, "show.fsh", frame | 4u);
  if (a == nullptr || b == nullptr) return;
  const float alpha = c.alpha * alpha2;
  push_pic(out, c.aspect, *a, c.x, c.y, alpha);
  push_pic(out, c.aspect, *b, c.x + a->width, c.y, alpha);
}

void draw_glint_sweep(const Screen& screen, std::uint64_t element, std::uint8_t short_delay, std::vector<Sprite>& out,
                      float aspect, float y, float alpha) {
  if (short_delay == 0) {
    const std::uint32_t level = transition::screen_transition_level(screen).level;
    // Levels 0 to 2 pass, as 2 gives 1021; level 3 gives 1276 and hides the glint. This return
    // comes before the state is touched, so the timing is not advanced meanwhile.
    if (level * 255u + 511u > 1022u) return;
  }
  const auto now = static_cast<std::int64_t>(units::fe_ticks(screen.clock_ms));
  std::int64_t start = 0;
  {
    auto anims = screen.animations.borrow_mut();
    auto it = anims->find(element);
    if (it == anims->end()) {
      AnimState a{};
      a.delay = new_glint_delay(short_delay);
      a.parameter = short_delay;
      a.variant = AnimVariant::SweepGlint;
      it = anims->emplace(element, a).first;
    }
    AnimState& a = it->second;
    // The index may already hold another kind of animation, whose state must not be overwritten.
    if (a.variant != AnimVariant::SweepGlint) return;
    // Done once per state: the pauses and sweeps from tick 1 up to the present are replayed, so
    // the glint is found in mid-cycle and not at its beginning.
    if (a.initialised == 0) {
      a.initialised = 1;
      const std::int64_t n = std::min(static_cast<std::int64_t>(std::min<std::uint64_t>(screen.clock_ticks, INT64_MAX)), now);
      // Catch up from one timer event to the next rather than tick by tick.
      std::int64_t i = 1;
      while (n >= 2 && i < n) {
        // A sweep ends 640 ticks after its start and a pause on the tick after its delay. From
        // start 0 with delay 150, the sweep starts at 151 and ends at 791.
        const std::int64_t at = a.running ? std::max(i, a.start_tick + kSweepTicks) : std::max(i, a.start_tick + a.delay + 1);
        if (at >= n) break;
        if (a.running) stop_glint(a, at);
        else {
          a.running = 1;
          a.start_tick = at;
        }
        i = at + 1;
      }
    }
    if (!a.running) {
      // The same rule as in the catch-up: the sweep begins once now is past the delay, not on its
      // last tick.
      if (now <= a.start_tick + a.delay) return;
      a.running = 1;
      a.start_tick = now;
    }
    // The new pause counts from now, and nothing is drawn on the tick that ends the sweep.
    if (now - a.start_tick >= kSweepTicks) {
      stop_glint(a, now);
      return;
    }
    start = a.start_tick;
  }
  // Tested after the state has moved on, so the timing keeps running even without an icon.
  if (!screen.glint_icon) return;
  if (const records::Picture* p = pictures::cached_picture(screen, *screen.glint_icon))
    push_pic(out, aspect, *p, static_cast<float>(now - start), y, alpha);
}

// Picks the pointer's frame for a kind and records when the kind and the held button last changed.
// It therefore changes the screen, and the times are as exact as the calls are frequent.
std::uint32_t pointer_frame(Screen& screen, std::uint8_t kind) {
  struct Range {
    std::uint32_t first, last;
  };
  // First and last frame for each kind; a kind above 9 uses the last entry.
  static constexpr Range kRanges[10] = {{0, 0},   {1, 5},   {9, 9}, {10, 15}, {16, 21},
                                        {28, 33}, {22, 27}, {7, 7}, {8, 8},   {6, 6}};
  const Range r = kRanges[std::min<std::uint8_t>(kind, 9)];
  const std::uint32_t t = screen.picture_clock;
  screen::PointerAnim& pa = screen.pointer_anim;
  if (kind != pa.last_kind) {
    pa.last_kind = kind;
    pa.kind_changed_ms = t;
  }
  if (pa.held != pa.last_pressed) {
    pa.last_pressed = pa.held;
    pa.pressed_changed_ms = t;
  }
  if (kind == 1 && r.first != r.last) {
    // Kind 1 counts down at 125 ms a frame and repeats: 5, 4, 3, 2, then 5 again. The unsigned
    // difference stays right when the clock wraps.
    std::uint32_t m = (t - pa.kind_changed_ms) / 125u;
    if (m >= r.last - r.first) m %= (r.last - r.first);
    return r.last - m;
  }
  // Frames pass at 32 a second, so 100 ms gives 3. The product is taken in 64 bits so that a long
  // wait cannot overflow it.
  const std::uint64_t m = static_cast<std::uint64_t>(t - pa.pressed_changed_ms) * 32u / 1000u;
  if (m > r.last) return r.first;
  // Held, the frames climb towards the last; released, they go back towards the first. For kind 3,
  // 100 ms after the change shows 13 when held and 12 when released.
  if (pa.held) return static_cast<std::uint32_t>(std::min<std::uint64_t>(r.first + m, r.last));
  return m > r.last - r.first ? r.first : static_cast<std::uint32_t>(std::max<std::uint64_t>(r.last - m, r.first));
}

void draw_pointer(Screen& screen, std::vector<Sprite>& out, float aspect, std::optional<std::uint64_t> element) {
  if (screen.picture_clock == screen::kPictureClockStopped) return;
  const std::optional<std::pair<float, float>> pos = screen.pointer_override ? *screen.pointer_override : screen.pointer;
  if (!pos) return;
  std::uint8_t kind = 0;
  if (element && *element < screen.elements.size()) {
    // Any valid element gives kind 1, and the classes below may replace it. Without an element the
    // pointer stays at kind 0.
    kind = 1;
    const LcElement& e = screen.elements[*element];
    const std::string_view cls = e.id;
    if (cls == "KVQ5.ChroniclePicture") {
      if (const auto rect = pictures::element_picture_rect(screen, *element)) {
        const auto [w, h] = lc::lc_element_size(e);
        // Kind 4 is for a picture larger than its element in either direction.
        if (h < rect->height || w < rect->width) kind = 4;
      }
    } else if (kvq_formats::text::equals_ascii_nocase(cls, "KVQ5.3DCAR")) {
      const auto st = screen.car_views.find(*element);
      if (st != screen.car_views.end() && st->second.lock != 0) {
        kind = 7;
      } else if (const auto z = car_view::car_view_zone(screen, *element)) {
        // In zones 1 and 2 a side flag of 1 turns kind 5 into 5 + 3 = 8. A car without a stored
        // view counts as having its flags at 0.
        const bool has = st != screen.car_views.end();
        if (*z == 0) kind = 6;
        else if (*z == 1) kind = static_cast<std::uint8_t>(5 + 3 * (has ? st->second.side_flags[0] : 0));
        else if (*z == 2) kind = static_cast<std::uint8_t>(5 + 3 * (has ? st->second.side_flags[1] : 0));
        else kind = 3;
      }
    }
  }
  const std::uint32_t frame = pointer_frame(screen, kind);
  if (const records::Picture* p = find_picture(screen, "Pointer.fsh", frame))
    push_pic(out, aspect, *p, pos->first, pos->second, 1.0f);
}

// Writes the parts over the front of out and returns how many are valid. The list grows when
// needed but is not shortened, so entries past the count are left over from earlier calls and must
// not be read.
std::size_t element_picture_parts(const Screen& screen, const LcElement& element,
                                  std::span<const std::string> part_names, bool override_flag,
                                  std::uint64_t override_entry, std::vector<PicturePart>& out) {
  if (!screen.templates) return 0;
  const std::string_view cls = element.id;
  const lc::LcTemplate* t = lc::lc_find_template(*screen.templates, cls);
  if (t == nullptr) return 0;
  std::size_t n = 0;
  for (const std::string& name : part_names) {
    const lc::LcPart* part = lc::lc_template_part(*t, name);
    if (part == nullptr || lc::lc_part_kind(*part) != 2) continue;
    const auto path = parts::resolve_part_attr(screen, element, *part, "shapePathName");
    if (!path || path->empty()) continue;
    std::uint64_t entry = 0;
    // The override replaces the entry of the part called "picture" alone; other parts keep their
    // shapeIndex, or entry 0 without one.
    if (override_flag && name == "picture") {
      entry = override_entry;
    } else if (const auto idx = props::element_attr_value(element, *part, "shapeIndex")) {
      const std::int32_t v = props::eval_property_int(screen, element, *idx, 0);
      // A negative index hides the part.
      if (v < 0) continue;
      entry = static_cast<std::uint64_t>(v);
    }
    float x = 0.0f, y = 0.0f;
    if (const auto pos_text = props::element_attr_value(element, *part, "pos")) {
      if (const auto p = props::eval_property_expr(screen, element, *pos_text, 0)) {
        x = static_cast<float>(p->first);
        y = static_cast<float>(p->second);
      }
    }
    // For this class picoffy takes the place of the template's y, and y is 0 when the property is
    // absent. The template's x still holds.
    if (cls == "KVQ5.BOTTOMBARBUTTON" && name == "picture") {
      const auto off = props::element_prop_number(screen, element, "picoffy");
      y = off ? static_cast<float>(kvq_base::saturating_cast<std::int32_t>(*off)) : 0.0f;
    }
    std::uint64_t flip = 0;
    std::int32_t part_flip = -1;
    if (const auto f = props::element_attr_value(element, *part, "flip"))
      part_flip = props::eval_property_int(screen, element, *f, 0);
    // The part's own flip wins if it is not negative. Zero counts as set, so it blocks the
    // element's flip; -1 lets that through.
    if (part_flip >= 0) flip = static_cast<std::uint64_t>(part_flip);
    else if (const auto own = lc::lc_element_int(element, "flip")) flip = static_cast<std::uint64_t>(*own);
    if (n == out.size()) out.emplace_back();
    PicturePart& pp = out[n++];
    pp.path.assign(*path);
    pp.entry = entry;
    pp.x = x;
    pp.y = y;
    pp.flip = flip;
  }
  return n;
}

}  // namespace kvq_game::layout::picture_draw
