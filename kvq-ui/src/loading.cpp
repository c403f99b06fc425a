/*
 * Loads the loading screens' artwork into textures and turns it into sprites laid out on a 640 by
 * 480 grid. There are two routes: the LoadingArt functions build a fixed picture that is stretched
 * to the screen height, while LoadingScreenState is updated step by step by load_track_loading_art
 * and drawn at pixel size around the screen's centre. Both colour a one-pixel white texture to
 * draw their bars. Files that cannot be found, read or decoded give empty tile lists, so a screen
 * then simply lacks those parts.
 */
#include "kvq_ui/loading.hpp"

#include <array>
#include <cmath>

#include "kvq_assets/texture.hpp"
#include "kvq_formats/files.hpp"

namespace kvq_game::loading {

namespace front = kvq_renderer::front;

namespace {

// A run of square tiles side by side: the first entry, how many there are, their size and their
// top edge.
struct TileRow {
  std::size_t first, count;
  float cell, top;
};
// Each row is 640 wide (20 * 32, 10 * 64, 5 * 128) and starts where the one above ends, the last
// reaching 352 + 128 = 480.
constexpr std::array<TileRow, 5> kTileRows{{
    {0, 20, 32, 0}, {20, 10, 64, 32}, {30, 5, 128, 96}, {35, 5, 128, 224}, {40, 5, 128, 352}}};
// Must not exceed the entries covered by the rows above, because the loops bounded by it
// dereference tile_cell's result unchecked.
constexpr std::size_t kTiledEntries = 45;

Sprite plain_quad(std::uint32_t texture, float left, float top, float w, float h, const Rgba& colour, bool mirror) {
  Sprite s;
  s.kind = 0;
  s.texture = texture;
  s.pos = {left, top};
  s.size = {w, h};
  // Mirroring swaps the left and right texture coordinates; position and size stay the same.
  s.uv = mirror ? std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f} : std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f};
  s.colour = colour;
  s.rotation = 0.0f;
  s.anchor = {0.5f, 0.5f};
  return s;
}

std::uint32_t upload_white(RendererFront& f) {
  front::ImageLevels white;
  white.levels.push_back({0xFF, 0xFF, 0xFF, 0xFF});
  white.width = 1;
  white.height = 1;
  return front::upload_image(f, white);
}

// Every decoded entry with a level as one texture; `negate` flips the
// offsets (the front end's tiles), else they are kept.
std::vector<ArtTile> upload_art(RendererFront& f, const std::filesystem::path& folder, std::string_view file,
                                bool negate) {
  std::vector<ArtTile> tiles;
  const auto path = kvq_formats::files::find_file_nocase(folder, file);
  if (!path) return tiles;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return tiles;
  auto decoded = kvq_assets::texture::decode_fsh_textures(*path, *bytes);
  if (!decoded) return tiles;
  for (auto& entry : *decoded) {
    // Skipped entries leave no gap, so an index into the result counts only entries that have a
    // level.
    if (entry.levels.empty()) continue;
    front::ImageLevels image;
    image.width = entry.width;
    image.height = entry.height;
    image.levels.push_back(std::move(entry.levels.front()));
    const std::uint32_t id = front::upload_image(f, image);
    const float x = static_cast<float>(entry.center_x);
    const float y = static_cast<float>(entry.center_y);
    tiles.push_back({id, static_cast<float>(entry.width), static_cast<float>(entry.height), negate ? -x : x,
                     negate ? -y : y});
  }
  return tiles;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void push_tiled_items(std::vector<LoadingItem>& items, const std::vector<ArtTile>& tiles) {
  for (std::size_t k = 0; k < tiles.size() && k < kTiledEntries; ++k) {
    const auto cell = tile_cell(k);
    items.push_back({tiles[k].texture_id, cell->x, cell->y, cell->size, cell->size, 0});
  }
}

}  // namespace

// Positions are fractions of the screen's width and height, but both sizes are fractions of its
// height. On screens wider than 4:3 the layout is narrowed and centred: at 16:9, s is 0.75 and o
// is 0.125, so x 0 lands at 0.125 and x 320 at 0.5. Narrower screens use the full width.
Sprite fit_sprite(std::uint32_t texture, float x, float y, float w, float h, float aspect, const Rgba& colour,
                  bool mirror) {
  float s = 1.0f, o = 0.0f;
  if (aspect > 4.0f / 3.0f) {
    s = (4.0f / 3.0f) / aspect;
    o = (1.0f - s) / 2.0f;
  }
  return plain_quad(texture, o + s * x / 640.0f, y / 480.0f, w / 480.0f, h / 480.0f, colour, mirror);
}

