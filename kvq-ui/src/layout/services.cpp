/*
 * Supplies small calculations for screens: the credits scroller, per-character text extents,
 * picture lookups, a bit transpose, a particle check and the movement of five car view channels.
 * The functions keep nothing between calls. The two that run over time, the credits scroller and
 * the channel tick, store their progress in a state object that the caller passes in again.
 */
#include "kvq_ui/layout/services.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/text_draw.hpp"

namespace kvq_game::layout::services {
namespace {

// The lead byte alone gives the UTF-8 length, and the result is cut at the end of the text so a
// truncated character can't reach past it. Needs i < t.size().
std::size_t char_length(std::string_view t, std::size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, t.size() - i);
}

std::int32_t wrap_credit(std::int32_t id) {
  if (id < kFirstCredit) return id + (kLastCredit - kFirstCredit);
  if (id > kLastCredit) return id - (kLastCredit - kFirstCredit);
  return id;
}

// Height of one credit line, never below 12. A leading '#' or '!' is a style mark: it is left out
// of the measurement and selects the smaller font. A height of 14.4 gives 14 + 2 = 16; a missing
// text or font leaves 0 and so gives 12.
std::int32_t line_step(const Screen& s, std::int32_t id, bool option) {
  float h = 0.0f;
  if (s.strings) {
    if (const auto text = kvq_formats::fe_strings::fe_text_by_id(*s.strings, static_cast<std::uint32_t>(id))) {
      if (!text->empty() && ((*text)[0] == '#' || (*text)[0] == '!')) {
        if (const auto* f = text_draw::find_font(s, "univers8b.ffn")) h = text::measure_text(*f, text->substr(1)).height + 2.0f;
      } else if (const auto* f = text_draw::find_font(s, text_draw::kDefaultFont)) {
        h = text::measure_text(*f, *text).height;
        if (option && !kWideCreditLine.empty() && *text == kWideCreditLine) h += 10.0f;
      }
    }
  }
  return std::max(12, static_cast<std::int32_t>(std::lround(h)) + 2);
}

}  // namespace

void credits_scroll_step(CreditsScroll& st, const Screen& screen, std::int64_t now, std::int32_t speed,
                         bool credits_option) {
  // Time is used up in whole steps of 16, and the remainder stays in last_tick for the next call,
  // so the scroll speed doesn't depend on the frame rate.
  while (now - st.last_tick >= 16) {
    st.last_tick += 16;
    if (st.last_tick - st.last_scroll_tick > 4) {
      st.offset += speed;
      st.last_scroll_tick = st.last_tick;
    }
  }
  const std::int32_t step = line_step(screen, st.text_id, credits_option);
  // At most one line is crossed per call. With a step of 16, an offset of 20 becomes 4 and the
  // next credit is current; a negative offset runs the same way backwards.
  if (step < st.offset) {
    st.offset -= step;
    st.text_id = wrap_credit(st.text_id + 1);
  } else if (step < -st.offset) {
    st.offset += step;
    st.text_id = wrap_credit(st.text_id - 1);
  }
}

void char_extents(const text::FeFont& font, std::string_view text, bool vertical, std::vector<float>& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = char_length(text, i);
    const auto e = text::measure_text(font, text.substr(i, n));
    out.push_back(vertical ? e.height : e.width);
    i += n;
  }
}

std::vector<float> char_extents(const text::FeFont& font, std::string_view text, bool vertical) {
  std::vector<float> out;
  char_extents(font, text, vertical, out);
  return out;
}

std::vector<std::string> stencil_shape_names(std::int64_t first, std::int64_t last, bool used_up) {
  std::vector<std::string> out;
  if (last < first || used_up) return out;
  // The range includes last. The test sits before the increment so that n never goes past last,
  // even at the top of the 64-bit range.
  for (std::int64_t n = first;; ++n) {
    out.push_back("stencilshape" + std::to_string(n));
    if (n == last) break;
  }
  return out;
}

std::size_t count_loaded_pictures(const Screen& screen, std::vector<std::pair<std::string, std::uint64_t>> list) {
  std::size_t n = 0;
  for (auto& [file, entry] : list)
    if (screen.pictures.contains(records::PictureKeyView{file, entry})) ++n;
  return n;
}

std::vector<records::Picture> number_glyphs(const Screen& screen, std::span<const std::uint64_t> indices) {
  std::vector<records::Picture> out;
  // Indices without a loaded picture are skipped, so the result can be shorter than the input and
  // positions need not match.
  for (const std::uint64_t i : indices) {
    const auto it = screen.pictures.find(records::PictureKeyView{"numbers.fsh", i});
    if (it != screen.pictures.end()) out.push_back(it->second);
  }
  return out;
}

// Bit k of byte j moves to bit k * 8 + j, for the first 8 bytes only. "A" is 0x41, with bits 0 and
// 6 set, and gives bits 0 and 48.
std::uint64_t transpose_name_bits(std::string_view name) noexcept {
  std::uint64_t out = 0;
  for (std::size_t j = 0; j < 8 && j < name.size(); ++j) {
    const auto b = static_cast<unsigned char>(name[j]);
    for (std::size_t k = 0; k < 8; ++k)
      if ((b >> k) & 1u) out |= std::uint64_t{1} << (k * 8 + j);
  }
  return out;
}

bool particles_present(const movie_overlay::ParticleView& particles) {
  for (const auto& g : particles.groups()) {
    if (!g.enabled) continue;
    for (const auto& slot : g.slots)
      if (slot.in_use && slot.particle_count != 0) return true;
  }
  return false;
}

std::vector<car_view::CarViewEvent> room_channels_tick(records::CarViewState& st, std::uint32_t now) {
  std::vector<car_view::CarViewEvent> events;
  for (std::size_t ch = 0; ch < 5; ++ch) {
    if (st.part_animating[ch] == 0) continue;
    const double e = static_cast<double>(now - st.part_start_ticks[ch]);
    const bool opening = st.part_directions[ch] > 0;
    double moved = 0.0;
    // Each channel has its own rate, some of them different for opening and closing. Channel 0
    // covers the full 255 in 382.5 ticks; channels 1 and 2 open in about 77 and close in about 99.
    switch (ch) {
      case 0: moved = e * 2.0 / 3.0; break;
      case 1:
      case 2: moved = opening ? e / 0.302 : e / 0.389; break;
      case 3: moved = e * 2.8735633; break;
      default: moved = opening ? e / 0.56 : e / 0.4; break;
    }
    const double amount = std::clamp(moved, 0.0, 255.0);
    const double value = opening ? amount : 255.0 - amount;
    // The end of travel stores the exact limit and stops the channel, so later ticks skip it. Only
    // a finished close, on a channel other than 0, raises an event.
    if (!opening && value <= 0.0) {
      st.part_values[ch] = 0;
      st.part_animating[ch] = 0;
      static constexpr std::uint8_t kCloseSounds[5] = {0, 49, 49, 51, 53};
      if (ch != 0) events.push_back({0, kCloseSounds[ch]});
    } else if (opening && value >= 255.0) {
      st.part_values[ch] = 255;
      st.part_animating[ch] = 0;
    } else {
      st.part_values[ch] = static_cast<std::uint32_t>(value);
    }
  }
  return events;
}

}  // namespace kvq_game::layout::services
