/*
 * Turns the weather layers' camera-space records into world-space vertices and queues a draw for
 * them. weather_phase is the entry point: it derives one CameraFrame from the current camera, then
 * takes snow and rain in turn, runs layer_vertices, uploads the result into the layer's mesh and
 * appends the item built by layer_draw. The upload has a fixed size, so layer_vertices pads a
 * short layer instead of shrinking its output.
 */
#include "open_driftmoor/app/render_scene/rain.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_game/sky.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::rain {
namespace {

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Zero when the factor is not a finite positive normal number.
Vec3 normalised(const Vec3& v) {
  const float k = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!std::isnormal(k) || k < 0.0f) return {};
  return {v[0] * k, v[1] * k, v[2] * k};
}

}  // namespace

// With the target ahead on +z and camera.up on +y this gives right = +x and up = +y. up is rebuilt
// from the other two axes, so a tilted camera.up still yields a perpendicular set. When the view
// runs parallel to camera.up the cross product vanishes, normalised returns zero, and right and up
// both become zero vectors.
CameraFrame camera_frame(const kvq_renderer::camera::Camera& camera) {
  CameraFrame f;
  const auto& e = camera.eye;
  f.forward = normalised({camera.target[0] - e[0], camera.target[1] - e[1], camera.target[2] - e[2]});
  // The axes the weather's view is given (right = up x forward): the records
  // are in that frame, so the same axes put them back in the world.
  f.right = normalised(cross(camera.up, f.forward));
  f.up = normalised(cross(f.forward, f.right));
  f.eye = e;
  return f;
}

void layer_vertices(std::span<const kvq_game::weather::LayerVertex> records, const CameraFrame& frame,
                    std::vector<car_draw::LightVertex>& out) {
  const auto world = [&](const kvq_game::weather::LayerVertex& r) {
    Vec3 p = frame.eye;
    for (std::size_t i = 0; i < 3; ++i) p[i] += r.x * frame.right[i] + r.y * frame.up[i] + r.z * frame.forward[i];
    return p;
  };
  out.resize(kLayerVertices);
  const Vec3 first = records.empty() ? frame.eye : world(records.front());
  const std::size_t n = std::min(records.size(), kLayerVertices);
  // Records past kLayerVertices are dropped. Spare vertices all sit on the first record's point,
  // so triangles made wholly of them have no area.
  for (std::size_t i = 0; i < kLayerVertices; ++i) {
    if (i < n) {
      const auto& r = records[i];
      const Vec3 p = world(r);
      out[i].values = {p[0], p[1], p[2], 0, 1, 0, r.u, r.v, 1, 1, 1, 1};
    } else {
      out[i].values = {first[0], first[1], first[2], 0, 1, 0, 0, 0, 1, 1, 1, 1};
    }
  }
}

// Both sun components must lie strictly inside +-0.02 to give 1: (0.01, -0.01) gives 1, while
// (0.01, 0.02) gives 10.
std::uint8_t particle_byte(bool live_particles, const std::optional<kvq_formats::sky::SkyBin>& sky) {
  if (!live_particles) return 10;
  if (!sky) return 1;
  const auto sun = kvq_game::sky::sky_scalars(*sky).sun;
  return std::fabs(sun[0]) < 0.02f && sun[1] > -0.02f && sun[1] < 0.02f ? 1 : 10;
}

kvq_renderer::scene::DrawItem layer_draw(const race_stages::visuals::EffectSlot& slot, std::uint8_t particle) {
  kvq_renderer::scene::DrawItem d;
  d.mesh = slot.mesh;
  d.material = slot.material;
  d.layer_light = kvq_renderer::scene::LayerLight{{1.0f, 1.0f, 1.0f}, {}, {}};
  d.particle = particle;
  return d;
}

void weather_phase(state::AppState& app) {
  auto& race = app.race;
  if (!race.weather || !app.front) return;
  const auto& weather = *race.weather;
  // Same order as weather_slots: index 0 is snow, index 1 is rain.
  const std::array<const kvq_game::weather::PrecipitationLayer*, 2> layers{&weather.snow, &weather.rain};
  if (layers[0]->vertices.empty() && layers[1]->vertices.empty()) return;
  const std::uint8_t p = particle_byte(app.effects.live_particles != 0, race.sky);
  const CameraFrame frame = camera_frame(app.scene_state.camera);
  // Main thread only; kept for its capacity.
  thread_local std::vector<car_draw::LightVertex> buffer;
  auto& front = *app.front;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& slot = race.visuals.weather_slots[i];
    if (slot.present != 1 || layers[i]->vertices.empty()) continue;
    layer_vertices(layers[i]->vertices, frame, buffer);
    // The index and the mesh's size are checked first because the upload writes kLayerBytes
    // whatever the record count.
    if (slot.mesh < front.mesh_slots.size() && front.mesh_slots[slot.mesh].vertex_bytes >= kLayerBytes) {
      kvq_renderer::front::update_mesh_data(
          front, slot.mesh,
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.data()), kLayerBytes));
    }
    app.scene_state.scene.draws.push_back(layer_draw(slot, p));
  }
}

}  // namespace open_driftmoor::app::render_scene::rain
