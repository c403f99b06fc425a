/*
 * Builds the drawable sky of a track from its parsed description, settings and textures, and fills
 * in what the per-frame step needs later. build_sky runs build_sky_model inside a renderer id
 * record, then either stores that record in the model or frees what was made; release_sky frees it
 * at the end of the model's life. The game's random generator passes through the layers' flash
 * points first and the jitter second, so changing that order changes the values both get. HD twins
 * are matched by name against the textures listed during the build.
 */
#include "kvq_game/sky.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "kvq_base/log.hpp"
#include "kvq_formats/sky/description.hpp"
#include "sky/internal.hpp"

namespace kvq_game::sky {
namespace {

KVQ_LOG_TARGET("kvq_game::sky");

namespace fs = kvq_formats::sky;
namespace rf = kvq_renderer::front;
using kvq_assets::texture::DecodedTexture;
using kvq_assets::track::TrackAssets;

constexpr float kTwoPiLow = 6.2831845f;
constexpr std::uint8_t kColourKind = 0x7D;

bool lower_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (std::tolower(ca) != std::tolower(cb)) return false;
  }
  return true;
}

// The track's texture of that name: the sky's own first, then the track's.
const DecodedTexture* find_texture(const TrackAssets& track, std::string_view name) {
  for (const auto& t : track.sky_textures)
    if (t.name == name) return &t;
  for (const auto& t : track.textures)
    if (t.name == name) return &t;
  return nullptr;
}

// Gives nothing unless the texture exists with the expected size, kind and data length. The build
// skips a layer without a day grid but accepts one without a second grid.
std::optional<std::array<std::uint8_t, kColourBytes>> colour_grid(const TrackAssets& track,
                                                                  const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const DecodedTexture* t = find_texture(track, *name);
  if (!t || t->width != kGrid || t->height != kGrid || t->kind != kColourKind || t->levels.empty() ||
      t->levels[0].size() < kColourBytes)
    return std::nullopt;
  std::array<std::uint8_t, kColourBytes> grid{};
  std::memcpy(grid.data(), t->levels[0].data(), kColourBytes);
  return grid;
}

float inverse_or_zero(float v) { return v == 0.0f ? 0.0f : 1.0f / v; }

// The texture offset per tick, with values[2] as the speed and values[3] as the heading in
// degrees. With speed 4 and heading 90, k is 0.001 and the angle is a negative quarter turn, so
// the result is about {-0.001, 0}.
std::array<float, 2> wind_velocity(const fs::SkyLayer& layer) {
  const double a = -static_cast<double>(layer.values[3]) / 360.0 * 6.28318452835083;
  const float k = 0.00025f * layer.values[2];
  return {k * static_cast<float>(std::sin(a)), k * static_cast<float>(std::cos(a))};
}

std::span<const std::uint8_t> vertex_bytes(const std::array<SkyVertex, kGridVertices>& v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), sizeof(v)};
}

// Picks a target pair for each vertex, both parts between -amplitude and amplitude; a random of
// 0.75 with amplitude 0.1 gives 0.05. From 1 the cycle runs 1, 3, 5, 7, 9, 11 and back to 1, and
// the last pair wraps to randoms[0], so six pairs repeat over the grid. The next call carries on
// from the cycle left here.
void fill_jitter_targets(SkyJitter& j, float amplitude) {
  for (auto& t : j.targets) {
    if (j.cycle < 1 || j.cycle > 11) j.cycle = 1;
    const std::size_t a = j.cycle;
    const std::size_t b = (a + 1) % 12;
    t = {j.randoms[a] * amplitude * 2.0f - amplitude, j.randoms[b] * amplitude * 2.0f - amplitude};
    j.cycle = a + 2 > 11 ? 1 : a + 2;
  }
}

