#pragma once

// The contacts of a race tick: what the collision phases record for the
// contact effects, the bodies' collision weights, and the callbacks the
// physics runs between a pair's passes.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_world/skidmarks.hpp"
#include "kvq_race/traffic/state.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/props.hpp"
#include "kvq_physics/quadtree.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/car_hits.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"
#include "kvq_physics/walls.hpp"
#include "open_driftmoor/app/services/effects.hpp"
#include "open_driftmoor/app/simulate/racers.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::simulate {

enum class BodyKind : std::uint64_t { Opponent = 0, Traffic = 1, Cop = 2 };

// Contact words.
inline constexpr std::uint8_t kCarContact = 2;
inline constexpr std::uint8_t kSmackableContact = 3;
inline constexpr std::uint8_t kWorldContact = 4;  // + the world result's kind bit
inline constexpr std::uint8_t kBodyGroundContact = 6;
inline constexpr std::uint8_t kNoContact = 255;

// One contact of a body other than the human car.
struct ContactRecord {
  BodyKind kind = BodyKind::Opponent;
  std::uint64_t index = 0;  // within its kind
  std::uint8_t word = 0;
  std::uint8_t wall_class = 0;  // wall contacts only
  float magnitude = 0.0f;
  std::int32_t extra = 0;  // world contacts only (smackables: the material)
  friend bool operator==(const ContactRecord&, const ContactRecord&) = default;
};

// The human car's contact of the tick; the last one found wins.
struct PlayerContact {
  std::uint8_t word = kNoContact;
  std::uint8_t wall_class = 0;
  std::uint8_t pad_a = 0;
  std::uint8_t pad_b = 0;
  float magnitude = 0.0f;
  std::uint64_t extra = 0;
  friend bool operator==(const PlayerContact&, const PlayerContact&) = default;
};

// A world contact as the tick records it: kind bit 0 a solid or knocked
// prop (magnitude, the prop's hit tag), kind bit 1 a brushed bush (the
// physics' magnitude, extra 0).
struct WorldContact {
  std::uint8_t kind_bit = 0;
  float magnitude = 0.0f;
  std::int32_t extra = 0;
  friend bool operator==(const WorldContact&, const WorldContact&) = default;
};
std::optional<WorldContact> world_contact(const kvq_physics::vehicle::world_hits::WorldHit& hit);

// One body's sound events of the tick and its contact slot.
struct BodySoundEntry {
  bool present = false;  // found or created this race
  std::vector<RaceAudioEvent> events;  // at most kMaxRaceAudioEvents; the race audio empties it
  PlayerContact contact;               // word kNoContact while empty
  std::uint32_t word = 0;
};

// The other bodies' sound events, a table by (kind, index): fixed order and
// storage kept for the race.
struct BodySoundEvents {
  std::vector<BodySoundEntry> opponents;
  std::vector<BodySoundEntry> traffic;
  std::vector<BodySoundEntry> cops;
  BodySoundEntry& entry(BodyKind kind, std::uint64_t index);
};

// A body's pending body-ground one-shot taken by the recorder.
struct GroundOneShot {
  BodyKind kind = BodyKind::Opponent;
  std::uint64_t index = 0;
  float effect = 0.0f;
  std::uint64_t nibble = 0;
};

// Takes the body's one-shot into `shots` and its landing, rollover and crash
// into its entry (at most seven codes).
void record_body_sound_events(std::vector<GroundOneShot>& shots, BodySoundEvents& events, BodyKind kind,
                              std::uint64_t index, kvq_physics::vehicle::Vehicle& body);

