#pragma once

// The HD twin pages of a car (ENHANCEMENT E41): one page of the pack's scale
// beside each composed page, drawn with every entry (or the pack's image of
// it), uploaded beside the page and bound to it by a texture override; and
// the upload of the pages themselves.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/hdpack.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_world/world/car_model/pages.hpp"
#include "kvq_world/world/car_model/parts.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model::twins {

// The twin pages, the HD damage patches and the twin ids of a model.
struct CarHdSet {
  std::vector<std::optional<kvq_assets::car::CarPage>> twins;  // one slot per page
  std::vector<kvq_assets::car::CarPageImage> patches;
  // Per page: 1 and the twin's texture id, or 0 and 0 without a kept twin.
  std::vector<std::pair<std::uint32_t, kvq_renderer::front::TextureId>> twin_ids;
};

// The pack has the car's key folder ("car/<name>") or "carglobal".
bool pack_has_car(const kvq_assets::hdpack::HdPack& pack, std::string_view car_name);

// The pack's image for entry `index`, or none. A later entry of the same
// normalised name must decode to the same picture, else the name is
// ambiguous and none is taken. `lookups` pays for those decodes.
std::optional<kvq_assets::hdpack::HdImage> entry_hd_image(
    const kvq_assets::hdpack::HdPack& pack, std::string_view key, const kvq_formats::fsh::ShpiFile& dir,
    std::span<const std::uint8_t> bytes, std::size_t index, std::string_view name,
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    kvq_formats::fsh::ShpiFileBudget& lookups);

struct PageUpload {
  std::vector<parts::TextureRef> refs;  // per page
  std::vector<std::optional<kvq_assets::car::CarPage>> twin_slots;
  std::vector<std::pair<std::uint32_t, kvq_renderer::front::TextureId>> twin_ids;
  std::vector<kvq_renderer::front::TextureId> created;  // every texture made on the GPU
  std::size_t kept() const;
};

// Uploads every page (none while `headless`: id 0), then the kept twins
// (also while headless), and binds each twin to its page unless headless.
PageUpload upload_car_pages(kvq_renderer::front::RendererFront& front,
                            std::span<const pages::TexturePage> pages,
                            std::optional<kvq_assets::car::CarPageSet> twins, bool headless);

// The HD damage patches, and the "car HD pages next to the originals" line.
std::vector<kvq_assets::car::CarPageImage> hd_damage_patches(
    const std::vector<kvq_assets::car::CarPageImage>& patches, const PageUpload& upload,
    std::span<const pages::TexturePage> pages, std::string_view car_name, bool light,
    const kvq_assets::hdpack::HdPack& pack);

}  // namespace kvq_game::world::car_model::twins
