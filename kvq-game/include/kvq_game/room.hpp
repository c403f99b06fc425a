#pragma once

// The rooms behind the menus: which room a screen asks for and how it is
// lit and framed, the dealer's line-up and its slide, the turntable's
// quarter turns, a value cross-fade, the scrolling textures of two rooms and
// the movie some rooms play. Times are 1/128 s ticks unless named.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_formats/mad.hpp"

namespace kvq_game::room {

using Vec3 = kvq_base::geometry::Vec3;

struct RoomKind {
  std::string_view screen_id;
  std::optional<float> fixed_yaw;  // turns; replaces the turntable's term
  std::span<const std::string_view> models;
  Vec3 car_position{};
  Vec3 car_angles{};        // pitch, yaw, roll, turns
  float turn_period = 0.0f;  // seconds per turn; 0 or less: still
  float half_fov = 0.0f;     // degrees, horizontal at 4:3
  Vec3 ambient{};            // 0..255
  Vec3 light{};              // 0..255
  Vec3 light_direction{};    // not normalised
  float room_value_a = 0.0f;
  float room_value_b = 0.0f;
  float room_value_c = 0.0f;
};

// The six rooms, "ID_NONE" last.
std::span<const RoomKind> room_kinds();

// The text trimmed; empty, "ID_NONE" and "ID_TESTROOM" give the empty
// stage, the other ids their room (case-sensitive), anything else none.
const RoomKind* room_kind_for_screen(std::string_view text);

struct LineupSlot {
  std::uint64_t kind = 0;  // 0 first car, 1 between, 2 last
  float x = 0.0f, y = 0.0f, z = 0.0f;
  friend bool operator==(const LineupSlot&, const LineupSlot&) = default;
};

struct LineupSlide {
  std::int32_t target = 0;
  std::int32_t shown = 0;
  float progress = 0.0f;  // 0..1
  bool active = false;
};

struct LineupView {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::int32_t first = -1;
  std::int32_t last = 1;
  std::int8_t direction = 0;
};

// Line-up stands spaced 10.53 across and 2.1 deep; negative slots skipped.
std::vector<LineupSlot> room_lineup_positions(const LineupView& view, std::int32_t shown, std::int32_t count);

// One slide step from the base position; `intro` (0..1) pulls an idle
// line-up towards the camera.
LineupView room_slide_offset(LineupSlide& slide, const Vec3& base, float intro);

struct TurntableEvent {
  std::uint8_t code = 0;  // 1 stop 0, 3 stop 1, 2 stop 2
  std::uint32_t sequence = 0;
  friend bool operator==(const TurntableEvent&, const TurntableEvent&) = default;
};

struct RoomTurntable {
  std::optional<std::int64_t> last_car;
  std::optional<std::pair<bool, bool>> flags;  // as last seen
  std::uint32_t quarter = 0;                   // the target position, 0..3
  std::uint32_t shown_quarter = 0;
  float angle = 0.0f;  // turns, 0..1
  bool turning = false;
  std::uint32_t stop = 0;  // 0..2
  std::uint32_t stop_sent = 0;
  std::uint32_t sequence = 0;
  bool stepping = false;
  std::int64_t stop_time = 0;
  std::optional<std::int64_t> last_time;
};

struct TurntableStep {
  std::vector<TurntableEvent> events;
  float cycle = 0.0f;
  std::uint32_t stop = 0;
};

TurntableStep room_turntable_step(RoomTurntable& turntable, std::int64_t now, std::int64_t car, bool flag_a,
                                  bool flag_b, bool forward);

struct ValueBlend {
  std::int32_t value = 0;
  std::int32_t previous = 0;
  std::int32_t start = 0;
  float progress = 0.0f;
  bool blending = false;
  bool active = false;  // a blend is under way this tick
};

// True when a new blend started. A change during a blend waits for its end.
bool value_blend_tick(ValueBlend& blend, std::int32_t now, std::int32_t value);

struct TextureScroll {
  std::uint8_t slot = 0;
  Vec3 value{};
  friend bool operator==(const TextureScroll&, const TextureScroll&) = default;
};

// At most two slots scroll, held in place: the frame asks every tick.
struct TextureScrolls {
  std::array<TextureScroll, 2> items{};
  std::size_t count = 0;
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const TextureScroll& operator[](std::size_t i) const { return items[i]; }
  const TextureScroll* begin() const { return items.data(); }
  const TextureScroll* end() const { return items.data() + count; }
};

TextureScrolls room_texture_scroll(std::string_view screen_id, std::int64_t now);

// A scroll as a model's (u32, u64) slot pair: the first float's bits, then
// the second's below the third's.
std::pair<std::uint32_t, std::uint64_t> pack_texture_scroll(const Vec3& value);
Vec3 unpack_texture_scroll(std::uint32_t a, std::uint64_t b);

struct RoomMovieFrame {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

struct RoomMovie {
  std::vector<std::uint8_t> file;
  std::vector<RoomMovieFrame> frames;
  kvq_formats::mad::MadDecoder decoder;
  std::uint64_t frame_index = 0;
  std::uint64_t frames_shown = 0;
  float clock = 0.0f;           // ms
  float frame_duration = 0.0f;  // ms
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool started = false;
};

// None without frames, with a first header that does not parse or names a
// picture the start-up movies would refuse, or a first decode that fails.
std::optional<RoomMovie> open_room_movie(const kvq_formats::mad::MadTables& tables, std::vector<std::uint8_t> file);

// True when a new frame was decoded (also when that decode failed). Never
// more than one frame a call.
bool room_movie_frame(RoomMovie& movie, float elapsed_ms);

}  // namespace kvq_game::room