// Keeps one layout unit to one pixel and moves the layout's centre, (320, 240), to the middle of
// the screen. A width of 1025 halves to 512, so x 0 lands on pixel 192.
Sprite centred_sprite(std::uint32_t texture, float x, float y, float w, float h, float screen_w, float screen_h,
                      const Rgba& colour, bool mirror) {
  // Whole pixels, halved by integer division: an odd width starts the layout
  // half a pixel to the left.
  auto whole = [](float v) -> std::int64_t {
    // The negated test also sends NaN to 0, and the cap below it keeps the cast within the 64-bit
    // range; converting an out-of-range float would be undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 9.0e18f) return std::int64_t{1} << 62;
    return static_cast<std::int64_t>(v);
  };
  const float w2 = static_cast<float>(whole(screen_w) / 2);
  const float h2 = static_cast<float>(whole(screen_h) / 2);
  return plain_quad(texture, (w2 - 320.0f + x) / screen_w, (h2 - 240.0f + y) / screen_h, w / screen_h,
                    h / screen_h, colour, mirror);
}

// Entry 23 is the fourth tile of the second row, giving x 3 * 64 = 192, top 32 and size 64.
// Entries from 45 on have no cell.
std::optional<TileCell> tile_cell(std::size_t entry) {
  for (const auto& row : kTileRows)
    if (entry >= row.first && entry < row.first + row.count)
      return TileCell{static_cast<float>(entry - row.first) * row.cell, row.top, row.cell};
  return std::nullopt;
}

std::vector<Sprite> tiled_screen_sprites(const std::vector<ArtTile>& tiles, float aspect) {
  std::vector<Sprite> out;
  for (std::size_t k = 0; k < tiles.size() && k < kTiledEntries; ++k) {
    const auto cell = tile_cell(k);
    out.push_back(fit_sprite(tiles[k].texture_id, cell->x, cell->y, cell->size, cell->size, aspect, kWhite));
  }
  return out;
}

std::vector<Sprite> loading_text_sprites(const LoadingArt& art, float aspect, std::uint32_t progress) {
  auto out = tiled_screen_sprites(art.tiles, aspect);
  if (art.text_tile)
    out.push_back(fit_sprite(art.text_tile->texture_id, art.text_tile->x, art.text_tile->y, art.text_tile->width,
                             art.text_tile->height, aspect, kWhite));
  // In double so that 9 steps give 124 exactly.
  const double bar = std::trunc(static_cast<double>(progress) * 13.777778);
  out.push_back(fit_sprite(art.white_texture, 302.0f, 467.0f, static_cast<float>(bar), 6.0f, aspect, kBarOrange));
  return out;
}

// Clears and refills the caller's vector, so a buffer kept between frames can reuse its memory.
// Sprites are added with the background items first, then the bar, then the markers.
void loading_screen_sprites(const LoadingScreenState& state, float width, float height, std::vector<Sprite>& out) {
  out.clear();
  for (const auto& item : state.items)
    out.push_back(centred_sprite(item.texture_id, item.left, item.top, item.width, item.height, width, height, kWhite,
                                 item.mirror != 0));
  if (state.bar_shown)
    out.push_back(centred_sprite(state.white_texture, 302.0f, 467.0f, state.bar_width, 6.0f, width, height,
                                 kBarOrange));
  for (const auto& m : state.markers) {
    if (m.with_picture) {
      out.push_back(centred_sprite(m.picture_texture, m.left, 364.0f, m.picture_width, m.picture_height, width,
                                   height, kWhite));
      // A peer's step past 10 fills the bar and no more.
      const std::uint32_t step = m.loading_step > 10 ? 10 : m.loading_step;
      // Integer division keeps the split on whole units: step 7 gives 37 filled and 17 remaining
      // of the 54. The limit on step keeps the remainder from going negative.
      const float f = static_cast<float>((step * 54) / 10);
      out.push_back(centred_sprite(state.white_texture, m.left + f, 436.0f, 54.0f - f, 6.0f, width, height,
                                   kBarRemainder));
      out.push_back(centred_sprite(state.white_texture, m.left, 436.0f, f, 6.0f, width, height, kBarOrange));
    } else {
      out.push_back(centred_sprite(state.white_texture, m.left, 364.0f, 54.0f, 64.0f, width, height, kBlack));
    }
  }
}

std::vector<Sprite> loading_screen_sprites(const LoadingScreenState& state, float width, float height) {
  std::vector<Sprite> out;
  loading_screen_sprites(state, width, height, out);
  return out;
}

std::vector<ArtTile> load_fe_art_tiles(RendererFront& f, const GameDataRoot& root, std::string_view file) {
  return upload_art(f, kvq_assets::fe_data_dir(root) / "Art", file, true);
}

LoadingArt load_fe_loading_screen(RendererFront& f, const GameDataRoot& root) {
  LoadingArt art;
  art.tiles = load_fe_art_tiles(f, root, "loadscrn.fsh");
  art.white_texture = upload_white(f);
  return art;
}

LoadingArt load_loading_screen_art(RendererFront& f, const GameDataRoot& root, std::uint16_t text_index) {
  LoadingArt art;
  art.tiles = load_fe_art_tiles(f, root, "era0.fsh");
  // text_index counts from 1, with 0 for no text. An index past the end of the file's tiles leaves
  // text_tile unset.
  if (text_index != 0) {
    const auto text = load_fe_art_tiles(f, root, "loadtext.fsh");
    if (text_index - 1u < text.size()) art.text_tile = text[text_index - 1u];
  }
  art.white_texture = upload_white(f);
  return art;
}

