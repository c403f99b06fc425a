/*
 * Moves a car's vertices between stored key shapes and uploads the meshes that changed. The pose
 * functions turn steering, speed and switch inputs into either a steady position or a timed key
 * player, and both routes end in apply_car_morph, which blends two keys and skips work already
 * done. Positions, players, clocks and the last applied state live in the CarModel, so each pose
 * function continues from where its previous call stopped. Within a call, players are advanced
 * before they are played or replaced.
 */
#include "kvq_world/world/car_model/morph.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"

namespace kvq_game::world::car_model::morph {

namespace front_ns = kvq_renderer::front;

namespace {

// Times 23 this is 4.5, so the clamped steering covers positions 0 to 9 around a centre of 4.5.
constexpr float kSteerLimit = 0.19565217f;  // 9/46 of a turn

// A short key list, its length in n.
struct Keys {
  // Sized for the longest sequence, 11 keys; n marks how many of them count.
  std::array<std::uint32_t, 11> k{};
  std::size_t n = 0;
  std::span<const std::uint32_t> span() const { return {k.data(), n}; }
};

// Kind-4 sequences by steering index.
constexpr std::array<Keys, 10> kSequences4{{
    {{0, 10, 11, 12, 14, 15, 14, 12, 11, 10, 0}, 11},
    {{1, 10, 11, 12, 14, 15, 14, 12, 11, 10, 1}, 11},
    {{2, 11, 12, 14, 15, 14, 12, 11, 2}, 9},
    {{3, 11, 12, 14, 15, 14, 12, 11, 3}, 9},
    {{4, 12, 14, 15, 14, 12, 4}, 7},
    {{5, 12, 14, 15, 14, 12, 5}, 7},
    {{6, 13, 15, 13, 6}, 5},
    {{7, 13, 15, 13, 7}, 5},
    {{8, 13, 15, 13, 8}, 5},
    {{9, 13, 15, 13, 9}, 5},
}};

// Rows are chosen by the rounded resting pose, 0 to 4. Each row starts at that pose and ends at
// key 7, the key held afterwards.
constexpr std::array<Keys, 5> kRaise6{{
    {{0, 1, 2, 6, 7}, 5}, {{1, 2, 6, 7}, 4}, {{2, 6, 7}, 3}, {{3, 6, 7}, 3}, {{4, 6, 7}, 3}}};
// Each row is the matching kRaise6 row reversed, so lowering ends at the resting pose.
constexpr std::array<Keys, 5> kLower6{{
    {{7, 6, 2, 1, 0}, 5}, {{7, 6, 2, 1}, 4}, {{7, 6, 2}, 3}, {{7, 6, 3}, 3}, {{7, 6, 4}, 3}}};

// An id without a slot reads as version 0, which matches the value apply_car_morph stores for such
// a mesh.
std::uint32_t mesh_version(const front_ns::RendererFront& front, front_ns::MeshId mesh) {
  return mesh < front.mesh_slots.size() ? front.mesh_slots[mesh].version : 0;
}

// Only prepares the player. The pose function shows its first blend on a later call, after advance
// has run.
void start_player(KeyPlayer& p, std::span<const std::uint32_t> keys, std::uint64_t clock, std::uint64_t duration) {
  p.keys.assign(keys.begin(), keys.end());
  p.start = clock;
  p.duration = duration;
  p.key_from = keys.empty() ? 0 : keys.front();
  p.key_to = p.key_from;
  p.fraction = 0;
}

// Turns elapsed time into a key pair and a fraction. With three keys over 125 ms, t = 50 gives g =
// 2 * 0.4 = 0.8: from the first key to the second, 0.8 of the way.
void advance(KeyPlayer& p, std::uint64_t clock) {
  if (p.keys.empty()) return;
  const std::uint64_t t = clock > p.start ? clock - p.start : 0;
  // An empty key list is what marks a player as idle. Ending here also keeps a zero duration away
  // from the division below.
  if (t >= p.duration) {
    p.keys.clear();
    return;
  }
  const std::size_t count = p.keys.size();
  const float g = static_cast<float>(count - 1) * (static_cast<float>(t) / static_cast<float>(p.duration));
  const float k = std::floor(g);
  const auto at = [&](float v) {
    return static_cast<std::uint32_t>(p.keys[std::min<std::size_t>(kvq_base::saturating_cast<std::size_t>(v), count - 1)]);
  };
  p.key_from = at(k);
  p.key_to = at(std::ceil(g));
  p.fraction = g - k;
}

// Sets the kind to x when x differs from its position.
void set_if_changed(CarModel& model, front_ns::RendererFront& front, std::uint8_t kind, float x) {
  if (x != model.morph_positions[kind]) set_morph_position(model, front, kind, x);
}

void play(CarModel& model, front_ns::RendererFront& front, std::uint8_t kind) {
  const KeyPlayer& p = model.morph_players[kind];
  // Steady positions are never negative, so -1 makes the next set_if_changed write its pose even
  // if it equals the one held before playing.
  model.morph_positions[kind] = -1;
  apply_car_morph(model, front, kind, p.key_from, p.key_to, p.fraction);
}

// Stops at the maximum instead of wrapping, since a wrapped timer would fall below its duration
// and run again.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

}  // namespace

// Blends every target of one kind between two keys and uploads those whose data changed. Keys past
// the end are tolerated: a large key_from holds the last shape, and a large key_to turns blending
// off.
void apply_car_morph(CarModel& model, front_ns::RendererFront& front, std::uint8_t kind, std::uint64_t key_from,
                     std::uint64_t key_to, float fraction) {
  if (kind >= 8) return;
  auto& state = model.morph_states[kind];
  // A repeated request stops before the meshes are looked at, so a mesh rewritten elsewhere is
  // noticed only at the next request that differs.
  if (state && state->key_from == key_from && state->key_to == key_to && state->fraction == fraction) return;
  state = MorphState{key_from, key_to, fraction};

  for (parts::MorphSet& target : model.morph_sets[kind]) {
    const std::size_t n = target.positions.size();
    if (n == 0) continue;
    const std::size_t a = key_from < n ? static_cast<std::size_t>(key_from) : n - 1;
    const float f = key_from < n ? fraction : 0.0f;
    const bool blend = key_to < n;
    const std::vector<parts::Vec3>& pa = target.positions[a];
    const std::vector<parts::Vec3>& pt = target.positions[blend ? static_cast<std::size_t>(key_to) : a];
    // The loader keeps only key shapes of the target's vertex count.
    if (pa.size() < target.vertices.size() || pt.size() < target.vertices.size()) {
      kvq_base::panic("morph key shape shorter than its target");
    }
    // reserved holds the slot version seen after the last pass. A different version means the mesh
    // was written elsewhere, so it is uploaded again even if no position moves.
    bool dirty = mesh_version(front, target.mesh) != target.reserved;
    for (std::size_t i = 0; i < target.vertices.size(); ++i) {
      std::array<float, 3> p = pa[i];
      if (blend) {
        for (int c = 0; c < 3; ++c) p[c] = pa[i][c] + (pt[i][c] - pa[i][c]) * f;
      }
      auto& cur = target.vertices[i].position;
      // Comparing bits rather than floats lets an unchanged NaN count as equal, so it does not
      // force an upload each time.
      if (std::bit_cast<std::array<std::uint32_t, 3>>(p) != std::bit_cast<std::array<std::uint32_t, 3>>(cur)) {
        cur = p;
        dirty = true;
      }
    }
    if (!dirty) continue;
    if (target.mesh >= front.mesh_slots.size()) {
      target.reserved = 0;
      continue;
    }
    const std::uint64_t bytes = target.vertices.size() * front_ns::kVertexBytes;
    // The upload replaces the whole buffer, so it runs only when the slot has exactly this size.
    if (front.mesh_slots[target.mesh].vertex_bytes == bytes && bytes != 0) {
      front_ns::update_mesh_data(front, target.mesh,
                                 {reinterpret_cast<const std::uint8_t*>(target.vertices.data()), bytes});
    }
    // Read after the upload, so that this function's own write is not taken for a foreign one.
    target.reserved = front.mesh_slots[target.mesh].version;
  }
}

// Splits x into a key and a fraction: 4.5 gives keys 4 and 5 at 0.5. Ties round to even, so x = 1
// gives keys 0 and 1 at 1.0, the same shape as key 1.
void set_morph_position(CarModel& model, front_ns::RendererFront& front, std::uint8_t kind, float x) {
  if (kind >= 8) return;
  model.morph_positions[kind] = x;
  const float r = kvq_base::round_ties_even(x - 0.5f);
  const std::uint64_t from = r > 0 ? kvq_base::saturating_cast<std::uint64_t>(r) : 0;
  const std::uint64_t to = from == std::numeric_limits<std::uint64_t>::max() ? from : from + 1;
  apply_car_morph(model, front, kind, from, to, x - static_cast<float>(from));
}

void animate_car_morph(CarModel& model, front_ns::RendererFront& front, std::int32_t level) {
  const auto c = static_cast<float>(model.morph_level_count[1]);
  if (model.morph_level_count[1] == 0 || level == model.room_morph_level) return;
  model.room_morph_level = level;
  // Scales the level so that 255 reaches the full count: level 102 with a count of 5 gives about
  // 2.
  const float x = std::min(c, std::max(static_cast<float>(level) * c * 0.003921569f, 0.0f));
  if (x == model.morph_positions[1]) return;
  set_morph_position(model, front, 1, x);
}

void pose_car_detail_morphs(CarModel& model, front_ns::RendererFront& front, std::uint32_t elapsed_ms,
                            const SteeringPoseInput& in) {
  const auto count = [&](std::size_t kind) { return static_cast<float>(model.morph_level_count[kind]); };
  // When disabled, the kinds go to fixed rest positions, limited by their counts. The clock stands
  // still, so running players pause rather than expire.
  if (in.enabled == 0) {
    for (const auto& [kind, rest] : {std::pair<std::uint8_t, float>{4, 4.5f}, {5, 4.5f}, {6, 5.0f}}) {
      if (model.morph_level_count[kind] != 0) set_if_changed(model, front, kind, std::min(count(kind), rest));
    }
    return;
  }

  model.morph_clock += elapsed_ms;
  for (KeyPlayer& p : model.morph_players) advance(p, model.morph_clock);

  const float h = std::clamp(in.steer_turn, -kSteerLimit, kSteerLimit) * 23.0f + 4.5f;
  const float r = kvq_base::round_ties_even(h - 0.5f);
  const std::size_t index = !(r > 0) ? 0 : r >= 9 ? 9 : static_cast<std::size_t>(r);

  if (model.morph_level_count[5] != 0) set_if_changed(model, front, 5, std::min(count(5), std::max(h, 0.0f)));

  KeyPlayer& p4 = model.morph_players[4];
  // The order of these branches is the priority: a running player finishes first, then a timed
  // sequence, then a switch of the alternate pose, then the steady pose. A switch made during
  // playback is not lost, because the seen value changes only when its own branch runs.
  if (!p4.keys.empty()) {
    if (model.morph_level_count[4] != 0) play(model, front, 4);
  } else if (in.sequence_time != 0 && in.sequence_start != 0) {
    // The time unit is 62.5 ms, so 32 gives 2000 ms; the product is taken in 64 bits to avoid
    // overflow. While both inputs stay non-zero, the sequence starts again after it ends.
    start_player(p4, kSequences4[index].span(), model.morph_clock,
                 (std::uint64_t{in.sequence_time} * 2000) >> 5);
  } else if (in.alt_pose_4 != model.alt_pose_4_seen) {
    model.alt_pose_4_seen = in.alt_pose_4;
    const std::uint32_t i = static_cast<std::uint32_t>(index);
    const std::uint32_t m = index <= 4 ? 16 : index <= 6 ? 17 : 18;
    // Key 19 is the steady alternate pose used below, so the transition ends where the steady
    // branch picks up.
    const std::array<std::uint32_t, 3> keys = in.alt_pose_4 != 0 ? std::array<std::uint32_t, 3>{i, m, 19}
                                                                 : std::array<std::uint32_t, 3>{19, m, i};
    start_player(p4, keys, model.morph_clock, 125);
  } else if (model.morph_level_count[4] != 0) {
    const float h4 = in.alt_pose_4 != 0 ? 19.0f : h;
    set_if_changed(model, front, 4, std::min(count(4), std::max(h4, 0.0f)));
  }

  // Small inputs count as zero and rest at 2; 10 gives 1 and -10 gives 3.
  const float h6 = std::fabs(in.pose_drive_6) < 0.1f ? 2.0f : 2.0f - 0.1f * in.pose_drive_6;
  KeyPlayer& p6 = model.morph_players[6];
  const bool c6 = model.morph_level_count[6] != 0;
  if (!p6.keys.empty()) {
    if (c6) play(model, front, 6);
  } else if (in.alt_pose_6 != model.alt_pose_6_seen) {
    model.alt_pose_6_seen = in.alt_pose_6;
    const std::size_t pose = h6 < 0 ? 0 : h6 > 4 ? 4 : static_cast<std::size_t>(std::trunc(h6 + 0.5f));
    const Keys& keys = in.alt_pose_6 != 0 ? kRaise6[pose] : kLower6[pose];
    start_player(p6, keys.span(), model.morph_clock, 250);
  } else if (!c6) {
  } else if (in.alt_pose_6 != 0) {
    set_if_changed(model, front, 6, std::min(count(6), 7.0f));
  } else if (in.blend_6 <= -0.1f) {
    // This blend bypasses set_morph_position, so the stored position is invalidated by hand. An
    // input of -5 goes halfway to key 5.
    model.morph_positions[6] = -1;
    const float from = kvq_base::round_ties_even(h6 - 0.5f);
    apply_car_morph(model, front, 6, from > 0 ? kvq_base::saturating_cast<std::uint64_t>(from) : 0, 5,
                    -0.1f * in.blend_6);
  } else {
    set_if_changed(model, front, 6, std::min(count(6), std::max(h6, 0.0f)));
  }
}

void pose_car_motion_morphs(CarModel& model, front_ns::RendererFront& front, std::uint32_t elapsed_ms, float speed,
                            bool popup_up, bool speed_shape_on, bool speed_shape_rest) {
  const std::uint32_t w = model.morph_level_count[2];
  if (model.speed_morph_elapsed < model.speed_morph_duration) {
    model.speed_morph_elapsed = saturating_add(model.speed_morph_elapsed, elapsed_ms);
  }
  const bool above = speed > 22.222f, below = speed < 13.889f;
  const bool ended = model.speed_morph_elapsed >= model.speed_morph_duration;
  // Between the two speeds nothing new starts and the last target holds, which keeps the shape
  // from flickering around one threshold. A running ramp finishes before it can turn.
  if (ended && (above || below)) {
    model.speed_morph_from = model.speed_morph_to;
    model.speed_morph_to = above ? static_cast<float>(w) : 0.0f;
    model.speed_morph_elapsed = 0;
    model.speed_morph_duration = 2000;
  }
  float m = model.speed_morph_to;
  // ended was taken before the timer reset above, so a ramp started in this call yields its from
  // value at zero elapsed time.
  if (model.speed_morph_duration != 0 && !(ended && !above && !below)) {
    m = static_cast<float>(model.speed_morph_elapsed) / static_cast<float>(model.speed_morph_duration) *
            (model.speed_morph_to - model.speed_morph_from) +
        model.speed_morph_from;
  }
  if (w != 0) set_if_changed(model, front, 2, std::min(static_cast<float>(w), std::max(m, 0.0f)));

  const std::uint32_t s = model.morph_level_count[7];
  if (speed_shape_on && s != 0) {
    const float t = speed_shape_rest ? 0.0f : std::min(speed * 0.067f, 1.0f);
    set_if_changed(model, front, 7, std::min(static_cast<float>(s), std::max(t, 0.0f)));
  }

  if (model.headlight_extent == 0) return;
  const float target = popup_up ? 1.0f : 0.0f;
  float b = 0;
  const auto ratio = [&] {
    return model.popup_duration == 0
               ? 1.0f
               : std::min(static_cast<float>(model.popup_elapsed) / static_cast<float>(model.popup_duration), 1.0f);
  };
  // A change of target waits until the current one-second move is over. The new move then starts
  // from the old target, with b = 0, so the angle does not jump.
  if (model.popup_elapsed < model.popup_duration) {
    model.popup_elapsed = saturating_add(model.popup_elapsed, elapsed_ms);
    b = ratio();
  } else if (target != model.popup_to) {
    model.popup_from = model.popup_to;
    model.popup_to = target;
    model.popup_elapsed = 0;
    model.popup_duration = 1000;
    b = 0;
  } else {
    b = ratio();
  }
  model.angle_a[17] = model.headlight_extent * ((model.popup_to - model.popup_from) * b + model.popup_from);
}

}  // namespace kvq_game::world::car_model::morph