void scatter_points(SkyLayer& layer, GameRandom& random) {
  career::glint::scatter_sky_points(layer.scatter, career::glint::SkyPointParams{}, random);
  layer.points.clear();
  for (const auto& p : layer.scatter) {
    FlashPoint f;
    f.caps = {static_cast<std::int32_t>(p.r), static_cast<std::int32_t>(p.g), static_cast<std::int32_t>(p.b),
              static_cast<std::int32_t>(p.a)};
    // The scatter's fields take on other meanings: the frame step reads turn as the brightness at
    // which a point starts to fade, and step as its change per update.
    f.turn = p.column;
    f.brightness = p.row;
    f.step = p.size;
    layer.points.push_back(f);
  }
}

}  // namespace

void fill_jitter_targets_for_frame(SkyJitter& jitter, float amplitude) { fill_jitter_targets(jitter, amplitude); }
void scatter_flash_points(SkyLayer& layer, GameRandom& random) { scatter_points(layer, random); }

SkyScalars sky_scalars(const fs::SkyBin& s) {
  SkyScalars c;
  c.rotation = s.params_a[0];
  c.size = s.params_a[1];
  c.curvature = s.params_a[2];
  c.height = s.params_a[3];
  c.scale = s.tail_scale;
  c.sun = {std::bit_cast<float>(s.tail_words[0]), std::bit_cast<float>(s.tail_words[1])};
  c.horizon_base = s.lead_range[0];
  c.horizon_band = s.lead_range[1];
  c.horizon_rotation = s.lead_scale;
  c.segment_offset = s.lead_indices[0];
  c.columns = s.lead_indices[1];
  c.rows = s.lead_indices[2];
  return c;
}

std::optional<std::uint32_t> sky_level_from_name(std::string_view name) {
  for (std::uint32_t i = 0; i < fs::kSkyDetailWords.size(); ++i)
    if (lower_equal(name, fs::kSkyDetailWords[i])) return i;
  return std::nullopt;
}

// The low 16 bits divided by 65536 run from 0 to just below 1.
void draw_jitter_randoms(SkyJitter& jitter, GameRandom& random) {
  for (auto& r : jitter.randoms) r = static_cast<float>(race::game_random(random) & 0xFFFFu) * (1.0f / 65536.0f);
}

