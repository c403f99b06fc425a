/*
 * Builds the race information panels as sprites: a track map with markers, two damage displays, a
 * captioned picture, a list of opponents and a splash for the first three places. Each draw
 * function appends to the caller's sprite list, backgrounds before the pictures and text that
 * belong on top, and keeps no running state of its own. Art data supplies textures, the HUD colour
 * and the text measurements, which right-aligned text needs before it can be placed. The splash
 * has no timer either: it works out its phase from the tick count it is given on each call.
 */
#include "open_driftmoor/hud/race/info.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/text.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::hud::race {
namespace {

using geometry::FrameRect;
using geometry::kFullUv;
using geometry::kHorizontalUv;
using geometry::kVerticalUv;
using geometry::kWhite;
using geometry::rgba_bytes;

constexpr Rgba kBlack{0.0f, 0.0f, 0.0f, 1.0f};

float trunc_f(float v) { return std::trunc(v); }
std::int64_t whole(double v) { return kvq_base::saturating_cast<std::int64_t>(v); }

Rgba rgb(const std::array<float, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

void backdrop(const art::HudArt& art, Sprites& sprites, const FrameRect& r) {
  if (art.replay_bar_backdrop) geometry::push_rect(sprites, art.replay_bar_texture, r, kVerticalUv, kWhite);
}

// Needs dash_shown in addition to the flag that controls the backdrop, so a panel can have its
// background without this line.
void divider(const art::HudArt& art, Sprites& sprites, const FrameRect& r) {
  if (art.replay_bar_backdrop && art.dash_shown)
    geometry::push_flat(sprites, art, r, {art.hud_colour[0], art.hud_colour[1], art.hud_colour[2], 63.0f / 255.0f});
}

// The text is measured at the same size it is drawn at; otherwise its right edge would miss
// `right`.
void text_right(art::HudArt& art, Sprites& sprites, std::string_view text, float right, float y, float size,
                const Rgba& colour) {
  geometry::emit_text_run(art, sprites, text, right - geometry::measure_text_run(art, text, size), y, size, colour);
}

Rgba title_colour(const art::HudArt& art, bool alert) {
  if (!alert) return kGrey;
  const std::array<float, 4> red{1.0f, 0.023529412f, 0.023529412f, 0.8f};
  // An alert title is normally red. If the HUD colour is exactly the red above, alpha included,
  // yellow is used so that the alert still stands out.
  return art.hud_colour == red ? Rgba{1.0f, 1.0f, 0.0f, 0.8f} : Rgba{1.0f, 0.0f, 0.0f, 0.8f};
}

// A short decimal text without allocation.
struct Digits {
  std::array<char, 24> buf{};
  std::size_t n = 0;
  template <class... A>
  explicit Digits(fmt::format_string<A...> f, A&&... a) {
    // format_to_n writes at most 24 characters and cuts off the rest, and `out` marks the end of
    // what was written.
    n = static_cast<std::size_t>(fmt::format_to_n(buf.data(), buf.size(), f, std::forward<A>(a)...).out - buf.data());
  }
  // The view points into buf and is not null-terminated, so the Digits object has to outlive its
  // use.
  std::string_view view() const { return {buf.data(), std::min(n, buf.size())}; }
};

}  // namespace

// Turns a percentage into a level, one per ten percent: 50 gives 5 and 100 gives 10.
std::int32_t damage_level(float p) { return kvq_base::saturating_cast<std::int32_t>(p * 10.0f * 0.01f); }

// Levels below 1 get a fainter green, 1 to 10 pick a row of the table, and higher ones reuse the
// last row. Level 3, for example, reads index 2.
Rgba damage_level_colour(std::int32_t g) {
  static constexpr std::array<std::array<std::uint8_t, 4>, 10> kLevels{{{5, 130, 40, 170},
                                                                        {2, 145, 45, 170},
                                                                        {0, 155, 50, 170},
                                                                        {255, 225, 0, 170},
                                                                        {255, 205, 5, 170},
                                                                        {255, 180, 5, 170},
                                                                        {255, 160, 5, 170},
                                                                        {220, 110, 5, 170},
                                                                        {220, 70, 5, 170},
                                                                        {220, 25, 5, 170}}};
  if (g < 1) return rgba_bytes(5, 130, 40, 85);
  const auto& c = kLevels[static_cast<std::size_t>(std::min(g, 10) - 1)];
  return rgba_bytes(c[0], c[1], c[2], c[3]);
}

// Drops characters from the end until the name is at most 55 wide at size 14. The result is a view
// into the caller's text, has no ellipsis, and may be empty.
std::string_view shortened_name(art::HudArt& art, std::string_view name) {
  // Checking once is enough, because the cuts below fall on character boundaries and leave valid
  // text valid.
  const bool utf8 = kvq_formats::text::is_valid_utf8(name);
  while (!name.empty() && geometry::measure_text_run(art, name, 14.0f) > 55.0f) {
    // In UTF-8 text the cut moves back over continuation bytes to the lead byte, so a character
    // goes as a whole. For a name ending in the two bytes C3 A9, both are removed. Other encodings
    // lose one byte at a time.
    std::size_t cut = name.size() - 1;
    if (utf8) {
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u) --cut;
    }
    name = name.substr(0, cut);
  }
  return name;
}

