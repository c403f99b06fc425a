/*
 * Pairs a car's original texture pages with HD twins and uploads both. upload_car_pages filters
 * the twins, uploads the originals, then sends the twins in one batch and queues an override from
 * each original to its twin. The PageUpload it returns is indexed by page, and hd_damage_patches
 * reads its slots to tell which pages have a twin. Two further functions tell whether a pack
 * covers a car and find the replacement for a single texture entry.
 */
#include "kvq_world/world/car_model/twins.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"

KVQ_LOG_TARGET("kvq_game::world::car_model");

namespace kvq_game::world::car_model::twins {
namespace {

namespace car = kvq_assets::car;
namespace fsh = kvq_formats::fsh;
namespace hd = kvq_assets::hdpack;
namespace front_ns = kvq_renderer::front;

std::string_view trim_end(std::string_view s) {
  const auto last = s.find_last_not_of(" \t\r\n\v\f");
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

// 0 for a window or global page, 1 for the rest; the records built in upload_car_pages hold the
// opposite.
std::uint8_t colour_flag(const pages::TexturePage& p) { return p.window || p.global ? 0 : 1; }

}  // namespace

// A carglobal directory answers yes for every car name.
bool pack_has_car(const hd::HdPack& pack, std::string_view car_name) {
  return pack.dirs.contains("car/" + hd::sanitize_hd_key(car_name)) || pack.dirs.contains("carglobal");
}

std::optional<hd::HdImage> entry_hd_image(const hd::HdPack& pack, std::string_view key,
                                          const fsh::ShpiFile& dir, std::span<const std::uint8_t> bytes,
                                          std::size_t index, std::string_view name,
                                          std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, fsh::ShpiFileBudget& lookups) {
  // Asked first, so that a texture without a replacement costs no decoding.
  if (!hd::hd_find_file(pack, key)) return std::nullopt;
  const std::string own = hd::sanitize_hd_key(name);
  // k is compared before it is decremented, so it runs from the last entry down to index + 1: with
  // 5 entries and index 2 it visits 4 and 3. Only the last entry of the same name counts. If it
  // decodes to another size or other pixels, the replacement is refused, since one name then
  // stands for two pictures; if it fails to decode, the replacement goes ahead.
  for (std::size_t k = dir.entries.size(); k-- > index + 1;) {
    if (hd::sanitize_hd_key(trim_end(dir.entries[k].name)) != own) continue;
    fsh::ShpiPixelCache cache;
    auto other = fsh::decode_shpi_entry(dir, bytes, k, 0, cache, &lookups);
    if (other && (other->width != width || other->height != height ||
                  !std::equal(other->pixels.begin(), other->pixels.end(), pixels.begin(), pixels.end()))) {
      return std::nullopt;
    }
    break;
  }
  return hd::hd_replace_texture(pack, key, pixels, width, height);
}

std::size_t PageUpload::kept() const {
  std::size_t n = 0;
  for (const auto& s : twin_slots) n += s ? 1 : 0;
  return n;
}

PageUpload upload_car_pages(front_ns::RendererFront& front, std::span<const pages::TexturePage> pages,
                            std::optional<car::CarPageSet> twins, bool headless) {
  PageUpload out;
  if (twins) {
    std::vector<std::uint8_t> records;
    for (const auto& p : pages) records.push_back(colour_flag(p) == 0 ? 1 : 0);
    for (car::CarPage& t : car::filter_car_texture_pages(std::move(*twins), records, pages.size())) {
      if (t.pixels) {
        out.twin_slots.emplace_back(std::move(t));
      } else {
        out.twin_slots.emplace_back();
      }
    }
  } else {
    out.twin_slots.resize(pages.size());
  }

  std::vector<std::uint8_t> scratch;
  for (const pages::TexturePage& p : pages) {
    front_ns::TextureId id = 0;
    if (!headless) {
      if (front.headless) {
        id = front.next_texture_id++;
      } else {
        // This upload goes straight to the core, so queued commands are flushed first. The front's
        // id counter is then taken from the core's count, so that ids handed out later follow on.
        front_ns::flush_to_core(front);
        const auto px = car::page_pixels_at_title_precision(p.image, scratch);
        id = front_ns::upload_texture_on_core(*front.core, p.image.width, p.image.height, px,
                                               colour_flag(p), 10);
        front.next_texture_id = front.core->texture_count();
        out.created.push_back(id);
      }
    }
    out.refs.push_back({id, p.window || p.global});
  }

  std::vector<std::size_t> listed;
  std::vector<front_ns::TextureUpload> uploads;
  for (std::size_t i = 0; i < out.twin_slots.size(); ++i) {
    if (!out.twin_slots[i]) continue;
    const car::CarPage& t = *out.twin_slots[i];
    if (!t.pixels) kvq_base::panic("listed");
    listed.push_back(i);
    const std::uint8_t flag = pages[i].window ? 0 : (pages[i].global ? 0 : 1);
    // The span points into the slot's own pixels, so twin_slots must stay untouched until the
    // uploads are done.
    uploads.push_back(front_ns::TextureUpload{std::span(&*t.pixels, 1), t.width, t.height, flag, 10});
  }
  // {0, 0} means no twin, {1, id} an uploaded one. If fewer ids come back than were asked for, the
  // remaining pages keep {0, 0}.
  out.twin_ids.assign(pages.size(), {0, 0});
  if (uploads.empty()) return out;
  const std::vector<front_ns::TextureId> ids = front_ns::upload_textures_parallel(front, uploads);
  for (std::size_t k = 0; k < listed.size() && k < ids.size(); ++k) {
    const std::size_t i = listed[k];
    // With headless set the originals were given id 0, so there is no texture to override.
    if (!headless) front_ns::push_command(front, front_ns::TextureOverride{out.refs[i].texture, ids[k]});
    out.twin_ids[i] = {1, ids[k]};
    if (!front.headless) out.created.push_back(ids[k]);
  }
  return out;
}

std::vector<car::CarPageImage> hd_damage_patches(const std::vector<car::CarPageImage>& patches,
                                                 const PageUpload& upload,
                                                 std::span<const pages::TexturePage> pages,
                                                 std::string_view car_name, bool light,
                                                 const hd::HdPack& pack) {
  std::vector<bool> flags;
  std::uint64_t hd_bytes = 0, original_bytes = 0;
  for (std::size_t i = 0; i < upload.twin_slots.size(); ++i) {
    const auto& t = upload.twin_slots[i];
    flags.push_back(t.has_value());
    if (!t) continue;
    hd_bytes += t->pixels ? t->pixels->size() : 0;
    // Counts only originals that have a twin, so that the log compares the same pages; both sums
    // serve the log alone.
    if (i < pages.size() && pages[i].image.pixels) original_bytes += pages[i].image.pixels->size();
  }
  auto out = hd::attach_hd_car_damage_pages(patches, flags, car_name, light, pack);
  KVQ_INFO("car HD pages next to the originals (ENHANCEMENT E41)", field("model", car_name),
           field("pages", upload.kept()), field("of", pages.size()), field("scale", pack.scale),
           field("hd_kib", hd_bytes / 1024), field("original_kib_next_to_it", original_bytes / 1024));
  return out;
}

}  // namespace kvq_game::world::car_model::twins
