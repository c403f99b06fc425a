/*
 * Finds HD twins in a pack for a track's textures, decodes them on worker threads and uploads them
 * beside the originals. Collected jobs go through in batches: workers decode, the calling thread
 * uploads, and a TextureOverride command then points each slot at its twin. The slots and twin ids
 * come back as an HdTwinSet, which swap_hd_twin_set compares with the previous set to decide which
 * overrides to drop and which textures to free. Jobs and worker contexts hold plain pointers to
 * the textures and the pack, so both must outlive the upload.
 */
#include "kvq_world/world/hd_twins.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <unordered_set>

#include "kvq_assets/ktx2.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/processors.hpp"
#include "kvq_gfxdata/mip.hpp"

namespace kvq_game::world {

const kvq_assets::hdpack::HdPack* shared_hd_pack(const kvq_renderer::front::RendererFront& front,
                                                 const std::filesystem::path& asset_path) {
  // The pack itself is opened once for the process by the asset layer.
  return shared_hd_pack(front, asset_path, kvq_assets::hdpack::global_hd_pack);
}

const kvq_assets::hdpack::HdPack* shared_hd_pack(const kvq_renderer::front::RendererFront& front,
                                                 const std::filesystem::path& asset_path,
                                                 const HdPackOpener& open) {
  if (front.hd_level == 0) return nullptr;
  const std::filesystem::path parent = asset_path.parent_path();
  // A root folder is its own parent, which the last comparison catches.
  if (parent.empty() || !parent.has_parent_path() || parent.parent_path() == parent) return nullptr;
  const std::filesystem::path grandparent = parent.parent_path();
  if (grandparent.empty()) return nullptr;
  const auto& pack = open(grandparent);
  // The pointer leads into what the opener returned, so that has to outlive its use by the caller.
  return pack ? &*pack : nullptr;
}

}  // namespace kvq_game::world

