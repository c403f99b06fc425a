/*
 * Gives a car that is already loaded its refined meshes and HD pages. build_car_twins_live takes
 * them from the cache under the source's key, or loads the car a second time and strips the twins
 * from that copy; adopt_car_twins then moves them into the model and pushes overrides that tie
 * them to the base ids. Model and cache each hold the ids they name, so new ids must be held
 * before old ones are released, or a twin in both sets could be freed in between.
 */
#include "kvq_world/world/car_model/live_twins.hpp"

#include <chrono>
#include <set>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_ui/layout/services.hpp"
#include "kvq_world/world/car_model/gpu_ids.hpp"
#include "front_uploads.hpp"

KVQ_LOG_TARGET("kvq_game::world::car_model");

namespace kvq_game::world::car_model::live_twins {
namespace {

namespace front_ns = kvq_renderer::front;
namespace car = kvq_assets::car;
using front_ns::MeshId;
using front_ns::TextureId;
using Clock = std::chrono::steady_clock;

// At this hd_flags value no HD pages are built for the model; a failed load sets it as well, so
// the attempt is not repeated.
constexpr std::uint32_t kHdInUse = 4;

std::uint64_t whole_ms(Clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Swaps the model's HD pages. A page's twin comes from the fresh load, is shared with the cached
// model when both use the same page id, or is uploaded anew from the cached pixels.
void adopt_hd(CarModel& model, front_ns::RendererFront& front, CarTwins& twins, bool fresh,
              const std::optional<std::vector<TextureId>>& resident) {
  model.hd_flags = twins.hd_flags;
  std::optional<twins::CarHdSet> old = std::move(model.hd_set);
  // A moved-from optional still counts as filled, so without the reset the test for replaced pages
  // below would see a set that is gone.
  model.hd_set.reset();

  if (twins.hd_set) {
    twins::CarHdSet& from = *twins.hd_set;
    // Slots follow the model's own pages; one left at {0, 0} has no twin and is skipped wherever
    // ids are collected.
    std::vector<std::pair<std::uint32_t, TextureId>> target(model.page_textures.size(), {0, 0});
    for (std::size_t k = 0; k < target.size(); ++k) {
      if (k >= from.twin_ids.size() || from.twin_ids[k].first != 1) continue;
      const TextureId h = from.twin_ids[k].second;
      const TextureId s = model.page_textures[k];
      if (fresh) {
        front_ns::push_command(front, front_ns::TextureOverride{s, h});
        target[k] = {1, h};
      } else if (resident && k < resident->size() && (*resident)[k] == s) {
        target[k] = {1, h};  // the page is the cached model's own: so is its twin
      } else if (k < from.twins.size() && from.twins[k] &&
                 front_uploads::holds_page(from.twins[k]->pixels, from.twins[k]->width, from.twins[k]->height)) {
        // Ordinary pages pass 1 as the mip argument; window pages, global pages and those beyond
        // the model's page list pass 0.
        const bool plain = k < model.pages.size() && !model.pages[k].window && !model.pages[k].global;
        // One HD page made on the core for a model that cannot share the cached one.
        const TextureId own = front_uploads::upload_page(front, from.twins[k]->width, from.twins[k]->height,
                                                         *from.twins[k]->pixels, plain ? 1 : 0);
        front_ns::push_command(front, front_ns::TextureOverride{s, own});
        target[k] = {1, own};
      }
    }
    // The twins' pixels are moved out here, so the loop above has to finish its uploads first.
    model.hd_set = twins::CarHdSet{std::move(from.twins), std::move(from.patches), std::move(target)};
    for (const TextureId t : gpu_ids::car_model_ids(model, false).textures) front_ns::hold_texture(front, t);
  }

  if (!old) return;
  // One id may fill several slots but was held once through a set, so it is released once.
  std::set<TextureId> released;
  for (std::size_t k = 0; k < old->twin_ids.size(); ++k) {
    const auto [flag, id] = old->twin_ids[k];
    if (flag != 1) continue;
    // Where a new twin took the slot its override must stay; clearing it would bring the base page
    // back.
    const bool replaced = model.hd_set && k < model.hd_set->twin_ids.size() && model.hd_set->twin_ids[k].first == 1;
    if (!replaced && k < model.page_textures.size()) {
      front_ns::push_command(front, front_ns::TextureOverride{model.page_textures[k], std::nullopt});
    }
    // The new set holds what it kept, so an unchanged id is not freed here.
    if (released.insert(id).second) front_ns::release_texture(front, id);
  }
}

// Swaps the model's refined meshes and refined damage meshes. Old ids are gathered first and
// released at the very end, after the new ones are held.
void adopt_round(CarModel& model, front_ns::RendererFront& front, CarTwins& twins,
                 const std::optional<std::vector<MeshId>>& fresh_base_ids) {
  model.round_level = twins.round_level;
  const auto old_pairs = std::move(model.refined_meshes);
  model.refined_meshes.clear();
  auto old_damage = std::move(model.refined_damage_meshes);
  model.refined_damage_meshes.clear();

  std::vector<std::pair<MeshId, MeshId>> pairs;
  if (!fresh_base_ids) {
    // Cached pairs are taken as they stand and no override is pushed for them; they carry the base
    // ids of the model that filled the entry.
    pairs = twins.refined_meshes;
  } else {
    const std::vector<MeshId> mine = base_mesh_ids(model);
    if (mine.size() != fresh_base_ids->size()) {
      KVQ_WARN("car twins: the part lists differ, the refined meshes are not adopted", field("mine", mine.size()),
               field("fresh", fresh_base_ids->size()));
    } else {
      // Parts are matched by position, since the second load has ids of its own. If position 2 is
      // mesh 7 here and mesh 31 there, the pair (31, 40) becomes (7, 40). Lists of different
      // length cannot be matched, so nothing is paired.
      for (std::size_t k = 0; k < mine.size(); ++k) {
        for (const auto& [base, refined] : twins.refined_meshes) {
          if (base != (*fresh_base_ids)[k]) continue;
          front_ns::push_command(front, front_ns::MeshOverride{mine[k], refined});
          pairs.emplace_back(mine[k], refined);
          break;
        }
      }
    }
  }
  for (const auto& [base, refined] : old_pairs) {
    bool kept = false;
    for (const auto& p : pairs) kept = kept || p.first == base;
    // Only a base without a new pair loses its override.
    if (!kept) front_ns::push_command(front, front_ns::MeshOverride{base, std::nullopt});
  }

  // Every holder lets go of what it no longer names, so the refined meshes a
  // render copy shared with its source are freed by the last of them.
  std::vector<MeshId> candidates;
  for (const auto& d : old_damage) {
    if (d) candidates.push_back(d->mesh);
  }
  for (const auto& p : old_pairs) candidates.push_back(p.second);

  model.refined_meshes = std::move(pairs);

  std::vector<std::optional<parts::DamageMesh>> damage(model.damage_meshes.size());
  for (std::size_t k = 0; k < damage.size(); ++k) {
    const MeshId base = model.damage_meshes[k].mesh;
    if (k < twins.refined_damage_meshes.size() && twins.refined_damage_meshes[k]) {
      damage[k] = std::move(twins.refined_damage_meshes[k]);
      // A cached damage mesh may be in use by another model, so this one gets a new mesh from the
      // same vertices and indices.
      if (!fresh_base_ids) damage[k]->mesh = front_uploads::new_mesh(front, damage[k]->vertices, damage[k]->indices);  // dents of its own
      front_ns::push_command(front, front_ns::MeshOverride{base, damage[k]->mesh});
    } else if (k < old_damage.size() && old_damage[k]) {
      // The model had a refined damage mesh here and gets none now, so the base mesh is shown
      // again.
      front_ns::push_command(front, front_ns::MeshOverride{base, std::nullopt});
    }
  }
  model.refined_damage_meshes = std::move(damage);

  gpu_ids::CarGpuIds keep;
  // No HD set is passed, because adopt_hd handles the textures.
  gpu_ids::add_twin_ids(keep, model.refined_meshes, model.refined_damage_meshes, std::nullopt);
  for (const MeshId m : keep.meshes) front_ns::hold_mesh(front, m);
  std::set<MeshId> released;
  for (const MeshId m : candidates) {
    if (released.insert(m).second) front_ns::release_mesh(front, m);
  }
}

// Copies the model's twins together with its page ids, which adopt_hd later compares to decide
// whether an HD page can be shared.
CachedTwins cached_from(const CarModel& model) {
  return {CarTwins{model.refined_meshes, model.refined_damage_meshes, model.hd_set, model.hd_flags, model.round_level},
          model.page_textures};
}

gpu_ids::CarGpuIds ids_of(const CarTwins& t) {
  gpu_ids::CarGpuIds ids;
  gpu_ids::add_twin_ids(ids, t.refined_meshes, t.refined_damage_meshes, t.hd_set);
  return ids;
}

void store(front_ns::RendererFront& front, TwinCache& cache, std::uint64_t key, CachedTwins entry) {
  // The new entry is held before the replaced one is released, because both may name the same ids.
  // It is also read here before being moved into the map.
  gpu_ids::hold_ids(front, ids_of(entry.twins));
  if (auto it = cache.entries.find(key); it != cache.entries.end()) {
    gpu_ids::release_ids(front, ids_of(it->second.twins));
    it->second = std::move(entry);
  } else {
    cache.entries.emplace(key, std::move(entry));
  }
}

}  // namespace

void clear_twin_cache(front_ns::RendererFront& front, TwinCache& cache) {
  // This drops the cache's own holds; models that adopted these twins keep theirs.
  for (const auto& [key, entry] : cache.entries) gpu_ids::release_ids(front, ids_of(entry.twins));
  cache.entries.clear();
}

TwinLoaders default_twin_loaders() {
  return {[](const car::CarFilesRequest& r) { return car::load_car_for_twins(r); },
          [](front_ns::RendererFront& front, const car::CarFiles& files, const kvq_assets::GameDataRoot& root,
             std::uint8_t detail, const CarPaint& paint, const CarContext& context, CarLoadFlags flags) {
            return load_car_model(front, files, root, detail, paint, context, flags);
          }};
}

// The order, body draws and then each wheel's draws, is a contract: adopt_round pairs two loads of
// a car by position. Repeated ids stay in the list for the same reason.
std::vector<MeshId> base_mesh_ids(const CarModel& model) {
  std::vector<MeshId> out;
  for (const auto& d : model.body_draws) out.push_back(d.mesh);
  for (const auto& w : model.wheels) {
    for (const auto& d : w.draws) out.push_back(d.mesh);
  }
  return out;
}

void adopt_car_twins(CarModel& model, front_ns::RendererFront& front, CarTwins twins,
                     const std::optional<std::vector<MeshId>>& fresh_base_ids,
                     const std::optional<std::vector<TextureId>>& resident_pages, bool take_hd, bool take_round) {
  // Equal answers mean both or neither were given. Exactly one must be present, as it decides
  // whether the twins count as fresh or cached.
  if (fresh_base_ids.has_value() == resident_pages.has_value()) {
    kvq_base::panic("adopt_car_twins: give either the fresh base ids or the resident pages");
  }
  if (take_hd) adopt_hd(model, front, twins, fresh_base_ids.has_value(), resident_pages);
  if (take_round) adopt_round(model, front, twins, fresh_base_ids);
  // The next damage update dents and repaints the adopted meshes and pages.
  model.shown_damage = {};
}

LiveTwinOutcome build_car_twins_live(CarModel& model, front_ns::RendererFront& front,
                                     const kvq_assets::GameDataRoot& root, TwinCache& cache) {
  return build_car_twins_live(model, front, root, cache, default_twin_loaders());
}

LiveTwinOutcome build_car_twins_live(CarModel& model, front_ns::RendererFront& front,
                                     const kvq_assets::GameDataRoot& root, TwinCache& cache,
                                     const TwinLoaders& loaders) {
  if (!model.twin_source) return LiveTwinOutcome::NothingToDo;
  // Held here: the model may drop its source while adopting.
  const std::shared_ptr<const TwinSource> source = model.twin_source;
  const std::uint8_t hd = front.hd_level;
  const std::uint8_t round = front.round_level;
  // Switching an enhancement off leaves the twins already adopted.
  const bool take_hd = hd != 0 && !source->no_hd && model.hd_flags != kHdInUse;
  // A changed level, say from 1 to 2, asks for new meshes, while level 0 asks for nothing.
  const bool take_round = round != 0 && round != model.round_level;
  if (!take_hd && !take_round) return LiveTwinOutcome::NothingToDo;

  if (auto it = cache.entries.find(source->key); it != cache.entries.end()) {
    // Adoption moves parts out of what it is given, so it works on a copy and the entry stays
    // whole for the next model.
    CachedTwins copy = it->second;
    adopt_car_twins(model, front, std::move(copy.twins), std::nullopt, std::move(copy.resident_pages), take_hd,
                    take_round);
    return LiveTwinOutcome::FromCache;
  }

  const auto start = Clock::now();
  auto files = loaders.files(source->car);
  const std::uint64_t load_ms = whole_ms(Clock::now() - start);
  // Run at once, so a failure to read the files and a failure to build the model arrive in the
  // same result.
  auto second = [&]() -> kvq_assets::Result<CarModel> {
    if (!files) return std::unexpected(std::move(files.error()));
    // An enhancement that is not wanted is loaded at level 0.
    const CarLoadFlags flags{true, take_hd ? hd : std::uint8_t{0}, take_round ? round : std::uint8_t{0}};
    return loaders.model(front, *files, root, source->detail_level, source->paint, source->context, flags);
  }();
  LiveTwinOutcome outcome = LiveTwinOutcome::Loaded;
  const std::string name = kvq_game::layout::services::part_name_owned(source->car);
  if (!second) {
    KVQ_WARN("car twins could not be built live (ENHANCEMENT ENH-LIVETEX)", field("model", name),
             field("error", second.error().message()));
    // Not tried again at these levels; pages, meshes and overrides stay.
    if (take_hd) model.hd_flags = kHdInUse;
    if (take_round) model.round_level = round;
    outcome = LiveTwinOutcome::LoadFailed;
  } else {
    // Gathered before the lists are moved out below, since afterwards the second model no longer
    // names its twins.
    const gpu_ids::CarGpuIds made = gpu_ids::car_model_ids(*second, false);
    CarTwins twins{std::move(second->refined_meshes), std::move(second->refined_damage_meshes),
                   std::move(second->hd_set), second->hd_flags, second->round_level};
    // Draw lists were not moved, so the fresh base ids can still be read. Adoption holds what it
    // keeps, so it has to come before the release below.
    adopt_car_twins(model, front, std::move(twins), base_mesh_ids(*second), std::nullopt, take_hd, take_round);
    // The rest of the second load goes; what the model did not take is freed.
    gpu_ids::release_ids(front, made);
    KVQ_INFO("car twins built live (ENHANCEMENT ENH-LIVETEX)", field("model", name), field("hd", take_hd),
             field("round", take_round), field("load_ms", load_ms), field("ms", whole_ms(Clock::now() - start)));
  }
  // Stored after a failure too: a render copy with the same key then finds the entry and does not
  // repeat the load.
  store(front, cache, source->key, cached_from(model));
  return outcome;
}

}  // namespace kvq_game::world::car_model::live_twins
