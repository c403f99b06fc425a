/*
 * Builds the race dashboard as a sprite list: dials, info boxes, clock, notice and start
 * countdown. build_dashboard empties the list, then draws each gauge at its layout position and
 * passes its sprites to tray, which anchors and slides them as one group. That works because the
 * list's size is noted before a gauge is drawn and tray runs before the next gauge adds anything.
 * The notice and the countdown are drawn in place without a tray.
 */
#include "open_driftmoor/hud/race/dashboard.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/numeric.hpp"
#include "kvq_race/race/race_time.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::hud::race {
namespace {

using geometry::FrameRect;
using geometry::kFullUv;
using geometry::kWhite;
using geometry::Rgba;

constexpr Rgba kLabelGrey{0.706f, 0.706f, 0.706f, 1.0f};
constexpr Rgba kAmber{0.98f, 0.706f, 0.0f, 1.0f};

Rgba hud_colour(const art::HudArt& art) {
  return {art.hud_colour[0], art.hud_colour[1], art.hud_colour[2], art.hud_colour[3]};
}

// first must be the list's size from before the element was drawn, because everything from there
// to the end is moved. The position and width have to equal the element's entry in kPlacementKeys
// for a stored placement to be found.
void tray(Sprites& sprites, std::size_t first, FramePoint at, float w, float h, std::uint32_t steps,
          geometry::TrayState state, std::uint32_t mode = 1) {
  geometry::place_hud_tray(sprites, first, {at.x, at.y, w, h}, steps, state, mode);
}

// Indexed by the countdown's n, from 0 to 15. The digit reads entries from 5 on, shrinking from 8
// times its size to 1; the five leading zeros belong to the ticks that show the previous digit
// instead.
constexpr std::array<float, 16> kZoom{0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 1, 1, 1};
constexpr std::array<std::uint8_t, 16> kAlpha{128, 128, 128, 128, 128, 63, 63, 63, 63, 128, 128, 128, 191, 191, 128, 128};
constexpr std::array<std::array<float, 2>, 3> kDigitSize{{{45, 58}, {44, 57}, {41, 55}}};
constexpr std::array<std::array<float, 2>, 3> kOutlineSize{{{47, 60}, {46, 59}, {44, 57}}};

void centred(Sprites& sprites, art::TextureId texture, float w, float h, const Rgba& colour) {
  // Whole-pixel halves keep the corner on a pixel: a width of 45 gives 22 and starts at x = 298.
  const float hw = std::trunc(w / 2.0f), hh = std::trunc(h / 2.0f);
  geometry::push_rect(sprites, texture, {320.0f - hw, 240.0f - hh, w, h}, kFullUv, colour);
}

// Works in phases of 64 ticks: b is the phase from 1 to 3, m the tick within it, and n the same
// progress in 16 steps. Tick 300 gives b = 1, m = 44 and n = (44 * 15 + 15) / 64 = 10. The caller
// starts at tick 256, the beginning of phase 1.
void countdown(art::HudArt& art, Sprites& sprites, std::uint64_t ticks) {
  const std::uint64_t b = ticks < 320 ? 1 : ticks < 384 ? 2 : 3;
  const std::uint64_t m = ticks % 64;
  const std::uint64_t n = (m * 15 + 15) / 64;
  if (art.circles_present) {
    geometry::push_rect(sprites, art.circle_full, {256.0f, 176.0f, 128.0f, 128.0f}, kFullUv,
                        {0.98f, 0.706f, 0.0f, 0.24705882f});
    geometry::push_rect(sprites, art.circle_outline, {256.0f, 176.0f, 128.0f, 128.0f}, kFullUv,
                        {0.98f, 0.706f, 0.0f, 0.5019608f});
  }
  // The film leader's cross lines through the centre, over the whole HUD screen (meant, not a seam).
  const auto screen = geometry::hud_screen();
  const auto o = geometry::frame_origin();
  const Rgba line{0.0f, 0.0f, 0.0f, 0.5019608f};
  // Minus the frame origin is the screen's left or top edge in frame coordinates.
  geometry::push_flat(sprites, art, {static_cast<float>(-o[0]), 240.0f, static_cast<float>(screen[0]), 1.0f}, line);
  geometry::push_flat(sprites, art,
                      {static_cast<float>(static_cast<std::int64_t>(screen[0] / 2) - o[0]), static_cast<float>(-o[1]),
                       1.0f, static_cast<float>(screen[1])},
                      line);
  // For the first 21 ticks the previous phase's digit stays at normal size; phase 1 has none, so
  // nothing is shown. At m = 21, n becomes 5 and the new digit starts its zoom.
  if (m < 21) {
    if (b >= 2 && art.countdown[b - 2].present) {
      const auto s = kDigitSize[b - 2];
      centred(sprites, art.countdown[b - 2].texture, s[0], s[1], {1.0f, 1.0f, 1.0f, 0.5019608f});
    }
  } else if (art.countdown[b - 1].present) {
    const auto s = kDigitSize[b - 1];
    const float z = kZoom[n];
    // Sizes are rounded down to even numbers so that centred can halve them exactly. At zoom 3 the
    // 45 x 58 digit becomes 134 x 174.
    const float w = 2.0f * std::trunc(std::trunc(s[0] * z) / 2.0f), h = 2.0f * std::trunc(std::trunc(s[1] * z) / 2.0f);
    centred(sprites, art.countdown[b - 1].texture, w, h, {1.0f, 1.0f, 1.0f, kAlpha[n] / 255.0f});
  }
  // place_overlays runs opposite to the phases: phase 1 uses index 2, phase 3 index 0. The opacity
  // climbs from 0 to 224 in steps of 32 twice per phase.
  if (const auto& outline = art.place_overlays[3 - b]; outline.present) {
    const auto s = kOutlineSize[b - 1];
    centred(sprites, outline.texture, s[0], s[1], {1.0f, 1.0f, 1.0f, static_cast<float>((n % 8) * 32) / 255.0f});
  }
  // The previous phase's outline, fading out. n = 0 is handled apart to avoid dividing by zero,
  // and n = 1 gives 256 % 256 = 0, so it appears at n = 2 with 128 and falls to 17 at n = 15.
  if (b >= 2 && art.place_overlays[4 - b].present) {
    const auto s = kOutlineSize[b - 2];
    const float a = n == 0 ? 0.0f : static_cast<float>((256 / n) % 256) / 255.0f;
    centred(sprites, art.place_overlays[4 - b].texture, s[0], s[1], {1.0f, 1.0f, 1.0f, a});
  }
  // The wipe: n + 1 dark sectors clockwise from twelve o'clock.
  static constexpr std::array<std::array<float, 2>, 17> kEdge{{{320, 0}, {480, 0}, {640, 0}, {640, 120}, {640, 240},
                                                               {640, 360}, {640, 480}, {480, 480}, {320, 480}, {160, 480},
                                                               {0, 480}, {0, 360}, {0, 240}, {0, 120}, {0, 0}, {160, 0},
                                                               {320, 0}}};
  const float W = static_cast<float>(screen[0]), H = static_cast<float>(screen[1]);
  // Stretches a 640 x 480 point over the whole screen, then takes off the origin to return to
  // frame coordinates.
  const auto frame_of = [&](std::array<float, 2> e) {
    return FramePoint{e[0] * W / 640.0f - static_cast<float>(o[0]), e[1] * H / 480.0f - static_cast<float>(o[1])};
  };
  const FramePoint centre = frame_of({320.0f, 240.0f});
  const Rgba shade{0.0f, 0.0f, 0.0f, 0.2f};
  // n reaches 15 at most, so j + 1 stops at 16, the repeated first point that closes the circle.
  for (std::uint64_t j = 0; j <= n; ++j) {
    geometry::push_triangle(sprites, art, {centre, frame_of(kEdge[j]), frame_of(kEdge[j + 1])}, {shade, shade, shade});
  }
}

void corner_brackets(art::HudArt& art, Sprites& sprites, float w) {
  // For a text 100 wide, left is 320 - 50 - 5 = 265 and right is 50 + 325 = 375.
  const float left = std::trunc(320.0f - w / 2.0f - 5.0f), right = std::trunc(w / 2.0f + 325.0f);
  const float top = 235.0f, bottom = 261.0f;
  // Each corner: a 5 x 1 stroke and a 1 x 5 stroke pointing inward.
  geometry::push_flat(sprites, art, {left, top, 5.0f, 1.0f}, kAmber);
  geometry::push_flat(sprites, art, {left, top, 1.0f, 5.0f}, kAmber);
  // right and bottom name the last pixel column and row, so strokes of length 5 begin 4 before
  // them.
  geometry::push_flat(sprites, art, {right - 4.0f, top, 5.0f, 1.0f}, kAmber);
  geometry::push_flat(sprites, art, {right, top, 1.0f, 5.0f}, kAmber);
  geometry::push_flat(sprites, art, {left, bottom, 5.0f, 1.0f}, kAmber);
  geometry::push_flat(sprites, art, {left, bottom - 4.0f, 1.0f, 5.0f}, kAmber);
  geometry::push_flat(sprites, art, {right - 4.0f, bottom, 5.0f, 1.0f}, kAmber);
  geometry::push_flat(sprites, art, {right, bottom - 4.0f, 1.0f, 5.0f}, kAmber);
}

}  // namespace

