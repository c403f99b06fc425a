/*
 * Builds a complete car model from its parsed files: composes the texture pages, uploads them,
 * turns the CRP articles into meshes, sorts the parts, and moves the results into one record. The
 * stages run in a fixed order because later ones read what earlier ones stored in the model, the
 * upload or the parts. Failures before the upload simply return; failures after it go through a
 * helper that frees the GPU objects made so far. Once the parts are built no stage reports an
 * error, so the working data can be moved out piece by piece.
 */
#include "kvq_world/world/car_model.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_base/try.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_world/world/car_model/gpu_ids.hpp"
#include "kvq_world/world/car_model/part_order.hpp"
#include "kvq_world/world/hd_twins.hpp"

KVQ_LOG_TARGET("kvq_game::world::car_model");

namespace kvq_game::world::car_model {
namespace {

namespace car = kvq_assets::car;
namespace crp = kvq_formats::crp;
namespace ini = kvq_formats::ini;
namespace front_ns = kvq_renderer::front;
using kvq_assets::AssetError;

// A car name names files of the car model folder and nothing beyond it.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && !kvq_formats::files::is_refused_name(name) &&
         name != "." && name != "..";
}

// What a failed load made on the GPU, released with it.
void release(front_ns::RendererFront& front, const twins::PageUpload& upload, const parts::CarParts& built) {
  for (front_ns::TextureId t : upload.created) front_ns::push_command(front, front_ns::FreeTexture{t});
  // Draws can share a mesh, so the ids pass through a set and each mesh is freed once.
  std::set<front_ns::MeshId> meshes;
  // In a headless load the ids in the body and wheel draws are placeholders, and freeing them
  // could hit meshes that belong to something else.
  if (!built.headless) {
    for (const auto& d : built.body_draws) meshes.insert(d.mesh);
    for (const auto& w : built.wheels) {
      for (const auto& d : w.draws) meshes.insert(d.mesh);
    }
  }
  for (const auto& [base, refined] : built.refined_meshes) meshes.insert(refined);
  for (front_ns::MeshId m : meshes) front_ns::push_command(front, front_ns::FreeMesh{m});
}

std::array<float, 3> door_axis_of(const ini::IniFile& file) {
  const ini::IniSection* header = ini::ini_section(file, "header");
  // Without a header section or at least three numbers in the list, the doors turn about the y
  // axis.
  if (!header) return {0, 1, 0};
  const auto list = ini::ini_get_list(*header, "dooraxis");
  if (!list || list->size() <= 2) return {0, 1, 0};
  return {(*list)[0], (*list)[1], (*list)[2]};
}

}  // namespace

std::optional<car::CarPageSet> car_twin_pages(const CarModel& model) {
  // Reads texture_scale and page_descriptors from the model, so both must be set before the call.
  return car::alloc_car_texture_pages(model.texture_scale, model.page_descriptors);
}

kvq_assets::Result<CarModel> load_car_model(front_ns::RendererFront& front, const car::CarFiles& files,
                                            const kvq_assets::GameDataRoot& root, std::uint8_t detail_level,
                                            const CarPaint& paint, const CarContext& context,
                                            CarLoadFlags flags) {
  const kvq_assets::hdpack::HdPack* pack = nullptr;
  // The name becomes part of a path here, before the full loader makes its own check, so it has to
  // pass plain_file_name first. A bad name only means no pack at this point; the error comes from
  // load_car_model_with_pack.
  if (flags.hd_level != 0 && !files.track_object && plain_file_name(files.name)) {
    // The one process-wide pack, whatever path first opened it.
    pack = shared_hd_pack(front, kvq_assets::car_model_dir(root) / (files.name + ".crp"));
  }
  return load_car_model_with_pack(front, files, root, detail_level, paint, context, flags, pack);
}