// Uploads the white texture that the bars and the markers without a picture are drawn with, so a
// state should be created here.
LoadingScreenState new_loading_screen_state(RendererFront& f) {
  LoadingScreenState state;
  state.white_texture = upload_white(f);
  return state;
}

// Offsets are kept as stored in the file, unlike those from load_fe_art_tiles, so callers adjust
// the sign themselves. The lower-case key lets spellings that differ only in case share one
// upload. An empty result is cached too, so a missing file is not looked for again with this
// state.
std::vector<ArtTile> load_art_cached(LoadingScreenState& state, RendererFront& f, const GameDataRoot& root,
                                     std::string_view folder, std::string_view file) {
  std::string key = ascii_lower(folder) + "/" + ascii_lower(file);
  if (auto it = state.art_cache.find(key); it != state.art_cache.end()) return it->second;
  auto tiles = upload_art(f, kvq_assets::fe_data_dir(root) / std::string(folder), file, false);
  state.art_cache.emplace(std::move(key), tiles);
  return tiles;
}

// Step 0 opens the screen and step 10 closes it; other steps do nothing unless it is open. True
// means that the state was updated. Step 0 shows the plain background and step 5 replaces it with
// the track's version, while the steps in between move the bar and refresh the markers.
bool load_track_loading_art(LoadingScreenState& state, RendererFront& f, const GameDataRoot& root, std::int32_t step,
                            const LoadingRequest& r) {
  if (step == 10) {
    state.active = 0;
    return false;
  }
  if (step == 0) state.active = 1;
  if (!state.active) return false;
  // For the race kind without track art, step 5 does not clear the items, so the strip and text
  // below are added on top of those from step 0.
  const bool track_step = step == 5 && r.race_kind != kNoTrackArtKind;
  if (step == 0 || track_step) {
    state.items.clear();
    const std::uint32_t era = r.race_kind == kCareerRaceKind ? r.era : 0;
    std::vector<ArtTile> track;
    std::string background;
    if (step == 0) {
      background = "era" + std::to_string(era) + ".fsh";
    } else {
      track = load_art_cached(state, f, root, "TrackArt", r.track_art_name + ".fsh");
      background = "era" + std::to_string(era) + "tr.fsh";
    }
    push_tiled_items(state.items, load_art_cached(state, f, root, "Art", background));
    // The first two track pictures are needed together; with fewer, the background stands alone.
    if (track.size() >= 2) {
      const auto& t0 = track[0];
      const auto& t1 = track[1];
      state.items.push_back({t0.texture_id, std::fabs(t0.x), std::fabs(t0.y), t0.width, t0.height, r.mirror});
      state.items.push_back({t1.texture_id, std::fabs(t1.x), std::fabs(t1.y), t1.width, t1.height, 0});
      // Setting bit 1 keeps the index clear of the two pictures already placed: variant 0 picks
      // entry 2 and variant 1 picks entry 3.
      const std::size_t extra = static_cast<std::size_t>(r.variant | 2);
      if (extra < track.size()) {
        const auto& t = track[extra];
        const float x = r.mirror ? t1.width + 2.0f * std::fabs(t1.x) - std::fabs(t.x) : std::fabs(t.x);
        state.items.push_back({t.texture_id, x, std::fabs(t.y), t.width, t.height, r.mirror});
      }
    }
  }
  if (step == 0 || step == 5) {
    if (r.strip) {
      const auto strip = load_art_cached(state, f, root, "Art", "MLoading.fsh");
      // Three pieces, 256 + 256 + 128 wide, span the 640 units and end at 322 + 158 = 480.
      constexpr std::array<std::array<float, 4>, 3> kStrip{{{0, 322, 256, 158}, {256, 322, 256, 158}, {512, 322, 128, 158}}};
      // Entries 0 to 2 serve step 0 and entries 3 to 5 serve step 5.
      const std::size_t first = step == 0 ? 0 : 3;
      for (std::size_t i = 0; i < 3; ++i)
        if (first + i < strip.size())
          state.items.push_back({strip[first + i].texture_id, kStrip[i][0], kStrip[i][1], kStrip[i][2], kStrip[i][3], 0});
    }
    if (r.text_index != 0) {
      const auto text = load_art_cached(state, f, root, "Art", "loadtext.fsh");
      if (r.text_index - 1u < text.size()) {
        const auto& t = text[r.text_index - 1u];
        state.items.push_back({t.texture_id, -t.x, -t.y, t.width, t.height, 0});
      }
    }
  }
  // -1 (a redraw while waiting) keeps the bar; only the markers change.
  if (step >= 0 && step <= 9) {
    state.bar_shown = 1;
    // Truncated to whole units: step 9 gives 111.6 and so a bar of 111.
    state.bar_width = static_cast<float>(std::trunc(static_cast<double>(step) * 12.4));
  }
  // The caller's list replaces the old one on each call that gets this far, so it must hold all
  // markers and not just those that changed.
  state.markers = r.markers;
  return true;
}

}  // namespace kvq_game::loading
