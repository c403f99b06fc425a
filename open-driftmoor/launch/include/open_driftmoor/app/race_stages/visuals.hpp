#pragma once

// The launch's last load: the effect images of common.fsh with their quads
// and materials, the dynamic-mesh pools, the lens-flare data with its
// textures, the view distance, then the particles and the weather
// (particles.hpp). Everything is optional; nothing fails the launch.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_assets/texture.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/race_stages/visual_types.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_stages::visuals {

using kvq_assets::texture::DecodedTexture;

// The options and switches the load reads; an absent option is none.
struct VisualOptions {
  std::optional<std::uint32_t> lens_flare;     // Graphics.LensFlare
  std::optional<std::uint32_t> view_distance;  // Graphics.ViewDistance
  std::optional<std::uint32_t> special_fx;     // Graphics.SpecialFX
  bool lens_force = false;                     // KVQ_LENS_FORCE set
  bool detail = false;                         // KVQ_DETAIL set (as UTF-8)
};

// What the load made on the front, for the next launch to release.
struct Made {
  std::vector<TextureId>& textures;
  std::vector<MeshId>& meshes;
  std::vector<MaterialId>& materials;
};

// The material, kept in what the load made.
MaterialId made_material(Made made, MaterialId material);

// 48-byte vertices of 12 floats: position, normal, uv, colour.
using VertexFloats = std::array<float, 12>;
std::vector<std::uint8_t> vertex_bytes(std::span<const VertexFloats> vertices);

// The unit quad every textured effect uses (four vertices, two triangles).
struct UnitQuad {
  std::vector<std::uint8_t> vertices;
  std::vector<std::uint32_t> indices;
  kvq_renderer::front::MeshResource resource() const { return {vertices, indices}; }
};
UnitQuad unit_quad();

// A material of one texture (or none) with the blended switches on. A
// scene material is drawn with the world, depth-tested against it; any other
// goes to the sky list, drawn first, under everything.
MaterialId effect_material(kvq_renderer::front::RendererFront& front, std::optional<TextureId> texture,
                           std::uint8_t blend, bool blended = true, bool scene = false);

// `count` placeholder vertices (normal up, white when `white`) with the given indices.
MeshId placeholder_mesh(kvq_renderer::front::RendererFront& front, std::size_t count,
                        std::span<const std::uint32_t> indices, bool white, Made made);

// Quantized, uploaded as an asset texture.
TextureId upload_effect_texture(kvq_renderer::front::RendererFront& front, const DecodedTexture& image, Made made);

// The image named exactly, else the first four-byte name equal without
// regard to ASCII case; uploaded with its quad and material (blend 1 when
// additive; a scene material when `scene`). Not present without images or
// without the name.
EffectSlot load_effect_image(const std::vector<DecodedTexture>* images, kvq_renderer::front::RendererFront& front,
                             const UnitQuad& quad, std::string_view name, bool additive, Made made,
                             bool scene = false);

// Free commands for the listed textures, meshes and materials (none on a
// headless front); the lists are emptied.
void release_resources(kvq_renderer::front::RendererFront& front, std::vector<TextureId>& textures,
                       std::vector<MeshId>& meshes, std::vector<MaterialId>& materials);

// The first image whose name is exactly `name`; null when none.
const DecodedTexture* exact_image(const std::vector<DecodedTexture>& images, std::string_view name);

// The 14 flare positions of flarepos.dat; the defaults when it cannot be read.
std::array<float, 14> flare_positions(const std::optional<std::vector<std::uint8_t>>& file);

// GameData/Render's file of that name (found without regard to case), whole.
std::optional<std::vector<std::uint8_t>> render_file(const std::filesystem::path& data_root, std::string_view name);
std::optional<std::vector<DecodedTexture>> render_images(const std::filesystem::path& data_root, std::string_view name);

void load_race_visuals(state::AppState& app, kvq_renderer::front::RendererFront& front, const VisualOptions& options);

}  // namespace open_driftmoor::app::race_stages::visuals
