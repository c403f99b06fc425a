/*
 * Builds the renderer resources a race's effects draw with and frees those of the launch before.
 * Images are read from the game's Render directory, uploaded as textures, and paired with quads or
 * pools of placeholder meshes and with materials. Each creation step records its id through a
 * Made, which refers to the owning lists in the race visuals, and those same lists drive the
 * release at the next load. The loader must therefore release first, then create, and fill the car
 * drawing pools only after the meshes they borrow exist. Missing files or images leave empty slots
 * and don't stop the load.
 */
#include "open_driftmoor/app/race_stages/visuals.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kvq_formats/text.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "open_driftmoor/app/cover.hpp"
#include "open_driftmoor/app/effects_load.hpp"
#include "open_driftmoor/app/race_stages/particles.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_stages::visuals {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_stages");

namespace fr = kvq_renderer::front;

constexpr std::uint32_t kSunaKind = 0x73756E61;  // "suna"
constexpr std::array<float, 4> kViewFactors{0.5f, 0.67f, 0.83f, 1.0f};

// Gives 0 to n - 1, so three consecutive vertices form each triangle and none are shared.
std::vector<std::uint32_t> in_order(std::uint32_t n) {
  std::vector<std::uint32_t> out(n);
  for (std::uint32_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// Each mesh gets the same size and indices and is also entered in the owning list, so the pool
// itself must not be freed separately.
std::vector<MeshId> mesh_pool(fr::RendererFront& front, std::size_t count, std::size_t vertices,
                              std::span<const std::uint32_t> indices, Made made) {
  std::vector<MeshId> pool;
  pool.reserve(count);
  for (std::size_t i = 0; i < count; ++i) pool.push_back(placeholder_mesh(front, vertices, indices, false, made));
  return pool;
}


}  // namespace

// Frees what the three lists hold and leaves them empty. A headless front gets no commands, but
// its lists are emptied all the same.
void release_resources(fr::RendererFront& front, std::vector<TextureId>& textures, std::vector<MeshId>& meshes,
                       std::vector<MaterialId>& materials) {
  if (!front.headless && (!textures.empty() || !meshes.empty() || !materials.empty())) {
    for (const auto t : textures) fr::push_command(front, fr::FreeTexture{t});
    for (const auto m : meshes) fr::push_command(front, fr::FreeMesh{m});
    // The materials' groups would hold the freed textures alive.
    for (const auto m : materials) fr::free_material(front, m);
    // Follows the single frees, so that one commit covers the whole batch.
    fr::push_command(front, fr::CommitFrees{});
  }
  // Emptied in every case: an id left here would be freed a second time at the next release.
  textures.clear();
  meshes.clear();
  materials.clear();
}

// Hands the id back so a creation can be wrapped in place and still be recorded for release.
MaterialId made_material(Made made, MaterialId material) {
  made.materials.push_back(material);
  return material;
}

std::vector<std::uint8_t> vertex_bytes(std::span<const VertexFloats> vertices) {
  std::vector<std::uint8_t> out(vertices.size() * sizeof(VertexFloats));
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!vertices.empty()) std::memcpy(out.data(), vertices.data(), out.size());
  return out;
}