kvq_assets::Result<CarModel> load_car_model_with_pack(front_ns::RendererFront& front, const car::CarFiles& files,
                                                      const kvq_assets::GameDataRoot& root,
                                                      std::uint8_t detail_level, const CarPaint& paint,
                                                      const CarContext& context, CarLoadFlags flags,
                                                      const kvq_assets::hdpack::HdPack* pack) {
  CarModel model;
  const bool headless = flags.headless;

  // 1. Style.
  const car::CarStyle style = style::build_car_style(files, context);

  // 2. HD pack, only for cars.
  if (flags.hd_level == 0 || files.track_object) pack = nullptr;

  // 3-4. Colour table and paths.
  const car::BandColours bands = car::read_car_packages_ini(paint, root);
  const std::filesystem::path model_dir = kvq_assets::car_model_dir(root);
  // A refused name is reported as a missing file, before any path is built from it.
  if (!plain_file_name(files.name)) {
    return std::unexpected(AssetError::missing_file(model_dir, files.name + ".crp"));
  }
  const std::filesystem::path crp_path = model_dir / (files.name + ".crp");

  // 5-6. Counts and pages.
  KVQ_TRY(const pages::PageCounts counts, pages::read_page_counts(files.tpg, crp_path));
  KVQ_TRY(model.pages, pages::create_texture_pages(files.tpg, counts.pages, crp_path));
  // car_twin_pages below reads the descriptors and the scale from the model, so these two
  // assignments come before it.
  model.page_descriptors = pages::page_descriptors(model.pages);
  model.texture_scale = pack ? pack->scale : 1;

  // 7. HD twins.
  std::optional<car::CarPageSet> twin_pages;
  if (pack && twins::pack_has_car(*pack, files.name)) twin_pages = car_twin_pages(model);

  // 8. Embedded FSH files.
  auto windows = crp::collect_crp_sf_windows(files.crp.materials, files.crp_bytes);
  if (!windows) return std::unexpected(AssetError::format(crp_path, std::move(windows.error())));
  std::vector<pages::EmbeddedFile> embedded;
  for (const crp::CrpEntry& e : files.crp.materials) {
    // Windows carry no part id of their own; the first sf entry takes window 0, the second window
    // 1, and so on. Other entries must not advance the count, and sf entries beyond the last
    // window are dropped.
    if (!e.is_part(crp::part_code("sf")) || embedded.size() >= windows->size()) continue;
    embedded.push_back({std::get<crp::CrpPartId>(e.id).part_id, (*windows)[embedded.size()]});
  }

  // 9. Composition.
  pages::Composition composition{files, root, style, bands, paint, model_dir, crp_path, embedded, std::nullopt};
  if (twin_pages) composition.twins.emplace(pages::TwinTarget{*twin_pages, *pack, files.name});
  KVQ_TRY_VOID(pages::compose_car_pages(model.pages, counts, composition));

  // 10. Twin selection and upload.
  twins::PageUpload upload = twins::upload_car_pages(front, model.pages, std::move(twin_pages), headless);
  parts::CarParts built;
  built.headless = headless;
  built.round_level = flags.round_level;
  // Captures by reference, so it frees what exists at the moment of failure. If the third article
  // fails, the meshes of the first two are released with the page textures. Every error return
  // between here and the end of the parts loop has to use it, or those objects leak.
  auto fail = [&](AssetError e) -> kvq_assets::Result<CarModel> {
    release(front, upload, built);
    return std::unexpected(std::move(e));
  };

  // 11. Damage patches; a missing or broken file leaves none.
  const bool light = std::max({paint.body[0], paint.body[1], paint.body[2]}) >= 81;
  if (auto patches = car::load_car_texture_pages(root, files.name, light)) {
    model.damage_patches = std::move(*patches);
  }

  // 12. HD patches.
  const bool hd_ran = pack && upload.kept() > 0;
  std::vector<car::CarPageImage> hd_patches;
  if (hd_ran) {
    hd_patches = twins::hd_damage_patches(model.damage_patches, upload, model.pages, files.name, light, *pack);
  }

  // 13. Page ids.
  for (const auto& r : upload.refs) model.page_textures.push_back(r.texture);

  // 14. CRP checks; one budget for everything decoded from the file.
  const std::span<const std::uint8_t> file = files.crp_bytes;
  // The parsed table and the raw bytes are passed separately, so their lengths are compared before
  // any entry is read through the table.
  if (file.size() != files.crp.file_len) {
    return fail(AssetError::format(
        crp_path, kvq_formats::bytes::FormatError::size_mismatch("CRP data buffer", files.crp.file_len, file.size())));
  }
  // The materials and all articles draw on this one budget, so the loop below must not start a
  // fresh one for each article.
  crp::CrpFileBudget budget(file.size());
  parts::CarMaterialContext ctx;
  if (auto m = crp::crp_data_buffer_entries(files.crp, file, &budget)) {
    ctx.materials = std::move(*m);
  } else {
    return fail(AssetError::format(crp_path, std::move(m.error())));
  }
  auto articles = crp::crp_data_buffers(files.crp, file);
  if (!articles) return fail(AssetError::format(crp_path, std::move(articles.error())));

  // 15. Parts.
  ctx.is_track_object = files.track_object;
  ctx.texture_refs = upload.refs;
  ctx.common_textures = context.common_textures;
  ctx.env_enabled = context.env_enabled;
  ctx.extras_enabled = context.extras_enabled;
  // A headless load skips the materials.
  ctx.skip_materials = headless;
  // Each call adds to the same CarParts, which is why a later failure has to release the work of
  // earlier articles.
  for (std::size_t a = 0; a < articles->size(); ++a) {
    auto r = parts::build_car_parts(built, front, ctx, files, style.geometry_switches, detail_level, a,
                                    (*articles)[a].entries, &budget);
    if (!r) return fail(AssetError::format(crp_path, std::move(r.error())));
  }

  // 16. Part order.
  part_order::PartOrder order = part_order::order_car_parts(built, files.name, files.track_object);

  // 17. The load's lines.
  if (flags.round_level != 0) {
    KVQ_INFO("round parts refined (ENHANCEMENT E42)", field("level", flags.round_level),
             field("tris_before", built.round_tris_before), field("tris_after", built.round_tris_after),
             field("ms", built.round_seconds * 1000.0));
  }
  KVQ_INFO("car part order", field("unlisted", order.unlisted));
  KVQ_INFO("car uploaded", field("body_parts", built.body_draws.size()), field("wheels", built.wheels.size()),
           field("lights", built.lights.size()), field("roof_parts", built.morph_sets[1].size()),
           field("roof_length", built.morph_level_count[1]),
           field("anims", display(fmt::format("[{}]", fmt::join(built.morph_level_count, ", ")))),
           field("skipped", built.skipped_streams), field("pages", model.pages.size()),
           field("wheel_radius", built.wheel_radius), field("half_track", built.half_track));
  KVQ_INFO("damage decals", field("patches", model.damage_patches.size()), field("night", context.night ? 1 : 0));

  // 18. Header keys.
  model.move_spoiler_extent = style::car_ini_header_value(files.tpg, "movespoilerextent");
  model.headlight_extent = style::car_ini_header_value(files.tpg, "headlightextent");
  model.door_axis = door_axis_of(files.tpg);
  model.hood_extent = style::car_ini_header_float(files.tpg, "hoodextent", 0.15f);
  model.trunk_extent = style::car_ini_header_float(files.tpg, "trunkextent", -0.15f);

  // 19. A race car keeps the pixels only of the pages its damage repaints.
  if (context.in_race != 0) {
    std::set<std::size_t> needed;
    for (const auto& p : model.damage_patches) needed.insert(p.centre_x);
    // emplace() leaves an empty buffer, not an absent one. That is enough because damage updates
    // visit only pages named by a patch's centre_x: with patches on pages 2 and 5 of eight, those
    // two keep their pixels and six are emptied.
    for (std::size_t i = 0; i < model.pages.size(); ++i) {
      if (!needed.contains(i)) model.pages[i].image.pixels.emplace();
    }
  }

  // 20. HD set.
  if (hd_ran) {
    twins::CarHdSet set;
    set.twins = std::move(upload.twin_slots);
    set.twin_ids = std::move(upload.twin_ids);
    if (context.in_race != 0) {
      // The HD patches may name other pages than the ordinary ones, so the twins get their own
      // set.
      std::set<std::size_t> needed;
      for (const auto& p : hd_patches) needed.insert(p.centre_x);
      for (std::size_t i = 0; i < set.twins.size(); ++i) {
        if (set.twins[i] && !needed.contains(i)) set.twins[i]->pixels.emplace();
      }
    }
    set.patches = std::move(hd_patches);
    model.hd_set = std::move(set);
  }

  // 21. The record.
  model.body_draws = std::move(built.body_draws);
  model.morph_sets = std::move(built.morph_sets);
  model.draw_kinds = std::move(built.draw_kinds);
  model.strip_scales = std::move(order.strip_scales);
  model.draw_order = std::move(order.draw_order);
  model.draw_tags = std::move(built.draw_tags);
  model.wheels = std::move(built.wheels);
  model.lights = std::move(built.lights);
  model.damage_meshes = std::move(built.damage_meshes);
  model.refined_meshes = std::move(built.refined_meshes);
  model.refined_damage_meshes = std::move(built.refined_damage_meshes);
  // Follows the requested level, not whether a pack was found.
  model.hd_flags = flags.hd_level != 0 ? 4 : 0;
  model.round_level = flags.round_level;
  model.material_lights = std::move(ctx.material_lights);
  model.env_materials = std::move(ctx.env_materials);
  for (const auto& t : ctx.common_textures) {
    // Empty slots are left out, so a position in env_textures need not match the slot in
    // common_textures.
    if (t) model.env_textures.push_back(*t);
  }
  model.morph_level_count = built.morph_level_count;
  model.level_slots = built.level_slots;
  model.level_counts = built.level_counts;
  model.body_min = built.body_min;
  model.body_max = built.body_max;
  model.wheel_radius = built.wheel_radius;
  model.half_track = built.half_track;
  model.is_track_object = files.track_object ? 1 : 0;
  // A headless load made GPU objects only of its twins; its other ids are
  // placeholders.
  gpu_ids::hold_ids(front, gpu_ids::car_model_ids(model, !headless));
  return model;
}

}  // namespace kvq_game::world::car_model
