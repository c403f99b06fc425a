/*
 * Moves HUD elements from their drawn position in the 640 x 480 frame to their place on the real
 * screen. set_hud_placements fills a per-thread list of chosen positions; anchor_hud_element
 * searches it and falls back to an edge-keeping rule. place_hud_tray runs after an element's
 * sprites have been appended: it anchors the element, adds the slide offset, lets
 * realign_text_runs correct the text, and then shifts the sprites from first to the end of the
 * list.
 */
#include "open_driftmoor/hud/placement.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::hud::geometry {

// One row per layout, holding x, y and width for each element. anchor_hud_element compares these
// with the drawn rectangle by exact equality, so a number changed here must also change where the
// element is drawn, or its stored placement is no longer found.
const std::array<std::array<std::array<float, 3>, kPlacedElements>, 4> kPlacementKeys{{
    {{{555, 444, 85}, {460, 444, 73}, {427, 33, 73}, {380, 444, 73}, {512, 307, 128}, {392, 352, 128},
      {502, 1, 138}, {0, 358, 120}, {125, 0, 59}, {185, 0, 240}, {427, 0, 73}, {0, 0, 127}, {0, 0, 124}}},
    {{{554, 444, 85}, {460, 444, 73}, {427, 0, 73}, {380, 444, 73}, {512, 303, 128}, {394, 352, 128},
      {502, 0, 138}, {0, 358, 120}, {125, 0, 59}, {186, 0, 240}, {427, 36, 73}, {0, 0, 127}, {0, 0, 124}}},
    {{{555, 444, 85}, {437, 408, 73}, {427, 33, 73}, {437, 444, 73}, {512, 307, 128}, {392, 352, 128},
      {502, 1, 138}, {0, 358, 120}, {120, 0, 59}, {177, 0, 240}, {427, 0, 73}, {0, 0, 127}, {0, 0, 124}}},
    {{{427, 343, 85}, {567, 444, 73}, {525, 0, 73}, {490, 444, 73}, {116, 352, 128}, {0, 309, 128},
      {425, 0, 138}, {0, 358, 120}, {125, 0, 59}, {186, 0, 240}, {427, 0, 73}, {0, 0, 127}, {0, 0, 124}}},
}};

namespace {

struct Placements {
  std::vector<HudPlacement> list;
  bool borrowed = false;
};
thread_local Placements tl_placements;

// Clamped to the 32-bit range but returned as 64-bit, which leaves room for the sums and products
// made from it.
std::int64_t whole(double v) { return kvq_base::saturating_cast<std::int32_t>(v); }

// On a screen wider than 640, elements keep their distance to the nearer edge. At 1280 x 720, x =
// 555 with width 85 moves to 1195 and still ends at the right edge; x = 185 with width 240 crosses
// 320 and is centred at 640 - 120 = 520; y = 444 becomes 684. At 640 or less, just the final
// clamps apply.
std::array<std::int64_t, 2> default_anchor(std::int64_t X, std::int64_t Y, std::int64_t EW, std::int64_t EH) {
  const auto s = hud_screen();
  const std::int64_t W = s[0], H = s[1];
  std::int64_t px = X, py = Y;
  if (W > 640) {
    if (X > 320) {
      px = X + W - 640;
    } else if (X < 320 && X + EW > 320) {
      px = W / 2 - EW / 2;
    }
    if (Y > 240) py = Y + H - 480;
  }
  if (px + EW > W) px = W - EW;
  if (py + EH > H) py = H - EH;
  return {px, py};
}

std::array<float, 2> fractions(std::array<std::int64_t, 2> p) {
  const auto s = hud_screen();
  return {static_cast<float>(static_cast<double>(p[0]) / s[0]), static_cast<float>(static_cast<double>(p[1]) / s[1])};
}

}  // namespace

