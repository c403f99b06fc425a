#pragma once

// The race HUD's art: the dial, start-light and icon pictures and the three
// fonts of the DashHud folder, the small generated gradients, and the HUD
// state that lives with the art for one race. Loaded at every race launch.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvq_race/race/track.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_ui/text.hpp"

namespace open_driftmoor::hud::art {

using kvq_renderer::scene::TextureId;

// One dial as the car data gives it: six little-endian i16.
struct DialSpec {
  std::int16_t style = 0;               // entry index of the dial picture
  std::int16_t total_units = 0;         // scale end, dial units
  std::int16_t needle_style = 0;        // entry index of the needle picture
  std::int16_t start_deg = 0;           // angle of the scale's zero, degrees
  std::int16_t deg_per_unit_x1000 = 0;  // needle sweep per unit, 1/1000 degree
  std::int16_t needle_pivot = 0;        // pivot distance, picture pixels
  friend bool operator==(const DialSpec&, const DialSpec&) = default;
};

// Speedometer in km/h, in mph, tachometer.
struct CarDials {
  DialSpec speed_kmh;
  DialSpec speed_mph;
  DialSpec tach;
  friend bool operator==(const CarDials&, const CarDials&) = default;
};

inline constexpr DialSpec kDefaultSpeedo{4, 300, 2, -40, 910, 18};
inline constexpr DialSpec kDefaultTach{6, 800, 2, -18, 320, 18};

// The car record's 36 bytes as three dials.
CarDials parse_car_dials(std::span<const std::uint8_t, 36> bytes);

struct HudPicture {
  bool present = false;
  TextureId texture = 0;
  float width = 0.0f;   // pixels of the entry
  float height = 0.0f;
  friend bool operator==(const HudPicture&, const HudPicture&) = default;
};

struct Needle {
  TextureId texture = 0;
  float width = 0.0f;
  float height = 0.0f;
};

// A laid-out text of the HUD, shared between the cache and its callers.
struct CachedRun {
  std::vector<kvq_game::text::GlyphQuad> quads;  // font units, relative to the origin
  bool fixed = false;   // asked at size 14 or 11
  float scale = 0.0f;   // the size it is drawn with when fixed
  float width = 0.0f;   // font units
  std::uint8_t font = 0;  // 0 default_font, 1 font_14, 2 font_11
};

struct RunKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using RunMap = std::unordered_map<std::string, std::shared_ptr<const CachedRun>, RunKeyHash, std::equal_to<>>;

// Three maps by size class (14, 11, any other) behind one borrow flag.
struct RunCache {
  std::array<RunMap, 3> maps;
  std::int32_t borrow = 0;  // > 0 readers, -1 a writer
};

struct TrackMap {
  TextureId texture = 0;
  float centre_x = 0.0f;
  float centre_z = 0.0f;
  float radius = 0.0f;
};

struct HudArt {
  std::vector<std::array<float, 2>> track_map_points;  // (x, z)
  std::optional<TrackMap> track_map;
  using MapPixels = std::vector<std::array<std::int32_t, 2>>;
  std::optional<MapPixels> map_cache;  // the map outline's whole pixels as last drawn
  MapPixels map_scratch;                // the frame's new outline, capacity kept
  // The view the cache was drawn for (centre, scale, heading, outline shown):
  // the same view over the same points gives the same pixels.
  std::array<float, 6> map_cache_view{};
  std::optional<kvq_renderer::front::ImageLevels> map_image;  // the 120 x 120 image redrawn in place

  std::optional<kvq_game::text::FeFont> default_font;
  std::optional<kvq_game::text::FeFont> font_14;
  std::optional<kvq_game::text::FeFont> font_11;
  RunCache run_cache;

  TextureId speedo_dial = 0;
  Needle speedo_needle;
  float speedo_needle_pivot = 0.0f;
  HudPicture needle_cap;  // no size kept
  bool tach_present = false;
  TextureId tach_dial = 0;
  Needle tach_needle;
  float tach_needle_pivot = 0.0f;
  DialSpec speedo_spec;
  DialSpec tach_spec;

  std::array<HudPicture, 3> countdown{};  // "3", "2", "1"

  HudPicture circle_tach, radar, ping_meter;
  bool circles_present = false;
  TextureId circle_full = 0;
  TextureId circle_outline = 0;
  HudPicture circle_full_2, circle_outline_2;

  std::array<HudPicture, 3> place_trophies{};
  std::array<HudPicture, 8> place_overlays{};
  HudPicture congrats;
  std::array<HudPicture, 7> car_pictures{};
  std::array<HudPicture, 12> icons{};
  std::array<HudPicture, 6> factory_people{};

  TextureId white_texture = 0;
  TextureId grad_green_yellow = 0;
  TextureId grad_yellow_red = 0;
  TextureId replay_bar_texture = 0;
  TextureId box_texture = 0;
  TextureId box_sweep_texture = 0;
  TextureId bar_top_texture = 0;
  TextureId bar_bottom_texture = 0;
  TextureId grad_black_fade_down = 0;
  TextureId grad_black_fade_right = 0;
  TextureId grad_white_rise_down = 0;
  TextureId grad_white_rise_right = 0;

  std::uint8_t pad_glyph_row = 255;  // 255: no pad prompt
  TextureId pad_glyph_texture = 0;
  std::uint64_t box_clock = 0;
  std::uint64_t box_clock_start = 0;
  std::array<float, 4> hud_colour{250.0f / 255.0f, 180.0f / 255.0f, 0.0f, 0.8f};
  float box_height = 325.0f;
  bool replay_bar_backdrop = true;
  bool dash_shown = true;
  std::array<float, 2> map_view_centre{0.0f, 0.0f};
  float map_view_scale = 1.0f;
  std::array<float, 2> map_view_heading{0.0f, 0.0f};
  std::vector<std::array<float, 2>> map_points;  // the map's point list, filled by the map
  std::optional<float> map_value_a;
  std::optional<float> map_value_b;

  // Every texture of the set, for their release when the set is replaced.
  std::vector<TextureId> textures;
};

struct LoadOptions {
  std::optional<CarDials> dials;
  bool night = false;
  bool miles_per_hour = false;
  // The tachometer dial's entry name when its index fails; empty: none.
  std::string tach_fallback_entry;
};

// The DashHud folder below the root's GameData.
std::filesystem::path dash_hud_folder(const std::filesystem::path& game_data_root);

HudPicture load_hud_picture(const std::filesystem::path& folder, kvq_renderer::front::RendererFront& front,
                            std::string_view file, bool by_index, std::int64_t index,
                            std::optional<std::string_view> entry_name);

std::optional<kvq_game::text::FeFont> load_hud_font(const std::filesystem::path& folder,
                                                    kvq_renderer::front::RendererFront& front, std::string_view file);

// None when the speedometer dial or its needle is missing.
std::optional<HudArt> load_hud_art(kvq_renderer::front::RendererFront& front,
                                   const std::filesystem::path& game_data_root, const LoadOptions& options);

// The route's outline, its bounds and a blank 120 x 120 map texture. Fewer
// than two usable points change nothing.
void build_track_map(HudArt& art, kvq_renderer::front::RendererFront& front, const kvq_game::race::RaceTrack& track);

// Queues the release of every texture the set uploaded.
void release_hud_art(HudArt& art, kvq_renderer::front::RendererFront& front);

}  // namespace open_driftmoor::hud::art
