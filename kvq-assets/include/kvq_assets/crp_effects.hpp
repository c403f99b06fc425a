#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/crp.hpp"

// What the track world and the lighting read of a CRP file beside its
// meshes: effect points, the names of materials that use certain ops, and
// the colour of each data buffer's material. None of these fail: a malformed
// entry is simply not taken.
namespace kvq_assets::crp_effects {

struct CrpEffectPoint {
  std::string name;  // 4 bytes, each the character of its code, zero bytes kept
  std::uint64_t article = 0;  // position in the file's article list
  std::array<float, 3> position{};  // the entry's point through the article's transform
  std::array<std::uint8_t, 4> word32{};
  std::array<std::uint8_t, 8> pair36{};
  std::array<std::uint8_t, 8> pair48{};
  std::array<std::uint8_t, 8> pair56{};
  std::array<std::uint8_t, 4> word68{};
  std::array<std::uint8_t, 4> word20{};
  std::uint16_t entry_id = 0;
  friend bool operator==(const CrpEffectPoint&, const CrpEffectPoint&) = default;
};

// Kind-4 "ef" entries of every article, in article and sub-entry order.
std::vector<CrpEffectPoint> collect_crp_effect_points(const kvq_formats::crp::CrpFile& crp,
                                                      std::span<const std::uint8_t> file);

// Adds the name of every render material whose op words hold 0x8004.
void rmth_ops_8004(const kvq_formats::crp::CrpFile& crp, std::span<const std::uint8_t> file,
                   std::set<std::string>& names);
// The same for 0x8002 or 0x8003.
void rmth_ops_8002(const kvq_formats::crp::CrpFile& crp, std::span<const std::uint8_t> file,
                   std::set<std::string>& names);

using MaterialColours = std::map<std::uint16_t, std::array<std::uint8_t, 4>>;

// For each data-buffer entry, numbered from `first` upward: the first four
// bytes of the data block of its material's colour op (0x8011 or 0x8007)
// that applies to the entry's pass mask. `names` maps a material name to its
// position in `materials`.
void crp_material_colours(std::span<const kvq_formats::crp::CrpMaterial> entries,
                          std::uint16_t first, const std::map<std::string, std::size_t>& names,
                          std::span<const kvq_formats::crp::RmthRecord> materials,
                          MaterialColours& colours);

}  // namespace kvq_assets::crp_effects