// An unusable description or layer only leaves that part out, and the horizon alone can still make
// a sky. Resources made before an empty result are not freed here; build_sky does that through its
// record.
static std::optional<SkyModel> build_sky_model(RendererFront& front, const TrackAssets& track, std::uint32_t level,
                                               GameRandom& random) {
  SkyModel sky;
  const fs::SkyBin* settings = track.sky_settings ? &*track.sky_settings : nullptr;
  const SkyScalars scalars = settings ? sky_scalars(*settings) : SkyScalars{};
  // 1. A description that does not parse gives no layers.
  std::string text;
  for (std::size_t i = 0; i < track.sky_names.size(); ++i) {
    if (i != 0) text += '\n';
    text += track.sky_names[i];
  }
  std::optional<fs::SkyDesc> desc;
  if (auto parsed = fs::parse_sky(text)) desc = std::move(*parsed);
  // 2.
  const fs::SkyLevelDesc* entry = nullptr;
  if (desc && level <= 3) {
    const auto matches = fs::collect_sky_matches(*desc, fs::kSkyDetailWords[level]);
    if (!matches.empty()) entry = matches.front();
  }
  if (entry) {
    // 3. Image names and the blend mode.
    std::vector<std::optional<std::string>> names;
    std::uint8_t blend_mode = 0;
    // These two types carry a list of images, one for each layer; the others have a single image
    // on their first part and so make at most one layer.
    const bool listed = entry->level_type.is<fs::SkyLevelType::FreeCloud>() ||
                        entry->level_type.is<fs::SkyLevelType::Multi>();
    if (listed) {
      names = entry->images;
      if (const auto* multi = entry->level_type.as<fs::SkyLevelType::Multi>()) {
        // The values 2 and 3 change places and 0 and 1 stay, while the mask keeps the index inside
        // the table.
        constexpr std::uint8_t kModes[4] = {0, 1, 3, 2};
        blend_mode = kModes[static_cast<std::size_t>(multi->blend) & 3];
      }
    } else {
      names.push_back(entry->parts[0].image);
    }
    const auto& first = entry->parts[0];
    const auto& second = entry->parts[1];
    const std::size_t present =
        static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const auto& n) { return n.has_value(); }));
    const std::size_t count = std::min({first.layers.size(), names.size(), present});
    // 4. The layers.
    for (std::size_t k = 0; k < count; ++k) {
      const fs::SkyLayer& desc_layer = first.layers[k];
      const fs::SkyLayer* variant = k < second.layers.size() ? &second.layers[k] : nullptr;
      const auto day = colour_grid(track, desc_layer.image);
      const auto second_grid = variant ? colour_grid(track, variant->image) : std::nullopt;
      // The negated comparison rejects a NaN size along with zero and negative ones. The test
      // comes before the upload and the scatter, so a layer dropped here makes no renderer
      // resource and takes no random numbers.
      if (!names[k] || !day || !settings || !(scalars.size > 0.0f)) continue;
      const std::string& name = *names[k];
      const bool flat = name.size() >= 4 && lower_equal(std::string_view(name).substr(0, 4), "flat");
      rf::MaterialDesc material;
      if (!flat) {
        const DecodedTexture* image = find_texture(track, name);
        if (!image || image->levels.empty()) continue;
        const auto id = rf::upload_image_levels(front, image->width, image->height,
                                                std::span<const std::vector<std::uint8_t>>(image->levels.data(), 1));
        sky.textures.push_back({id, name});
        bool blended = false;
        const auto any_alpha = [](const std::array<std::uint8_t, kColourBytes>& g) {
          for (std::size_t i = 3; i < g.size(); i += 4)
            if (g[i] != 255) return true;
          return false;
        };
        // An alpha other than 255 in either grid forces blending. Only when both grids are opaque
        // does the image kind decide, and kinds outside the table blend.
        if (any_alpha(*day) || (second_grid && any_alpha(*second_grid))) {
          blended = true;
        } else {
          constexpr std::uint8_t kOpaque[] = {0x03, 0x04, 0x25, 0x2A, 0x42, 0x43, 0x78, 0x7E, 0x7F};
          blended = std::find(std::begin(kOpaque), std::end(kOpaque), image->kind) == std::end(kOpaque);
        }
        material.base_texture = id;
        material.blended = blended ? 1 : 0;
      }
      material.blend_mode = blend_mode;
      const auto material_id = rf::create_material(front, material);
      // 6. The grid.
      SkyLayer layer;
      layer.day = *day;
      layer.working = *day;
      layer.second = second_grid;
      const float s = scalars.size, c = scalars.curvature, h = scalars.height, q = scalars.scale;
      const float theta = scalars.rotation * kTwoPiLow;
      // Sixteen points span 15 cells, so 7.5 is the middle. With size 150 the spacing is 10, and
      // gx runs from 75 at w = 0 to -75 at w = 15.
      const float g = s / 15.0f;
      // The lower limit keeps the divisions for the texture coordinates finite when the
      // description gives zero.
      const float tu = std::max(0.01f, desc_layer.values[0]);
      const float tv = std::max(0.01f, desc_layer.values[1]);
      for (std::size_t m = 0; m < kGrid; ++m) {
        for (std::size_t w = 0; w < kGrid; ++w) {
          const float gx = g * (7.5f - static_cast<float>(w));
          const float gz = g * (static_cast<float>(m) - 7.5f);
          SkyVertex& v = layer.vertices[m * kGrid + w];
          // Turns the point about the vertical axis and lowers it by its squared distance from the
          // centre, which makes a dome. With size 150, height 100 and curvature 0.01, the middle
          // vertex at (5, -5) sits at 99.5 and the corner at (75, -75) at -12.5, both before the
          // scale q.
          v.position = {(std::cos(theta) * gx + std::sin(theta) * gz) * q, (h - (gx * gx + gz * gz) * c) * q,
                        (std::cos(theta) * gz - std::sin(theta) * gx) * q};
          v.normal = {0.0f, 1.0f, 0.0f};
          v.uv = {static_cast<float>(w) / tu, static_cast<float>(m) / tv};
          for (std::size_t b = 0; b < 4; ++b) v.colour[b] = static_cast<float>(layer.day[4 * (m * kGrid + w) + b]) / 255.0f;
        }
      }
      std::vector<std::uint32_t> indices;
      indices.reserve(15 * 15 * 6);
      for (std::uint32_t m = 0; m < 15; ++m)
        for (std::uint32_t w = 0; w < 15; ++w) {
          const std::uint32_t i = m * 16 + w;
          // The two triangles of a cell share the diagonal from i to i + 17. For m = 1 and w = 2,
          // i is 18 and they are 18, 19, 35 and 18, 35, 34.
          indices.insert(indices.end(), {i, i + 1, i + 17, i, i + 17, i + 16});
        }
      layer.mesh = rf::create_dynamic_mesh(front, vertex_bytes(layer.vertices), indices);
      // 8. Motion.
      layer.scale_a = {inverse_or_zero(desc_layer.values[0]), inverse_or_zero(desc_layer.values[1])};
      layer.velocity_a = wind_velocity(desc_layer);
      layer.parallax_a = inverse_or_zero(first.values[0]);
      if (variant) {
        layer.scale_b = {inverse_or_zero(variant->values[0]), inverse_or_zero(variant->values[1])};
        layer.velocity_b = wind_velocity(*variant);
        layer.parallax_b = inverse_or_zero(second.values[0]);
      }
      // Starting from scale_a lets update_sky leave the coordinates alone until the blended scale
      // moves away from it, unless jitter is on.
      layer.cached_scale = layer.scale_a;
      layer.rotation = scalars.rotation;
      layer.scroll = (desc_layer.values[2] > 0.25f || (variant && variant->values[2] > 0.25f)) ? 1 : 0;
      // When scroll is set as well, update_sky applies only the scroll.
      layer.parallax = (first.values[0] > 1.0f || second.values[0] > 1.0f) ? 1 : 0;
      // 9. Flash fields.
      scatter_points(layer, random);
      // The current layer count is the index this layer gets on the next line, so the two pushes
      // must stay in this order.
      sky.draw_list.push_back({0, sky.layers.size(), layer.mesh, material_id, entry->flag ? std::uint8_t{1} : std::uint8_t{0}});
      sky.layers.push_back(std::move(layer));
    }
    // 5. The jitter.
    auto& j = sky.jitter;
    j.speed_a = first.values[1] / 180.0f;
    j.speed_b = second.values[1] / 180.0f;
    j.amplitude_a = first.values[2];
    j.amplitude_b = second.values[2];
    j.enabled = (first.values[1] > 0.01f || second.values[1] > 0.01f) ? 1 : 0;
    draw_jitter_randoms(j, random);
    // The targets are filled even with jitter disabled, whereas the step below then returns at
    // once and draws nothing.
    fill_jitter_targets(j, j.amplitude_a);
    step_sky_jitter(j, 1, j.speed_a, j.amplitude_a, random);
  }
  // 6. The horizon texture.
  const DecodedTexture* horizon = find_texture(track, "hor" + std::to_string(level));
  if (!horizon) horizon = find_texture(track, "horz");
  std::optional<rf::MaterialId> horizon_material;
  if (horizon && !horizon->levels.empty()) {
    const auto id = rf::upload_image_levels(front, horizon->width, horizon->height,
                                            std::span<const std::vector<std::uint8_t>>(horizon->levels.data(), 1));
    sky.textures.push_back({id, horizon->name});
    rf::MaterialDesc m;
    m.base_texture = id;
    m.blended = 1;
    m.cull = 1;
    m.scene_flag = 1;
    horizon_material = rf::create_material(front, m);
  }
  // 7. The horizon segments.
  if (horizon_material && scalars.columns >= 1) {
    const auto cols = static_cast<float>(std::max(scalars.columns, 1));
    const auto rows = static_cast<float>(std::max(scalars.rows, 1));
    const DecodedTexture* hzcl = find_texture(track, "hzcl");
    const auto texel = [&](std::int64_t column, bool bottom) -> std::array<float, 4> {
      if (!hzcl || hzcl->levels.empty() || hzcl->width == 0) return {1, 1, 1, 1};
      // Negative columns wrap too, so -1 becomes 15; the limit to the width then covers images
      // narrower than 16. Missing or short data gives white.
      const std::int64_t col = std::min<std::int64_t>(((column % 16) + 16) % 16, hzcl->width - 1);
      const std::int64_t row = bottom && hzcl->height > 1 ? 1 : 0;
      const auto at = static_cast<std::size_t>((row * hzcl->width + col) * 4);
      const auto& px = hzcl->levels[0];
      if (at + 3 >= px.size()) return {1, 1, 1, 1};
      return {px[at] / 255.0f, px[at + 1] / 255.0f, px[at + 2] / 255.0f, 1.0f};
    };
    const float rot = scalars.horizon_rotation;
    const float bottom = scalars.horizon_base;
    const float top = scalars.horizon_base + scalars.horizon_band;
    for (std::uint32_t h = 0; h < kHorizonSegments; ++h) {
      // Angles and tiles repeat after 16 segments, so a visible range that runs past 15 can go on
      // around the circle without wrapping its index.
      const std::uint32_t o = h % 16;
      const float a0 = (static_cast<float>(o) * 0.0625f + rot) * kTwoPiLow;
      const float a1 = (static_cast<float>(o + 1) * 0.0625f + rot) * kTwoPiLow;
      const auto t = static_cast<std::int32_t>(settings->segments[o][0]);
      // Tiles are numbered row by row. With 4 columns and 2 rows, tile 6 is column 2 of row 1, so
      // u runs from 0.5 to 0.75 and v from 0.505 to 0.99, just inside the tile's edges.
      const float column = static_cast<float>(t % static_cast<std::int32_t>(cols));
      const float row = static_cast<float>(t / static_cast<std::int32_t>(cols));
      float u0 = column / cols, u1 = (column + 1.0f) / cols;
      if (settings->segments[o][1] != 0) std::swap(u0, u1);
      const float vt = (row + 0.01f) / rows, vb = (row + 0.98f) / rows;
      const std::int64_t left = static_cast<std::int64_t>(o) + scalars.segment_offset;
      const std::int64_t right_top = h >= 16 ? static_cast<std::int64_t>(h + 1) : left + 1;
      std::array<SkyVertex, 4> v{};
      // The corners lie on a circle of radius 400 around the origin, which sky_strip_for_heading
      // moves to the eye. The upper pair comes before the lower pair, as kIndices relies on.
      v[0] = {{400 * std::sin(a0), top, 400 * std::cos(a0)}, {0, 1, 0}, {u0, vt}, texel(left, false)};
      v[1] = {{400 * std::sin(a1), top, 400 * std::cos(a1)}, {0, 1, 0}, {u1, vt}, texel(right_top, false)};
      v[2] = {{400 * std::sin(a0), bottom, 400 * std::cos(a0)}, {0, 1, 0}, {u0, vb}, texel(left, true)};
      v[3] = {{400 * std::sin(a1), bottom, 400 * std::cos(a1)}, {0, 1, 0}, {u1, vb}, texel(left + 1, true)};
      constexpr std::uint32_t kIndices[6] = {0, 1, 2, 1, 3, 2};
      const rf::MeshResource mesh{{reinterpret_cast<const std::uint8_t*>(v.data()), sizeof(v)}, kIndices};
      const auto id = rf::create_resource(front, mesh);
      sky.draw_list.push_back({1, h, id, *horizon_material, 1});
    }
  }
  // 8. The palette and the copies.
  if (settings) {
    for (auto& p : sky.palette) p = {255, 255, 255, 255};
    if (const DecodedTexture* lt = find_texture(track, "ltmp"); lt && !lt->levels.empty() && lt->levels[0].size() > 195) {
      const auto& px = lt->levels[0];
      // The fourth byte moves to the front, so colour channel c sits at c + 1, where the flash
      // code reads its cap. The size test above asks for 196 bytes, which is 49 entries of four.
      for (std::size_t i = 0; i < kPaletteEntries && 4 * i + 3 < px.size(); ++i)
        sky.palette[i] = {px[4 * i + 3], px[4 * i], px[4 * i + 1], px[4 * i + 2]};
    }
    sky.blend_keys = settings->curve;
    sky.flag_keys = settings->marks;
    sky.levels = settings->levels;
    sky.tiles = settings->segments;
    sky.settings = *settings;
    sky.scalars = scalars;
    sky.size = scalars.size;
    sky.horizon_rotation = scalars.horizon_rotation;
  }
  // 9. Nothing drawable: no sky (build_sky frees what was made).
  if (sky.draw_list.empty()) return std::nullopt;
  sky.strip_test = 1;
  KVQ_INFO("sky built", field("layers", sky.layers.size()), field("draws", sky.draw_list.size()),
           field("textures", sky.textures.size()));
  sky_hd_twins(sky, front, track);
  return sky;
}