// A square of side 1 centred on the origin, white and facing along y in its normals. The texture's
// v runs against y, so the lower edge has v 1. The two triangles share the diagonal from corner 0
// to corner 2.
UnitQuad unit_quad() {
  const std::array<VertexFloats, 4> v{{
      {-0.5f, -0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0.5f, -0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {-0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
  }};
  return {vertex_bytes(v), {0, 1, 2, 0, 2, 3}};
}

// Records nothing itself; callers pass the id through made_material, or the material would not be
// released. The texture may be absent, and a blend above 3 is treated as 3.
MaterialId effect_material(fr::RendererFront& front, std::optional<TextureId> texture, std::uint8_t blend,
                           bool blended, bool scene) {
  fr::MaterialDesc d;
  d.base_texture = texture;
  d.blended = blended ? 1 : 0;
  d.scene_flag = scene ? 1 : 0;
  d.alt_group = 1;  // the blend variant: the second blended list
  d.blend_mode = std::min<std::uint8_t>(blend, 3);
  return fr::create_material(front, d);
}

// Reserves a dynamic mesh of fixed size. All its vertices sit at the origin, so its triangles have
// no area until real vertices are written. White sets the last four values of each vertex to 1,
// otherwise they are 0.
MeshId placeholder_mesh(fr::RendererFront& front, std::size_t count, std::span<const std::uint32_t> indices,
                        bool white, Made made) {
  const VertexFloats p{0, 0, 0, 0, 1, 0, 0, 0, white ? 1.0f : 0.0f, white ? 1.0f : 0.0f, white ? 1.0f : 0.0f,
                       white ? 1.0f : 0.0f};
  const std::vector<VertexFloats> v(count, p);
  const auto bytes = vertex_bytes(v);
  const MeshId id = fr::create_dynamic_mesh(front, bytes, indices);
  made.meshes.push_back(id);
  return id;
}

// The texture id goes into the owning list here, so callers must not add it again.
TextureId upload_effect_texture(fr::RendererFront& front, const DecodedTexture& image, Made made) {
  const auto levels = kvq_assets::texture::quantize_texture_levels(image);
  const TextureId id = fr::upload_asset_texture(front, image.width, image.height, levels);
  made.textures.push_back(id);
  return id;
}

// Case matters here, and the first match wins. The pointer refers into images and is good only
// while that vector is alive and unchanged.
const DecodedTexture* exact_image(const std::vector<DecodedTexture>& images, std::string_view name) {
  for (const auto& i : images)
    if (i.name == name) return &i;
  return nullptr;
}

// Fills a slot with the image's quad and material, or returns an empty one when the images or the
// name are missing; nothing is uploaded in that case.
EffectSlot load_effect_image(const std::vector<DecodedTexture>* images, fr::RendererFront& front,
                             const UnitQuad& quad, std::string_view name, bool additive, Made made, bool scene) {
  if (images == nullptr) return {};
  const DecodedTexture* hit = nullptr;
  for (const auto& i : *images)
    if (i.name.size() == 4 && i.name == name) {
      hit = &i;
      break;
    }
  // The second pass ignores case and runs only after the whole list had no exact match, so an
  // exact "SKDP" late in the list beats an earlier "skdp".
  if (hit == nullptr) {
    for (const auto& i : *images)
      if (i.name.size() == 4 && kvq_formats::text::equals_ascii_nocase(i.name, name)) {
        hit = &i;
        break;
      }
  }
  if (hit == nullptr) return {};
  const TextureId texture = upload_effect_texture(front, *hit, made);
  const MeshId mesh = fr::create_resource(front, quad.resource());
  made.meshes.push_back(mesh);
  return {1, mesh, made_material(made, effect_material(front, texture, additive ? 1 : 0, true, scene))};
}

// A missing file gives the built-in positions. A file that is present but short leaves its
// remaining positions at 0 rather than taking them from the built-in ones.
std::array<float, 14> flare_positions(const std::optional<std::vector<std::uint8_t>>& file) {
  if (!file) return {1.0f, 0.75f, -0.75f, 0.5f, -0.5f, 0.25f, -0.25f, 0.0f, -1.0f, 0, 0, 0, 0, 0};
  std::array<float, 14> out{};
  // Only whole floats are read, and 14 at most: a file of 10 bytes gives 2 and its last 2 bytes
  // are ignored.
  const std::size_t n = std::min<std::size_t>(file->size() / 4, 14);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* b = file->data() + 4 * i;
    // Put together byte by byte as little-endian, so neither alignment nor the machine's byte
    // order matters: 00 00 80 3F becomes 0x3F800000, which is 1.0.
    const std::uint32_t w = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                            std::uint32_t{b[3]} << 24;
    out[i] = std::bit_cast<float>(w);
  }
  return out;
}

// The name is matched without regard to case. A file not found and a file that can't be read both
// give nullopt.
std::optional<std::vector<std::uint8_t>> render_file(const std::filesystem::path& data_root, std::string_view name) {
  const auto dir = kvq_assets::game_data_dir(kvq_assets::GameDataRoot{data_root}) / "Render";
  const auto path = kvq_formats::files::find_file_nocase(dir, name);
  if (!path) return std::nullopt;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// A file that fails to decode looks the same to the caller as one that is missing.
std::optional<std::vector<DecodedTexture>> render_images(const std::filesystem::path& data_root, std::string_view name) {
  const auto bytes = render_file(data_root, name);
  if (!bytes) return std::nullopt;
  auto decoded = kvq_assets::texture::decode_fsh_textures(std::filesystem::path(name), *bytes);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// Runs at each race launch. The flare records, pools and materials set up early are used by later
// steps, down to the particles and track effects at the end, so the order of the steps matters.
void load_race_visuals(state::AppState& app, fr::RendererFront& front, const VisualOptions& options) {
  auto& v = app.race.visuals;
  // The previous launch's go before this one makes its own.
  release_resources(front, v.owned_textures, v.owned_meshes, v.owned_materials);
  const Made made{v.owned_textures, v.owned_meshes, v.owned_materials};

  // 1-3. The common images, the quad and the effect slots.
  const auto common = render_images(app.game_data_root, "common.fsh");
  // A null pointer stands for a missing common.fsh. The slot loads below then return empty slots,
  // and the named flare, HEAD and SPLT images are skipped.
  const std::vector<DecodedTexture>* images = common ? &*common : nullptr;
  const UnitQuad quad = unit_quad();
  // The marks on the road and the cars' shadows lie in the world: scene
  // materials, or the road drawn after them would cover them.
  v.skdp = load_effect_image(images, front, quad, "SKDP", false, made, true);
  v.shad = load_effect_image(images, front, quad, "SHAD", false, made, true);
  v.carg = load_effect_image(images, front, quad, "CARG", true, made);
  v.spik = load_effect_image(images, front, quad, "SPIK", true, made);
  v.glnt = load_effect_image(images, front, quad, "GLNT", true, made);
  // An untextured material with no mesh of its own; the halos drawn from the strip pool use it.
  v.plain = {1, 0, made_material(made, effect_material(front, std::nullopt, 0))};

  // 4-6. The strip, blur and skid-mark pools.
  std::vector<std::uint32_t> strip;
  // Eight segments of two triangles along a ribbon with vertices paired across it. The last
  // segment, k = 7, reaches vertex 17, which is why each strip mesh has 18 vertices.
  for (std::uint32_t k = 0; k < 8; ++k) strip.insert(strip.end(), {2 * k, 2 * k + 1, 2 * k + 2, 2 * k + 1, 2 * k + 3, 2 * k + 2});
  v.strip_pool = mesh_pool(front, 32, 18, strip, made);
  v.blur = load_effect_image(images, front, quad, "BLUR", true, made);
  // Blurs are drawn with the pool's meshes, so the slot gives up its quad. The quad's id is still
  // in the owning list and is freed with the rest.
  v.blur.mesh = 0;
  v.blur_pool = mesh_pool(front, 64, 4, quad.indices, made);
  std::vector<std::uint32_t> skid;
  // Each triangle moves one vertex along. The last one starts at 189 and ends at 191, matching the
  // 192 vertices of a skid mark mesh.
  for (std::uint32_t i = 0; i < 190; ++i) skid.insert(skid.end(), {i, i + 1, i + 2});
  v.skidmark_pool = mesh_pool(front, 160, 192, skid, made);

  // 7-11. The flare records, the switch, the positions and the view distance.
  auto& lf = v.lens_flare;
  const auto flare = render_file(app.game_data_root, "flare.dat");
  // Without flare.dat the list is empty, so no flare names are collected further down.
  lf.records = flare ? kvq_formats::particle_dat::read_flare_file(*flare) : std::vector<kvq_formats::particle_dat::FlareRecord>{};
  lf.textures.clear();
  lf.sun_textures.clear();
  lf.textures_unblended.clear();
  // What the last race measured of the sun is dropped along with its textures, so the new race
  // starts with no stored readings.
  lf.sun_block.reset();
  lf.shared_block.reset();
  // An explicit lens_flare setting decides alone: 0 turns flares off even when lens_force is set.
  // The force flag counts only when there is no setting.
  lf.enabled = options.lens_flare ? *options.lens_flare != 0 : options.lens_force;
  lf.positions = flare_positions(render_file(app.game_data_root, "flarepos.dat"));
  lf.readback_ids = {-1, -1};
  lf.sun_block_markers = {};
  lf.sun_block_stored = false;
  // Level 2 gives a factor of 0.83, and 7 is cut to 3, giving 1.0. With detail set or no distance
  // option, the level and factor keep their earlier values.
  if (!options.detail && options.view_distance) {
    v.view_distance.level = std::min<std::uint32_t>(*options.view_distance, 3);
    v.view_distance.factor = kViewFactors[v.view_distance.level];
  }
  // Sent after the switch is settled, so the renderer's readback agrees with lf.enabled.
  fr::push_command(front, fr::LensReadback{static_cast<std::uint8_t>(lf.enabled ? 1 : 0)});

  // 13. The flare textures, the headlight decal and the splash.
  v.splt = {};
  if (images != nullptr) {
    std::vector<std::string> names;
    for (const auto& r : lf.records) {
      if (r.name_a) names.push_back(*r.name_a);
      if (r.name_b) names.push_back(*r.name_b);
    }
    // Several records may name the same texture; sorting first lets unique drop every repeat, so
    // each is uploaded once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const auto& name : names) {
      const DecodedTexture* image = exact_image(*images, name);
      if (image == nullptr) {
        KVQ_DEBUG("flare texture not in common.fsh", field("name", name));
        continue;
      }
      const TextureId texture = upload_effect_texture(front, *image, made);
      const MeshId mesh = fr::create_resource(front, quad.resource());
      made.meshes.push_back(mesh);
      // Both materials share one texture and one quad and differ only in whether they blend.
      const MaterialId blended = made_material(made, effect_material(front, texture, 1, true));
      const MaterialId unblended = made_material(made, effect_material(front, texture, 1, false));
      // One suna record using the name in either place is enough to make it a sun texture, even if
      // other records use it as well.
      const bool sun = std::any_of(lf.records.begin(), lf.records.end(), [&](const auto& r) {
        return r.value_0 == kSunaKind && (r.name_a == name || r.name_b == name);
      });
      if (sun) lf.sun_textures[name] = {mesh, unblended};
      lf.textures_unblended[name] = {mesh, unblended};
      lf.textures[name] = {mesh, blended};
    }
    // The headlight image is handed to the renderer by command and gets no slot here, but its id
    // is recorded so the next launch can free it.
    if (const DecodedTexture* head = exact_image(*images, "HEAD")) {
      const auto levels = kvq_assets::texture::quantize_texture_levels(*head);
      const TextureId t = fr::upload_image_levels(front, head->width, head->height, levels);
      made.textures.push_back(t);
      fr::push_command(front, fr::HeadlightTexture{t});
    }
    if (const DecodedTexture* splt = exact_image(*images, "SPLT")) {
      const TextureId t = upload_effect_texture(front, *splt, made);
      const MaterialId m = made_material(made, effect_material(front, t, 1));
      // 603 vertices with plain ascending indices make room for 201 separate triangles.
      v.splt = {1, placeholder_mesh(front, 603, in_order(603), true, made), m};
    }
  }

  // 14. The batch pool and its three materials.
  v.batch_pool = mesh_pool(front, 8, 240, in_order(240), made);
  // The particles' streaks move among the scenery: scene materials.
  for (std::uint8_t b = 0; b < 3; ++b) {
    // The index doubles as the blend mode, so batch_materials[b] draws with blend b.
    v.batch_materials[b] = made_material(made, effect_material(front, std::nullopt, b, true, true));
  }

  // The car light items' pools: halos in the strip pool, wet-road streaks
  // in the blur pool.
  app.car_draw.halo_pool = {v.strip_pool, !v.strip_pool.empty(), v.plain.material};
  // The streaks need the BLUR image as well as the meshes: without it the pool exists but is
  // marked unusable.
  app.car_draw.streak_pool = {v.blur_pool, v.blur.present != 0 && !v.blur_pool.empty(), v.blur.material};
  // Fades belong to the cars of the race before and would carry over into the first frames if
  // kept.
  app.car_draw.halo_fades.clear();
  app.car_draw.tunnel_fades = {};
  app.car_draw.cover_fades = {};
  app.car_draw.player_lamp_fade = {};
  cover::clear_cover_caches(app);
  // The pools the scene grows during a race start again from the launch's.
  for (auto& pool : app.car_draw.shadow_pools) pool.clear();
  // Cleared together with the shadow pools, since the kept uploads would otherwise describe meshes
  // that are no longer in them.
  for (auto& kept : app.car_draw.shadow_uploaded) kept.clear();
  app.car_draw.skid_pool = v.skidmark_pool;
  app.car_draw.skid_kept.clear();

  // 15. Particles, car parts, snow and rain.
  particles::load_particle_visuals(app, front, quad, options.special_fx);

  // The track's effect sprites and the sun read the flare table and the
  // track loaded before.
  effects::fill_race_effects(app);
}

}  // namespace open_driftmoor::app::race_stages::visuals
