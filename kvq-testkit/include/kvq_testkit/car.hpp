#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/fsh.hpp"

// Synthetic car folders: a car's .crp, .tpg, D.fsh and L.fsh in CarModel,
// its .sim and .ais records in the simulation folders, packages.ini and
// fonts beside the cars, all below a GameData folder.
namespace kvq_testkit::car {

// One page image of a car's page file: a 32-bit entry of one colour.
struct PageEntry {
  std::string name = "0000";
  std::uint16_t width = 4;
  std::uint16_t height = 4;
  std::uint16_t centre_x = 0;
  std::uint16_t centre_y = 0;
  std::uint16_t x = 0;  // position words
  std::uint16_t y = 0;
  fsh::Rgba fill{10, 20, 30, 255};
};

// A page file of 32-bit entries in the given order.
std::vector<std::uint8_t> page_fsh(std::span<const PageEntry> entries);

// A minimal valid car geometry file (magic " raC", one "Name" level entry, no articles).
std::vector<std::uint8_t> minimal_car_crp();

struct CarFolderPlan {
  std::string name = "car";
  // Each file is written only when present; names are used as given, so a
  // test can vary their case.
  std::optional<std::vector<std::uint8_t>> crp = minimal_car_crp();
  std::string crp_file;  // default: name + ".crp"
  bool pack_crp = false;  // RefPack-compress the .crp
  std::optional<std::string> tpg = std::string("[style1]\nname=Plain\n");
  std::string tpg_file;  // default: name + ".tpg"
  std::optional<std::vector<std::uint8_t>> d_fsh;
  std::optional<std::vector<std::uint8_t>> l_fsh;
  std::optional<std::vector<std::uint8_t>> sim;  // Simulation/CarData/<name>.sim
  std::optional<std::vector<std::uint8_t>> ais;  // Simulation/AICarData/<name>.ais
  std::optional<std::vector<std::uint8_t>> default_sim;
  std::optional<std::vector<std::uint8_t>> default_ais;
  std::optional<std::string> packages_ini;
  // Fonts and other files beside the cars, by name.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extra;
};

// Writes the plan below `root` (root/GameData/...), creating folders, and
// returns the CarModel folder.
std::filesystem::path write_car_folder(const std::filesystem::path& root, const CarFolderPlan& plan);

// Writes bytes to a file, creating its folders.
void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// ---- car geometry ----

using Vec3 = kvq_base::geometry::Vec3;

// One primitive of an article. All streams of an article share one "vt"
// part (id 0, the morph targets at id m × 16, the damaged shape at 0x8000),
// each stream's positions at its own offset.
struct CarStream {
  std::uint8_t level = 1;       // "pr" info bits 3-6
  std::uint16_t material = 0;   // CRP material index (the group number)
  std::uint16_t kind = 3;       // 1 strip, 3 list, 4 quads
  std::vector<Vec3> positions;
  std::vector<std::uint8_t> indices;  // empty: unindexed
  std::vector<Vec3> normals;          // empty: none stored
  std::vector<std::vector<Vec3>> morphs;  // targets 1, 2, ...; as many points as `positions`
  std::optional<std::vector<Vec3>> damaged;
};

// The Base of an article as the car's parts read it.
struct CarBase {
  std::uint8_t switch_index = 0;
  std::uint8_t switch_value = 0;
  std::int8_t level_tag = 0;
  std::uint8_t drop_slot = 255;
  std::uint8_t kind = 0;
  std::uint8_t morph_kind = 0;
  std::uint8_t class_bits = 0;
  std::uint8_t light_group = 9;
  std::uint8_t opaque_gate = 0;
  std::uint8_t translucent_gate = 0;
  struct Level {
    std::uint16_t level = 1;
    bool enabled = true;
  };
  std::vector<Level> levels = {Level{}};
  std::optional<std::uint32_t> end_record;  // default: levels.size()
  std::optional<std::size_t> size;          // cut or grow the data
};
std::vector<std::uint8_t> car_base(const CarBase& base);

// An "ef" entry (type 5 is a car light).
struct CarEffect {
  std::uint32_t type = 5;
  std::array<Vec3, 4> vectors{};  // position, axis u, axis v, facing (title axes)
  std::uint32_t colour = 0xFFFFFF;
  std::uint32_t colour_2 = 0;
  std::uint8_t flags = 0;  // byte 80; bit 3 makes the mirrored twin
  std::uint8_t light_type = 0;
  std::uint8_t twin_kind = 0;
  std::uint8_t twin_group = 0;
  std::uint8_t large = 0;
  std::size_t size = 88;
};
std::vector<std::uint8_t> car_effect(const CarEffect& effect);

struct CarArticle {
  std::string name = "part";
  std::optional<CarBase> base = CarBase{};
  std::vector<std::pair<std::uint16_t, std::array<float, 16>>> transforms;  // level, rows
  std::vector<CarStream> streams;
  std::optional<CarEffect> effect;
  std::vector<std::pair<std::uint16_t, std::vector<crp::DzRecordLayout>>> zones;  // level, records
  // Further "vt" parts of their own ids (the body box is measured from id 5).
  std::vector<std::pair<std::uint16_t, std::vector<Vec3>>> vertex_parts;
};

struct CarMaterialExtension {
  std::uint32_t blend_mode = 0;
  std::int32_t layer = 0;
  std::uint32_t face_mode = 1;
  std::int32_t extra = 0;
};
struct CarMaterialLight {
  float intensity = 1;
  float factor = 1;
  std::uint32_t slot = 0;
};
struct CarMaterial {
  std::string name = "CarExt";
  std::uint32_t texture = 0;  // page index
  float value_64 = 0;
  std::optional<float> reflect;
  std::optional<CarMaterialExtension> extension;
  std::optional<CarMaterialLight> light;
};
std::vector<std::uint8_t> car_material(const CarMaterial& material);

struct CarCrp {
  std::vector<CarArticle> articles;
  std::vector<CarMaterial> materials;
  // Embedded FSH files ("sf" entries): file index, bytes.
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> fsh_files;
  // One "BndP" entry of these points (switch 0 value 0) when not empty.
  std::vector<Vec3> bound_points;
  // One "Wndo" entry of these points (switch 0 value 0) when not empty: the
  // windscreen's four corners.
  std::vector<Vec3> windscreen_points;
};
std::vector<std::uint8_t> car_crp(const CarCrp& car);

// A row-vector transform: identity axes and the translation.
std::array<float, 16> translation(float x, float y, float z);
// A triangle fan as an indexed list around the points' first one.
std::vector<std::uint8_t> fan_indices(std::size_t points);

// ---- car images ----

// An FSH entry: 32-bit (0x7D) of one colour, or 8-bit indexed (0x7B) with a
// palette block (0x2A) of `palette` colours after it.
struct CarFshEntry {
  std::string name = "body";
  std::uint16_t width = 4;
  std::uint16_t height = 4;
  std::uint16_t x = 0;  // 12-bit position fields
  std::uint16_t y = 0;
  bool indexed = false;
  fsh::Rgba fill{200, 100, 50, 255};  // 32-bit entries
  std::uint8_t index = 1;             // indexed entries: every pixel
  std::vector<fsh::Rgba> palette = {fsh::Rgba{0, 0, 0, 0}, fsh::Rgba{40, 80, 120, 255}};
};
std::vector<std::uint8_t> car_fsh(std::span<const CarFshEntry> entries);

// ---- a whole synthetic car ----

// A car of `articles` body parts (one of them a wheel, one a light, one
// morphing, one damageable) over four pages of bpp 565, 1555, 4444 and 32,
// with embedded, global, mirrored, tinted and borrowed files, two styles,
// entry sections and a damage file; carcmn.fsh beside it.
CarFolderPlan sample_car_plan(std::size_t articles = 120);

// A plain drivable car in the title's axes, its origin at the body's
// centre: a body and a cabin box and four wheels at every level 1-7 of a
// drawn part class, the level-5 box the race measures as the body
// (half_width x height x half_length about the origin) and "BndP" points
// under the wheels at the origin's height (the race lowers them by half the
// body's height); the sample car's materials, pages and styles.
struct PlainCarShape {
  float half_width = 0.9f;
  float height = 1.3f;
  float half_length = 2.2f;
  float wheel_radius = 0.3f;
  float half_track = 0.7f;
  float half_wheelbase = 1.275f;
  bool drawn = true;  // false: the same car, its parts of a class no pass draws
  // A pair of headlights (lamp slots 0 and 1, beams) at the front of the
  // body, the title's -z end, facing ahead.
  bool headlights = false;
  // Four windscreen corners over the bonnet, leaning back.
  bool windscreen = false;
  // The body material's light binding (the car light of the track or room).
  std::optional<CarMaterialLight> body_light;
  // A fin on the boot that turns with the steering: a steering morph (kind
  // 5) of ten keys, key 0 full left, 4.5 straight ahead, 9 full right.
  bool steering_fin = false;
  // A bar across the nose under the body in the chrome material (CarExtEnv).
  bool chrome_bar = false;
};
CarCrp plain_car_crp(const PlainCarShape& shape = {});
CarFolderPlan plain_car_plan(const PlainCarShape& shape = {});
CarCrp sample_car_crp(std::size_t articles = 120);
std::string sample_car_ini();

}  // namespace kvq_testkit::car
