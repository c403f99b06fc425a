/*
 * Writes a car's files into the folder tree a plan describes. The folders are made whether or not
 * the plan fills them, and a part the plan leaves unset simply has no file. page_fsh and
 * minimal_car_crp supply contents for such plans: pages of one flat colour, and a geometry file
 * with nothing but a name.
 */
#include "kvq_testkit/car.hpp"

#include <fstream>

#include "kvq_testkit/career.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/refpack.hpp"

namespace kvq_testkit::car {

namespace fs = std::filesystem;

std::vector<std::uint8_t> page_fsh(std::span<const PageEntry> entries) {
  fsh::ShpiFilePlan plan;
  for (const PageEntry& e : entries) {
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < std::size_t{e.width} * e.height; ++i) {
      rgba.insert(rgba.end(), {e.fill.r, e.fill.g, e.fill.b, e.fill.a});
    }
    auto block = fsh::image_block_rgba(fsh::PixelFormat::Argb32, e.width, e.height, rgba);
    // The centre comes first, then the position on the page.
    block.misc = {e.centre_x, e.centre_y, e.x, e.y};
    plan.entries.push_back(fsh::ShpiEntryPlan{e.name, {std::move(block)}, std::nullopt});
  }
  return fsh::write_shpi(plan).bytes;
}

std::vector<std::uint8_t> minimal_car_crp() {
  crp::CrpLayout layout;
  layout.magic = std::string(crp::kCarMagic);
  layout.levels.push_back(crp::tag_entry("Name", {'c', 'a', 'r', 0}));
  return crp::write_crp(layout);
}

// Missing parent folders are made first, since opening the stream does not create them. An
// existing file is replaced.
void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns the CarModel folder, not the root. The geometry and tpg files can be given names of
// their own; the D and L images are always named after the car.
fs::path write_car_folder(const fs::path& root, const CarFolderPlan& plan) {
  const fs::path game = root / "GameData";
  const fs::path models = game / "CarModel";
  fs::create_directories(models);
  fs::create_directories(root / "FEData");
  auto text = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  if (plan.crp) {
    const auto bytes = plan.pack_crp ? refpack_compress(*plan.crp) : *plan.crp;
    write_bytes(models / (plan.crp_file.empty() ? plan.name + ".crp" : plan.crp_file), bytes);
  }
  if (plan.tpg) write_bytes(models / (plan.tpg_file.empty() ? plan.name + ".tpg" : plan.tpg_file), text(*plan.tpg));
  if (plan.d_fsh) write_bytes(models / (plan.name + "D.fsh"), *plan.d_fsh);
  if (plan.l_fsh) write_bytes(models / (plan.name + "L.fsh"), *plan.l_fsh);
  const fs::path sims = game / "Simulation" / "CarData";
  const fs::path ais = game / "Simulation" / "AICarData";
  fs::create_directories(sims);
  fs::create_directories(ais);
  if (plan.sim) write_bytes(sims / (plan.name + ".sim"), *plan.sim);
  if (plan.default_sim) write_bytes(sims / "default.sim", *plan.default_sim);
  if (plan.ais) write_bytes(ais / (plan.name + ".ais"), *plan.ais);
  if (plan.default_ais) write_bytes(ais / "default.ais", *plan.default_ais);
  if (plan.packages_ini) write_bytes(models / "packages.ini", text(*plan.packages_ini));
  // Written last, so an extra with the name of a model file above replaces it.
  for (const auto& [name, bytes] : plan.extra) write_bytes(models / name, bytes);
  return models;
}

}  // namespace kvq_testkit::car
