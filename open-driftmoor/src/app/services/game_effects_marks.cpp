// The skid marks and the smackables behind the race tick's effects calls.

#include "kvq_world/skidmarks.hpp"
#include "kvq_world/smackables.hpp"
#include "open_driftmoor/app/services/game_effects.hpp"

namespace open_driftmoor::app::services {

namespace sk = kvq_game::skidmarks;

void GameRaceEffects::add_skidmarks(sk::SkidmarkStore& store, std::uint64_t slot, const sk::SkidSample& sample) {
  sk::add_skidmarks(store, slot, sample);
}

// Flattens the rings of the store into one view each, following the key order of the sorted pools.
// The colour spans point into skid_colours_, so the views hold only until the next call, which
// resizes and refills that buffer.
void GameRaceEffects::skidmark_draw_order(const sk::SkidmarkStore& store, std::vector<SkidSegmentView>& out) {
  out.clear();
  const auto order = sk::skidmark_draw_order(store, {}, skid_keys_);
  // The colours as the draw reads them (bytes B, G, R, A), all laid out
  // before any view points into them.
  std::size_t vertices = 0;
  for (const std::uint32_t key : order.keys) {
    for (const auto& ring : store.pools.at(key).rings) vertices += ring.colours.size();
  }
  // The count includes rings that the loop below skips, so the buffer may be longer than needed
  // but never has to grow while views point into it.
  skid_colours_.resize(vertices);
  std::size_t at = 0;
  for (const std::uint32_t key : order.keys) {
    for (const auto& ring : store.pools.at(key).rings) {
      if (ring.positions.empty()) continue;
      const std::size_t n = ring.colours.size();
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = ring.colours[i];
        // The lowest byte comes first: 0x80112233 becomes B 0x33, G 0x22, R 0x11, A 0x80.
        skid_colours_[at + i] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)};
      }
      SkidSegmentView v;
      v.sort_value = key;
      v.points = ring.positions;
      v.colours = std::span<const std::array<std::uint8_t, 4>>(skid_colours_.data() + at, n);
      v.kind = ring.state;
      out.push_back(v);
      // Moves on only after a ring has been given a view, so the colours of the emitted rings lie
      // without gaps.
      at += n;
    }
  }
}

// The returned span refers to smack_reports_, which the next call clears, so the caller has to
// read it before then.
std::span<const SmackReport> GameRaceEffects::smackables_tick(kvq_game::smackables::SmackablesState& state,
                                                              const SmackablesCall& call) {
  smack_cars_.clear();
  for (const auto& b : call.bodies) smack_cars_.push_back({b.body, b.weight});
  kvq_game::smackables::SmackablesInput in;
  in.props = call.props;
  in.grid = call.grid;
  in.track = call.track;
  in.tick = call.tick;
  in.first_id = call.body_count;
  in.racers = call.racers;
  in.cars = smack_cars_;
  in.world_hits = call.world_hits;
  smack_reports_.clear();
  for (const auto& hit : kvq_game::smackables::smackables_tick(state, in)) {
    smack_reports_.push_back({hit.car, hit.impact});
  }
  return smack_reports_;
}

}  // namespace open_driftmoor::app::services
