// Writes the painted-lamp seeds: fuzz_game_make_lamps_corpus DIR.
#include <fstream>
#include <string>

#include "kvq_testkit/crp_meshes.hpp"

namespace meshes = kvq_testkit::crp_meshes;

namespace {

void write(const std::string& dir, const std::string& name, const meshes::MeshCrpPlan& plan) {
  const auto bytes = meshes::mesh_crp(plan);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  write(dir, "strip.crp", {{"ttm1"}, {meshes::wall_strip(0, 30, 5, 0, 10, 0, 3)}, {0x8011}});
  auto turned = meshes::wall_strip(0, 10, 0, 0, 10, 0, 1);
  // A quarter turn about y with an offset of 100, 1, 50 in the last four values. Taken as a
  // row-vector matrix, it sends (10, 0, 0) to (100, 1, 40).
  turned.transform = std::array<float, 16>{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 100, 1, 50, 1};
  write(dir, "turned-two-materials.crp",
        {{"road", "ttm1"}, {turned, meshes::wall_strip(0, 30, 5, 0, 10, 0, 3, 0)}, {0x8007}});
  // The last argument is 1e9 where the other strips pass 1 or 3.
  write(dir, "wide-u.crp", {{"ttm1"}, {meshes::wall_strip(0, 30, 5, 0, 10, 0, 1e9f)}, {}});
  return 0;
}
