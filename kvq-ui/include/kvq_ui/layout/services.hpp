#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_ui/layout/car_view.hpp"
#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/movie_overlay.hpp"
#include "kvq_ui/text.hpp"

// Small services of the front-end drawing: the credits scroll, per-
// character extents, stencil shape names, loaded-picture counts, number
// glyphs, the bit transpose of an entered name, the particle and part-name
// queries, and the car view's channel motion.
namespace kvq_game::layout::services {

using screen::Screen;

struct CreditsScroll {
  std::int64_t last_tick = 0;
  std::int64_t last_scroll_tick = 0;
  std::int32_t text_id = 6000;
  std::int32_t offset = 0;
  friend bool operator==(const CreditsScroll&, const CreditsScroll&) = default;
};
inline constexpr std::int32_t kFirstCredit = 6000, kLastCredit = 6467;
// The one credit line measured with 10 extra units; no text of it is known
// here, so no line takes them.
inline constexpr std::string_view kWideCreditLine = "";
// `credits_option`: the screen's option that enables the wide line.
void credits_scroll_step(CreditsScroll& state, const Screen& screen, std::int64_t now, std::int32_t speed,
                         bool credits_option = false);

// Each character measured alone: widths, or heights when vertical. Into
// `out` (cleared first).
void char_extents(const text::FeFont& font, std::string_view text, bool vertical, std::vector<float>& out);
std::vector<float> char_extents(const text::FeFont& font, std::string_view text, bool vertical);

// "stencilshape<n>" for first..last; none when last < first or used up.
std::vector<std::string> stencil_shape_names(std::int64_t first, std::int64_t last, bool used_up = false);

std::size_t count_loaded_pictures(const Screen& screen, std::vector<std::pair<std::string, std::uint64_t>> list);

std::vector<records::Picture> number_glyphs(const Screen& screen, std::span<const std::uint64_t> indices);

std::uint64_t transpose_name_bits(std::string_view name) noexcept;

bool particles_present(const movie_overlay::ParticleView& particles);

template <class Part>
std::string part_name_owned(const Part& part) {
  return std::string(part.name);
}

// Moves every channel in progress; returns the (kind, value) events.
std::vector<car_view::CarViewEvent> room_channels_tick(records::CarViewState& state, std::uint32_t now);

}  // namespace kvq_game::layout::services