std::string clock_text(std::uint64_t v) {
  return kvq_game::race::race_time::format_race_time(v, kvq_game::race::race_time::kHudRaceTimeCapTicks);
}

// Draws the face, the needle turned about c, and the cap over the pivot. A scale with no units
// gets no needle.
void draw_dial(art::HudArt& art, Sprites& sprites, FramePoint c, const DialArt& dial, const art::DialSpec& scale,
               std::int32_t value) {
  if (art.replay_bar_backdrop && art.circle_tach.present) {
    geometry::push_rect(sprites, art.circle_tach.texture, {c.x - 64.0f, c.y - 64.0f, 128.0f, 128.0f}, kFullUv,
                        {0.0f, 0.0f, 0.0f, 0.5019608f});
  }
  geometry::push_rect(sprites, dial.dial, {c.x - 64.0f, c.y - 64.0f, 128.0f, 128.0f}, kFullUv, kWhite);
  if (scale.total_units >= 1) {
    // Values outside the scale rest on its ends. The angle counts down: with 161 units of 1500
    // thousandths, value 0 lies 240 degrees past start_deg and value 160 lies on it.
    const std::int32_t k = std::clamp<std::int32_t>(value, 0, scale.total_units - 1);
    const float a = static_cast<float>(scale.start_deg) +
                    static_cast<float>(scale.deg_per_unit_x1000) * static_cast<float>(scale.total_units - 1 - k) / 1000.0f;
    const float w = dial.needle.width, h = dial.needle.height;
    // The pivot is measured from the needle's bottom, py from its top: height 40 and pivot 10 give
    // 0.75. The image is placed so that this point falls on c, and the anchor makes it the centre
    // of rotation.
    const float py = h == 0.0f ? 1.0f : 1.0f - dial.pivot / h;
    auto& s = geometry::push_rect(sprites, dial.needle.texture, {c.x - 0.5f * w, c.y - py * h, w, h}, kFullUv, kWhite);
    // Rotation is in full turns, and an angle of 90 degrees leaves the image unturned.
    s.rotation = (90.0f - a) / 360.0f;
    s.anchor = {0.5f, py};
  }
  if (art.needle_cap.present) {
    geometry::push_rect(sprites, art.needle_cap.texture, {c.x - 10.0f, c.y - 10.0f, 20.0f, 20.0f}, kFullUv, kWhite);
  }
}

