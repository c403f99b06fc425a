#pragma once

// The upload side of the track build: the two texture lists, the track's own
// parts as sections of draw items, and the material classes marked on every
// draw item.

#include <cstdint>
#include <string_view>

#include "kvq_world/world.hpp"

namespace kvq_game::world::sections {

// The first four bytes of the name, first byte lowest, blanks for missing bytes.
std::uint32_t texture_tag(std::string_view name) noexcept;

// First list: logs the E2 line, uploads in one call, fills track_textures.
void upload_track_textures(kvq_renderer::front::RendererFront& front, const kvq_assets::track::TrackAssets& assets,
                           TrackWorld& world);
// Second list: quantised levels in one call; object_textures and the sky texture.
void upload_object_textures(kvq_renderer::front::RendererFront& front, const kvq_assets::track::TrackAssets& assets,
                            TrackWorld& world);

// A draw of one mesh under a row-vector matrix: flags 3, the renderer's defaults.
records::DrawItem make_world_draw(std::uint32_t mesh, std::uint32_t material, const records::RowMatrix& matrix);
records::RowMatrix rows_of(const kvq_assets::track::Matrix4& m) noexcept;

// The track parts not drawn as props, one section each.
void build_sections(kvq_renderer::front::RendererFront& front, SceneBuild& build, TrackWorld& world);

// Classes A and B and water on every prop and section item; the texture animations.
void classify_materials(SceneBuild& build, TrackWorld& world);

// The geometry entries and the texture of the first one.
void build_crp_geometry(const SceneBuild& build, TrackWorld& world);

}  // namespace kvq_game::world::sections
