#include "open_driftmoor/app/render_scene/world_draws.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::world_draws {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::render_scene");

using kvq_renderer::scene::KeyedDraw;

}  // namespace

void sort_keyed(std::span<const KeyedDraw> keyed, std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  pairs.clear();
  for (std::size_t i = 0; i < keyed.size(); ++i) pairs.emplace_back(keyed[i].key, static_cast<std::uint32_t>(i));
  // Pairs compare by key, then by index: a plain sort is the stable order.
  if (pairs.size() < 21) {
    for (std::size_t i = 1; i < pairs.size(); ++i) {
      const auto p = pairs[i];
      std::size_t j = i;
      for (; j > 0 && p < pairs[j - 1]; --j) pairs[j] = pairs[j - 1];
      pairs[j] = p;
    }
  } else {
    std::sort(pairs.begin(), pairs.end());
  }
}

void run(state::AppState& app) {
  auto& s = app.scene_state;
  auto& draws = s.scene.draws;
  const std::uint64_t start = draws.size();
  auto& lists = s.world_draw_scratch;
  lists.sorted_draws.clear();
  lists.distance_draws.clear();
  lists.plain_draws.clear();

  if (app.race.track_world) {
    const auto& w = *app.race.track_world;
    kvq_game::world::cull::world_draw_list(w, s.frame_visibility, s.view.eye, lists);
    sort_keyed(lists.sorted_draws, s.sort_pairs);
    for (const auto& [key, i] : s.sort_pairs) draws.push_back(lists.sorted_draws[i].item);
    if (kvq_base::log::enabled(kvq_base::log::Level::Trace, kvq_log_target)) {
      std::uint64_t articles = 0;
      for (const auto& r : s.frame_visibility) articles += r.visible;
      KVQ_TRACE("track walk", field("articles", articles), field("items", draws.size() - start),
                field("draw", s.view_distance));
    }
  }

  // The sorted draws: the world's distance-keyed copies, then the cars'.
  auto& sorted = s.sorted_draw_scratch;
  sorted.clear();
  sorted.insert(sorted.end(), lists.distance_draws.begin(), lists.distance_draws.end());
  if (s.car_lists) s.car_lists(app, sorted);
  if (s.phases.car_effects) s.phases.car_effects(app);
  kvq_renderer::scene::push_sorted_draws(sorted, s.sort_pairs, draws);
  draws.insert(draws.end(), lists.plain_draws.begin(), lists.plain_draws.end());
  s.world_draw_range = {start, draws.size()};

  const std::uint64_t before_effects = draws.size();
  if (s.phases.effect_sprites) s.phases.effect_sprites(app);
  s.effects_draw_range = {before_effects, draws.size()};
}

}  // namespace open_driftmoor::app::render_scene::world_draws