// Without a track map nothing is drawn, and a collapsed map shows at most its backdrop. Markers
// are laid out from left 0 and top 358 regardless of x and y, so they line up with the map picture
// when it is placed at (0, 358).
void draw_map(art::HudArt& art, Sprites& sprites, float /*aspect*/, float x, float y,
              const std::optional<MapTexts>& texts, std::span<const MapMarker> markers, float marker_scale,
              bool collapsed) {
  if (!art.track_map) return;
  if (collapsed) {
    backdrop(art, sprites, {x + 1.0f, y + 1.0f, 120.0f, 120.0f});
    return;
  }
  if (art.replay_bar_backdrop)
    geometry::push_flat(sprites, art, {x + 1.0f, y + 1.0f, 120.0f, 120.0f}, {0.0f, 0.0f, 0.0f, 63.0f / 255.0f});
  geometry::push_rect(sprites, art.track_map->texture, {x, y, 120.0f, 120.0f}, kFullUv, kWhite);
  if (texts) {
    const float ty = y + 102.0f;
    geometry::emit_text_run(art, sprites, texts->label, 0.9375f, ty, 18.0f, kGrey);
    // The suffix ends at 115 and the value ends where the suffix begins, so the suffix has to be
    // measured first.
    const float sx = 115.0f - geometry::measure_text_run(art, texts->suffix, 18.0f);
    geometry::emit_text_run(art, sprites, texts->suffix, sx, ty, 18.0f, kGrey);
    text_right(art, sprites, texts->value, sx, ty, 18.0f, rgb(art.hud_colour));
  }
  const auto [cx, cz] = art.map_view_centre;
  const float k = art.map_view_scale;
  const auto [hx, hz] = art.map_view_heading;
  // A zero heading means a map that does not turn; world x and z then map straight to right and
  // down.
  const bool turn = hx != 0.0f || hz != 0.0f;
  const auto place = [&](float px, float pz) {
    float dx = px - cx, dz = pz - cz;
    if (turn) {
      // Rotates the offset so that the heading points up. With heading (1, 0), a point 10 ahead
      // has dx = 10 and dz = 0, which becomes tx = 0 and tz = -10. The heading should have length
      // 1, or distances are scaled with it.
      const float tx = dx * hz - dz * hx;
      const float tz = -(dz * hz + dx * hx);
      dx = tx;
      dz = tz;
    }
    return std::array<float, 2>{dx * k + 60.0f, dz * k + 60.0f};
  };
  const geometry::TextureId texture = art.radar.present ? art.radar.texture : art.white_texture;
  for (const auto& m : markers) {
    const auto p = place(m.position[0], m.position[2]);
    // Tests the marker's centre only, so a marker near the edge may stick out by half its size.
    // The negated form also drops NaN positions.
    if (!(p[0] >= 0.0f && p[0] <= 120.0f && p[1] >= 0.0f && p[1] <= 120.0f)) continue;
    // A marker is never smaller than one unit, however far the view is zoomed out.
    const float sw = std::max(2.0f * m.half_extents[0] * marker_scale * k, 1.0f);
    const float sh = std::max(2.0f * m.half_extents[1] * marker_scale * k, 1.0f);
    // Projecting a second point, one orientation step ahead, carries the map's own turn into the
    // marker's angle.
    const auto a = place(m.position[0] + m.orientation[0], m.position[2] + m.orientation[2]);
    auto& s = geometry::push_rect(sprites, texture, {p[0] - sw / 2.0f, 358.0f + p[1] - sh / 2.0f, sw, sh}, kFullUv,
                                  m.corners[0]);
    // The angle is a fraction of a full turn, measured from up towards the right: up is 0 and
    // right is 0.25.
    s.rotation = std::atan2(a[0] - p[0], -(a[1] - p[1])) / (2.0f * std::numbers::pi_v<float>);
    // Corner colours are stored only when they differ; otherwise the single colour passed to
    // push_rect is enough.
    const bool same = std::all_of(m.corners.begin(), m.corners.end(), [&](const Rgba& c) { return c == m.corners[0]; });
    if (!same) {
      s.per_corner = 1;
      s.quad_colours = m.corners;
    }
  }
}

