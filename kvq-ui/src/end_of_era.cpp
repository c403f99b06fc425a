/*
 * Builds the end-of-era show as one flat list of steps and plays it back against a tick clock.
 * build_end_of_era turns titles, years and event texts into steps; end_of_era_step moves an index
 * through them and emits the draw commands for the current moment. Pictures fade by step index,
 * while the lights and the closing panel run on ticks. Playback state sits in EraScreen, and
 * playing wipes the alpha of passed steps, so a screen must be built again to be shown again.
 */
#include "kvq_ui/end_of_era.hpp"

#include <algorithm>

namespace kvq_game::end_of_era {
namespace {

constexpr std::array<std::int32_t, 17> kHistoryYears = {1950, 1956, 1960, 1965, 1969, 1970, 1973, 1975, 1978,
                                                       1982, 1988, 1989, 1993, 1996, 1997, 1999, 2000};
constexpr std::array<std::string_view, 3> kFirstPictures = {"C1.fsh", "G1.fsh", "M1.fsh"};
constexpr std::array<std::string_view, 3> kSecondPictures = {"C2.fsh", "G2.fsh", "M2.fsh"};
// Length of the closing panel by mode, fades included: 2560 ticks are 640 rising, 1280 held and
// 640 falling.
constexpr std::array<std::int64_t, 3> kModeTicks = {2560, 2560, 3840};
constexpr std::int64_t kStepTicks = 12;
constexpr std::int64_t kPanelFadeTicks = 640;

// The career's records index three-entry tables: anything above 2 is era 2.
std::uint32_t era_index(std::uint32_t v) { return std::min<std::uint32_t>(v, 2); }

EraStep text_step(std::string text, std::int32_t x, std::int32_t y, float scale, std::uint8_t alpha, bool title) {
  EraStep s;
  s.text = std::move(text);
  s.x = x;
  s.y = y;
  s.scale = scale;
  s.alpha = alpha;
  s.is_title = title ? 1 : 0;
  return s;
}

// Places the year at random with x in 178..461 and y in 128..351: a first draw of 300 gives 300 %
// 284 = 16, so x = 194. Two draws are taken even for year 0, x before y.
void year_step(std::vector<EraStep>& steps, std::int32_t year, race::GameRandom& random) {
  EraStep s;
  s.text = std::to_string(year);
  s.year = year;
  const std::uint32_t r1 = race::game_random(random);
  const std::uint32_t r2 = race::game_random(random);
  s.x = 178 + static_cast<std::int32_t>(r1 % 284);
  s.y = 128 + static_cast<std::int32_t>(r2 % 224);
  s.is_year = 1;
  steps.push_back(std::move(s));
}

// UTF-8 character starts: the title types itself out a character at a time.
bool char_start(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

void closing_title(std::vector<EraStep>& steps, const std::string& title) {
  for (std::size_t end = 1; end <= title.size(); ++end) {
    // Cuts only where a character ends: for "é!" (3 bytes) length 1 is passed over, 2 gives "é"
    // and 3 the whole text.
    if (end < title.size() && !char_start(title[end])) continue;
    steps.push_back(text_step(title.substr(0, end), 320, 240, 2.0f, 255, true));
  }
  for (const float scale : {1.8f, 1.6f, 1.4f, 1.2f, 1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f})
    steps.push_back(text_step(title, 320, 240, scale, 255, true));
  for (const std::uint8_t a : {200, 150, 100, 50, 25, 10}) steps.push_back(text_step(title, 320, 240, 2.0f, a, true));
  // Ten on/off pairs, as current_step draws nothing at alpha 0. The last five pairs are the ten
  // steps that already play inside the closing frame, and the list ends on an invisible step.
  for (int k = 0; k < 10; ++k) {
    steps.push_back(text_step(title, 320, 240, 2.0f, 232, true));
    steps.push_back(text_step(title, 320, 240, 2.0f, 0, true));
  }
}

// Linear fade in whole numbers: lo 10, hi 30 and i 20 give 10 * 255 / 20 = 127. The hi <= lo test
// guards the division when a short list makes both bounds equal.
std::uint8_t ramp_up(std::int64_t i, std::int64_t lo, std::int64_t hi) {
  if (i < lo) return 0;
  if (i > hi) return 255;
  if (hi <= lo) return 0;
  return static_cast<std::uint8_t>((i - lo) * 255 / (hi - lo));
}

// Times are fractions of b, the step where the last era starts. With b = 100 and 200 steps, the
// first era's second picture fades in over steps 10 to 30 and out between 90 and 110, with the
// last era's first picture behind it; the last era's second picture then fades in from 110 to 140.
void pictures(const EraScreen& s, std::vector<EraDraw>& out) {
  const auto b = static_cast<double>(s.second_era_step);
  const auto i = static_cast<std::int64_t>(s.step);
  const auto n = static_cast<double>(s.steps.size());
  const auto lo1 = static_cast<std::int64_t>(0.1 * b), hi1 = static_cast<std::int64_t>(0.3 * b);
  const auto at09 = static_cast<std::int64_t>(0.9 * b), at11 = static_cast<std::int64_t>(1.1 * b);
  const auto end = static_cast<std::int64_t>(b + 0.4 * (n - b));
  const double di = static_cast<double>(i);
  if (di < 0.9 * b) {
    out.emplace_back(draw::Picture{kFirstPictures[s.first_era], 255});
    out.emplace_back(draw::Picture{kSecondPictures[s.first_era], ramp_up(i, lo1, hi1)});
  } else if (di > 0.9 * b && di < 1.1 * b) {
    out.emplace_back(draw::Picture{kFirstPictures[s.last_era], 255});
    out.emplace_back(draw::Picture{kSecondPictures[s.first_era], static_cast<std::uint8_t>(255 - ramp_up(i, at09, at11))});
  } else {
    out.emplace_back(draw::Picture{kFirstPictures[s.last_era], 255});
    out.emplace_back(draw::Picture{kSecondPictures[s.last_era], ramp_up(i, at11, end)});
  }
}

struct LightAt {
  std::uint8_t size, group;
  std::int32_t x, y;
};
constexpr std::array<LightAt, 12> kLights = {{{0, 0, 113, 75},  {1, 0, 168, 120}, {2, 0, 213, 158}, {0, 1, 320, 75},
                                              {1, 1, 320, 120}, {2, 1, 320, 158}, {0, 2, 113, 250}, {1, 2, 168, 250},
                                              {2, 2, 213, 250}, {0, 3, 320, 250}, {1, 3, 320, 250}, {2, 3, 320, 250}}};
// The rows are complements, so each light is on in exactly one of the two blink phases, six at a
// time.
constexpr std::array<std::array<std::uint8_t, 12>, 2> kBlinkMasks = {
    {{0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1}}};
// Entries 0 to 3 are drawn in blink phase 0 and 4 to 7 in phase 1, so their order matters.
constexpr std::array<draw::Line, 8> kLines = {{{112, 250, 56, 1},
                                               {472, 250, 56, 1},
                                               {320, 120, 1, 262},
                                               {213, 250, 214, 1},
                                               {320, 75, 1, 45},
                                               {320, 380, 1, 47},
                                               {320, 158, 1, 185},
                                               {168, 250, 296, 1}}};
constexpr std::array<draw::Piece, 12> kFramePieces = {{{4, 0, 192, 136},
                                                       {4, 0, 320, 136},
                                                       {4, 0, 192, 252},
                                                       {4, 0, 320, 252},
                                                       {0, 0, 160, 72},
                                                       {0, 1, 320, 72},
                                                       {0, 2, 160, 368},
                                                       {0, 3, 320, 368},
                                                       {1, 0, 113, 136},
                                                       {1, 1, 448, 136},
                                                       {1, 2, 113, 252},
                                                       {1, 3, 448, 252}}};
constexpr std::array<draw::Corner, 4> kCorners = {{{0, 112, 76}, {1, 320, 76}, {2, 112, 252}, {3, 320, 252}}};

void closing_frame(EraScreen& s, std::int64_t now, std::vector<EraDraw>& out) {
  // Set once and kept, so the panel's fade runs on unbroken when the list finishes and the caller
  // changes branch.
  if (!s.frame_start) s.frame_start = now;
  for (const auto& p : kFramePieces) out.emplace_back(p);
  const std::int64_t t = now - *s.frame_start;
  const std::int64_t len = kModeTicks[s.mode];
  std::int64_t a = 0;
  // With a length of 2560, t = 320 gives 320 * 255 / 640 = 127, t from 640 to 1919 gives 255 and t
  // = 2240 is back at 127. From 2560 on, alpha stays 0.
  if (t < kPanelFadeTicks) a = std::max<std::int64_t>(t, 0) * 255 / kPanelFadeTicks;
  else if (t < len - kPanelFadeTicks) a = 255;
  else if (t < len) a = (len - t) * 255 / kPanelFadeTicks;
  out.emplace_back(draw::Panel{112, 78, 416, 348, static_cast<std::uint8_t>(std::clamp<std::int64_t>(a, 0, 255))});
  for (const auto& c : kCorners) out.emplace_back(c);
}

void current_step(const EraScreen& s, std::vector<EraDraw>& out) {
  if (s.step >= s.steps.size()) return;
  const EraStep& st = s.steps[s.step];
  if (st.alpha == 0) return;
  const std::uint32_t a = std::uint32_t{st.alpha} << 24;
  // Year 0 fails this test and is drawn as plain text below.
  if (st.is_year != 0 && st.year != 0) {
    draw::Year y;
    std::uint32_t v = static_cast<std::uint32_t>(std::clamp(st.year, 0, 9999));
    // Filled from the right, leading zeros kept: 1965 becomes 1, 9, 6, 5.
    for (int k = 3; k >= 0; --k) {
      y.digits[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v % 10);
      v /= 10;
    }
    y.x = st.x;
    y.y = st.y;
    y.alpha = st.alpha;
    out.emplace_back(y);
  } else if (st.is_title != 0) {
    // A shadow: the same text shifted by 4 with no colour bits, pushed ahead of the coloured one.
    out.emplace_back(draw::Text{st.text, st.x + 4, st.y + 4, a, st.scale});
    out.emplace_back(draw::Text{st.text, st.x, st.y, a | (st.colour & 0xFFFFFF), st.scale});
  } else {
    out.emplace_back(draw::Text{st.text, st.x, st.y, a | (st.colour & 0xFFFFFF), st.scale});
  }
}

}  // namespace

void era_title_pulse(std::vector<EraStep>& steps, std::string_view title) {
  const std::string t(title);
  for (const float scale : {1.0f, 1.5f, 2.0f, 2.5f, 2.0f, 1.5f, 1.0f}) steps.push_back(text_step(t, 320, 240, scale, 255, true));
  for (const std::uint8_t a : {205, 175, 100, 25}) steps.push_back(text_step(t, 320, 240, 1.0f, a, true));
}

EraScreen build_end_of_era(const EraText& text, race::GameRandom& random) {
  EraScreen s;
  s.first_era = era_index(text.first_era);
  s.last_era = era_index(text.last_era);
  s.mode = era_index(text.mode);
  if (text.whole_history) {
    std::size_t count = 0;
    for (std::size_t era = 0; era < 3; ++era) {
      era_title_pulse(s.steps, text.era_titles[era]);
      for (const std::string& line : text.era_texts[era]) {
        s.steps.push_back(text_step(line, text.text_x, text.text_y, 1.0f, 255, false));
        // Past the seventeenth text the list has no year: it reads "0".
        year_step(s.steps, count < kHistoryYears.size() ? kHistoryYears[count] : 0, random);
        ++count;
      }
    }
  } else {
    const std::int32_t from = kEraStartYears[s.first_era], to = kEraEndYears[s.last_era];
    for (std::int32_t year = from; year <= to; ++year) {
      if (year == kEraStartYears[s.first_era]) era_title_pulse(s.steps, text.era_titles[s.first_era]);
      if (year == kEraStartYears[s.last_era]) {
        // Taken before the pulse is appended, so it is the index of that title's first step, which
        // pictures() measures its fades from.
        s.second_era_step = s.steps.size();
        era_title_pulse(s.steps, text.era_titles[s.last_era]);
      }
      year_step(s.steps, year, random);
      for (const auto& [when, line] : text.events)
        if (when == year) s.steps.push_back(text_step(line, text.text_x, text.text_y, 1.0f, 255, false));
    }
  }
  closing_title(s.steps, text.closing_title);
  return s;
}

// Moves on by at most one step per call, however late, and counts the next 12 ticks from now:
// calls at 0, 10 and 20 make the move at 20. A slow caller stretches the show and skips no step.
void end_of_era_step(EraScreen& s, std::int64_t now, std::vector<EraDraw>& out) {
  out.clear();
  if (!s.first_call_tick) {
    s.first_call_tick = now;
    s.start_tick = now;
    s.last_step_tick = now;
    s.last_blink_tick = now;
  }
  if (now - *s.last_step_tick >= kStepTicks) {
    s.last_step_tick = now;
    ++s.step;
    if (s.step >= s.steps.size()) {
      s.step = 0;
      s.finished = true;
    }
  }
  if (now - *s.last_blink_tick >= kStepTicks) {
    s.last_blink_tick = now;
    s.blink ^= 1;
  }
  // After the wrap to 0 the index runs through the list again; without this the old titles and
  // years would replay over the final picture.
  for (std::size_t i = 0; i < s.step && i < s.steps.size(); ++i) s.steps[i].alpha = 0;

  if (s.finished) {
    out.emplace_back(draw::Picture{kSecondPictures[s.last_era], 255});
    closing_frame(s, now, out);
    current_step(s, out);
    return;
  }
  pictures(s, out);
  const auto& mask = kBlinkMasks[s.blink & 1];
  for (std::size_t k = 0; k < kLights.size(); ++k)
    if (mask[k] != 0) out.emplace_back(draw::Light{kLights[k].size, kLights[k].group, kLights[k].x, kLights[k].y});
  for (std::size_t k = 0; k < 4; ++k) out.emplace_back(kLines[(s.blink & 1) * 4 + k]);
  // The size test comes first because size() - 10 is unsigned and would wrap round for a shorter
  // list.
  if (s.steps.size() <= 10 || s.step >= s.steps.size() - 10) closing_frame(s, now, out);
  current_step(s, out);
}

std::vector<EraDraw> end_of_era_step(EraScreen& screen, std::int64_t now) {
  std::vector<EraDraw> out;
  end_of_era_step(screen, now, out);
  return out;
}

}  // namespace kvq_game::end_of_era
