#pragma once

#include <span>
#include <vector>

#include "kvq_formats/crp/directory.hpp"
#include "kvq_formats/crp/materials.hpp"

// The lists that asset building reads of a CRP file, under the names it
// uses for them: the articles with their sub-entries, the data-buffer
// entries (the material table's "mt" records: material name, pass mask,
// keyed data blocks) and the render materials ("RMth" records).
namespace kvq_formats::crp {

inline Result<std::vector<CrpArticleEntries>> crp_data_buffers(
    const CrpFile& crp, std::span<const std::uint8_t> file) {
  return crp_article_entries(crp, file);
}

inline Result<std::vector<CrpMaterial>> crp_data_buffer_entries(
    const CrpFile& crp, std::span<const std::uint8_t> file) {
  return crp_mt_materials(crp.materials, file);
}

inline Result<std::vector<RmthRecord>> crp_rmth_materials(const CrpFile& crp,
                                                          std::span<const std::uint8_t> file) {
  return crp_rmth_records(crp.levels, file);
}

}  // namespace kvq_formats::crp