void draw_damage_diagram(art::HudArt& art, Sprites& sprites, float /*aspect*/, std::span<const float, 10> damage,
                         std::string_view low_label, std::string_view high_label, std::string_view title, bool alert) {
  // `picture` indexes car_pictures and `damage` the damage values. `mirror` holds the damage index
  // and downward offset of a second copy, flipped top to bottom, for a part that exists on both
  // sides.
  struct PartRow {
    std::size_t picture, damage;
    float x, y, w, h;
    std::optional<std::pair<std::size_t, float>> mirror;
  };
  static const std::array<PartRow, 6> kParts{{{3, 2, 2, 2, 52, 13, std::pair<std::size_t, float>{0, 37.0f}},
                                              {0, 1, 1, 5, 49, 44, std::nullopt},
                                              {4, 3, 54, 1, 41, 9, std::pair<std::size_t, float>{7, 43.0f}},
                                              {5, 4, 95, 4, 24, 14, std::pair<std::size_t, float>{6, 32.0f}},
                                              {2, 5, 110, 17, 9, 19, std::nullopt},
                                              {1, 8, 64, 9, 31, 35, std::nullopt}}};
  backdrop(art, sprites, {1.0f, 1.0f, 127.0f, 105.0f});
  divider(art, sprites, {0.0f, 86.0f, 127.0f, 1.0f});
  for (const auto& r : kParts) {
    const auto& pic = art.car_pictures[r.picture];
    if (!pic.present) continue;
    geometry::push_rect(sprites, pic.texture, {r.x + 5.0f, r.y + 4.0f, r.w, r.h}, kFullUv,
                        damage_level_colour(damage_level(damage[r.damage])));
    if (r.mirror) {
      // The first row is drawn at y = 2 + 4 = 6 and its flipped copy at 2 + 4 + 37 - 1 = 42.
      // Swapping the v coordinates does the flip, and the copy is coloured by its own damage
      // value.
      geometry::push_rect(sprites, pic.texture, {r.x + 5.0f, r.y + 4.0f + r.mirror->second - 1.0f, r.w, r.h},
                          {0.0f, 1.0f, 1.0f, 0.0f}, damage_level_colour(damage_level(damage[r.mirror->first])));
    }
  }
  if (art.car_pictures[6].present) {
    const Rgba ink{0.0f, 0.0f, 0.0f, 0.8f};
    geometry::push_rect(sprites, art.car_pictures[6].texture, {5.0f, 4.0f, 120.0f, 27.0f}, kFullUv, ink);
    // The same picture serves both halves of the car, the lower one flipped. The upper half ends
    // at 31 and the lower starts at 30, so they overlap by one unit and leave no seam.
    geometry::push_rect(sprites, art.car_pictures[6].texture, {5.0f, 30.0f, 120.0f, 27.0f}, {0.0f, 1.0f, 1.0f, 0.0f}, ink);
  }
  const Rgba hud = rgb(art.hud_colour);
  geometry::emit_text_run(art, sprites, low_label, 5.0f, 60.0f, 11.0f, hud);
  text_right(art, sprites, high_label, 121.0f, 60.0f, 11.0f, hud);
  geometry::push_rect(sprites, art.grad_green_yellow, {5.0f, 74.0f, 58.0f, 6.0f}, kHorizontalUv, kWhite);
  // Continues where the first gradient ends, at 5 + 58 = 63, to form one scale from green to red.
  geometry::push_rect(sprites, art.grad_yellow_red, {63.0f, 74.0f, 59.0f, 6.0f}, kHorizontalUv, kWhite);
  geometry::emit_text_run(art, sprites, title, 5.0f, 87.0f, 18.0f, title_colour(art, alert));
}

