#pragma once

// Trackside cameras: the camera file's trigger records (a line across the
// road or a sphere) switch the trackside view to one of its camera records
// when the viewed car passes. Also the race camera's re-initialisation from
// a camera description, its zoom step, and a car's list of camera views
// from the launch keys. trigger_hit is shared with the race audio and the
// mission targets.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/scn.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_game::race::cameras {

using kvq_physics::Vec3;

// The process-wide default zoom, 37.5 at start.
float default_zoom();
void set_default_zoom(float zoom);

// A camera file record as the cameras read it.
struct CameraSceneRecord {
  enum class Kind : std::uint8_t { Camera, Trigger, Other };
  Kind kind = Kind::Other;
  std::vector<std::vector<float>> lines;  // parameter lines, the first three read
  Vec3 point;
  std::uint32_t flags = 0;                // bit 0: the record names a target
  std::uint32_t target_a = 0;
  std::uint64_t target_b = 0;
  std::uint64_t target_c = 0;
  std::uint32_t target_d = 0;
};

// A scene element of the track's camera file; it carries no flag word or
// target values, so those stay zero.
CameraSceneRecord camera_scene_record(const kvq_formats::scn::ScnElement& element);

struct CameraTrigger {
  std::uint64_t camera = 0;  // scene record number of the camera
  Vec3 centre;
  float radius = 1.0f;
  Vec3 line_start;
  Vec3 line_end;
  Vec3 heading_dir;          // zero: no test
  Vec3 facing_dir;           // zero: no test
  float min_speed = 0.0f;
  float max_speed = 200.0f;
  std::uint8_t shape = 0;    // 1 line, 0 sphere, others never fire

  friend bool operator==(const CameraTrigger&, const CameraTrigger&) = default;
};

struct CameraTarget {
  std::uint32_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
  std::uint32_t d = 0;
  friend bool operator==(const CameraTarget&, const CameraTarget&) = default;
};

struct CameraDescription {
  std::uint32_t has_target = 0;
  CameraTarget target;
  std::uint32_t zoom_by_distance = 0;
  float zoom_distance = 0.0f;
  Vec3 point;
  std::int32_t kind = 12;
  float zoom = 37.5f;
  float lift = 0.0f;
  float param_f = 0.0f;
  std::int32_t param_o = 0;
  std::array<float, 2> param_u{};
  float param_m = 0.0f;
  std::uint32_t reset = 1;
  std::uint32_t fixed = 1;
  std::uint32_t zoom_given = 0;
  std::uint32_t lift_given = 0;

  friend bool operator==(const CameraDescription&, const CameraDescription&) = default;
};

struct RaceCamera {
  std::uint64_t reset_word = 0;
  std::uint32_t fixed = 0;
  Vec3 fixed_point;
  std::uint32_t raised = 0;
  Vec3 raised_point;
  std::uint32_t zoom_by_distance = 0;
  float zoom_distance = 0.0f;
  std::uint32_t has_target = 0;
  CameraTarget target;
  std::uint16_t kind_valid = 0;
  std::uint16_t kind = 0;
  float lift = 3.0f;
  float zoom = 37.5f;
  float zoom_response = 0.5f;
  float param_f = 0.0f;
  std::array<float, 2> param_u{};
  float param_m = 0.0f;
  std::uint32_t generation = 0;
  float zoom_now = 37.5f;
  float zoom_target = 37.5f;
  float blend = 1.0f;
  float zoom_step = 0.02f;
  std::uint8_t target_flag = 0;
  std::uint8_t zoom_given = 0;

  friend bool operator==(const RaceCamera&, const RaceCamera&) = default;
};

struct RecordMapEntry {
  bool is_camera = false;
  std::uint64_t description = 0;  // camera records before this one
};

struct TracksideCameras {
  std::optional<std::uint64_t> current;
  RaceCamera camera;
  std::vector<CameraDescription> descriptions;
  std::vector<CameraTrigger> triggers;
  std::vector<RecordMapEntry> record_map;
};

// The car under test.
struct TriggerProbe {
  Vec3 previous;
  Vec3 second_previous;
  Vec3 second_current;
  Vec3 current;
  Vec3 centre;    // for sphere tests
  Vec3 axis;
  Vec3 velocity;
  float speed = 0.0f;
};

// The trigger geometry that cameras, race audio and missions share.
struct TriggerShape {
  std::uint8_t shape = 0;
  Vec3 centre;
  float radius = 0.0f;
  Vec3 line_start;
  Vec3 line_end;
  Vec3 heading_dir;
  Vec3 facing_dir;
  float min_speed = 0.0f;
  float max_speed = 0.0f;
};
bool shape_hit(const TriggerShape& shape, const TriggerProbe& probe);

TracksideCameras build_camera_triggers(std::span<const CameraSceneRecord> records);
// Kind 6 and index 11 for the cameras; kind 4 and index 9 for the race audio.
std::optional<CameraTrigger> parse_camera_trigger(const CameraSceneRecord& record, std::int32_t kind,
                                                  std::size_t index);
CameraDescription camera_description(const CameraSceneRecord& record);
bool trigger_hit(const CameraTrigger& trigger, const TriggerProbe& probe);

struct CameraSwitch {
  bool reset = false;                  // re-initialised with a reset
  std::optional<std::uint64_t> camera;
};
CameraSwitch switch_trackside_camera(TracksideCameras& cameras, const TriggerProbe& probe, bool apply);

void init_race_camera(RaceCamera& camera, const CameraDescription& description);
void step_camera_zoom(RaceCamera& camera, float distance);

std::vector<std::uint16_t> car_camera_from_launch_keys(const kvq_formats::fetxt::FeTextTable& keys, std::uint64_t car);

}  // namespace kvq_game::race::cameras
