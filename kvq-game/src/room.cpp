/*
 * Drives the rooms that cars are shown in: room settings by screen id, the row of stands and its
 * slide, the turntable, value blends, texture scrolls and a looping movie. State lives in structs
 * that the caller owns and passes in again on each tick, so calls must come in time order. The
 * view made by room_slide_offset is the kind that room_lineup_positions takes to place the stands.
 * A movie must be opened before it can be stepped, as opening decodes its first frame.
 */
#include "kvq_game/room.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "kvq_ui/intro.hpp"

namespace kvq_game::room {
namespace {

constexpr std::string_view kGarageModels[] = {"garage"};
constexpr std::string_view kDealerModels[] = {"dealer2a", "dealer2b", "dealer2c"};
constexpr std::string_view kFactoryModels[] = {"factory"};
constexpr std::string_view kVictoryModels[] = {"victory"};
constexpr std::string_view kTrackModels[] = {"track", "trackwall"};

const RoomKind kRooms[] = {
    {"ID_GARAGE", std::nullopt, kGarageModels, {0.0f, -1.1f, 4.8f}, {0.0f, 0.0f, 0.0f}, 30.0f, 37.5f,
     {55.0f, 65.0f, 55.0f}, {120.0f, 120.0f, 120.0f}, {-0.14f, -0.98f, 0.114f}, 50.0f, 0.8f, 3.5f},
    {"ID_DEALER", 0.5f, kDealerModels, {0.0f, -1.1f, 4.8f}, {0.0f, 0.0f, 0.0f}, 30.0f, 37.5f,
     {110.0f, 110.0f, 110.0f}, {110.0f, 110.0f, 110.0f}, {0.0f, -0.99f, 0.15f}, 50.0f, 0.8f, 5.0f},
    {"ID_FACTORY", std::nullopt, kFactoryModels, {0.0f, -1.1f, 4.8f}, {0.0f, 0.0f, 0.0f}, 30.0f, 37.5f,
     {110.0f, 120.0f, 110.0f}, {50.0f, 50.0f, 50.0f}, {0.0f, -0.99f, 0.1f}, 50.0f, 0.8f, 5.0f},
    {"ID_VICTORY", std::nullopt, kVictoryModels, {0.0f, -1.1f, 5.2f}, {0.0f, 0.0f, 0.0f}, 30.0f, 32.0f,
     {75.0f, 75.0f, 75.0f}, {110.0f, 110.0f, 110.0f}, {0.0f, -0.98f, 0.2f}, 50.0f, 0.8f, 4.5f},
    {"ID_TRACK", std::nullopt, kTrackModels, {0.0f, -4.8f, 6.2f}, {-0.04f, 0.0f, 0.0f}, 20.0f, 25.0f,
     {55.0f, 65.0f, 76.0f}, {115.0f, 115.0f, 115.0f}, {-0.29f, -1.5f, 0.29f}, 50.0f, 0.8f, 1.2f},
    {"ID_NONE", std::nullopt, {}, {0.0f, -1.2f, 4.2f}, {-0.01f, 0.0f, 0.0f}, 30.0f, 37.5f, {64.0f, 64.0f, 64.0f},
     {159.0f, 159.0f, 159.0f}, {0.0f, -0.99f, 0.1f}, 50.0f, 0.8f, 1.0f},
};
// Index of the ID_NONE row in kRooms. It must follow that row if rooms are added or reordered.
constexpr std::size_t kEmptyStage = 5;

constexpr float kStandStep = 10.53f;
constexpr float kStandDepth = -2.1f;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// NaN comes out as 0, because std::max keeps its first argument when the comparison fails.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

std::uint8_t stop_code(std::uint32_t stop) { return stop == 1 ? 3 : stop == 2 ? 2 : 1; }

// Advances the angle towards the target quarter by `step` turns, forward or back.
void turn_towards(RoomTurntable& t, float step, bool forward) {
  if (t.quarter == t.shown_quarter) return;
  float target = static_cast<float>(t.quarter) * 0.25f;
  // Arrival is noticed on the call after the angle reaches the target. Going forward to quarter 0
  // the angle stops at exactly 1.0, which the wrap below leaves alone, and is reset to 0 here.
  if (t.angle == target || (forward && t.quarter == 0 && t.angle == 1.0f)) {
    t.shown_quarter = t.quarter;
    t.angle = target;
    return;
  }
  // Forward to quarter 0 ends at a whole turn; backwards from 0 starts there.
  if (forward) {
    if (target <= t.angle) target += 1.0f;
    t.angle = std::min(t.angle + step, target);
  } else {
    // From 0 back to quarter 3 the target 0.75 becomes -0.25. After a step of 0.1 the angle wraps
    // to 0.9, and the next call heads straight down to 0.75.
    if (target >= t.angle) target -= 1.0f;
    t.angle = std::max(t.angle - step, target);
  }
  while (t.angle > 1.0f) t.angle -= 1.0f;
  while (t.angle < 0.0f) t.angle += 1.0f;
}

}  // namespace

std::span<const RoomKind> room_kinds() { return kRooms; }

const RoomKind* room_kind_for_screen(std::string_view text) {
  const std::string_view id = trim(text);
  // These ids mean the empty stage, while an unknown id gives null, so callers can tell the two
  // apart.
  if (id.empty() || id == "ID_NONE" || id == "ID_TESTROOM") return &kRooms[kEmptyStage];
  for (const RoomKind& r : kRooms)
    if (r.screen_id == id) return &r;
  return nullptr;
}

std::vector<LineupSlot> room_lineup_positions(const LineupView& view, std::int32_t shown, std::int32_t count) {
  std::vector<LineupSlot> out;
  for (std::int32_t i = view.first; i <= view.last; ++i) {
    const std::int64_t slot = std::int64_t{shown} + i;
    if (slot < 0) continue;
    // Kind 0 is the first slot, 1 a middle one, 2 the last or beyond. With 5 cars and slot 3
    // shown, offsets -1 to 1 give slots 2, 3, 4 and kinds 1, 1, 2. Slots past the end are still
    // placed; negative ones are not.
    const std::uint64_t kind = slot == 0 ? 0 : slot < std::int64_t{count} - 1 ? 1 : 2;
    const float fi = static_cast<float>(i);
    out.push_back({kind, view.x + kStandStep * fi, view.y, view.z + kStandDepth * fi});
  }
  return out;
}

// Both slides start one stand away and end at the base position. The range gains a fourth stand
// meanwhile, so that the row stays filled at the side it moves towards. The progress is read here
// but not advanced.
LineupView room_slide_offset(LineupSlide& slide, const Vec3& base, float intro) {
  LineupView v{base[0], base[1], base[2], -1, 1, 0};
  const float p = slide.progress;
  if (slide.active && slide.target == static_cast<std::int64_t>(slide.shown) + 1) {
    // Depth closes during the first 0.4 of the slide and the sideways move takes the rest: at 0.7
    // half a step, 5.265, remains. The other direction mirrors this, sideways until 0.6 and then
    // depth.
    v.x += (1.0f - clamp01((p - 0.4f) * 1.6666666f)) * kStandStep;
    v.z += (std::min(p, 0.4f) * -2.5f + 1.0f) * kStandDepth;
    v.first = -2;
    v.last = 1;
    v.direction = -1;
  } else if (slide.active && slide.shown == static_cast<std::int64_t>(slide.target) + 1) {
    v.x += (std::min(p, 0.6f) * -1.6666666f + 1.0f) * -kStandStep;
    v.z += (1.0f - clamp01((p - 0.6f) * 2.5f)) * -kStandDepth;
    v.first = -1;
    v.last = 2;
    v.direction = 1;
  } else if (slide.active) {
    // A target that is not a direct neighbour cannot be slid to, so the slide is dropped and this
    // call returns the plain base position.
    slide.target = slide.shown;
    slide.active = false;
  } else {
    // At rest, intro blends from the base at 0 to the fixed point (0, -0.8, 0.3) at 1.
    v.x = base[0] * (1.0f - intro);
    v.y = base[1] * (1.0f - intro) - 0.8f * intro;
    v.z = base[2] * (1.0f - intro) + 0.3f * intro;
  }
  return v;
}

TurntableStep room_turntable_step(RoomTurntable& t, std::int64_t now, std::int64_t car, bool flag_a, bool flag_b,
                                  bool forward) {
  TurntableStep out;
  // 1. A change of car or flags moves the target a quarter.
  if (!t.flags) t.flags = std::pair{flag_a, flag_b};
  const bool changed = (t.last_car && *t.last_car != car) || t.flags != std::pair{flag_a, flag_b};
  if (changed) {
    t.flags = std::pair{flag_a, flag_b};
    // Together with sequence 4 this makes step 3 announce the stop after the current one with
    // sequence 0, whatever was sent before.
    t.stop_sent = t.stop;
    t.quarter = forward ? (t.quarter + 1) % 4 : (t.quarter + 3) % 4;
    t.sequence = 4;
    if (!t.stepping) {
      t.stepping = true;
      t.stop_time = now;
    }
  }
  // 2.
  t.last_car = car;
  t.turning = t.quarter != t.shown_quarter;
  if (t.turning) {
    // A clock that runs backwards counts as no time passed. A whole turn takes 350 clock units, a
    // quarter 87.5.
    const std::int64_t dt = t.last_time ? std::max<std::int64_t>(now - *t.last_time, 0) : 0;
    turn_towards(t, static_cast<float>(dt) / 350.0f, forward);
  }
  // 3.
  if (t.stop_sent != (t.stop + 1) % 3 || changed) {
    // Events run one stop ahead of the cycle. One call moves at most one stop, so catching up can
    // take several calls.
    t.stop_sent = (t.stop_sent + 1) % 3;
    t.sequence = t.sequence >= 4 ? 0 : t.sequence + 1;
    out.events.push_back({stop_code(t.stop_sent), t.sequence});
  }
  // 4. The three-stop cycle.
  float cycle = t.stop == 0 ? 0.001f : static_cast<float>(t.stop) * 0.3334f;
  if (t.stepping) {
    float progress = static_cast<float>(now - t.stop_time) / 64.0f;
    if (progress > 1.0f) {
      // A step lasts 64 clock units and a rest 512. The cycle value still uses the old stop here,
      // so it ends where the next call starts: stop 0 ends near 0.334, and stop 1 begins at
      // 0.3334.
      t.stop = (t.stop + 1) % 3;
      t.stepping = false;
      t.stop_time = now;
      progress = 1.0f;
    }
    cycle += progress * 0.3334f;
  } else if (now - t.stop_time > 512) {
    t.stepping = true;
    t.stop_time = now;
  }
  // 5.
  t.last_time = now;
  out.cycle = cycle;
  out.stop = t.stop;
  return out;
}

// Returns true just on the call that starts a blend. While one runs, new values are ignored, so a
// value that changes and returns within that time goes unnoticed.
bool value_blend_tick(ValueBlend& b, std::int32_t now, std::int32_t value) {
  if (b.blending) {
    const std::int64_t since = std::int64_t{now} - b.start;
    if (since < 257) {
      b.progress = clamp01(static_cast<float>(since) / 256.0f);
      b.active = true;
      return false;
    }
    // The finished blend's target becomes the old value before the new one is compared, so another
    // blend can start in this same call.
    b.blending = false;
    b.previous = b.value;
  }
  b.value = value;
  if (value != b.previous) {
    b.start = now;
    b.progress = 0.0f;
    b.blending = true;
    b.active = true;
    return true;
  }
  b.active = false;
  return false;
}

TextureScrolls room_texture_scroll(std::string_view screen_id, std::int64_t now) {
  // The division is done in double, since a large clock would lose its low digits as a float
  // before being scaled.
  const float s = static_cast<float>(static_cast<double>(now) / 128.0);
  const float s2 = static_cast<float>(static_cast<double>(now) / 192.0);
  if (screen_id == "ID_FACTORY") return {{{{1, {s, 0.0f, 0.0f}}, {2, {s2, 0.0f, 0.0f}}}}, 2};
  if (screen_id == "ID_GARAGE") return {{{{1, {0.0f, 0.0f, s}}, {2, {0.0f, 0.0f, s2}}}}, 2};
  return {};
}

// Stores the three floats bit for bit: x alone, y in the low half of the 64-bit word and z in the
// high half. unpack_texture_scroll reverses this without rounding.
std::pair<std::uint32_t, std::uint64_t> pack_texture_scroll(const Vec3& v) {
  return {std::bit_cast<std::uint32_t>(v[0]),
          std::uint64_t{std::bit_cast<std::uint32_t>(v[1])} | (std::uint64_t{std::bit_cast<std::uint32_t>(v[2])} << 32)};
}

Vec3 unpack_texture_scroll(std::uint32_t a, std::uint64_t b) {
  return {std::bit_cast<float>(a), std::bit_cast<float>(static_cast<std::uint32_t>(b)),
          std::bit_cast<float>(static_cast<std::uint32_t>(b >> 32))};
}

std::optional<RoomMovie> open_room_movie(const kvq_formats::mad::MadTables& tables, std::vector<std::uint8_t> file) {
  namespace mad = kvq_formats::mad;
  // The start-up movies' limits: their largest side here, the bytes per
  // file byte in the decoder.
  constexpr std::int32_t kMaxSide = kvq_game::intro::kMaxMovieSide;
  RoomMovie m;
  for (const mad::MadChunk& c : mad::walk_mad_chunks(file))
    if (mad::is_video_frame(c)) m.frames.push_back({c.offset, c.length});
  if (m.frames.empty()) return std::nullopt;
  const mad::MadChunk first{{}, m.frames.front().offset, m.frames.front().size};
  const auto window = mad::frame_bytes(file, first);
  const auto header = mad::parse_mad_header(window);
  if (!header) return std::nullopt;
  // The sides are checked before the decoder is built from them.
  if (header->width <= 0 || header->height <= 0 || header->width > kMaxSide || header->height > kMaxSide)
    return std::nullopt;
  auto decoder = mad::new_mad_decoder(tables, *header, file.size());
  if (!decoder) return std::nullopt;
  m.decoder = std::move(*decoder);
  // Decoding the first frame here proves the movie usable, gives the real size and leaves a
  // picture ready before the first tick.
  if (!mad::mad_decode_frame(m.decoder, window) || m.decoder.width == 0 || m.decoder.height == 0)
    return std::nullopt;
  // The header holds the duration in 16.16 fixed point: 2621440 means 40 ms.
  m.frame_duration = static_cast<float>(static_cast<double>(header->frame_duration) / 65536.0);
  m.width = m.decoder.width;
  m.height = m.decoder.height;
  // Moved last, after the decoding that reads from it. Frames are stored as offsets and sizes, so
  // they stay valid in the new owner.
  m.file = std::move(file);
  return m;
}

bool room_movie_frame(RoomMovie& m, float elapsed_ms) {
  namespace mad = kvq_formats::mad;
  // The first call shows the frame that opening decoded; its elapsed time is not counted.
  if (!m.started) {
    m.started = true;
    return false;
  }
  m.clock += elapsed_ms;
  // The floor keeps a zero duration from becoming a division by zero.
  const float period = std::max(m.frame_duration, 0.001f);
  const double due_f = std::floor(static_cast<double>(m.clock) / static_cast<double>(period));
  const double next = static_cast<double>(m.frames_shown + 1);
  if (!(due_f < next)) {
    // After a long pause the clock is pulled back, so playback goes on one frame per call and
    // skips none. At 40 ms a frame, a clock of 130 with frame 1 due becomes 40.
    if (due_f > next) m.clock = static_cast<float>(static_cast<double>(m.frame_duration) * next);
  } else {
    return false;
  }
  ++m.frames_shown;
  ++m.frame_index;
  if (m.frame_index >= m.frames.size()) {
    // The count and clock restart together with the index; otherwise the next due time would be
    // measured from the previous round.
    m.frame_index = 0;
    m.frames_shown = 0;
    m.clock = 0.0f;
  }
  const RoomMovieFrame& f = m.frames[static_cast<std::size_t>(m.frame_index)];
  (void)mad::mad_decode_frame(m.decoder, mad::frame_bytes(m.file, mad::MadChunk{{}, f.offset, f.size}));
  return true;
}

}  // namespace kvq_game::room
