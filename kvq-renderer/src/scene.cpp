#include "kvq_renderer/scene.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "kvq_base/panic.hpp"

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
// Each slot keeps its mesh's seeded hash, so an item costs one hash step.
class MeshCounts {
 public:
  // The table is the thread's own and reused, so that ids are assigned
  // without allocating once it has held as many meshes; a slot counts as
  // used only when it carries this call's stamp, so no clear is needed.
  MeshCounts(std::size_t items, std::uint32_t seeded) : table_(table()), seeded_(seeded) {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(items * 2, 16));
    if (table_.slots.size() != size || ++table_.stamp == 0) {
      table_.slots.assign(size, Slot{});
      table_.stamp = 1;
    }
    stamp_ = table_.stamp;
  }
  // The seeded hash of the mesh and its occurrence so far.
  std::pair<std::uint32_t, std::uint32_t> next(MeshId mesh) {
    auto& slots = table_.slots;
    const std::size_t mask = slots.size() - 1;
    std::size_t i = (mesh * 0x9E3779B1u) & mask;
    while (slots[i].stamp == stamp_ && slots[i].mesh != mesh) i = (i + 1) & mask;
    auto& slot = slots[i];
    if (slot.stamp != stamp_) slot = {mesh, 0, fnv_u32(seeded_, mesh), stamp_};
    return {slot.hash, slot.count++};
  }

 private:
  struct Slot {
    MeshId mesh = 0;
    std::uint32_t count = 0;
    std::uint32_t hash = 0;
    std::uint32_t stamp = 0;
  };
  struct Table {
    std::vector<Slot> slots;
    std::uint32_t stamp = 0;
  };
  static Table& table() {
    thread_local Table t;
    return t;
  }
  Table& table_;
  std::uint32_t seeded_;
  std::uint32_t stamp_ = 0;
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
static_assert(sizeof(Scene) == 6344, "copy the new Scene field in scene_copy_for_render");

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
  copy.order = scene.order;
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
  MeshCounts counts(items.size(), fnv_u32(kFnvBasis, seed));
  for (auto& item : items) {
    const auto [mesh_hash, k] = counts.next(item.mesh);
    std::uint32_t h = fnv_u32(mesh_hash, k) & 0x0FFFFFFFu;
    if (h == 0) h = 1;
    item.draw_id = h | 0x10000000u;
  }
}

DrawnItems::DrawnItems(std::span<const DrawItem> items, const DrawOrder& order)
    : items_(items), run_(order.indices), size_(items.size()) {
  if (run_.empty()) return;
  if (order.first > items.size() || run_.size() > items.size() - order.first) {
    kvq_base::panic("draw order past the draw list");
  }
  first_ = static_cast<std::size_t>(order.first);
  for (const std::uint32_t k : run_) {
    if (k >= run_.size()) kvq_base::panic("draw order names a draw outside its run");
  }
}

DrawnItems drawn_items(const Scene& scene) { return DrawnItems(scene.draws, scene.order); }

void push_sorted_draws(std::span<const std::uint32_t> keys, std::uint32_t base,
                       std::vector<std::pair<std::uint32_t, std::uint32_t>>& scratch, std::vector<std::uint32_t>& order) {
  const std::size_t n = keys.size();
  scratch.clear();
  if (n <= 20) {
    for (std::uint32_t i = 0; i < n; ++i) scratch.emplace_back(~keys[i], i);
    for (std::size_t i = 1; i < n; ++i) {
      const auto pair = scratch[i];
      std::size_t j = i;
      for (; j > 0 && pair < scratch[j - 1]; --j) scratch[j] = scratch[j - 1];
      scratch[j] = pair;
    }
  } else {
    // A stable radix sort on the first value: the indices start ascending,
    // so ties keep them ascending, as the pair order asks. The scratch list
    // holds both halves of the double buffer; one read counts all four bytes.
    scratch.resize(2 * n);
    auto* from = scratch.data();
    auto* to = scratch.data() + n;
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t key = ~keys[i];
      from[i] = {key, i};
      for (int b = 0; b < 4; ++b) ++counts[b][(key >> (8 * b)) & 0xFF];
    }
    for (int b = 0; b < 4; ++b) {
      const int shift = 8 * b;
      auto& count = counts[b];
      if (count[(from[0].first >> shift) & 0xFF] == n) continue;  // one bucket: the pass changes nothing
      std::uint32_t sum = 0;
      for (auto& c : count) sum += std::exchange(c, sum);
      for (std::size_t i = 0; i < n; ++i) to[count[(from[i].first >> shift) & 0xFF]++] = from[i];
      std::swap(from, to);
    }
    if (from != scratch.data()) std::copy(from, from + n, scratch.data());
    scratch.resize(n);
  }
  order.reserve(order.size() + n);
  for (const auto& [key, i] : scratch) order.push_back(base + i);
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