std::optional<SkyModel> build_sky(RendererFront& front, const TrackAssets& track, std::uint32_t level,
                                  GameRandom& random) {
  // A build that panics must not leave the record open for the next one.
  struct OpenRecord {
    RendererFront& front;
    ~OpenRecord() { rf::end_id_record(front); }
  };
  const rf::IdRecord record = rf::begin_id_record(front);
  // The lambda bounds the life of OpenRecord: its destructor ends the record before the code below
  // frees it or hands it to the model.
  auto sky = [&] {
    const OpenRecord open{front};
    return build_sky_model(front, track, level, random);
  }();
  // An empty result can still have made something, for example a horizon image uploaded when the
  // settings give no columns.
  if (!sky) {
    rf::free_record(front, record);
    rf::push_command(front, rf::CommitFrees{});
    return sky;
  }
  sky->gpu_record = record;
  return sky;
}

// The draw list and layers keep their old ids after this, so the model must not be drawn again.
void release_sky(RendererFront& front, SkyModel& sky) {
  rf::free_record(front, sky.gpu_record);
  sky.gpu_record = {};
}

std::string hd_lookup_sky(std::string_view track, std::string_view texture) {
  return kvq_assets::hdpack::hd_key_sky(track, texture);
}

// The jobs point into the track's texture lists, so the track must outlive them and its lists must
// not be resized meanwhile. The break gives each track texture at most one job, even if several
// layers uploaded the same image.
std::vector<HdTwinJob> collect_sky_hd_files(const SkyModel& sky, const TrackAssets& track) {
  std::vector<HdTwinJob> jobs;
  const auto add = [&](const kvq_assets::track::Textures& list) {
    for (const auto& t : list)
      for (const auto& ref : sky.textures)
        if (ref.name == t.name) {
          jobs.push_back({hd_lookup_sky(track.name, t.name), &t, ref.texture, 0});
          break;
        }
  };
  add(track.sky_textures);
  add(track.textures);
  return jobs;
}

// Can be called again until the twins are complete: a missing pack, a missing uploader or a set
// with fewer slots than jobs leaves hd_complete unset, so a later call tries again.
void sky_hd_twins(SkyModel& sky, RendererFront& front, const TrackAssets& track, const HdTwinUploader& upload,
                  const HdPackLookup& pack_lookup) {
  if (front.hd_level == 0 || sky.hd_complete) return;
  const kvq_assets::hdpack::HdPack* pack =
      pack_lookup ? pack_lookup(front, track) : kvq_game::world::shared_hd_pack(front, track.dir / "sky");
  if (!pack) return;
  const auto jobs = collect_sky_hd_files(sky, track);
  if (!upload) return;  // no HD uploads yet
  if (auto set = upload(front, *pack, jobs, "sky")) {
    sky.hd_twins = std::move(*set);
    sky.hd_complete = sky.hd_twins.slots.size() >= jobs.size();
  }
}

}  // namespace kvq_game::sky
