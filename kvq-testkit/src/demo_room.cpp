// The front end's room models: the garage and the dealer's three stands,
// each a car geometry file of plain one-sided faces in flat colours.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"

namespace kvq_testkit::demo {
namespace {

using car::CarArticle;
using car::CarCrp;
using car::CarStream;
using car::Vec3;

// The car's ground in its own axes: the demo cars (1.3 high) stand half
// their height below their origin.
constexpr float kGround = -0.65f;
constexpr std::uint8_t kLevels = 7;  // every detail level the cars have
constexpr std::uint8_t kDrawnClass = 0x10;

struct Rgb {
  std::uint8_t r, g, b;
};

// Faces of one colour; one stream per 60 faces (a stream's index bytes
// reach 255).
struct Surface {
  std::uint16_t material = 0;
  std::vector<std::array<Vec3, 4>> quads;  // each wound to face `normals`
  std::vector<Vec3> normals;
};

Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// One face seen from the side `n` points to: wound as the title winds an
// outward face, (p2 - p0) x (p1 - p0) along the normal, so culling keeps
// that side only.
void quad(Surface& s, Vec3 n, std::array<Vec3, 4> q) {
  if (dot(cross(sub(q[2], q[0]), sub(q[1], q[0])), n) < 0) std::swap(q[1], q[3]);
  s.quads.push_back(q);
  s.normals.push_back(n);
}

// A floor patch at height y, seen from above.
void floor_patch(Surface& s, float x0, float z0, float x1, float z1, float y) {
  quad(s, {0, 1, 0}, {{{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}});
}

// A disc on the floor (seen from above): `sides` slices, each a quad with
// two corners at the centre.
void floor_disc(Surface& s, float r, float y, int sides) {
  for (int k = 0; k < sides; ++k) {
    const float a0 = 6.2831853f * static_cast<float>(k) / static_cast<float>(sides);
    const float a1 = 6.2831853f * static_cast<float>(k + 1) / static_cast<float>(sides);
    const Vec3 c{0, y, 0};
    quad(s, {0, 1, 0}, {{c, {r * std::cos(a0), y, r * std::sin(a0)}, {r * std::cos(a1), y, r * std::sin(a1)}, c}});
  }
}

// A wall panel on the vertical plane along x at z, seen from the side the
// normal (0, 0, nz) points to.
void wall_z(Surface& s, float z, float nz, float x0, float x1, float y0, float y1) {
  quad(s, {0, 0, nz}, {{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}});
}
void wall_x(Surface& s, float x, float nx, float z0, float z1, float y0, float y1) {
  quad(s, {nx, 0, 0}, {{{x, y0, z0}, {x, y0, z1}, {x, y1, z1}, {x, y1, z0}}});
}

// A closed box (the garage only: the dealer's stands have no box, since
// their mirrored pass would show a box's far faces).
void box(Surface& s, Vec3 lo, Vec3 hi) {
  const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
  wall_x(s, x1, 1, z0, z1, y0, y1);
  wall_x(s, x0, -1, z0, z1, y0, y1);
  wall_z(s, z1, 1, x0, x1, y0, y1);
  wall_z(s, z0, -1, x0, x1, y0, y1);
  quad(s, {0, 1, 0}, {{{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}});
  quad(s, {0, -1, 0}, {{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}});
}

// A model of flat-coloured surfaces: one texture page per colour (the faces
// carry no texture coordinates: each samples its page's first texel), one
// material per page and one article drawn at every detail level.
struct RoomModelPlan {
  std::string name;
  std::vector<Rgb> colours;
  std::vector<Surface> surfaces;  // surface i in colours[i]
};

car::CarFolderPlan room_model_folder(const RoomModelPlan& plan) {
  CarCrp crp;
  std::string tpg = fmt::format("[header]\nnumfiles={0}\nnumtpages={0}\n", plan.colours.size());
  for (std::size_t i = 0; i < plan.colours.size(); ++i) {
    const auto& c = plan.colours[i];
    crp.materials.push_back(car::CarMaterial{fmt::format("Room{}", i), static_cast<std::uint32_t>(i), 0.0f,
                                             std::nullopt, std::nullopt, car::CarMaterialLight{1.0f, 1.0f, 0}});
    const std::vector<car::CarFshEntry> page = {
        car::CarFshEntry{fmt::format("r{:03}", i), 4, 4, 0, 0, false, {c.r, c.g, c.b, 255}, 1, {}}};
    crp.fsh_files.emplace_back(static_cast<std::uint16_t>(i), car::car_fsh(page));
    // Untinted: the room's paint colour leaves these pages as they are.
    tpg += fmt::format("[tpage{0}.details]\nwidth=4\nheight=4\nbpp=32\n[file{0}.details]\ntpage={0}\ntint=0\n", i + 1);
  }
  CarArticle art;
  art.name = plan.name;
  art.base = car::CarBase{};
  art.base->class_bits = kDrawnClass;
  art.base->levels.clear();
  for (std::uint16_t l = 1; l <= kLevels; ++l) art.base->levels.push_back({l, true});
  for (std::uint8_t level = 1; level <= kLevels; ++level) {
    for (std::size_t m = 0; m < plan.surfaces.size(); ++m) {
      const auto& s = plan.surfaces[m];
      for (std::size_t first = 0; first < s.quads.size(); first += 60) {
        CarStream stream;
        stream.level = level;
        stream.material = static_cast<std::uint16_t>(m);
        stream.kind = 3;
        for (std::size_t q = first; q < s.quads.size() && q < first + 60; ++q) {
          const auto base = static_cast<std::uint8_t>(stream.positions.size());
          for (const Vec3& p : s.quads[q]) {
            stream.positions.push_back(p);
            stream.normals.push_back(s.normals[q]);
          }
          for (const std::uint8_t i : {0, 1, 2, 0, 2, 3}) stream.indices.push_back(static_cast<std::uint8_t>(base + i));
        }
        art.streams.push_back(std::move(stream));
      }
    }
  }
  crp.articles.push_back(std::move(art));
  car::CarFolderPlan folder;
  folder.name = plan.name;
  folder.crp = car::car_crp(crp);
  folder.tpg = tpg;
  return folder;
}

// The garage: a square room round the turntable (the whole room turns with
// the car), concrete floor, painted walls with a dark skirting, a ceiling
// with two lamp panels, a workbench and a tyre stack along the walls.
RoomModelPlan garage_plan() {
  enum { kFloor, kTable, kWall, kSkirt, kCeiling, kLamp, kBench, kTyre };
  RoomModelPlan p{"garage",
                  {{78, 80, 86}, {132, 134, 142}, {176, 160, 128}, {92, 64, 44}, {70, 70, 76}, {250, 246, 226},
                   {150, 70, 40}, {30, 30, 34}},
                  std::vector<Surface>(8)};
  for (std::size_t i = 0; i < p.surfaces.size(); ++i) p.surfaces[i].material = static_cast<std::uint16_t>(i);
  constexpr float r = 7.0f, top = 4.2f;
  floor_patch(p.surfaces[kFloor], -r, -r, r, r, kGround - 0.02f);
  floor_disc(p.surfaces[kTable], 2.8f, kGround - 0.01f, 24);
  for (const float s : {-1.0f, 1.0f}) {
    wall_z(p.surfaces[kWall], s * r, -s, -r, r, kGround + 0.6f, top);
    wall_x(p.surfaces[kWall], s * r, -s, -r, r, kGround + 0.6f, top);
    wall_z(p.surfaces[kSkirt], s * r, -s, -r, r, kGround - 0.02f, kGround + 0.6f);
    wall_x(p.surfaces[kSkirt], s * r, -s, -r, r, kGround - 0.02f, kGround + 0.6f);
    floor_patch(p.surfaces[kLamp], -2.5f, s * 2.0f - 0.4f, 2.5f, s * 2.0f + 0.4f, 0.0f);
  }
  quad(p.surfaces[kCeiling], {0, -1, 0}, {{{-r, top, -r}, {r, top, -r}, {r, top, r}, {-r, top, r}}});
  // The lamp panels hang just under the ceiling, seen from below.
  auto& lamps = p.surfaces[kLamp];
  for (auto& q : lamps.quads)
    for (auto& pt : q) pt[1] = top - 0.02f;
  for (auto& n : lamps.normals) n = {0, -1, 0};
  for (auto& q : lamps.quads) std::swap(q[1], q[3]);
  box(p.surfaces[kBench], {-r + 0.1f, kGround - 0.02f, -4.5f}, {-r + 1.0f, kGround + 0.9f, 1.5f});
  box(p.surfaces[kBench], {-r + 0.1f, kGround + 2.0f, -4.0f}, {-r + 0.5f, kGround + 2.1f, 1.0f});
  for (int k = 0; k < 4; ++k) {
    const float y = kGround - 0.02f + 0.25f * static_cast<float>(k);
    box(p.surfaces[kTyre], {r - 1.5f, y, 3.5f}, {r - 0.7f, y + 0.22f, 4.3f});
  }
  return p;
}

// A dealer's stand, one of a row 10.53 apart (the row's step): a polished
// floor with a turntable disc under the car, the show wall behind with a
// light strip and a banner in the stand's colour, each wide enough to meet
// the next stand's (the row steps 2.1 nearer each place). The room draws
// every stand again mirrored through the car's place, which the renderer
// draws as a second solid copy: an upright face's copy turns its back to
// the camera and is culled, a level face's would float half the car's
// height above the ground. So the floor is made of upright strips facing
// the camera, a quarter apart, their tops on the ground line and lit as a
// level floor: each shows the stretch of floor in front of it, and the
// car's ground shadow, just above the ground, stays in front of them.
// In the stand's axes the camera is on the -z side and the row's later
// places on the +x side. A stand reaches 7.5 either way (short of the next
// stand's disc); the first and the last reach further on their open side.
RoomModelPlan dealer_plan(const std::string& name, Rgb banner, float left, float right) {
  enum { kFloor, kDisc, kWall, kStrip, kBanner };
  RoomModelPlan p{name, {{128, 130, 140}, {196, 198, 206}, {214, 216, 222}, {255, 250, 235}, banner},
                  std::vector<Surface>(5)};
  for (std::size_t i = 0; i < p.surfaces.size(); ++i) p.surfaces[i].material = static_cast<std::uint16_t>(i);
  constexpr float back = 6.5f, top = 9.0f, disc = 2.9f;
  constexpr float ground = kGround - 0.02f, below = kGround - 4.0f;
  const auto strip = [&](Surface& s, float x0, float x1, float z) {
    quad(s, {0, 0, -1}, {{{x0, below, z}, {x1, below, z}, {x1, ground, z}, {x0, ground, z}}});
    s.normals.back() = {0, 1, 0};
  };
  for (int k = 0; -4.5f + 0.125f * static_cast<float>(k) < back; ++k) {
    const float z = -4.5f + 0.125f * static_cast<float>(k);
    const float w = z * z < disc * disc ? std::sqrt(disc * disc - z * z) : 0.0f;
    if (w > 0.0f) {
      strip(p.surfaces[kFloor], left, -w, z);
      strip(p.surfaces[kDisc], -w, w, z);
      strip(p.surfaces[kFloor], w, right, z);
    } else {
      strip(p.surfaces[kFloor], left, right, z);
    }
  }
  wall_z(p.surfaces[kWall], back, -1, left, right, below, top);
  wall_z(p.surfaces[kStrip], back - 0.01f, -1, left, right, top - 4.4f, top - 4.1f);
  wall_z(p.surfaces[kBanner], back - 0.01f, -1, -2.2f, 2.2f, kGround + 1.6f, kGround + 2.8f);
  return p;
}

}  // namespace

void write_demo_room_models(const std::filesystem::path& root) {
  const auto models = root / "FEData" / "Models";
  // The banners keep clear of the dealer cars' blue and red.
  std::vector<RoomModelPlan> plans = {garage_plan(), dealer_plan("dealer2a", {230, 180, 60}, -24.0f, 7.5f),
                                      dealer_plan("dealer2b", {60, 170, 90}, -7.5f, 7.5f),
                                      dealer_plan("dealer2c", {160, 120, 200}, -7.5f, 24.0f)};
  for (const auto& plan : plans) {
    const auto folder = room_model_folder(plan);
    car::write_bytes(models / (plan.name + ".crp"), *folder.crp);
    car::write_bytes(models / (plan.name + ".tpg"),
                     std::span(reinterpret_cast<const std::uint8_t*>(folder.tpg->data()), folder.tpg->size()));
  }
}

}  // namespace kvq_testkit::demo
