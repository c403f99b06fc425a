#pragma once

// The title's loading pictures: the simple loading screen (a tiled picture,
// a line of text art and a progress bar) and the race loading screen (era
// backgrounds, the track's art, the loading strip, text art, the overall bar
// and one picture with a small bar per network player), uploaded from the
// front end's art folders and laid out as sprites in the 640 x 480 layout.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/sprite.hpp"

namespace kvq_game::loading {

using kvq_assets::GameDataRoot;
using kvq_renderer::front::RendererFront;
using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;

inline constexpr Rgba kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Rgba kBarOrange{1.0f, 187.0f / 255.0f, 0.0f, 1.0f};
inline constexpr Rgba kBarRemainder{49.0f / 255.0f, 32.0f / 255.0f, 0.0f, 1.0f};
inline constexpr Rgba kBlack{0.0f, 0.0f, 0.0f, 1.0f};

struct ArtTile {
  std::uint32_t texture_id = 0;
  float width = 0.0f;
  float height = 0.0f;
  float x = 0.0f;  // the entry's placement offsets (negated by load_fe_art_tiles)
  float y = 0.0f;
  friend bool operator==(const ArtTile&, const ArtTile&) = default;
};

struct LoadingArt {
  std::vector<ArtTile> tiles;
  std::optional<ArtTile> text_tile;
  std::uint32_t white_texture = 0;
};

struct LoadingItem {
  std::uint32_t texture_id = 0;
  float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;  // layout units
  std::uint8_t mirror = 0;
  friend bool operator==(const LoadingItem&, const LoadingItem&) = default;
};

// A network player's loading mark (the fields the screen reads).
struct LoadingMarker {
  bool with_picture = false;
  float left = 0.0f;  // layout units
  std::uint32_t picture_texture = 0;
  float picture_width = 0.0f;
  float picture_height = 0.0f;
  std::uint32_t loading_step = 0;  // 0 to 10
  friend bool operator==(const LoadingMarker&, const LoadingMarker&) = default;
};

struct LoadingRequest {
  std::string track_art_name;
  std::vector<LoadingMarker> markers;
  std::uint32_t era = 0;
  std::uint32_t text_index = 0;  // 1-based entry of loadtext.fsh, 0 for none
  std::uint8_t mirror = 0;
  std::uint8_t variant = 0;  // the race's backwards flag
  std::uint8_t strip = 0;    // a network race's loading strip
  std::uint8_t race_kind = 0;
};

struct LoadingScreenState {
  std::vector<LoadingItem> items;
  std::vector<LoadingMarker> markers;
  std::uint8_t bar_shown = 0;
  float bar_width = 0.0f;  // layout units
  std::unordered_map<std::string, std::vector<ArtTile>> art_cache;
  std::uint32_t white_texture = 0;
  std::uint8_t active = 0;
};

// Race kind whose backgrounds follow the era, and the one without track art.
inline constexpr std::uint8_t kCareerRaceKind = 4;
inline constexpr std::uint8_t kNoTrackArtKind = 9;

// ---- layout ----

// A layout rectangle through the 4:3 fit: left is a share of the width, the
// rest shares of the height.
Sprite fit_sprite(std::uint32_t texture, float x, float y, float w, float h, float aspect, const Rgba& colour,
                  bool mirror = false);
// The same through the centred-pixel mapping of a width x height screen.
Sprite centred_sprite(std::uint32_t texture, float x, float y, float w, float h, float screen_w, float screen_h,
                      const Rgba& colour, bool mirror = false);

// The tiled 640 x 480 picture: entry k's cell.
struct TileCell {
  float x = 0.0f, y = 0.0f, size = 0.0f;
};
std::optional<TileCell> tile_cell(std::size_t entry);

std::vector<Sprite> tiled_screen_sprites(const std::vector<ArtTile>& tiles, float aspect);
std::vector<Sprite> loading_text_sprites(const LoadingArt& art, float aspect, std::uint32_t progress);
std::vector<Sprite> loading_screen_sprites(const LoadingScreenState& state, float width, float height);
// The same into a reused list (cleared first).
void loading_screen_sprites(const LoadingScreenState& state, float width, float height, std::vector<Sprite>& out);

// ---- art ----

std::vector<ArtTile> load_fe_art_tiles(RendererFront& front, const GameDataRoot& root, std::string_view file);
LoadingArt load_fe_loading_screen(RendererFront& front, const GameDataRoot& root);
LoadingArt load_loading_screen_art(RendererFront& front, const GameDataRoot& root, std::uint16_t text_index);
LoadingScreenState new_loading_screen_state(RendererFront& front);
// `folder` is "Art" or "TrackArt" below FEData.
std::vector<ArtTile> load_art_cached(LoadingScreenState& state, RendererFront& front, const GameDataRoot& root,
                                     std::string_view folder, std::string_view file);
bool load_track_loading_art(LoadingScreenState& state, RendererFront& front, const GameDataRoot& root,
                            std::int32_t step, const LoadingRequest& request);

}  // namespace kvq_game::loading
