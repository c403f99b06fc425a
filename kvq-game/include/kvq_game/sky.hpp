#pragma once

// The race's sky: curved 16 x 16 layer grids over the track, the horizon band
// of 32 textured segments, the jitter field that ripples the layers'
// textures, the lightning and the copies of the track's sky settings the
// frame needs. Built once at race launch, stepped once per drawn frame; the
// GPU sees it only through the renderer's front.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/hdpack.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_formats/sky/levels.hpp"
#include "kvq_game/career/glint.hpp"
#include "kvq_race/race/random.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_world/world/hd_twins.hpp"

namespace kvq_game::sky {

using race::GameRandom;
using kvq_renderer::front::RendererFront;

inline constexpr std::size_t kGrid = 16;
inline constexpr std::size_t kGridVertices = kGrid * kGrid;
inline constexpr std::size_t kColourBytes = 4 * kGridVertices;
inline constexpr std::size_t kHorizonSegments = 32;
inline constexpr std::size_t kPaletteEntries = 49;
inline constexpr std::size_t kFlashPoints = 200;
inline constexpr std::size_t kJitterRandoms = 13;

struct SkyVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{0.0f, 1.0f, 0.0f};
  std::array<float, 2> uv{};
  std::array<float, 4> colour{};  // 0 to 1
  friend bool operator==(const SkyVertex&, const SkyVertex&) = default;
};
static_assert(sizeof(SkyVertex) == 48);

struct FlashPoint {
  std::uint64_t launched = 0;  // 1 when the cell lies on the grid
  std::int64_t cell = 0;       // row x 16 + column
  std::array<std::int32_t, 4> caps{};  // a palette entry
  std::int32_t turn = 0;
  std::int32_t brightness = -1;  // -1 before launch
  std::int32_t step = 0;
  friend bool operator==(const FlashPoint&, const FlashPoint&) = default;
};

struct SkyLayer {
  std::array<SkyVertex, kGridVertices> vertices{};
  std::array<std::uint8_t, kColourBytes> day{};
  std::array<std::uint8_t, kColourBytes> working{};
  std::vector<FlashPoint> points;
  std::vector<career::glint::SkyPoint> scatter;  // the scatter's scratch, kept between flashes
  std::array<std::uint8_t, kColourBytes> flash_base{};
  std::uint64_t flash_tier = 0;
  std::array<std::int32_t, 2> flash_centre{};  // column, row
  std::int32_t countdown = 0;
  std::int32_t budget = 80;
  float spread = 0.3f;
  std::int32_t limit = 255;
  std::int32_t rate = 5;
  std::uint8_t flash = 0;
  std::optional<std::array<std::uint8_t, kColourBytes>> second;
  std::array<std::int32_t, 2> weights{65536, 0};
  std::array<float, 2> cached_scale{};
  std::array<float, 2> offset{};
  std::uint32_t mesh = 0;
  bool mesh_stale = false;  // changed in a step whose mesh write waits for a drawn frame
  std::array<float, 2> scale_a{};
  std::array<float, 2> velocity_a{};
  float parallax_a = 0.0f;
  std::array<float, 2> scale_b{};
  std::array<float, 2> velocity_b{};
  float parallax_b = 0.0f;
  float rotation = 0.0f;  // turns
  std::uint8_t scroll = 0;
  std::uint8_t parallax = 0;
};

struct SkyDrawEntry {
  std::uint32_t kind = 0;  // 0 layer, 1 horizon segment
  std::uint64_t index = 0;
  std::uint32_t mesh = 0;
  std::uint32_t material = 0;
  std::uint8_t flag = 0;
  friend bool operator==(const SkyDrawEntry&, const SkyDrawEntry&) = default;
};

struct SkyTextureRef {
  std::uint32_t texture = 0;
  std::string name;
  friend bool operator==(const SkyTextureRef&, const SkyTextureRef&) = default;
};

struct SkyJitter {
  std::array<std::array<float, 2>, kGridVertices> offsets{};
  std::array<std::array<float, 2>, kGridVertices> velocities{};
  std::array<std::array<float, 2>, kGridVertices> targets{};
  std::size_t cycle = 0;  // 0 to 12
  std::array<float, kJitterRandoms> randoms{};
  std::uint32_t target_timer = 0;
  std::uint32_t velocity_timer = 0;
  float speed_a = 0.0f;
  float speed_b = 0.0f;
  float amplitude_a = 0.0f;
  float amplitude_b = 0.0f;
  std::uint8_t enabled = 0;
};

// The thunder's cue, read and cleared by the race's audio tick.
struct FlashEvent {
  std::uint32_t pending = 0;
  std::uint32_t strength = 0;
  std::uint32_t direction = 0;
  std::uint32_t random = 0;
  friend bool operator==(const FlashEvent&, const FlashEvent&) = default;
};