void draw_info_box(art::HudArt& art, Sprites& sprites, float /*aspect*/, const FrameRect& r, std::string_view value,
                   std::string_view label, const Rgba& value_colour) {
  if (art.replay_bar_backdrop) {
    geometry::push_rect(sprites, art.replay_bar_texture, {r.x + 1.0f, r.y + 1.0f, r.w, r.h}, geometry::kVerticalUv, kWhite);
  }
  // Truncated so the one-pixel line falls on a whole row: 17 for a box 35 high.
  const float half = std::trunc(r.h / 2.0f);
  if (half > 0.0f && art.replay_bar_backdrop && art.dash_shown) {
    geometry::push_flat(sprites, art, {r.x, r.y + half, r.w, 1.0f},
                        {art.hud_colour[0], art.hud_colour[1], art.hud_colour[2], 0.24705882f});
  }
  const float w = geometry::measure_text_run(art, value, 18.0f);
  // The value ends 5 pixels from the right edge at the top; the label starts 5 pixels from the
  // left at the bottom.
  geometry::emit_text_run(art, sprites, value, r.x + r.w - 5.0f - w, r.y + 2.0f, 18.0f, value_colour);
  geometry::emit_text_run(art, sprites, label, r.x + 5.0f, r.y + r.h - 18.0f, 18.0f, kLabelGrey);
}

