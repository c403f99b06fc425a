#pragma once
// The process-wide HD texture pack that track, sky and car loads share, and
// the bounce-light, data-sun and HD-twin services the track build asks. Until
// those services exist the default answers none (the lighthouse beams
// excepted); tests put in their own.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvq_assets/hdpack.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_world/gi.hpp"
#include "kvq_world/world/lbeam.hpp"
#include "kvq_world/world/records.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world {

// None when the front's HD textures are off or the path has no grandparent
// folder. Otherwise the pack is searched for once, from the grandparent of the
// first such call's path; every later call, whatever its path, gets that result.
const kvq_assets::hdpack::HdPack* shared_hd_pack(const kvq_renderer::front::RendererFront& front,
                                                 const std::filesystem::path& asset_path);
// The same rules over a given opener of the grandparent folder's pack: the
// form above passes the asset layer's once-per-process global_hd_pack; a test
// passes its own, so that its first search is its own.
using HdPackOpener =
    std::function<const std::optional<kvq_assets::hdpack::HdPack>&(const std::filesystem::path& folder)>;
const kvq_assets::hdpack::HdPack* shared_hd_pack(const kvq_renderer::front::RendererFront& front,
                                                 const std::filesystem::path& asset_path,
                                                 const HdPackOpener& open);

namespace hd_twins {

using records::RowMatrix;
using records::Vec3;

struct HdTwinSet {
  std::vector<std::uint32_t> slots;  // base textures that got a twin
  std::vector<std::uint32_t> twins;  // the twin of each slot
  std::uint32_t scale = 0;
  friend bool operator==(const HdTwinSet&, const HdTwinSet&) = default;
};

// The track's texture slots by name: (slot, alpha flag).
using TextureSlots = std::unordered_map<std::string, std::pair<std::uint32_t, std::uint8_t>>;

// One track texture to be given an HD twin.
struct HdTwinJob {
  std::string key;                       // the pack key the file was found under
  kvq_assets::hdpack::HdFile file;
  const kvq_assets::texture::DecodedTexture* texture = nullptr;
  std::uint32_t slot = 0;
  std::uint8_t alpha = 0;
  std::uint8_t alpha_threshold = 10;
};

// A decoded twin: RGBA8 levels, or the file's own BC7 levels.
struct HdTwinLevels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::vector<std::uint8_t>> levels;  // largest first
  bool bc7 = false;
};
using HdTwinResult = std::optional<HdTwinLevels>;

// What a decode worker reads besides its jobs.
struct HdWorkerContext {
  const kvq_assets::hdpack::HdPack* pack = nullptr;
  bool keep_bc7 = false;
};

// The jobs of the track's textures, in texture order: names are keyed case-
// and blank-blind (the last texture of a key wins); none for a key of a CRP
// geometry entry, a texture without levels or slot, or one the pack lacks.
std::vector<HdTwinJob> collect_track_hd_jobs(const kvq_assets::hdpack::HdPack& pack, std::string_view track,
                                             std::span<const std::string> geometry_names,
                                             std::span<const kvq_assets::texture::DecodedTexture> textures,
                                             const TextureSlots& slots);
HdTwinResult decode_hd_job(const HdTwinJob& job, const HdWorkerContext& context);
std::vector<HdTwinResult> decode_hd_jobs(std::span<const HdTwinJob> jobs, const HdWorkerContext& context);

inline constexpr std::size_t kHdBatch = 24;
inline constexpr std::size_t kHdMaxWorkers = 8;
// The run length of each worker of a batch of `jobs` (consecutive runs).
std::vector<std::size_t> hd_worker_runs(std::size_t jobs, std::size_t processors);

// Decodes and uploads the twins in batches, registers each with its slot and
// logs the upload. `processors` stands in for the machine's (tests).
HdTwinSet upload_hd_twins(kvq_renderer::front::RendererFront& front, const kvq_assets::hdpack::HdPack& pack,
                          std::span<const HdTwinJob> jobs, std::string_view label);
HdTwinSet upload_hd_twins(kvq_renderer::front::RendererFront& front, const kvq_assets::hdpack::HdPack& pack,
                          std::span<const HdTwinJob> jobs, std::string_view label, std::size_t processors);

// Installs `next` as current: the old set's slots the new one lacks lose
// their twin, and its twins the new set does not hold are freed.
void swap_hd_twin_set(kvq_renderer::front::RendererFront& front, std::optional<HdTwinSet>& current, HdTwinSet next);

struct DataSun {
  Vec3 direction{};
  Vec3 colour{};
  // The decals' sun shades the cars alone, within this radius and height
  // (metres); both 0: the full frame.
  std::array<float, 2> cars_only{};
  friend bool operator==(const DataSun&, const DataSun&) = default;
};

struct BakeLight {
  Vec3 to_light{};
  float base = 0;
  float gain = 0;
  float ground = 0;
  friend bool operator==(const BakeLight&, const BakeLight&) = default;
};

using BeamCandidate = lbeam::BeamArticle;
using LighthouseBeam = lbeam::LighthouseBeam;

class BakedLightServices {
 public:
  virtual ~BakedLightServices() = default;
  // The load's own material table is handed on: the CRP is not read again.
  virtual std::vector<HdTwinJob> list_hd_twin_textures(const kvq_assets::track::TrackAssets&,
                                                       const material_sets::MaterialTable&,
                                                       const kvq_assets::hdpack::HdPack&,
                                                       const TextureSlots& slots) const {
    (void)slots;
    return {};
  }
  virtual std::optional<HdTwinSet> upload_hd_twins(kvq_renderer::front::RendererFront&,
                                                   const kvq_assets::hdpack::HdPack&, std::span<const HdTwinJob>,
                                                   std::string_view label) const {
    (void)label;
    return std::nullopt;
  }
  virtual std::optional<DataSun> set_data_sun(const kvq_assets::track::TrackAssets&,
                                              const kvq_assets::track::TrackMeshSet&,
                                              std::span<const kvq_formats::crp::CrpMaterial>) const {
    return std::nullopt;
  }
  virtual std::optional<BakeLight> fit_bake_light(const kvq_assets::track::TrackMeshSet&,
                                                  std::span<const kvq_formats::crp::CrpMaterial>) const {
    return std::nullopt;
  }
  // The bounce light's sun (none: no sun, or a night track).
  virtual std::optional<gi::Vec3> track_has_lit_materials(const kvq_assets::track::TrackAssets&) const {
    return std::nullopt;
  }
  // None: the track gets no bounce light.
  virtual std::optional<gi::GiSceneBuild> build_gi_scene(const kvq_assets::track::TrackAssets&,
                                                         const kvq_assets::track::TrackMeshSet&,
                                                         const material_sets::MaterialTable&,
                                                         const gi::MeshFilter& /*left_out*/,
                                                         const std::optional<gi::Vec3>& /*sun*/) const {
    return std::nullopt;
  }
  // The beams told by their shape (lbeam).
  virtual std::vector<LighthouseBeam> find_lighthouse_beams(
      std::span<const BeamCandidate>, const std::unordered_map<std::uint64_t, RowMatrix>&) const;
};

// Services that answer only for the lighthouse beams.
const BakedLightServices& default_services();

}  // namespace hd_twins
}  // namespace kvq_game::world