// The copied horizon and grid numbers of the track's sky settings.
struct SkyScalars {
  float rotation = 0.0f;  // turns
  float size = 0.0f;
  float curvature = 0.0f;
  float height = 0.0f;
  float scale = 0.0f;
  std::array<float, 2> sun{};  // x, z on the grid
  float horizon_base = 0.0f;
  float horizon_band = 0.0f;
  float horizon_rotation = 0.0f;  // turns
  std::int32_t segment_offset = 0;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
};
// The settings' fields as this sky reads them.
SkyScalars sky_scalars(const kvq_formats::sky::SkyBin& settings);

struct SkyModel {
  std::vector<SkyLayer> layers;
  std::vector<SkyDrawEntry> draw_list;  // layers first, then the horizon segments
  std::vector<SkyTextureRef> textures;
  SkyJitter jitter;
  std::vector<kvq_formats::sky::SkyCurvePoint> blend_keys;
  std::vector<kvq_formats::sky::SkyMark> flag_keys;
  // The track's settings as copied at the build (their key frames among them).
  std::optional<kvq_formats::sky::SkyBin> settings;
  std::array<kvq_formats::sky::SkyBinLevel, kvq_formats::sky::kSkyLevelCount> levels{};
  std::array<std::array<std::uint8_t, 2>, 16> tiles{};
  SkyScalars scalars;
  std::array<std::array<std::uint32_t, 4>, kPaletteEntries> palette{};
  std::uint64_t tier = 0;
  std::array<float, 2> flash_centre{};
  std::uint32_t flash_clock = 0;
  std::uint32_t flash_end = 0;
  std::uint8_t flash_active = 0;
  FlashEvent flash_event;
  float size = 0.0f;
  kvq_game::world::hd_twins::HdTwinSet hd_twins;
  bool hd_complete = false;
  bool has_last = false;
  // Set by a caller stepping the sky in a tick that draws no frame: the layer
  // meshes are written at the next step that draws.
  bool defer_mesh_writes = false;
  std::uint64_t last_tick = 0;
  float horizon_rotation = 0.0f;
  std::uint32_t last_time = 0;
  std::array<float, 3> last_camera{};
  std::uint32_t strip_test = 1;
  // The front's record of what the build made (its textures, layer meshes,
  // materials and HD twins); release_sky frees it.
  kvq_renderer::front::IdRecord gpu_record;
};

// One HD twin wanted for a sky texture: the pack key that names its file.
struct HdTwinJob {
  std::string file;
  const kvq_assets::texture::DecodedTexture* texture = nullptr;
  std::uint32_t slot = 0;
  std::uint8_t alpha = 0;
};
// Uploads the jobs' twins under a label; none until the HD uploads exist.
using HdTwinUploader = std::function<std::optional<kvq_game::world::hd_twins::HdTwinSet>(
    RendererFront&, const kvq_assets::hdpack::HdPack&, std::span<const HdTwinJob>, std::string_view label)>;
// The pack lookup; the default is the process-wide shared pack.
using HdPackLookup =
    std::function<const kvq_assets::hdpack::HdPack*(const RendererFront&, const kvq_assets::track::TrackAssets&)>;

// "low", "medium", "high", "amazing": 0 to 3.
std::optional<std::uint32_t> sky_level_from_name(std::string_view name);

// No sky when nothing is drawable (what was made for it is then freed).
std::optional<SkyModel> build_sky(RendererFront& front, const kvq_assets::track::TrackAssets& track,
                                  std::uint32_t level, GameRandom& random);
// The sky's GPU side freed once a new sky replaces it; the caller commits
// the frees. A second call frees nothing.
void release_sky(RendererFront& front, SkyModel& sky);
void draw_jitter_randoms(SkyJitter& jitter, GameRandom& random);

std::string hd_lookup_sky(std::string_view track, std::string_view texture);
std::vector<HdTwinJob> collect_sky_hd_files(const SkyModel& sky, const kvq_assets::track::TrackAssets& track);
void sky_hd_twins(SkyModel& sky, RendererFront& front, const kvq_assets::track::TrackAssets& track,
                  const HdTwinUploader& upload = {}, const HdPackLookup& pack = {});

// ---- the frame ----
void update_sky(SkyModel& sky, RendererFront& front, std::array<float, 3> camera, std::uint32_t time,
                std::int32_t period, std::uint64_t tick_count, GameRandom& random);
void step_sky_jitter(SkyJitter& jitter, std::uint32_t ticks, float speed, float amplitude, GameRandom& random);

struct SkyView {
  std::array<float, 3> eye{};
  std::array<float, 3> forward{};
  std::array<float, 3> second{};
  bool flag = false;
};
struct SkyStrip {
  std::array<std::array<float, 4>, 4> transform{};
  const std::vector<SkyDrawEntry>* draw_list = nullptr;
  std::uint32_t pass = 0;
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::uint8_t draw = 0;
};
SkyStrip sky_strip_for_heading(const SkyModel& sky, const SkyView& view, std::uint32_t pass);

}  // namespace kvq_game::sky