// For the speedometer and the tachometer, 2 selects the dial and 1 the info box; other values show
// neither. Dials are drawn without a font, the boxes and the notice need one.
void build_dashboard(art::HudArt& art, float aspect, const DashInputs& f, Sprites& out) {
  out.clear();
  const auto& L = f.layout;
  const auto& t = f.texts;
  if (t.speedometer == 2) {
    const std::size_t first = out.size();
    draw_dial(art, out, {L[5].x + 64.0f, L[5].y + 64.0f}, {art.speedo_dial, art.speedo_needle, art.speedo_needle_pivot},
              art.speedo_spec, kvq_base::saturating_cast<std::int32_t>(f.speed_value));
    tray(out, first, L[5], 128.0f, 128.0f, f.box_steps, f.box_state);
  }
  if (t.tach == 2 && art.tach_present) {
    const std::size_t first = out.size();
    // The dial takes tenths: an engine speed of 3000 with rev_scale 1 gives 3750 / 10 = 375.
    const std::int32_t rpm = kvq_base::saturating_cast<std::int32_t>(f.engine_speed * t.rev_scale + 750.0f) / 10;
    draw_dial(art, out, {L[4].x + 64.0f, L[4].y + 64.0f}, {art.tach_dial, art.tach_needle, art.tach_needle_pivot},
              art.tach_spec, rpm);
    tray(out, first, L[4], 128.0f, 128.0f, f.box_steps, f.box_state);
  }
  if (art.default_font) {
    const Rgba colour = hud_colour(art);
    if (t.speedometer == 1) {
      const std::size_t first = out.size();
      draw_info_box(art, out, aspect, {L[1].x, L[1].y, 73.0f, 35.0f}, t.speed, t.units, colour);
      tray(out, first, L[1], 73.0f, 35.0f, f.box_steps, f.box_state);
    }
    if (t.show_gear) {
      const std::size_t first = out.size();
      draw_info_box(art, out, aspect, {L[0].x, L[0].y, 85.0f, 35.0f}, t.gear, t.gear_label, colour);
      tray(out, first, L[0], 85.0f, 35.0f, f.box_steps, f.box_state, 2);
    }
    if (t.tach == 1) {
      char digits[16];
      const std::int32_t rpm = kvq_base::saturating_cast<std::int32_t>(f.engine_speed);
      // Padded to four digits, so 850 reads 0850, and anything below 1 reads 0000. The longest
      // 32-bit number has ten digits and fits the buffer.
      const auto end = rpm < 1 ? fmt::format_to_n(digits, sizeof digits, "0000").out
                               : fmt::format_to_n(digits, sizeof digits, "{:04}", rpm).out;
      const std::size_t first = out.size();
      draw_info_box(art, out, aspect, {L[3].x, L[3].y, 73.0f, 35.0f},
                    std::string_view(digits, static_cast<std::size_t>(end - digits)), t.tach_label, colour);
      tray(out, first, L[3], 73.0f, 35.0f, f.box_steps, f.box_state);
    }
    if (f.progress) {
      // While the clock is not running, the time is counted from kStartTicks. Earlier ticks give
      // 0, since the unsigned subtraction would wrap.
      const std::uint64_t base = f.clock_running ? f.clock_ticks : (f.race_ticks > kStartTicks ? f.race_ticks - kStartTicks : 0);
      const std::int64_t signed_t = static_cast<std::int64_t>(std::min<std::uint64_t>(base, INT64_MAX));
      const std::int64_t sum = signed_t > INT64_MAX - f.penalty_ticks && f.penalty_ticks > 0 ? INT64_MAX : signed_t + f.penalty_ticks;
      // A penalty below zero can take the sum under zero; its size is then shown without a sign,
      // so -150 reads as 150 ticks. Subtracting as unsigned gets the size without negating a
      // signed value.
      const std::uint64_t v = sum < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(sum) : static_cast<std::uint64_t>(sum);
      const std::string text = clock_text(v);
      const Rgba c = f.event_alert ? Rgba{1.0f, 0.0f, 0.0f, 0.8f} : colour;
      const std::size_t first = out.size();
      draw_info_box(art, out, aspect, {L[2].x, L[2].y, 73.0f, 35.0f}, text, t.clock_label, c);
      tray(out, first, L[2], 73.0f, 35.0f, f.dash_steps, f.dash_state);
    }
    if (f.blink != 0) {
      const float w = geometry::measure_text_run(art, t.notice, 18.0f);
      geometry::emit_text_run(art, out, t.notice, std::trunc(320.0f - w / 2.0f), 240.0f, 18.0f, kAmber);
      corner_brackets(art, out, w);
    }
  }
  // Drawn last and outside the font check, as it consists of images and flat shapes. Both ends of
  // the tick range are included.
  if (f.live && f.race_ticks >= 256 && f.race_ticks <= kStartTicks) countdown(art, out, f.race_ticks);
}

}  // namespace open_driftmoor::hud::race