// Replaces the whole list. Passing no placements leaves it empty, so elements return to the
// default rule; a layout above 3 uses the last row of keys.
void set_hud_placements(std::uint32_t layout, const std::optional<std::array<std::array<float, 2>, 13>>& placements) {
  if (tl_placements.borrowed) kvq_base::panic("the HUD placements are already borrowed");
  auto& list = tl_placements.list;
  list.clear();
  if (!placements) return;
  const auto& keys = kPlacementKeys[std::min<std::uint32_t>(layout, 3)];
  for (std::size_t e = 0; e < kPlacedElements; ++e) {
    // Elements 11 and 12 take each other's placements.
    const std::size_t from = e == 11 ? 12 : e == 12 ? 11 : e;
    const auto& p = (*placements)[from];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;  // file input: no placement
    list.push_back({keys[e][0], keys[e][1], keys[e][2], p[0], p[1]});
  }
}

std::span<const HudPlacement> hud_placements() { return tl_placements.list; }

FramePoint anchor_hud_element(float x, float y, float w, float h, std::uint32_t mode) {
  const auto s = hud_screen();
  const double W = s[0], H = s[1];
  std::optional<std::array<float, 2>> f;
  for (const auto& p : tl_placements.list) {
    // Height is not compared. Width is needed because elements 11 and 12 share x = 0, y = 0 and
    // differ in 127 against 124.
    if (p.x == x && p.y == y && p.w == w) {
      f = std::array<float, 2>{p.fx, p.fy};
      break;
    }
  }
  if (!f) {
    const std::int64_t EW = whole(w), EH = whole(h);
    f = fractions(default_anchor(whole(x), whole(y), EW, EH));
    // From mode 2 up the default rule runs twice, the first result being read back as a 640 x 480
    // position. At width 1280 the 1195 from above reads as 597.5, is pushed past the right edge
    // and is clamped to 1195 again.
    if (mode >= 2) f = fractions(default_anchor(whole((*f)[0] * 640.0), whole((*f)[1] * 480.0), EW, EH));
  }
  const std::int64_t px = whole(W * (*f)[0]), py = whole(H * (*f)[1]);
  const auto o = frame_origin();
  return {static_cast<float>(px - o[0]), static_cast<float>(py - o[1])};
}

// Must run before the sprites are moved, since a mark finds its run by texture and the exact
// position of its first sprite. Matched marks are used up; the others are packed to the front and
// kept for a later call.
void realign_text_runs(Sprites& sprites, std::size_t first, float dx, float dy) {
  auto& marks = run_marks();
  const auto s = hud_screen();
  const float W = static_cast<float>(s[0]), H = static_cast<float>(s[1]);
  const auto o = frame_origin();
  const auto axis = [](float p, double S) {
    const float t = std::trunc(p);
    // Narrowing to float is the rounding being measured. If the trip to the -1..1 range and back
    // lands on the same pixel, axis returns 0; if it falls just below, floor drops a pixel and the
    // result is -1.
    const float n = static_cast<float>(2.0 / S * t - 1.0);
    const double q = std::floor((static_cast<double>(n) + 1.0) * S * 0.5);
    return static_cast<float>((static_cast<float>(q) + (p - t)) - p);
  };
  std::size_t kept = 0;
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const RunMark mark = marks[m];
    std::size_t found = sprites.size();
    for (std::size_t i = first; i < sprites.size(); ++i) {
      if (sprites[i].texture == mark.texture && sprites[i].pos[0] == mark.first_x && sprites[i].pos[1] == mark.first_y) {
        found = i;
        break;
      }
    }
    if (found == sprites.size()) {
      marks[kept++] = mark;
      continue;
    }
    const float px = mark.origin_x + dx + static_cast<float>(o[0]);
    const float py = mark.origin_y + dy + static_cast<float>(o[1]);
    // Sprite positions are fractions of the screen, so the pixel correction is divided by the
    // screen size.
    const float cx = axis(px, s[0]) / W, cy = axis(py, s[1]) / H;
    if (cx != 0.0f || cy != 0.0f) {
      const std::size_t end = std::min<std::size_t>(sprites.size(), found + mark.count);
      for (std::size_t i = found; i < end; ++i) {
        sprites[i].pos[0] += cx;
        sprites[i].pos[1] += cy;
      }
    }
  }
  marks.resize(kept);
}

