#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

// Making an HD replacement's alpha follow the title texture's alpha, so an
// opaque texture stays opaque, a cut-out stays a hard cut-out and a texture
// with a few alpha steps keeps exactly those steps. Colour is never touched.
namespace kvq_assets::hdpack::alpha {

// Every alpha is 255, or there are no pixels.
struct Opaque {
  friend bool operator==(const Opaque&, const Opaque&) = default;
};
// Only 0 and 255 occur, and 0 does.
struct TwoLevel {
  friend bool operator==(const TwoLevel&, const TwoLevel&) = default;
};
// At most kMaxLevels distinct values, at least one neither 0 nor 255.
struct Levels {
  std::vector<std::uint8_t> values;  // ascending
  friend bool operator==(const Levels&, const Levels&) = default;
};
// More than kMaxLevels distinct values: the HD alpha is kept.
struct Continuous {
  friend bool operator==(const Continuous&, const Continuous&) = default;
};
using AlphaProfile = std::variant<Opaque, TwoLevel, Levels, Continuous>;

inline constexpr std::size_t kMaxLevels = 24;

// The profile of RGBA8 pixels (alpha in the fourth byte; a trailing part of
// fewer than four bytes is ignored).
AlphaProfile classify_alpha(std::span<const std::uint8_t> rgba);

// Rewrites the alpha bytes of RGBA8 pixels in place to follow `profile`.
void apply_alpha_profile(const AlphaProfile& profile, std::span<std::uint8_t> rgba);

}  // namespace kvq_assets::hdpack::alpha
