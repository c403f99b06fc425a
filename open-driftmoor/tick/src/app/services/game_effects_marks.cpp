// The skid marks and the smackables behind the race tick's effects calls.

#include "kvq_world/skidmarks.hpp"
#include "kvq_world/smackables.hpp"
#include "open_driftmoor/app/services/game_effects.hpp"

namespace open_driftmoor::app::services {

namespace sk = kvq_game::skidmarks;

void GameRaceEffects::add_skidmarks(sk::SkidmarkStore& store, std::uint64_t slot, const sk::SkidSample& sample) {
  sk::add_skidmarks(store, slot, sample);
}

void GameRaceEffects::add_body_skidmarks(sk::SkidmarkStore& store, std::uint64_t first,
                                         const kvq_physics::vehicle::Vehicle& body) {
  sk::add_body_skidmarks(store, first, body);
}

// Makes one view for each ring, in the order given. Positions are viewed inside the store, while
// colours are copied as bytes into the shared list, so the views hold only until the store or that
// list changes.
void skid_segment_views(const sk::SkidmarkStore& store, std::span<const SkidRingRef> rings,
                        std::vector<std::array<std::uint8_t, 4>>& colours, std::vector<SkidSegmentView>& out) {
  out.clear();
  // Room for every ring the store can hold, so a new ring never grows the lists.
  const std::size_t most_rings = sk::skidmark_pool_room(store) * sk::kPoolRings;
  if (out.capacity() < most_rings) out.reserve(most_rings);
  if (colours.capacity() < most_rings * store.ring_limit) colours.reserve(most_rings * store.ring_limit);
  // The colour list gets its full size before any span is taken. Growing it inside the loop below
  // could move its memory and leave earlier views dangling.
  std::size_t vertices = 0;
  for (const auto& r : rings) vertices += store.pools.at(r.key).rings[r.ring].colours.size();
  colours.resize(vertices);
  std::size_t at = 0;
  for (const auto& r : rings) {
    // Every key must be in the store, since at() throws for one that is missing.
    const auto& ring = store.pools.at(r.key).rings[r.ring];
    const std::size_t n = ring.colours.size();
    // 0xAARRGGBB as the draw reads it: bytes B, G, R, A.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t c = ring.colours[i];
      colours[at + i] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                         static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)};
    }
    SkidSegmentView v;
    v.sort_value = r.sort_value;
    v.points = ring.positions;
    v.colours = std::span<const std::array<std::uint8_t, 4>>(colours.data() + at, n);
    v.kind = ring.state;
    out.push_back(v);
    // Moves to the next ring's share of the colour list: rings of 4 and 6 colours take entries 0
    // to 3 and 4 to 9.
    at += n;
  }
}

// Keeps the order of the keys from the skid mark module and, within a key, the order of the rings.
// The views written to out point into the store and into skid_colours_, so the next call makes
// them stale.
void GameRaceEffects::skidmark_draw_order(const sk::SkidmarkStore& store, std::vector<SkidSegmentView>& out) {
  const auto order = sk::skidmark_draw_order(store, {}, skid_keys_);
  skid_rings_.clear();
  const std::size_t most_rings = sk::skidmark_pool_room(store) * sk::kPoolRings;
  // Reserves for the most rings the pools can hold, so that new marks do not make the list grow
  // during a race.
  if (skid_rings_.capacity() < most_rings) skid_rings_.reserve(most_rings);
  for (const std::uint32_t key : order.keys) {
    const auto& rings = store.pools.at(key).rings;
    for (std::size_t i = 0; i < rings.size(); ++i) {
      // Rings without positions are left out. The key also serves as the sort value, so all rings
      // of one pool share it.
      if (!rings[i].positions.empty()) skid_rings_.push_back({key, key, static_cast<std::uint32_t>(i)});
    }
  }
  skid_segment_views(store, skid_rings_, skid_colours_, out);
}

// Translates the call into the module's input and its hits into reports. The span returned looks
// into smack_reports_, so it must be read before the next call, which clears that list.
std::span<const SmackReport> GameRaceEffects::smackables_tick(kvq_game::smackables::SmackablesState& state,
                                                              const SmackablesCall& call) {
  smack_cars_.clear();
  smack_cars_.reserve(call.body_count);  // every body that can take part
  for (const auto& b : call.bodies) smack_cars_.push_back({b.body, b.weight});
  kvq_game::smackables::SmackablesInput in;
  in.props = call.props;
  in.grid = call.grid;
  in.track = call.track;
  in.tick = call.tick;
  // Numbering starts after the bodies. It uses body_count and not the size of call.bodies, which
  // may be smaller.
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
