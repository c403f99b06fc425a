#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_testkit/crp.hpp"

// Track CRPs of free triangle meshes: articles of given vertices, texture
// coordinates and triangles over materials named by their texture tags.
namespace kvq_testkit::crp_meshes {

struct MeshArticlePlan {
  std::string name = "mesh";
  std::vector<std::array<float, 3>> positions;  // at most 255
  std::vector<std::array<float, 2>> uvs;        // one per position
  std::vector<std::array<std::uint8_t, 3>> triangles;
  std::uint16_t material = 0;                      // the primitive's group number
  std::optional<std::array<float, 16>> transform;  // a "tr" part 0
  std::uint32_t base_flags = 0;
  bool anqt = false;
};

kvq_testkit::crp::ArticleLayout mesh_article(const MeshArticlePlan& plan);

struct MeshCrpPlan {
  std::vector<std::string> textures;  // each material's four-byte texture tag, in storage order
  std::vector<MeshArticlePlan> articles;
  std::vector<std::uint32_t> rmth_codes;  // one "RMth" colour op each (0x8011 marks a night track)
};

std::vector<std::uint8_t> mesh_crp(const MeshCrpPlan& plan);

// A wall strip along x from x0 to x1 at z, from y0 to y1, its u running from
// u0 to u1 and v from 0 to 0.2 (the painted-lamp band), as two triangles.
MeshArticlePlan wall_strip(float x0, float x1, float z, float y0, float y1, float u0, float u1,
                           std::uint16_t material = 0);

}  // namespace kvq_testkit::crp_meshes
