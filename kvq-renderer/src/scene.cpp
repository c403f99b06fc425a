#include "kvq_renderer/scene.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace kvq_renderer::scene {

namespace {

constexpr std::uint32_t kFnvBasis = 0x811C9DC5u;
constexpr std::uint32_t kFnvPrime = 16777619u;

std::uint32_t fnv_u32(std::uint32_t state, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    state ^= (value >> (8 * i)) & 0xFFu;
    state *= kFnvPrime;
  }
  return state;
}

// Occurrences of each mesh so far: open addressing over a power-of-two table.
class MeshCounts {
 public:
  // The table is the thread's own and reused, so that ids are assigned
  // without allocating once it has held as many meshes.
  explicit MeshCounts(std::size_t items) : slots_(table()) {
    slots_.assign(std::bit_ceil(std::max<std::size_t>(items * 2, 16)), Slot{});
  }
  std::uint32_t next(MeshId mesh) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = (mesh * 0x9E3779B1u) & mask;
    while (slots_[i].used && slots_[i].mesh != mesh) i = (i + 1) & mask;
    auto& slot = slots_[i];
    slot.used = true;
    slot.mesh = mesh;
    return slot.count++;
  }

 private:
  struct Slot {
    MeshId mesh = 0;
    std::uint32_t count = 0;
    bool used = false;
  };
  static std::vector<Slot>& table() {
    thread_local std::vector<Slot> slots;
    return slots;
  }
  std::vector<Slot>& slots_;
};

}  // namespace

LampBlock default_lamp_block() { return LampBlock{}; }

void default_car_sun_block(CarSunBlock& block) { block = CarSunBlock{}; }

void zero_contact_block(ContactList& block) { block = ContactList{}; }

Scene default_scene() {
  Scene scene;
  scene.lamps = default_lamp_block();
  default_car_sun_block(scene.car_sun);
  zero_contact_block(scene.contacts);
  scene.covered_boxes = std::make_shared<const std::vector<CoverBox>>();
  return scene;
}

// A new Scene field must be copied below as well.
static_assert(sizeof(Scene) == 6312, "copy the new Scene field in scene_copy_for_render");

Scene scene_copy_for_render(const Scene& scene) {
  Scene copy;
  scene_copy_for_render_into(scene, copy);
  return copy;
}

void scene_copy_for_render_into(const Scene& scene, Scene& copy) {
  // Sprites are not drawn by those renders: copy everything but them.
  copy.sprites.clear();
  copy.projector = scene.projector;
  copy.beacon = scene.beacon;
  copy.clear_colour = scene.clear_colour;
  copy.car_sun = scene.car_sun;
  copy.rain = scene.rain;
  copy.windscreen = scene.windscreen;
  copy.draws = scene.draws;
  copy.motion_blur = scene.motion_blur;
  copy.lamps = scene.lamps;
  copy.water_sky = scene.water_sky;
  copy.covered_boxes = scene.covered_boxes;
  copy.fog = scene.fog;
  copy.sky_fog = scene.sky_fog;
  copy.sun_sources = scene.sun_sources;
  copy.shafts = scene.shafts;
  copy.focus = scene.focus;
  copy.lighthouse = scene.lighthouse;
  copy.lens_probe = scene.lens_probe;
  copy.haze = scene.haze;
  copy.sun_dir = scene.sun_dir;
  copy.ambient = scene.ambient;
  copy.projector_gain = scene.projector_gain;
  copy.reflection = scene.reflection;
  copy.spots = scene.spots;
  copy.contacts = scene.contacts;
  copy.mirror_view = scene.mirror_view;
  copy.head_decal = scene.head_decal;
  copy.ao_allowed = scene.ao_allowed;
  copy.reserved = scene.reserved;
  copy.near_sky = scene.near_sky;
  copy.history = scene.history;
}

void assign_draw_ids(std::span<DrawItem> items, std::uint32_t seed) {
  const std::uint32_t seeded = fnv_u32(kFnvBasis, seed);
  MeshCounts counts(items.size());
  for (auto& item : items) {
    const std::uint32_t k = counts.next(item.mesh);
    std::uint32_t h = fnv_u32(fnv_u32(seeded, item.mesh), k) & 0x0FFFFFFFu;
    if (h == 0) h = 1;
    item.draw_id = h | 0x10000000u;
  }
}

void push_sorted_draws(std::span<const KeyedDraw> records, std::vector<std::pair<std::uint32_t, std::uint32_t>>& scratch,
                       std::vector<DrawItem>& out) {
  const std::size_t n = records.size();
  scratch.clear();
  if (n <= 20) {
    for (std::uint32_t i = 0; i < n; ++i) scratch.emplace_back(~records[i].key, i);
    for (std::size_t i = 1; i < n; ++i) {
      const auto pair = scratch[i];
      std::size_t j = i;
      for (; j > 0 && pair < scratch[j - 1]; --j) scratch[j] = scratch[j - 1];
      scratch[j] = pair;
    }
  } else {
    // A stable radix sort on the first value: the indices start ascending,
    // so ties keep them ascending, as the pair order asks. The scratch list
    // holds both halves of the double buffer.
    scratch.resize(2 * n);
    auto* from = scratch.data();
    auto* to = scratch.data() + n;
    for (std::uint32_t i = 0; i < n; ++i) from[i] = {~records[i].key, i};
    for (int shift = 0; shift < 32; shift += 8) {
      std::array<std::size_t, 256> count{};
      for (std::size_t i = 0; i < n; ++i) ++count[(from[i].first >> shift) & 0xFF];
      if (count[(from[0].first >> shift) & 0xFF] == n) continue;  // one bucket: the pass changes nothing
      std::size_t sum = 0;
      for (auto& c : count) sum += std::exchange(c, sum);
      for (std::size_t i = 0; i < n; ++i) to[count[(from[i].first >> shift) & 0xFF]++] = from[i];
      std::swap(from, to);
    }
    if (from != scratch.data()) std::copy(from, from + n, scratch.data());
    scratch.resize(n);
  }
  out.reserve(out.size() + n);
  for (const auto& [key, index] : scratch) out.push_back(records[index].item);
}

namespace {

float cover_dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

float box_fade_weight(const CoverBox& b, const Vec3& p) {
  const Vec3 r{p[0] - b.centre[0], p[1] - b.centre[1], p[2] - b.centre[2]};
  const float l = cover_dot(r, b.forward);
  if (std::fabs(l) > b.half_length || std::fabs(cover_dot(r, b.lateral)) > b.half_width) return 0.0f;
  const float h = cover_dot(r, b.up);
  if (h < -2.0f || h > b.ceiling) return 0.0f;
  // A box of nominal length 0 would divide by zero.
  const float span = std::max(2.0f * b.nominal_half_length, 1e-4f);
  return std::clamp(b.weight_back + (b.weight_front - b.weight_back) * (l + b.nominal_half_length) / span, 0.0f, 1.0f);
}

}  // namespace kvq_renderer::scene