// What the contact phases keep for the race. The list's storage stays
// between ticks; the contact effects empty it.
struct ContactState {
  std::vector<ContactRecord> records;
  PlayerContact player;
  std::vector<std::uint32_t> opponent_wall_hits;  // one per opponent car
  std::uint32_t player_wall_hits = 0;
  std::vector<float> tick_factors;               // one per opponent, this tick's
  std::vector<std::uint64_t> order;              // the pass's car order (opponent index, or kHuman)
  std::vector<std::uint64_t> handled;
  std::uint64_t pair_tests = 0;                  // car-to-car tests of the tick
  // The racing cars' pairs (A, B) of the tick's pass, in test order; storage kept.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pair_log;
  // The car pairs' far-test reaches (half box diagonals), worked out once a
  // pass since nothing in it changes a half size; storage kept.
  std::vector<float> car_reach;      // one per opponent, then the human car
  std::vector<float> cop_reach;      // one per cop, an active one's
  std::vector<float> traffic_reach;  // one per traffic car, an active one's
  float impact_level = 0.0f;                     // 0 to 1; the renderer lets it decay
  BodySoundEvents body_events;
  std::vector<GroundOneShot> ground_shots;
  std::vector<kvq_physics::vehicle::Vehicle*> spark_bodies;
  std::vector<std::uint64_t> spark_ids;
  kvq_game::skidmarks::SkidmarkStore skidmarks;
  // The smackable phase's lists: (kind, index) per body, kind -1 the human car.
  std::vector<std::pair<std::int64_t, std::uint64_t>> smack_kinds;
  std::vector<std::pair<std::int64_t, std::uint64_t>> smack_kinds_b;
  std::vector<services::SmackBody> smack_bodies;
  std::vector<services::SmackBody> smack_bodies_b;
};
inline constexpr std::uint64_t kHumanEntry = ~std::uint64_t{0};

// The collision data the contact tests need, borrowed from the track world.
struct CollisionData {
  std::span<const kvq_physics::walls::WallSegment> walls;
  const kvq_physics::quadtree::TrackTree* tree = nullptr;
  std::span<kvq_physics::props::KnockRecord> knocks;
  const kvq_physics::collision::CollisionGrid* grid = nullptr;
  std::uint32_t tick = 0;
};

// The track's collision data, or none when it is not loaded.
std::optional<CollisionData> collision_data(state::AppState& app);

// The contact callbacks the physics runs: the ground height under a point
// (a ground triangle with a non-zero surface nibble, else none) and the world
// hits of a body (the walls, then the world's props). The ground query
// borrows the callable kept beside it; the world hits are a std::function
// holding only a reference to its callable, which the library stores in
// place (it may not throw, so it cannot allocate), so a pass builds them
// without allocating. Neither copied nor moved: both refer to the members.
class ContactCallbacks {
 public:
  explicit ContactCallbacks(const CollisionData& data);
  ContactCallbacks(const ContactCallbacks&) = delete;
  ContactCallbacks& operator=(const ContactCallbacks&) = delete;

  const kvq_physics::vehicle::world_hits::GroundQuery& ground() const { return ground_; }
  const kvq_physics::vehicle::car_hits::BodyAction& world_hits() const { return world_hits_; }

 private:
  struct GroundHeight {
    const kvq_physics::collision::CollisionGrid* grid;
    std::optional<float> operator()(kvq_physics::Vec3 p, kvq_physics::collision::GroundHint& hint) const;
  };
  struct WorldHits {
    const CollisionData* data;
    const kvq_physics::vehicle::world_hits::GroundQuery* ground;
    void operator()(kvq_physics::vehicle::Vehicle& body) const;
  };
  CollisionData data_;
  GroundHeight ground_fn_;
  WorldHits hits_fn_;
  kvq_physics::vehicle::world_hits::GroundQuery ground_;
  kvq_physics::vehicle::car_hits::BodyAction world_hits_;
};

// KVQ_NO_CARCOL or the race's no-car-collision flag.
bool car_tests_off(const state::AppState& app);

// The human car's weight, and opponent i's tick factor. Human-driven cars
// (the local one and every remote seat's) weigh 3x under HEAVY everywhere,
// so a pair weighs the same on every peer.
float human_weight(const state::AppState& app, bool heavy);

// The racing cars' far-test reaches into `ContactState::car_reach`, one per
// opponent, then the human car's (which must exist); and the human car's.
void keep_racing_car_reaches(state::AppState& app);
float human_reach(const state::AppState& app);
float opponent_factor(const state::AppState& app, std::uint64_t i, bool heavy);
bool race_tiny(const state::AppState& app);

// Writes the human car's contact and drops its pending one-shot.
struct TickContext;

// A traffic car's record from its body after another car's test moved it.
void traffic_record_from_body(kvq_game::traffic::TrafficState& tr, std::uint64_t u);

void set_player_contact(state::AppState& app, TickContext& ctx, PlayerContact c);

}  // namespace open_driftmoor::app::simulate
