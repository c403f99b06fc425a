#pragma once

// The race HUD's small information elements: the map with its car markers,
// the damage diagram and table, the picture box, the opponent box and the
// place splash. Each appends sprites and text runs at fixed frame places;
// the HUD pass moves them with their trays. They keep no state.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "open_driftmoor/hud/geometry.hpp"

namespace open_driftmoor::hud::race {

using geometry::Rgba;
using geometry::Sprites;

inline constexpr Rgba kGrey{0.706f, 0.706f, 0.706f, 1.0f};

struct MapMarker {
  std::array<float, 2> half_extents{};  // x, z
  std::array<float, 3> position{};
  std::array<float, 3> orientation{};   // elements 2, 5 and 8
  std::array<Rgba, 4> corners{};
};

struct MapTexts {
  std::string_view label;
  std::string_view value;   // the lap shown and a slash
  std::string_view suffix;  // the lap count
};

struct OpponentRow {
  std::string name;
  std::string value;
  Rgba colour{};
};

struct OpponentNetInfo {
  std::optional<std::string_view> remark;
  Rgba lag_colour{};
};

struct OpponentBox {
  std::span<const OpponentRow> rows;
  std::span<const std::optional<OpponentNetInfo>> net_infos;  // may be shorter than rows
  std::string_view title;
  std::array<float, 2> position{};
  std::uint64_t own_row = 0;  // 1-based; 0 none
  bool position_hidden = false;
};

// whole(p x 10 x 0.01) in 32-bit floats.
std::int32_t damage_level(float percent);
Rgba damage_level_colour(std::int32_t level);

// The longest start of `name` (whole UTF-8 characters; a text that is not
// valid UTF-8 byte by byte) whose width at size 14 is at most 55.
std::string_view shortened_name(art::HudArt& art, std::string_view name);

void draw_map(art::HudArt& art, Sprites& sprites, float aspect, float x, float y, const std::optional<MapTexts>& texts,
              std::span<const MapMarker> markers, float marker_scale, bool collapsed);
void draw_damage_diagram(art::HudArt& art, Sprites& sprites, float aspect, std::span<const float, 10> damage,
                         std::string_view low_label, std::string_view high_label, std::string_view title, bool alert);
void draw_damage_table(art::HudArt& art, Sprites& sprites, float aspect, const std::array<std::int32_t, 4>& values,
                       const std::array<std::string_view, 4>& labels, std::string_view title, bool show_numbers,
                       bool alert);
void draw_picture_box(art::HudArt& art, Sprites& sprites, float aspect, float x, float y, geometry::TextureId texture,
                      std::string_view caption);
void draw_opponent_box(art::HudArt& art, Sprites& sprites, float aspect, const OpponentBox& box);
void draw_place_splash(art::HudArt& art, Sprites& sprites, float aspect, std::uint64_t place, std::uint64_t ticks,
                       bool tournament);

}  // namespace open_driftmoor::hud::race
