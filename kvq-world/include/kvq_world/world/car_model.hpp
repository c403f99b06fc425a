#pragma once

// One car's loaded file set turned into a CarModel: its switch style, its
// composed and uploaded texture pages, the parts and materials of its CRP
// articles in the title's order, its damage decal patches, the extents of its
// ini header, and the optional HD twins (ENHANCEMENT E41) and refined parts
// (ENHANCEMENT E42).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_assets/hdpack.hpp"
#include "kvq_world/world/car_model/pages.hpp"
#include "kvq_world/world/car_model/parts.hpp"
#include "kvq_world/world/car_model/style.hpp"
#include "kvq_world/world/car_model/twins.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model {

// Package index, then body, stripe and interior colours.
using CarPaint = kvq_assets::car::CarColours;

// Byte 0 headless, byte 1 the HD level (E41), byte 2 the rounding level (E42).
struct CarLoadFlags {
  bool headless = false;
  std::uint8_t hd_level = 0;
  std::uint8_t round_level = 0;
  static CarLoadFlags from_word(std::uint32_t word) {
    return {(word & 0xFF) != 0, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word >> 16)};
  }
};

// What a load was made from, kept by the model's owner and shared with its
// render copies: the live twins load the car again from it, and its key
// finds the twins a model of the same car already adopted.
struct TwinSource {
  kvq_assets::car::CarFilesRequest car;  // its name is the car's
  std::uint64_t key = 0;
  CarPaint paint;
  CarContext context;
  std::uint8_t detail_level = 0;
  bool no_hd = false;  // HD pages are ruled out for this car
};

// Which car, paint and trim a race or room model was built for, with its
// serial number (car_model/instance.hpp).
struct CarInstanceInfo;

struct MorphState {
  std::uint64_t key_from = 0;
  std::uint64_t key_to = 0;
  float fraction = 0;
};

struct KeyPlayer {
  std::vector<float> keys;
  std::uint64_t start = 0;
  std::uint64_t duration = 0;
  float fraction = 0;
  std::uint32_t key_from = 0;
  std::uint32_t key_to = 0;
};

struct CarModel {
  std::array<std::optional<MorphState>, 8> morph_states;
  std::vector<parts::PartDraw> body_draws;
  std::array<std::vector<parts::MorphSet>, 8> morph_sets;
  std::vector<std::uint8_t> draw_kinds;
  std::vector<float> strip_scales;
  std::vector<std::int32_t> draw_order;
  std::vector<parts::DrawTag> draw_tags;
  std::vector<parts::WheelPart> wheels;
  std::vector<parts::CarLight> lights;
  std::vector<pages::TexturePage> pages;
  // What the HD twin set is made from: the pages' sizes and kinds, and the
  // pack's scale (1 without a pack).
  std::vector<kvq_assets::car::CarPageDescriptor> page_descriptors;
  std::uint32_t texture_scale = 1;
  std::vector<kvq_assets::car::CarPageImage> damage_patches;
  std::vector<kvq_renderer::front::TextureId> page_textures;
  // The shared environment textures the materials name (the load's
  // context's): held with the model, as the materials hold them.
  std::vector<kvq_renderer::front::TextureId> env_textures;
  std::vector<parts::DamageMesh> damage_meshes;
  std::vector<std::pair<kvq_renderer::front::MeshId, kvq_renderer::front::MeshId>> refined_meshes;
  std::vector<std::optional<parts::DamageMesh>> refined_damage_meshes;
  std::optional<twins::CarHdSet> hd_set;
  std::uint32_t hd_flags = 0;
  std::uint8_t round_level = 0;
  std::array<KeyPlayer, 8> morph_players;
  std::uint64_t morph_clock = 0;  // milliseconds
  std::uint8_t alt_pose_4_seen = 0;
  std::uint8_t alt_pose_6_seen = 0;
  std::map<kvq_renderer::front::MaterialId, parts::LightBinding> material_lights;
  std::set<kvq_renderer::front::MaterialId> env_materials;
  std::array<std::uint32_t, 8> morph_level_count{};
  std::array<float, 8> morph_positions{-1, -1, -1, -1, -1, -1, -1, -1};
  float speed_morph_from = 0;
  float speed_morph_to = 0;
  std::uint32_t speed_morph_elapsed = 0;
  std::uint32_t speed_morph_duration = 0;
  float popup_from = 0;
  float popup_to = 0;
  std::uint32_t popup_elapsed = 0;
  std::uint32_t popup_duration = 0;
  std::array<float, 32> angle_a{};
  std::array<std::array<float, 2>, 32> angle_xy{};
  std::array<float, 10> shown_damage{};
  std::shared_ptr<const TwinSource> twin_source;
  // Empty as the loader builds it; the race and room loaders attach it.
  std::shared_ptr<const CarInstanceInfo> instance;
  std::array<std::array<std::uint8_t, 4>, 7> level_slots{};
  float model_scale = 1.0f;
  // ---- from the car catalogue at the race launch ----
  std::array<float, 2> catalogue_floats{};        // the four model values: two floats,
  std::array<std::int32_t, 2> catalogue_ints{};   // then two integers
  std::array<std::uint8_t, 16> catalogue_bytes{};  // the player's: the entry's 16 bytes as they stand
  // ---- end of the catalogue block ----
  std::int32_t room_morph_level = 0;
  std::array<std::int32_t, 7> level_counts{};
  float move_spoiler_extent = 0;
  float headlight_extent = 0;
  std::array<float, 3> door_axis{0, 1, 0};
  float hood_extent = 0.15f;
  float trunk_extent = -0.15f;
  std::array<float, 3> body_min{};
  std::array<float, 3> body_max{};
  float wheel_radius = 0.3f;
  float half_track = 0.7f;
  std::uint8_t mirrored = 0;
  std::uint8_t is_track_object = 0;
  std::uint8_t y_scaling = 0;
  // The `deform` of the last damage update (none before the first): a
  // change redoes every zone.
  std::optional<std::uint8_t> shown_deform;
};

// The zeroed HD twin pages of the model's pages at its texture scale; none
// when a page's size does not fit.
std::optional<kvq_assets::car::CarPageSet> car_twin_pages(const CarModel& model);

// Loads the car. The HD pack is the process-wide one (shared_hd_pack, found
// from the CRP's path) when `flags.hd_level` is set and the car is not a
// track object.
kvq_assets::Result<CarModel> load_car_model(kvq_renderer::front::RendererFront& front,
                                            const kvq_assets::car::CarFiles& files,
                                            const kvq_assets::GameDataRoot& root, std::uint8_t detail_level,
                                            const CarPaint& paint, const CarContext& context,
                                            CarLoadFlags flags);

// The same with the pack given (none: no twins), for callers that hold it.
kvq_assets::Result<CarModel> load_car_model_with_pack(kvq_renderer::front::RendererFront& front,
                                                      const kvq_assets::car::CarFiles& files,
                                                      const kvq_assets::GameDataRoot& root,
                                                      std::uint8_t detail_level, const CarPaint& paint,
                                                      const CarContext& context, CarLoadFlags flags,
                                                      const kvq_assets::hdpack::HdPack* pack);

}  // namespace kvq_game::world::car_model