// The slide runs in elevenths of the distance to the screen edge. For a tray at x = 1195, width
// 85, on a 1280 screen, step 5 out gives 85 * 5 / 11 = 38 pixels to the right, and step 11 gives
// 85, fully outside. Sliding in starts outside and ends at offset 0. The min and max calls stop
// steps above 11 from overshooting.
void place_hud_tray(Sprites& sprites, std::size_t first, const FrameRect& rect, std::uint32_t step, TrayState state,
                    std::uint32_t mode) {
  if (first > sprites.size()) kvq_base::panic("a HUD tray starts past the sprite list's end");
  const FramePoint a = anchor_hud_element(rect.x, rect.y, rect.w, rect.h, mode);
  const auto s = hud_screen();
  const std::int64_t W = s[0], H = s[1];
  const auto o = frame_origin();
  const std::int64_t X = whole(static_cast<double>(o[0]) + a.x), Y = whole(static_cast<double>(o[1]) + a.y);
  const std::int64_t TW = whole(rect.w), TH = whole(rect.h);
  const std::int64_t CX = W / 2, CY = H / 2;
  // A tray crossing the centre column leaves through the top or bottom, the others through their
  // own side.
  const bool straddles = !(X >= CX || X + TW <= CX);
  const std::int64_t A = step;
  // Signed 32-bit steps as the slide is written; the products stay far below overflow for HUD sizes.
  const auto div11 = [](std::int64_t v) { return v / 11; };
  std::int64_t dx = 0, dy = 0;
  if (state == kTraySlidingOut) {
    if (straddles && Y < CY) dy = std::max(-TH, Y - div11((Y + TH) * A)) - Y;
    else if (straddles) dy = std::min(Y + div11((H - Y) * A), H) - Y;
    else if (X < CX) dx = std::max(-TW, X - div11((X + TW) * A)) - X;
    else dx = std::min(X + div11((W - X) * A), W) - X;
  } else if (state == kTraySlidingIn) {
    if (straddles && Y < CY) dy = std::min(div11((Y + TH) * A) - TH, Y) - Y;
    else if (straddles) dy = std::max(H - div11((H - Y) * A), Y) - Y;
    else if (X < CX) dx = std::min(div11((X + TW) * A) - TW, X) - X;
    else dx = std::max(W - div11((W - X) * A), X) - X;
  }
  if (state == kTrayHidden) {
    // Uses up this tray's marks before its sprites go, so they cannot linger and match a later
    // tray.
    realign_text_runs(sprites, first, 0.0f, 0.0f);
    sprites.resize(first);
    return;
  }
  const float ddx = static_cast<float>(dx) + (a.x - rect.x);
  const float ddy = static_cast<float>(dy) + (a.y - rect.y);
  realign_text_runs(sprites, first, ddx, ddy);
  if ((ddx == 0.0f && ddy == 0.0f) || first == sprites.size()) return;
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  const float ox = static_cast<float>(o[0]), oy = static_cast<float>(o[1]);
  // Amounts to ddx / W and ddy / H apart from rounding: the frame origin cancels out.
  const float mx = (ddx + ox) / fw - ox / fw, my = (ddy + oy) / fh - oy / fh;
  for (std::size_t i = first; i < sprites.size(); ++i) {
    auto& sp = sprites[i];
    sp.pos[0] += mx;
    sp.pos[1] += my;
    // Sprites of kind 1 also carry corner points, which have to move by the same amount as pos.
    if (sp.kind == 1) {
      for (auto& c : sp.corners) {
        c[0] += mx;
        c[1] += my;
      }
    }
  }
}

}  // namespace open_driftmoor::hud::geometry
