#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kvq_formats/bytes.hpp"

// Sky description texts: blocks of lines, one per sky level, naming the
// images of the sky's layers and a few numbers for each layer. The reader is
// lenient about values (unreadable numbers take defaults) but fails when a
// level runs out of lines or names an unknown type.
namespace kvq_formats::sky {

enum class SkyBlend { Normal, Additive, Modulate, Attenuate };

struct SkyLevelType {
  struct Config {
    friend bool operator==(const Config&, const Config&) = default;
  };
  struct Basic {
    bool water = false;
    friend bool operator==(const Basic&, const Basic&) = default;
  };
  struct FreeCloud {
    friend bool operator==(const FreeCloud&, const FreeCloud&) = default;
  };
  struct Additive {
    friend bool operator==(const Additive&, const Additive&) = default;
  };
  struct Multi {
    bool water = false;
    SkyBlend blend = SkyBlend::Normal;
    friend bool operator==(const Multi&, const Multi&) = default;
  };
  using Kind = std::variant<Config, Basic, FreeCloud, Additive, Multi>;

  SkyLevelType() = default;
  // Implicit from a variant's struct (or a Kind) on purpose.
  template <class V>
    requires std::is_constructible_v<Kind, V>
  SkyLevelType(V v) : kind(std::move(v)) {}  // NOLINT

  template <class V>
  bool is() const noexcept {
    return std::holds_alternative<V>(kind);
  }
  template <class V>
  const V* as() const noexcept {
    return std::get_if<V>(&kind);
  }
  friend bool operator==(const SkyLevelType&, const SkyLevelType&) = default;

  Kind kind;
};

struct SkyLayer {
  std::optional<std::string> image;
  std::optional<std::string> image2;
  // Two sizes, a drift speed and a drift direction in degrees.
  std::array<float, 4> values{};
  friend bool operator==(const SkyLayer&, const SkyLayer&) = default;
};

struct SkyPart {
  // One layer, or three for the multi types.
  std::vector<SkyLayer> layers;
  std::optional<std::string> image;
  std::array<float, 6> values{};
  friend bool operator==(const SkyPart&, const SkyPart&) = default;
};

struct SkyLevelDesc {
  std::string name;
  std::array<SkyPart, 2> parts;
  // Three for the free-cloud and multi types, none otherwise.
  std::vector<std::optional<std::string>> images;
  // Three for the free-cloud type, none otherwise.
  std::vector<std::array<std::int32_t, 2>> pairs;
  SkyLevelType level_type;
  bool flag = false;
  friend bool operator==(const SkyLevelDesc&, const SkyLevelDesc&) = default;
};

struct SkyDesc {
  // In text order; may be empty.
  std::vector<SkyLevelDesc> levels;
  friend bool operator==(const SkyDesc&, const SkyDesc&) = default;
};

// The detail words of the sky rendering setting, indexed 0 to 3.
inline constexpr std::array<std::string_view, 4> kSkyDetailWords = {"low", "medium", "high",
                                                                    "amazing"};

// Reads a description whose lines the caller has joined with line feeds.
Result<SkyDesc> parse_sky(std::string_view text);

// A type line (any ASCII letter case) to its type; nothing when it is not a keyword.
std::optional<SkyLevelType> parse_sky_level_type(std::string_view line);

// True when the level can serve for the detail word: not Config nor Additive,
// and its lower-cased name contains the word or "all".
bool sky_level_matches(const SkyLevelDesc& level, std::string_view detail);

// The levels that can serve for the detail word, in text order (never null);
// callers use the first.
std::vector<const SkyLevelDesc*> collect_sky_matches(const SkyDesc& desc, std::string_view detail);

}  // namespace kvq_formats::sky
