/*
 * Reduces an image's alpha channel to a profile of the values it uses, then forces another image
 * to follow that profile. classify_alpha runs on the title texture, and apply_alpha_profile
 * rewrites the replacement in place.
 */
#include "kvq_assets/hdpack/alpha.hpp"

#include <array>

namespace kvq_assets::hdpack::alpha {

AlphaProfile classify_alpha(std::span<const std::uint8_t> rgba) {
  std::array<bool, 256> seen{};
  const std::size_t pixels = rgba.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) seen[rgba[i * 4 + 3]] = true;

  std::vector<std::uint8_t> values;
  bool only_ends = true;
  for (std::size_t a = 0; a < seen.size(); ++a) {
    if (!seen[a]) continue;
    values.push_back(static_cast<std::uint8_t>(a));
    if (a != 0 && a != 255) only_ends = false;
  }
  // No pixels at all counts as opaque. An image that is transparent throughout has only the value
  // 0 and falls to TwoLevel below.
  if (values.empty() || (values.size() == 1 && values[0] == 255)) return Opaque{};
  if (only_ends) return TwoLevel{};
  if (values.size() > kMaxLevels) return Continuous{};
  return Levels{std::move(values)};
}

namespace {

void map_alpha(const std::array<std::uint8_t, 256>& table, std::span<std::uint8_t> rgba) {
  const std::size_t pixels = rgba.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t& a = rgba[i * 4 + 3];
    a = table[a];
  }
}

}  // namespace

void apply_alpha_profile(const AlphaProfile& profile, std::span<std::uint8_t> rgba) {
  // The mapping is worked out once for the 256 possible values, so the cost per pixel is one
  // lookup.
  std::array<std::uint8_t, 256> table{};
  if (std::holds_alternative<Continuous>(profile)) return;
  if (std::holds_alternative<Opaque>(profile)) {
    table.fill(255);
  } else if (std::holds_alternative<TwoLevel>(profile)) {
    for (std::size_t a = 0; a < 256; ++a) table[a] = a >= 128 ? 255 : 0;
  } else {
    const auto& values = std::get<Levels>(profile).values;
    if (values.empty()) return;  // not made by classify_alpha; nothing to follow
    for (int a = 0; a < 256; ++a) {
      // Ascending list and a strict comparison: the smaller of two equally
      // near values wins.
      int best = values[0];
      // With levels 0, 100 and 255, an alpha of 177 goes to 100 (77 away against 78), and 50 ties
      // and goes to 0.
      int best_diff = a > best ? a - best : best - a;
      for (std::uint8_t v : values) {
        const int diff = a > v ? a - v : v - a;
        if (diff < best_diff) {
          best = v;
          best_diff = diff;
        }
      }
      table[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(best);
    }
  }
  map_alpha(table, rgba);
}

}  // namespace kvq_assets::hdpack::alpha
