#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/ids.hpp"
#include "kvq_renderer/sprite.hpp"

// What the game hands the renderer to draw: one draw of a mesh with its
// material and the per-item values the scene shader reads.
namespace kvq_renderer::scene {

// The sky-map layer of an item: three (enable, texture) pairs and its two
// coordinate planes.
struct SkyLayer {
  std::array<std::array<std::uint32_t, 2>, 3> sky_textures{};
  std::array<float, 4> plane_u{};
  std::array<float, 4> plane_v{};
  friend bool operator==(const SkyLayer&, const SkyLayer&) = default;
};

// Per-vertex layer light: ambient and diffuse colours and a direction.
struct LayerLight {
  std::array<float, 3> ambient{};
  std::array<float, 3> diffuse{};
  std::array<float, 3> direction{};
  friend bool operator==(const LayerLight&, const LayerLight&) = default;
};

// The car shadow projector's blob planes.
struct BlobPlanes {
  std::array<float, 4> plane_u{};
  std::array<float, 4> plane_v{};
  friend bool operator==(const BlobPlanes&, const BlobPlanes&) = default;
};

// The beam mark in a draw's flags: one of the title's lighthouse beam
// meshes, left out of a view whose lighthouse-beam pass draws the beam.
inline constexpr std::uint16_t kBeamMark = 0x80;

// One 3-D draw. A default item is the base every builder starts from:
// light (1, 1, 1, 1), flare_boost 1.0, alpha_ref 10, all else zero or absent.
struct DrawItem {
  std::array<float, 16> model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<float, 2> uv_offset{};
  std::optional<SkyLayer> sky;  // absent: no sky-map layer
  MeshId mesh = 0;
  MaterialId material = 0;
  std::array<float, 4> light{1.0f, 1.0f, 1.0f, 1.0f};  // rgb and alpha multiplier
  std::int32_t depth_bias = 0;                          // steps of 2^-15
  float fog_w = 0.0f;                                   // own fog depth; 0 = view depth
  float flare_boost = 1.0f;                             // 0 or 1 = none
  float soft_fade = 0.0f;                               // metres, 0 = none
  float wetness = 0.0f;
  std::uint32_t draw_id = 0;  // 0 until assigned
  float dim_amount = 0.0f;
  std::optional<LayerLight> layer_light;
  std::optional<BlobPlanes> blob_planes;
  std::uint16_t flags = 0;
  std::uint8_t alpha_ref = 10;  // 0 = no alpha test
  std::uint8_t particle = 0;
  std::uint8_t headlit = 0;
  std::uint8_t head_decal_lit = 0;
  std::uint8_t blend_with_opaque = 0;
  std::uint8_t alpha_test = 0;
  std::uint8_t hide_in_mirror = 0;
  std::uint8_t sky_item = 0;
  std::uint8_t two_pass_choice = 0;
  std::uint8_t overlay = 0;
  std::uint8_t flip_winding = 0;
  std::uint8_t water_surface = 0;
  std::uint8_t shadow_only = 0;
  std::int8_t own_faces = 0;
  std::uint8_t near = 0;  // 1: a low-key (near) item
  // Material classes the track build marks; what they light is the renderer's.
  std::uint8_t class_a = 0;
  std::uint8_t class_b = 0;
  std::uint8_t water = 0;
  std::uint8_t off_view = 0;  // 1: collected from outside the view

  friend bool operator==(const DrawItem&, const DrawItem&) = default;
};

// A draw with its sort key, for the keyed submission.
struct KeyedDraw {
  std::uint32_t key = 0;
  DrawItem item;
  friend bool operator==(const KeyedDraw&, const KeyedDraw&) = default;
};

// The one run of a frame's draws that is drawn in another order than the
// list's: draw k of the run is draws[first + indices[k]]. The sorted draws
// stay where they were built; only their positions are sorted.
struct DrawOrder {
  std::uint64_t first = 0;
  std::vector<std::uint32_t> indices;  // empty: the whole list in list order
  void clear() {
    first = 0;
    indices.clear();
  }
  friend bool operator==(const DrawOrder&, const DrawOrder&) = default;
};

// A frame's draws in draw order. From a plain span: the span's own order.
class DrawnItems {
 public:
  DrawnItems() = default;
  DrawnItems(std::span<const DrawItem> items) : items_(items), size_(items.size()) {}  // NOLINT: a plain list
  DrawnItems(const std::vector<DrawItem>& items) : DrawnItems(std::span<const DrawItem>(items)) {}  // NOLINT
  // Panics when the run reaches past the items or names a position outside it.
  DrawnItems(std::span<const DrawItem> items, const DrawOrder& order);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const DrawItem& operator[](std::size_t i) const {
    const std::size_t k = i - first_;  // wraps below the run
    return k < run_.size() ? items_[first_ + run_[k]] : items_[i];
  }
  // The first min(n, size()) draws.
  DrawnItems first(std::size_t n) const {
    DrawnItems d = *this;
    d.size_ = std::min(n, size_);
    return d;
  }