// Shows four labelled values, either as percentages or as bars, under a shared title.
void draw_damage_table(art::HudArt& art, Sprites& sprites, float /*aspect*/, const std::array<std::int32_t, 4>& values,
                       const std::array<std::string_view, 4>& labels, std::string_view title, bool show_numbers,
                       bool alert) {
  backdrop(art, sprites, {1.0f, 1.0f, 124.0f, 100.0f});
  divider(art, sprites, {0.0f, 81.0f, 124.0f, 1.0f});
  for (std::size_t i = 0; i < 4; ++i) {
    const float y = 20.0f * static_cast<float>(i);
    const std::int32_t v = values[i];
    geometry::emit_text_run(art, sprites, labels[i], 5.0f, y, 14.0f, kGrey);
    if (show_numbers) {
      const Digits d("{}%", v);
      text_right(art, sprites, d.view(), 119.0f, y, 11.0f, rgb(art.hud_colour));
      continue;
    }
    // A full bar is 114 wide, from 5 to 119. The product is taken in 64 bits so that a large value
    // cannot overflow it. A value of 50 gives 57.
    const std::int32_t f = static_cast<std::int32_t>(std::int64_t{v} * 114 / 100);
    geometry::push_flat(sprites, art, {5.0f, y + 14.0f, static_cast<float>(f), 3.0f}, rgba_bytes(215, 10, 15, 255));
    if (v != 100) {
      // Fills the gap between the bar's end and 119 in a second colour. At 50 that is 62 to 119.
      // Above 100 the ends swap and the width stays positive: 110 gives f = 125 and a strip from
      // 119 to 130.
      const float a = std::min(static_cast<float>(f) + 5.0f, 119.0f), b = std::max(static_cast<float>(f) + 5.0f, 119.0f);
      geometry::push_flat(sprites, art, {a, y + 14.0f, b - a, 3.0f}, rgba_bytes(165, 140, 10, 200));
    }
  }
  geometry::emit_text_run(art, sprites, title, 5.0f, 82.0f, 18.0f, title_colour(art, alert));
}

void draw_picture_box(art::HudArt& art, Sprites& sprites, float /*aspect*/, float x, float y,
                      geometry::TextureId texture, std::string_view caption) {
  backdrop(art, sprites, {x + 1.0f, y + 1.0f, 59.0f, 85.0f});
  geometry::push_rect(sprites, texture, {x + 2.0f, y + 2.0f, 54.0f, 64.0f}, kFullUv, kWhite);
  // The caption's y is truncated, so it sits on a whole unit even if the box does not.
  geometry::emit_text_run(art, sprites, caption, x + 5.0f, trunc_f(y + 67.0f), 18.0f, kGrey);
}

void draw_opponent_box(art::HudArt& art, Sprites& sprites, float /*aspect*/, const OpponentBox& box) {
  const auto [x, y] = box.position;
  const std::size_t n = box.rows.size();
  const float nf = static_cast<float>(n);
  // One line of 15 per opponent, one for the title, and 4 spare. Three opponents give 64, with the
  // divider at y + 47 and the title at y + 46.
  const float b = (1.0f + nf) * 15.0f + 4.0f;
  backdrop(art, sprites, {x + 1.0f, y + 1.0f, 138.0f, b});
  divider(art, sprites, {x, y + nf * 15.0f + 2.0f, 138.0f, 1.0f});
  const Rgba hud = rgb(art.hud_colour);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& row = box.rows[i];
    const float fi = static_cast<float>(i);
    const float ry = y + 2.0f + 15.0f * fi;
    geometry::push_flat(sprites, art, {x + 5.0f, trunc_f(y + 6.0f) + 15.0f * fi, 8.0f, 8.0f}, row.colour);
    geometry::emit_text_run(art, sprites, shortened_name(art, row.name), x + 18.0f, ry, 14.0f, kGrey);
    // net_infos may be shorter than the rows or hold empty entries; such rows show their plain
    // value and no connection mark.
    const std::optional<OpponentNetInfo>* net = i < box.net_infos.size() ? &box.net_infos[i] : nullptr;
    if (net != nullptr && *net && (*net)->remark) {
      // A remark replaces the value and starts at x + 125, the point where the value would have
      // ended.
      geometry::emit_text_run(art, sprites, *(*net)->remark, x + 125.0f, ry, 18.0f, hud);
    } else {
      text_right(art, sprites, row.value, trunc_f(x + 125.0f), ry, 11.0f, hud);
    }
    if (net != nullptr && *net && art.ping_meter.present)
      geometry::push_rect(sprites, art.ping_meter.texture, {x + 131.0f, ry + 4.0f, 5.0f, 5.0f}, kFullUv,
                          (*net)->lag_colour);
  }
  geometry::emit_text_run(art, sprites, box.title, x + 5.0f, y + b - 18.0f, 18.0f, kGrey);
  if (box.position_hidden) return;
  // Space is reserved using the sample digit 4 instead of the real numbers, so the counter does
  // not shift as they change. With x = 0, u = 14 and a small 4 that is 6 wide, v is 113, the own
  // row starts at 110 and the count at 124.
  const float u = geometry::measure_text_run(art, "4/", 18.0f);
  const float v = trunc_f(trunc_f(x + 133.0f - u) - geometry::measure_text_run(art, "4", 14.0f));
  const Digits own("{}/", box.own_row);
  geometry::emit_text_run(art, sprites, own.view(), v - 3.0f, y + b - 18.0f, 18.0f, hud);
  const Digits count("{}", n);
  geometry::emit_text_run(art, sprites, count.view(), trunc_f(v - 3.0f + u), y + b - 18.0f, 14.0f, kGrey);
}

