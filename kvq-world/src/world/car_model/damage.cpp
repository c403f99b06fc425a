/*
 * Shows a car's damage by bending its meshes and repainting its texture pages whenever the values
 * on show change. Both start from undamaged data held in the model and send a changed copy to the
 * GPU, so damage can fall as well as rise and repeated calls do not pile up. The damage last shown
 * is kept in the model and decides whether there is anything to do.
 */
#include "kvq_world/world/car_model/damage.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "kvq_base/panic.hpp"

namespace kvq_game::world::car_model {

namespace front_ns = kvq_renderer::front;
namespace car = kvq_assets::car;

namespace {

// Zones 3, 7 and 8 show nothing while held.
constexpr std::array<bool, 10> kHeldZones{false, false, false, true, false, false, false, true, true, false};

// A non-finite value shows as no damage: a NaN weight would put NaN into
// the positions, and would redo the work on every call.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

void rebuild(const parts::DamageMesh& d, const std::array<float, 10>& weights,
             front_ns::RendererFront& front, std::vector<kvq_assets::mesh::MeshVertex>& scratch) {
  // The loop indexes both lists by vertex number, so a short list would be read past its end.
  if (d.damage_directions.size() < d.vertices.size() || d.zones.size() < d.vertices.size()) {
    kvq_base::panic("damage mesh lists shorter than its vertices");
  }
  scratch.assign(d.vertices.begin(), d.vertices.end());
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    const std::uint8_t z = d.zones[i];
    // Zones above 9 have no weight, and their vertices stay where they are.
    if (z > 9) continue;
    for (int k = 0; k < 3; ++k) scratch[i].position[k] += weights[z] * d.damage_directions[i][k];
  }
  const std::uint64_t bytes = scratch.size() * sizeof(kvq_assets::mesh::MeshVertex);
  // The upload replaces a whole buffer, so it goes ahead only when the slot exists and its size
  // matches exactly.
  if (d.mesh >= front.mesh_slots.size() || front.mesh_slots[d.mesh].vertex_bytes != bytes || bytes == 0) return;
  front_ns::update_mesh_data(front, d.mesh, {reinterpret_cast<const std::uint8_t*>(scratch.data()), bytes});
}

bool touches(const parts::DamageMesh& d, const std::array<bool, 10>& changed) {
  for (const std::uint8_t z : d.zones) {
    if (z <= 9 && changed[z]) return true;
  }
  return false;
}

void repaint(std::span<const car::CarPageImage> patches, std::uint16_t page, car::CarPage& image,
             const std::array<float, 10>& received) {
  for (const auto& p : patches) {
    // In a patch, centre_x is the texture page to paint and page is the damage zone from 0 to 9
    // that drives it.
    if (p.centre_x != page || p.page > 9) continue;
    car::paint_damage_texture(image, damage_record_of(p), received[p.page]);
  }
}

}  // namespace

car::DamageRecord damage_record_of(const car::CarPageImage& patch) {
  car::DamageRecord r;
  // Only the first image level is used; a patch without levels gives a record without an image.
  if (!patch.levels.empty()) r.images.push_back({patch.levels.front(), patch.size[0], patch.size[1]});
  r.x = patch.position[0];
  r.y = patch.position[1];
  r.width = patch.size[0];
  r.height = patch.size[1];
  r.threshold = patch.centre_y_f;  // 0 or less: blend by stage
  return r;
}

void update_car_damage_mesh(CarModel& model, front_ns::RendererFront& front, const std::array<float, 10>& damage,
                            bool hold_zones, std::uint8_t deform) {
  std::array<float, 10> received{};
  std::array<float, 10> capped{};
  for (std::size_t z = 0; z < 10; ++z) {
    // Two versions of the damage are kept: received feeds the page painting, while capped drives
    // the mesh and the test for changes. Above 100 a further rise changes nothing in capped, so
    // going from 120 to 150 causes no work by itself.
    received[z] = finite_or_zero(damage[z]);
    const float cap = hold_zones && kHeldZones[z] ? 0.0f : 100.0f;
    capped[z] = std::min(received[z], cap);
  }
  // On the first call shown_deform is empty, so only the damage values can trigger an update.
  // Later a new deform value marks all ten zones as changed.
  const bool deform_changed = model.shown_deform && *model.shown_deform != deform;
  std::array<bool, 10> changed{};
  bool any = false;
  for (std::size_t z = 0; z < 10; ++z) {
    changed[z] = deform_changed || capped[z] != model.shown_damage[z];
    any = any || changed[z];
  }
  if (!any) return;
  model.shown_damage = capped;
  model.shown_deform = deform;

  if (deform != 0) {
    std::array<float, 10> weights{};
    // The bend reaches full strength at 50: damage 25 gives a weight of 0.5, and 80 gives 1.6,
    // limited to 1.
    for (std::size_t z = 0; z < 10; ++z) weights[z] = std::min(capped[z] * 0.02f, 1.0f);
    // Kept per thread: a dent rebuilds the same few meshes frame after frame.
    thread_local std::vector<kvq_assets::mesh::MeshVertex> scratch;
    for (const auto& d : model.damage_meshes) {
      if (touches(d, changed)) rebuild(d, weights, front, scratch);
    }
    for (const auto& r : model.refined_damage_meshes) {
      if (r && touches(*r, changed)) rebuild(*r, weights, front, scratch);
    }
  }

  std::vector<std::uint16_t> pages;
  auto distinct = [&pages](std::span<const car::CarPageImage> patches) {
    // The list is shared by the HD and the ordinary pass, so it is emptied on each use. Sorting
    // first lets unique remove every repeat, and each page is uploaded once however many patches
    // it has.
    pages.clear();
    for (const auto& p : patches) pages.push_back(p.centre_x);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  };

  if (model.hd_set) {
    auto& hd = *model.hd_set;
    distinct(hd.patches);
    for (const std::uint16_t p : pages) {
      // A page without a twin or a texture id is skipped here; its ordinary version is still
      // handled below.
      if (p >= hd.twins.size() || p >= hd.twin_ids.size() || !hd.twins[p] || hd.twin_ids[p].first != 1) continue;
      if (!hd.twins[p]->pixels) continue;
      // Painting goes into a copy because the stored page must stay undamaged for the next update.
      car::CarPage copy = *hd.twins[p];
      repaint(hd.patches, p, copy, received);
      front_ns::ImageLevels levels;
      levels.width = copy.width;
      levels.height = copy.height;
      levels.levels.push_back(std::move(*copy.pixels));
      front_ns::update_image_levels(front, hd.twin_ids[p].second, levels);
    }
  }

  distinct(model.damage_patches);
  std::vector<std::uint8_t> scratch;
  for (const std::uint16_t p : pages) {
    if (p >= model.pages.size() || p >= model.page_textures.size()) continue;
    if (!model.pages[p].image.pixels) continue;
    car::CarPage copy = model.pages[p].image;
    repaint(model.damage_patches, p, copy, received);
    const auto px = car::page_pixels_at_title_precision(copy, scratch);
    front_ns::ImageLevels levels;
    levels.width = copy.width;
    levels.height = copy.height;
    // The converted pixels are copied into the upload, since scratch is used again for the next
    // page.
    levels.levels.emplace_back(px.begin(), px.end());
    front_ns::update_image_levels(front, model.page_textures[p], levels);
  }
}

}  // namespace kvq_game::world::car_model