 private:
  std::span<const DrawItem> items_;
  std::span<const std::uint32_t> run_;
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

// ---- the frame description ----
//
// Vectors are f32 in world space (metres, left-handed, y up), matrices 4 x 4
// column-major, colours linear RGB 0..1. An absent optional block is that
// block's off state.

using Vec3 = kvq_base::geometry::Vec3;
using Mat4 = kvq_base::geometry::Mat4;

inline constexpr std::size_t kCarSunSlots = 16;
inline constexpr std::size_t kLampSlots = 32;
inline constexpr std::size_t kContactSlots = 16;
inline constexpr std::size_t kSpotSlots = 8;
// The most draws one frame draws.
inline constexpr std::size_t kMaxFrameDraws = 8192;

// ENHANCEMENT E51: one near car of the car sun-shadow fade.
struct CarSunEntry {
  std::array<std::uint32_t, 8> unread{};
  float half_width = 0.0f;   // metres
  float half_length = 0.0f;  // metres
  Vec3 road_point{};         // world, under the car
  Vec3 right{};
  Vec3 up{};
  Vec3 forward{};
  std::uint32_t unread_tail = 0;
  std::uint8_t key = 0;  // the car's slot in the fade's per-car state
  std::array<std::uint8_t, 3> spare{};
  friend bool operator==(const CarSunEntry&, const CarSunEntry&) = default;
};

struct CarSunBlock {
  std::array<CarSunEntry, kCarSunSlots> entries{};
  double clock = 0.0;      // game time, seconds
  std::uint8_t count = 0;  // leading entries in use
  friend bool operator==(const CarSunBlock&, const CarSunBlock&) = default;
};

struct RainEdge {
  Vec3 position{};
  Vec3 direction{};  // unit, across the edge
  float wet_before = 0.0f;
  float wet_after = 0.0f;
  float half_width = 0.0f;  // metres of the ramp
  friend bool operator==(const RainEdge&, const RainEdge&) = default;
};

struct RainLamp {
  Vec3 position{};
  Vec3 colour{};       // intensity folded in
  float reach = 0.0f;  // metres; 0 = the street lamps' default
  friend bool operator==(const RainLamp&, const RainLamp&) = default;
};

// ENHANCEMENT E26: present while it rains or the road is wet.
struct Rain {
  std::array<RainEdge, 8> edges{};
  std::array<RainLamp, 12> lamps{};
  std::uint64_t lamp_count = 0;  // the uniforms take at most 12
  std::uint64_t edge_count = 0;  // and at most 8
  Vec3 zenith{};
  Vec3 horizon{};
  float unread = 0.0f;
  float clock = 0.0f;  // race clock, seconds
  friend bool operator==(const Rain&, const Rain&) = default;
};

// ENHANCEMENT E40: the windscreen's corners and the glass values.
struct Windscreen {
  std::array<Vec3, 4> corners{};
  std::array<float, 8> glass{};
  friend bool operator==(const Windscreen&, const Windscreen&) = default;
};

// ENHANCEMENT E27.
struct MotionBlur {
  camera::Camera previous_camera;
  std::array<float, 4> car_ellipse{};  // centre u, v and radii u, v in screen units; radius u <= 0: none
  float amount = 0.0f;
  friend bool operator==(const MotionBlur&, const MotionBlur&) = default;
};

struct SceneLamp {
  Vec3 position{};
  Vec3 colour{};        // brightness folded in
  float radius = 0.0f;  // metres
  std::uint8_t baked = 0;  // 1: the baked lighting already holds it
  friend bool operator==(const SceneLamp&, const SceneLamp&) = default;
};

// ENHANCEMENT E23.
struct LampBlock {
  std::array<SceneLamp, kLampSlots> slots{};
  float gain = 1.0f;
  std::uint32_t count = 0;  // leading slots in use, at most 32
  friend bool operator==(const LampBlock&, const LampBlock&) = default;
};

// ENHANCEMENT E17: present on tracks with water.
struct WaterSky {
  Vec3 zenith{};
  Vec3 horizon{};
  Vec3 sun{};  // unit toward the sun; all zero = no sun
  std::uint8_t mode = 0;
  std::array<std::uint8_t, 3> extra{};
  friend bool operator==(const WaterSky&, const WaterSky&) = default;
};

// A covered run of the track (tunnel, roof), 72 bytes.
struct CoverBox {
  Vec3 centre{};
  Vec3 forward{};
  Vec3 lateral{};
  Vec3 up{};
  float half_length = 0.0f;
  float nominal_half_length = 0.0f;
  float half_width = 0.0f;
  float ceiling = 0.0f;  // height over the centre
  float weight_back = 0.0f;
  float weight_front = 0.0f;
  friend bool operator==(const CoverBox&, const CoverBox&) = default;
};
static_assert(sizeof(CoverBox) == 72);

struct Fog {
  Vec3 colour{};
  float density = 0.0f;  // per metre of view depth, 0 = off
  friend bool operator==(const Fog&, const Fog&) = default;
};

struct BakeLight {
  Vec3 direction{};  // unit, toward the light the colours were baked with
  float base_luma = 0.0f;
  float gain = 0.0f;
  float ground_factor = 0.0f;
  friend bool operator==(const BakeLight&, const BakeLight&) = default;
};

inline constexpr std::uint32_t kLightSun = 0;
inline constexpr std::uint32_t kLightFocus = 1;
inline constexpr std::uint32_t kLightAbsent = 2;

struct LightSlot {
  std::uint32_t tag = kLightAbsent;
  std::array<float, 9> focus_data{};  // a focus light's centre, radius, soft edge, strength, core, share, fade
  Vec3 dir{};                         // the way the light travels; length^2 < 0.5 = no shadow
  std::uint8_t reaches = 0;           // 1: the shadow fades in this frame
  std::array<std::uint8_t, 3> spare{};
  friend bool operator==(const LightSlot&, const LightSlot&) = default;
};
static_assert(sizeof(LightSlot) == 56);

struct SunSources {
  std::optional<BakeLight> bake;
  LightSlot sun;
  LightSlot track_sun;
  std::uint32_t track_sun_kind = 0;
  std::array<float, 2> track_sun_limits{};  // largest caster radius and height, metres
  std::uint8_t track_sun_level = 0;
  LightSlot moon;
  float shadow_dimming = 0.0f;  // 0..1
  std::uint8_t moon_cap_set = 0;
  std::uint8_t moon_cap = 0;
  friend bool operator==(const SunSources&, const SunSources&) = default;
};

// ENHANCEMENT E13.
struct Shafts {
  std::array<float, 2> sun_screen{};  // 0..1 across and down the view
  float strength = 0.0f;
  Vec3 tint{};
  friend bool operator==(const Shafts&, const Shafts&) = default;
};

// ENHANCEMENT E31.
struct Focus {
  float distance = 0.0f;  // metres
  float second = 0.0f;
  friend bool operator==(const Focus&, const Focus&) = default;
};

struct LighthouseBeam {
  Vec3 apex{};
  Vec3 axis{};  // unit
  float length = 0.0f;
  float radius = 0.0f;  // at the lantern
  float spread = 0.0f;  // metres of radius per metre along the axis
  friend bool operator==(const LighthouseBeam&, const LighthouseBeam&) = default;
};

// ENHANCEMENT E44.
struct Lighthouse {
  std::array<LighthouseBeam, 2> beams{};
  float extra_strength = 0.0f;
  std::uint8_t count = 0;  // 0 none, 1 the first, 2 both
  std::array<std::uint8_t, 3> extra{};
  friend bool operator==(const Lighthouse&, const Lighthouse&) = default;
};

struct LensProbe {
  float x = 0.0f;  // 640-wide layout units
  float y = 0.0f;  // 480-high layout units
  std::uint8_t reference = 0;  // 1: a lens reference is wanted
  std::uint8_t test = 0;       // 1: a lens test is wanted
  friend bool operator==(const LensProbe&, const LensProbe&) = default;
};

struct HazeLamp {
  Vec3 position{};
  Vec3 colour{};
  float reach = 0.0f;  // metres
  friend bool operator==(const HazeLamp&, const HazeLamp&) = default;
};

// ENHANCEMENT E36.
struct Haze {
  std::array<HazeLamp, 16> lamps{};
  std::array<float, 4> amounts{};
  std::uint8_t enable = 0;
  std::uint16_t extra = 0;
  friend bool operator==(const Haze&, const Haze&) = default;
};

struct HeadlightSpot {
  Vec3 position{};
  Vec3 direction{};  // unit
  float intensity = 0.0f;
  friend bool operator==(const HeadlightSpot&, const HeadlightSpot&) = default;
};

// ENHANCEMENT E15.
struct SpotList {
  std::array<HeadlightSpot, kSpotSlots> spots{};
  std::uint8_t count = 0;
  std::uint8_t shadow_pairs = 0;  // 0 none, 1 the first spot, 2 the first two from their midpoint
  friend bool operator==(const SpotList&, const SpotList&) = default;
};

// ENHANCEMENT E43: 23 floats of one car.
struct ContactCar {
  Vec3 origin{};
  float half_width = 0.0f;
  Vec3 right{};
  float half_length = 0.0f;
  Vec3 up{};
  float tyre_radius = 0.0f;
  Vec3 forward{};
  std::array<float, 8> patches{};  // (x, z) of front left, front right, rear left, rear right
  friend bool operator==(const ContactCar&, const ContactCar&) = default;
};

struct ContactList {
  std::array<ContactCar, kContactSlots> cars{};
  std::uint8_t count = 0;
  friend bool operator==(const ContactList&, const ContactList&) = default;
};

// ENHANCEMENT E49: the sky of the near reflections.
enum class NearSky : std::uint8_t { None = 0, Night = 1, Hue = 2 };

using CoverBoxes = std::shared_ptr<const std::vector<CoverBox>>;

// One frame as the game describes it. Fixed-size blocks and three lists, so
// that a copy into a scene of the same shape allocates nothing.
struct Scene {
  std::optional<Mat4> projector;
  std::optional<Mat4> beacon;
  std::array<double, 4> clear_colour{0.35, 0.55, 0.85, 1.0};
  CarSunBlock car_sun;
  std::optional<Rain> rain;
  std::optional<Windscreen> windscreen;
  std::vector<DrawItem> draws;
  DrawOrder order;  // the sorted run of `draws`
  std::vector<sprite::Sprite> sprites;
  std::optional<MotionBlur> motion_blur;
  LampBlock lamps;
  std::optional<WaterSky> water_sky;
  CoverBoxes covered_boxes;  // shared and read-only once shared
  std::optional<Fog> fog;
  std::optional<Fog> sky_fog;
  SunSources sun_sources;
  std::optional<Shafts> shafts;
  std::optional<Focus> focus;
  std::optional<Lighthouse> lighthouse;
  std::optional<LensProbe> lens_probe;
  std::optional<Haze> haze;
  Vec3 sun_dir{0.3577709f, 0.8944272f, 0.2683282f};
  float ambient = 0.35f;
  float projector_gain = 1.0f;
  float reflection = 0.0f;
  SpotList spots;
  ContactList contacts;
  std::uint8_t mirror_view = 0;
  std::uint8_t head_decal = 0;
  std::uint8_t ao_allowed = 0;
  std::uint8_t reserved = 0;
  NearSky near_sky = NearSky::None;
  // 1: the view may build on earlier frames (the temporal path, the
  // upscaler, eye adaptation); 0 for a picture that stands alone.
  std::uint8_t history = 1;
  friend bool operator==(const Scene&, const Scene&) = default;
};

// A Scene with every default; its covered-box list is a fresh empty one.
Scene default_scene();
LampBlock default_lamp_block();
void default_car_sun_block(CarSunBlock& block);
void zero_contact_block(ContactList& block);

// 0..1: how far the box covers p (the sun's shadow gives way, lamps count as
// covered); 0 outside the box, else the weight line along its forward axis.
float box_fade_weight(const CoverBox& box, const Vec3& p);

// The copy an offscreen or environment render takes: every field, its own
// draw list, no sprites, the covered boxes shared.
Scene scene_copy_for_render(const Scene& scene);
// The same into `copy`, whose lists keep their storage.
void scene_copy_for_render_into(const Scene& scene, Scene& copy);

// Stable draw ids: FNV-1a over the seed, the mesh and the mesh's occurrence
// so far; never 0 and never below 0x10000000.
void assign_draw_ids(std::span<DrawItem> items, std::uint32_t seed);

// The scene's draws in draw order.
DrawnItems drawn_items(const Scene& scene);

// Appends to `order` the positions of the keys, each plus `base`, by key
// descending, equal keys in input order. `scratch` is cleared and reused.
void push_sorted_draws(std::span<const std::uint32_t> keys, std::uint32_t base,
                       std::vector<std::pair<std::uint32_t, std::uint32_t>>& scratch, std::vector<std::uint32_t>& order);

}  // namespace kvq_renderer::scene