// Places other than 1 to 3 draw nothing. Outside a tournament the trophy fades in at the centre.
// In a tournament, overlays cycle until tick 176, the trophy appears in growing steps until 192,
// and then everything slides up and left while shrinking to half size.
void draw_place_splash(art::HudArt& art, Sprites& sprites, float /*aspect*/, std::uint64_t place, std::uint64_t ticks,
                       bool tournament) {
  if (place < 1 || place > 3) return;
  static constexpr std::array<std::array<std::uint8_t, 3>, 3> kColours{{{255, 190, 2}, {180, 180, 180}, {195, 100, 5}}};
  static constexpr std::array<std::array<float, 2>, 3> kTrophies{{{42, 55}, {44, 57}, {45, 59}}};
  static constexpr std::array<std::array<float, 2>, 8> kOverlays{
      {{44, 57}, {46, 59}, {47, 60}, {48, 57}, {43, 58}, {44, 59}, {41, 57}, {45, 59}}};
  const auto& pc = kColours[place - 1];
  const Rgba c = rgba_bytes(pc[0], pc[1], pc[2], 255);
  const auto screen = geometry::hud_screen();
  const auto o = geometry::frame_origin();
  const double W = screen[0], H = screen[1];
  const double ox = static_cast<double>(o[0]), oy = static_cast<double>(o[1]);
  double cx = std::trunc(W / 2.0), cy = std::trunc(H / 2.0);
  double e = 1.0;
  if (tournament && ticks >= 192) {
    const double t = static_cast<double>(ticks - 192);
    const double f02 = static_cast<double>(0.2f);
    const auto A = static_cast<double>(whole(f02 * W - 32.0)), B = static_cast<double>(whole(f02 * H));
    const auto wcx = static_cast<double>(whole(cx)), wcy = static_cast<double>(whole(cy));
    // The slide takes 32 ticks, and max holds the end point afterwards. On a screen 640 wide, A is
    // 96 and the centre 320, so after 16 ticks nx = 320 - 224 / 2 = 208.
    const double nx = std::max(static_cast<double>(whole(cx - (wcx - A) * t / 32.0)), A);
    const double ny = std::max(static_cast<double>(whole(cy - (wcy - B) * t / 32.0)), B);
    // The scale follows the horizontal distance covered: at 208 in that example it is 1 - 0.5 *
    // 112 / 224 = 0.75. The equality case avoids dividing by zero.
    e = wcx == A ? 0.5 : 1.0 - 0.5 * (wcx - nx) / (wcx - A);
    cx = nx;
    cy = ny;
  }
  // Screen positions become frame positions by subtracting the frame's origin. The edges below are
  // converted the same way, so the lines span the whole screen and not just the frame.
  const float px = static_cast<float>(cx - ox), py = static_cast<float>(cy - oy);
  const float ef = static_cast<float>(e);
  const float r = std::trunc(64.0f * ef);
  const auto line = [&](float x0, float y0, float x1, float y1, const Rgba& colour) {
    // Accepts end points in either order, and gives horizontal and vertical lines a thickness of
    // 1.
    geometry::push_flat(sprites, art,
                        {std::min(x0, x1), std::min(y0, y1), std::max(std::fabs(x1 - x0), 1.0f),
                         std::max(std::fabs(y1 - y0), 1.0f)},
                        colour);
  };
  const float left = static_cast<float>(-ox), right = static_cast<float>(W - ox);
  const float top = static_cast<float>(-oy), bottom = static_cast<float>(H - oy);
  const Rgba faint{1.0f, 1.0f, 1.0f, 0.4f};
  line(left, py, right, py, faint);
  line(px, top, px, bottom, faint);
  // Moves to the next of five patterns every 9 ticks, beginning with pattern 1. The arms and the
  // mirrored congrats picture share this index and change together.
  const std::uint64_t f = ((ticks / 9) + 1) % 5;
  enum Dir { kLeft, kBottom, kTop, kRight, kUp, kDown };
  // In each row the first two arms run from a screen edge to the circle, the last two from the
  // centre to its rim, and together they cover all four directions. Position matters: kUp or kDown
  // in the first half, or kTop or kBottom in the second, would fall through to the right-hand arm.
  static constexpr std::array<std::array<Dir, 4>, 5> kArms{{{kLeft, kBottom, kUp, kRight},
                                                            {kLeft, kBottom, kUp, kRight},
                                                            {kLeft, kTop, kRight, kDown},
                                                            {kTop, kRight, kLeft, kDown},
                                                            {kRight, kBottom, kUp, kLeft}}};
  for (std::size_t i = 0; i < 4; ++i) {
    const Dir d = kArms[f][i];
    if (i < 2) {
      switch (d) {
        case kLeft: line(left, py, px - r, py, c); break;
        case kBottom: line(px, py + r, px, bottom, c); break;
        case kTop: line(px, top, px, py - r, c); break;
        default: line(px + r, py, right, py, c); break;
      }
    } else {
      switch (d) {
        case kUp: line(px, py, px, py - r, c); break;
        case kDown: line(px, py, px, py + r, c); break;
        case kLeft: line(px, py, px - r, py, c); break;
        default: line(px, py, px + r, py, c); break;
      }
    }
  }
  const FrameRect square{px - 64.0f * ef, py - 64.0f * ef, 128.0f * ef, 128.0f * ef};
  if (art.circle_full_2.present) geometry::push_rect(sprites, art.circle_full_2.texture, square, kFullUv, kWhite);
  if (art.circle_outline_2.present) geometry::push_rect(sprites, art.circle_outline_2.texture, square, kFullUv, kWhite);
  if (art.congrats.present) {
    static constexpr std::array<std::uint8_t, 5> kMirror{2, 3, 0, 2, 1};
    const std::uint8_t m = kMirror[f];
    // Bit 0 flips the picture left to right and bit 1 top to bottom, by swapping texture
    // coordinates.
    const bool lr = (m & 1u) != 0, ud = (m & 2u) != 0;
    geometry::push_rect(sprites, art.congrats.texture, square,
                        {lr ? 1.0f : 0.0f, ud ? 1.0f : 0.0f, lr ? 0.0f : 1.0f, ud ? 0.0f : 1.0f}, kWhite);
  }
  const auto centred = [&](const art::HudPicture& pic, std::array<float, 2> size, float scale, const Rgba& colour) {
    if (!pic.present) return;
    const float w = size[0] * scale, h = size[1] * scale;
    geometry::push_rect(sprites, pic.texture, {px - w / 2.0f, py - h / 2.0f, w, h}, kFullUv, colour);
  };
  const std::size_t pi = place - 1;
  if (!tournament) {
    Rgba faded = c;
    // Reaches full opacity at tick 128 and is capped there; tick 64 gives 127 / 255.
    faded[3] = static_cast<float>(std::min<std::uint64_t>(255 * ticks / 128, 255)) / 255.0f;
    centred(art.place_trophies[pi], kTrophies[pi], ef, faded);
  } else if (ticks < 176) {
    const std::size_t a = ((ticks / 5) + 1) % 8;
    centred(art.place_overlays[a], kOverlays[a], ef, c);
    // On the first tick of each step the previous overlay is added at half opacity, which softens
    // the change. At tick 10, overlay 3 is shown with 2 over it.
    if (ticks % 5 == 0) {
      const std::size_t b = (ticks / 5) % 8;
      Rgba half = c;
      half[3] = 128.0f / 255.0f;
      centred(art.place_overlays[b], kOverlays[b], ef, half);
    }
  } else if (ticks < 192) {
    // Integer division yields three sizes: scale 2 from tick 176, 4 from 182 and 6 from 187.
    const auto step = std::min<std::uint64_t>(3 * (ticks - 176) / 16, 2);
    centred(art.place_trophies[pi], kTrophies[pi], 2.0f + 2.0f * static_cast<float>(step), kWhite);
  } else {
    centred(art.place_trophies[pi], kTrophies[pi], ef, c);
  }
}

}  // namespace open_driftmoor::hud::race