namespace kvq_game::world::hd_twins {

KVQ_LOG_TARGET("kvq_game::world::hd_twins");

namespace hdpack = kvq_assets::hdpack;
namespace front_ns = kvq_renderer::front;

// A texture gets a job only if it has levels, a slot and a file in the pack, and if its sanitized
// name is not also a geometry name.
std::vector<HdTwinJob> collect_track_hd_jobs(const hdpack::HdPack& pack, std::string_view track,
                                             std::span<const std::string> geometry_names,
                                             std::span<const kvq_assets::texture::DecodedTexture> textures,
                                             const TextureSlots& slots) {
  std::unordered_set<std::string> excluded;
  for (const auto& name : geometry_names) excluded.insert(hdpack::sanitize_hd_key(name));
  std::unordered_map<std::string, std::size_t> last_of_key;
  std::vector<std::string> keys;
  keys.reserve(textures.size());
  for (std::size_t i = 0; i < textures.size(); ++i) {
    keys.push_back(hdpack::sanitize_hd_key(textures[i].name));
    // Later textures overwrite earlier ones, so for the keys x, y, x the map holds 2 for x and
    // index 0 is passed over below. This is settled before the other checks: if the last holder of
    // a key fails them, the earlier ones do not step in.
    last_of_key[keys.back()] = i;
  }
  std::vector<HdTwinJob> jobs;
  for (std::size_t i = 0; i < textures.size(); ++i) {
    const auto& t = textures[i];
    if (t.levels.empty() || excluded.contains(keys[i]) || last_of_key[keys[i]] != i) continue;
    const auto slot = slots.find(t.name);
    if (slot == slots.end()) continue;
    std::string key = hdpack::hd_key_track(track, t.name);
    auto file = hdpack::hd_find_file(pack, key);
    if (!file) continue;
    // The job keeps the address of the decoded texture, so the caller's array must stay in place
    // until the upload is done.
    jobs.push_back({std::move(key), std::move(*file), &t, slot->second.first, slot->second.second, 10});
  }
  return jobs;
}

namespace {

// Brings each form a loaded twin can take to one shape, the levels with a flag for BC7. Where no
// conversion is needed the data is moved out, so the loaded twin is spent after the visit.
struct TwinVisitor {
  const HdTwinJob& job;
  HdTwinResult operator()(hdpack::HdTwinRgba& rgba) const {
    auto& image = rgba.image;
    HdTwinLevels out{image.width, image.height, {}, false};
    // The chain has to be built before the move below empties image.pixels. The full-size image
    // then becomes level 0, with the smaller ones after it.
    auto smaller = kvq_gfxdata::mip::build_mip_chain(image.pixels, image.width, image.height, job.alpha != 0,
                                                     job.alpha_threshold);
    out.levels.reserve(smaller.size() + 1);
    out.levels.push_back(std::move(image.pixels));
    for (auto& level : smaller) out.levels.push_back(std::move(level));
    return out;
  }
  HdTwinResult operator()(hdpack::HdTwinBc7& bc7) const {
    auto& t = bc7.texture;
    // Blocks of a size not a multiple of 4 would not fit the GPU's levels.
    if (t.width % 4 != 0 || t.height % 4 != 0) {
      // The false sends the decoded pixels down the RGBA upload path, as for a width of 130, which
      // leaves 2 over.
      return HdTwinLevels{t.width, t.height, kvq_assets::ktx2::decode_ktx2_levels(t), false};
    }
    return HdTwinLevels{t.width, t.height, std::move(t.levels), true};
  }
  HdTwinResult operator()(hdpack::HdTwinRgbaLevels& levels) const {
    return HdTwinLevels{levels.width, levels.height, std::move(levels.levels), false};
  }
};

std::uint64_t level_bytes(std::span<const std::vector<std::uint8_t>> levels) {
  std::uint64_t n = 0;
  for (const auto& l : levels) n += l.size();
  return n;
}

}  // namespace

// An empty result means that the slot keeps its original texture. It is given for a job without
// usable input, for a twin that does not load and for one that comes out without levels or size.
HdTwinResult decode_hd_job(const HdTwinJob& job, const HdWorkerContext& context) {
  if (job.texture == nullptr || job.texture->levels.empty() || context.pack == nullptr) return std::nullopt;
  const auto& t = *job.texture;
  auto twin = hdpack::load_hd_twin(*context.pack, job.key, t.levels.front(), t.width, t.height, context.keep_bc7);
  if (!twin) return std::nullopt;
  auto out = std::visit(TwinVisitor{job}, *twin);
  if (out && (out->levels.empty() || out->width == 0 || out->height == 0)) return std::nullopt;
  return out;
}

// Gives exactly one result for each job, in order and with the empty ones kept, because
// upload_hd_twins pairs results with jobs by position.
std::vector<HdTwinResult> decode_hd_jobs(std::span<const HdTwinJob> jobs, const HdWorkerContext& context) {
  std::vector<HdTwinResult> out;
  out.reserve(jobs.size());
  for (const auto& job : jobs) out.push_back(decode_hd_job(job, context));
  return out;
}

// Splits the jobs into contiguous runs, one for each worker thread. If kHdMaxWorkers allows 4,
// then 10 jobs on 4 processors give 3, 3, 3, 1. Rounding the run length up can leave fewer runs
// than workers: 5 jobs give 2, 2, 1.
std::vector<std::size_t> hd_worker_runs(std::size_t jobs, std::size_t processors) {
  if (jobs == 0) return {};
  // Raising the processor count to at least 1 keeps the division below from dividing by zero.
  const std::size_t workers = std::min({std::max<std::size_t>(processors, 1), jobs, kHdMaxWorkers});
  const std::size_t run = (jobs + workers - 1) / workers;
  std::vector<std::size_t> runs;
  for (std::size_t at = 0; at < jobs; at += run) runs.push_back(std::min(run, jobs - at));
  return runs;
}

HdTwinSet upload_hd_twins(front_ns::RendererFront& front, const hdpack::HdPack& pack, std::span<const HdTwinJob> jobs,
                          std::string_view label) {
  return upload_hd_twins(front, pack, jobs, label, kvq_base::usable_processors());
}

HdTwinSet upload_hd_twins(front_ns::RendererFront& front, const hdpack::HdPack& pack, std::span<const HdTwinJob> jobs,
                          std::string_view label, std::size_t processors) {
  const auto start = std::chrono::steady_clock::now();
  const HdWorkerContext context{&pack, front_ns::supports_bc_textures(front)};
  HdTwinSet set;
  set.scale = pack.scale;
  std::uint64_t hd_bytes = 0, base_bytes = 0, bc7 = 0;
  // Decoded levels live for one batch only, so the memory they take is bounded by kHdBatch twins
  // and not by the whole job list.
  for (std::size_t first = 0; first < jobs.size(); first += kHdBatch) {
    const auto batch = jobs.subspan(first, std::min(kHdBatch, jobs.size() - first));
    const auto runs = hd_worker_runs(batch.size(), processors);
    // Both vectors get their full size before a thread starts, and each worker writes only its own
    // element, so no lock is needed.
    std::vector<std::vector<HdTwinResult>> shares(runs.size());
    std::vector<std::exception_ptr> failures(runs.size());
    {
      std::vector<std::jthread> workers;
      workers.reserve(runs.size());
      std::size_t at = 0;
      for (std::size_t w = 0; w < runs.size(); ++w) {
        const auto share = batch.subspan(at, runs[w]);
        at += runs[w];
        // w and share are captured by value because they change or end with the loop step while
        // the thread still runs.
        workers.emplace_back([&, w, share] {
          // An exception that left the thread's function would end the process, so it is stored
          // and thrown again on the calling thread.
          try {
            shares[w] = decode_hd_jobs(share, context);
          } catch (...) {
            failures[w] = std::current_exception();
          }
        });
      }
    }  // the batch waits for all its workers
    // Checked before this batch uploads anything. If several workers failed, the first in run
    // order is the one thrown.
    for (const auto& f : failures) {
      if (f) std::rethrow_exception(f);
    }
    std::vector<HdTwinResult> results;
    results.reserve(batch.size());
    // The runs are contiguous and joined in order, so results[i] belongs to batch[i] again.
    for (auto& share : shares) {
      for (auto& r : share) results.push_back(std::move(r));
    }

    std::vector<front_ns::TextureUpload> rgba;
    std::vector<front_ns::LevelsUpload> compressed;
    for (const auto& r : results) {
      if (!r) continue;
      if (r->bc7) {
        compressed.push_back({r->width, r->height, r->levels});
      } else {
        rgba.push_back({r->levels, r->width, r->height, 2, 0});
      }
    }
    const auto rgba_ids = rgba.empty() ? std::vector<front_ns::TextureId>{}
                                       : front_ns::upload_textures_parallel(front, rgba, processors);
    const auto bc7_ids =
        compressed.empty() ? std::vector<front_ns::TextureId>{} : front_ns::upload_bc7_textures(front, compressed);
    // The id lists have no gaps for empty results, so each has its own cursor that moves only for
    // its own kind. The results RGBA, empty, BC7, RGBA take rgba_ids[0], nothing, bc7_ids[0] and
    // rgba_ids[1].
    std::size_t next_rgba = 0, next_bc7 = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const auto& r = results[i];
      if (!r) continue;
      const auto& ids = r->bc7 ? bc7_ids : rgba_ids;
      std::size_t& next = r->bc7 ? next_bc7 : next_rgba;
      // If fewer ids came back than were asked for, the slots left over get no override.
      if (next >= ids.size()) continue;
      const front_ns::TextureId twin = ids[next++];
      front_ns::push_command(front, front_ns::TextureOverride{batch[i].slot, twin});
      set.slots.push_back(batch[i].slot);
      set.twins.push_back(twin);
      hd_bytes += level_bytes(r->levels);
      if (batch[i].texture != nullptr) base_bytes += level_bytes(batch[i].texture->levels);
      if (r->bc7) ++bc7;
    }
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  KVQ_INFO("HD textures uploaded next to the originals (ENHANCEMENT E41)", field("what", label),
           field("scale", set.scale), field("twins", set.twins.size()), field("bc7", bc7),
           field("total", jobs.size()), field("hd_mib", hd_bytes >> 20),
           field("original_mib_resident_next_to_it", base_bytes >> 20), field("ms", ms));
  return set;
}

// Expects the overrides of next to be pushed already, as upload_hd_twins does, so a slot in both
// sets needs no command here. With old slots 1, 2 on twins 7, 8 and new slots 2, 3 on twins 8, 9,
// slot 1 loses its override and twin 7 is freed. Overrides go first, so that no slot still names a
// twin when it is freed.
void swap_hd_twin_set(front_ns::RendererFront& front, std::optional<HdTwinSet>& current, HdTwinSet next) {
  if (current) {
    const std::unordered_set<std::uint32_t> slots(next.slots.begin(), next.slots.end());
    const std::unordered_set<std::uint32_t> kept(next.twins.begin(), next.twins.end());
    for (const auto slot : current->slots) {
      if (!slots.contains(slot)) push_command(front, front_ns::TextureOverride{slot, std::nullopt});
    }
    // A twin the new set holds too is still drawn: freeing it would leave
    // its slot on a dead texture.
    for (const auto twin : current->twins) {
      if (!kept.contains(twin)) push_command(front, front_ns::FreeTexture{twin});
    }
  }
  current = std::move(next);
}

std::vector<LighthouseBeam> BakedLightServices::find_lighthouse_beams(
    std::span<const BeamCandidate> candidates, const std::unordered_map<std::uint64_t, RowMatrix>& transforms) const {
  return lbeam::find_lighthouse_beams(candidates, transforms);
}

const BakedLightServices& default_services() {
  // A local static is built once, on first use, even if several threads arrive together, and the
  // reference stays good until the program ends.
  static const BakedLightServices services;
  return services;
}

}  // namespace kvq_game::world::hd_twins
