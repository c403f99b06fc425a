/*
 * Turns a car's tyre and body state into loop events on that car's sound queue. tyre_input_of
 * gathers surface, tilt, speed and slip; queue_tyre_loops tests them against its limits and
 * appends events. A loop is sent its level as long as its condition holds, and a single level of 0
 * when it ends. The loops_on bits remember which loops run, so a car has to keep the same queue
 * between calls; SfxQueueMap holds one queue for each key.
 */
#include "open_driftmoor/app/race_audio/tyre_loops.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_audio/ai_engine.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_physics/random.hpp"

namespace open_driftmoor::app::race_audio {

// Gives the slot that holds the key, or the empty slot where it belongs. The table stores indices
// into entries_, and a collision moves on to the next slot, wrapping at the end. The table must
// not be empty.
std::size_t SfxQueueMap::slot_of(const QueueKey& key) const noexcept {
  const std::uint64_t h = (key.kind << 56 ^ key.index) * 0x9E3779B97F4A7C15u;
  // The mask works as a remainder because the table size is a power of two, 16 doubled as needed.
  const std::size_t mask = table_.size() - 1;
  std::size_t s = static_cast<std::size_t>(h >> 32) & mask;
  while (table_[s] != kEmpty && !(entries_[table_[s]].first == key)) s = (s + 1) & mask;
  return s;
}

void SfxQueueMap::grow() {
  table_.assign(table_.empty() ? 16 : table_.size() * 2, kEmpty);
  // Slots depend on the table size, so each entry's index is placed again; the entries themselves
  // do not move.
  for (std::size_t i = 0; i < entries_.size(); ++i) table_[slot_of(entries_[i].first)] = static_cast<std::uint32_t>(i);
}

CarSfxQueue& SfxQueueMap::operator[](const QueueKey& key) {
  if (table_.empty()) grow();
  std::size_t s = slot_of(key);
  if (table_[s] != kEmpty) return entries_[table_[s]].second;
  // At most half full, so a probe always ends.
  if (2 * (entries_.size() + 1) > table_.size()) {
    // With 16 slots the ninth key lands here (18 > 16). The slot found before is void after
    // growing.
    grow();
    s = slot_of(key);
  }
  table_[s] = static_cast<std::uint32_t>(entries_.size());
  entries_.emplace_back(key, CarSfxQueue{});
  return entries_.back().second;
}

CarSfxQueue* SfxQueueMap::find(const QueueKey& key) noexcept {
  if (table_.empty()) return nullptr;
  const std::size_t s = slot_of(key);
  return table_[s] == kEmpty ? nullptr : &entries_[table_[s]].second;
}

const CarSfxQueue& SfxQueueMap::at(const QueueKey& key) const {
  if (!table_.empty()) {
    const std::size_t s = slot_of(key);
    if (table_[s] != kEmpty) return entries_[table_[s]].second;
  }
  kvq_base::panic("no sound-event queue for the car");
}

void SfxQueueMap::clear() noexcept {
  entries_.clear();
  table_.clear();
}

std::uint64_t tyre_loop_sound(std::uint8_t surface_class, std::uint64_t car_class, bool open_sky) noexcept {
  // Class 5 plays sound 45 under open sky and otherwise goes by car class.
  const std::uint8_t c = surface_class == 5 && open_sky ? 6 : surface_class;
  switch (c) {
    case 6: return 45;
    case 7: return 41;
    case 10:
    case 11: return 43;
    case 12: return 44;
    default: return car_class == 0 ? 42 : car_class == 1 ? 47 : 46;
  }
}

std::uint64_t body_roll_sound(std::uint8_t surface_class) noexcept {
  switch (surface_class) {
    case 7: return 41;
    case 10:
    case 11: return 43;
    case 12: return 44;
    default: return 40;
  }
}

namespace {

void append(CarSfxQueue& q, std::uint8_t chan, std::uint64_t sample, float level) {
  // A full queue keeps its older events and drops the new one.
  if (q.events.size() >= kQueueCap) return;
  SfxEvent e;
  e.kind = static_cast<std::uint8_t>(kvq_audio::sfx::CollisionKind::Loop);
  e.channel = chan;
  e.value = level;
  e.sample = sample;
  q.events.push_back(e);
}

// 0..10; NaN and anything not above 0 give 0.
float slide_level(float s) noexcept { return s > 0.0f ? std::min(s, 10.0f) : 0.0f; }

}  // namespace

void queue_tyre_loops(CarSfxQueue& q, const TyreLoopInput& in) {
  const std::uint8_t cls = kSurfaceClass[std::min<std::uint64_t>(in.surface, 15)];
  if (in.cos_tilt > 0.2f) {
    if ((q.loops_on & kRollLoopOn) != 0) {
      // The roll loop shares the rear channel, so its stop is queued before a rear tyre loop can
      // start there.
      append(q, kRearChan, 40, 0.0f);
      q.loops_on &= ~kRollLoopOn;
    }
    float a = 0.0f;
    float b = 0.0f;
    // Outside these limits both levels stay 0, which stops a running loop below.
    if (in.cos_tilt > 0.5f && in.nearest < 60.0f && in.body_height < 0.1f) {
      a = slide_level(in.slide_a);
      b = slide_level(in.slide_b);
    }
    const std::uint64_t sound = tyre_loop_sound(cls, in.car_class, in.open_sky != 0);
    if (a > 0.0f) {
      append(q, kFrontChan, sound, a);
      q.loops_on |= kFrontLoopOn;
    } else if ((q.loops_on & kFrontLoopOn) != 0) {
      append(q, kFrontChan, sound, 0.0f);
      q.loops_on &= ~kFrontLoopOn;
    }
    if (b > 0.0f) {
      // The rear loop plays at half level: a slide of 12 is held to 10 and sent as 5.
      append(q, kRearChan, sound, b * 0.5f);
      q.loops_on |= kRearLoopOn;
    } else if ((q.loops_on & kRearLoopOn) != 0) {
      append(q, kRearChan, sound, 0.0f);
      q.loops_on &= ~kRearLoopOn;
    }
    return;
  }
  // Tilted: the front and rear loops are left as they are.
  const float s = in.speed * 0.25f;
  if (in.body_height < 0.2f && s > 0.1f) {
    // Drawn before the cap is looked at, so a full queue keeps the sequence.
    const float r = static_cast<float>(kvq_physics::random::next_random());
    // Takes off a random share: at speed 12 s is 3, and a draw of 32768 gives 2.5.
    append(q, kRearChan, body_roll_sound(cls), s - s * r / (3.0f * 65536.0f));
    q.loops_on |= kRollLoopOn;
  } else if ((q.loops_on & kRollLoopOn) != 0) {
    append(q, kRearChan, 40, 0.0f);
    q.loops_on &= ~kRollLoopOn;
  }
}

bool open_sky_above(std::string_view track_name, const kvq_physics::collision::CollisionGrid* grid, Vec3 p) {
  constexpr std::string_view kOpenTrack = "autobahn";
  if (track_name.size() != kOpenTrack.size()) return false;
  for (std::size_t i = 0; i < kOpenTrack.size(); ++i) {
    const char c = track_name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kOpenTrack[i]) return false;
  }
  // Without a grid there is nothing to hit, so the sky counts as open.
  if (grid == nullptr) return true;
  const auto hit = kvq_physics::collision::raycast_collision_grid(*grid, Vec3{p.x, p.y + 3.5f, p.z},
                                                                  Vec3{0.0f, 1.0f, 0.0f}, 200.0f);
  // A hit whose word has its low 16 bits at 0 counts as open sky too.
  return hit.hit == 0 || (hit.word & 0xFFFFu) == 0;
}

TyreLoopInput tyre_input_of(const Vehicle& car, std::uint64_t car_class, bool with_slides, float nearest,
                            std::string_view track_name, const kvq_physics::collision::CollisionGrid* grid) {
  TyreLoopInput in;
  in.car_class = std::min<std::uint64_t>(car_class, 2);
  in.surface = car.tracker.word & 0xFu;
  if ((in.surface == 1 || in.surface == 10) && car.rally) in.surface = 2;
  in.cos_tilt = car.cos_tilt;
  in.body_height = car.body_height;
  in.speed = kvq_audio::ai_engine::octagonal_speed(car.velocity.x, car.velocity.z);
  if (with_slides) {
    in.slide_a = car.wheels[0].slip + car.wheels[1].slip;
    in.slide_b = car.wheels[2].slip + car.wheels[3].slip;
  }
  in.nearest = nearest;
  in.open_sky = open_sky_above(track_name, grid, car.position) ? 1 : 0;
  return in;
}

}  // namespace open_driftmoor::app::race_audio
