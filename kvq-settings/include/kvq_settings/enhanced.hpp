#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_platform/env.hpp"

// The debug, test and tuning switches of the whole program: 107 environment
// variables read once, on first use, into one record that never changes
// afterwards. Readers take a switch from the record, never from the
// environment, so a variable changed later is seen by nobody.
namespace kvq_game::enhanced {

inline constexpr std::size_t kSwitchCount = 107;

// A switch by its catalogue position; each enumerator is the variable's name
// in lower case. The order is fixed: readers address entries by position.
enum class Switch : std::size_t {
  kvq_ai_trace,  // 0
  kvq_camera,  // 1
  kvq_cam_at,  // 2
  kvq_data_sun,  // 3
  kvq_choice,  // 4
  kvq_fe_clicks,  // 5
  kvq_fe_clock,  // 6
  kvq_fe_cursor,  // 7
  kvq_fe_dz,  // 8
  kvq_fe_frames,  // 9
  kvq_ff_test,  // 10
  kvq_fe_hints,  // 11
  kvq_pad_kind,  // 12
  kvq_fe_redraw_always,  // 13
  kvq_detail,  // 14
  kvq_fe_seq_frames,  // 15
  kvq_fe_seq_script,  // 16
  kvq_fps_cap,  // 17
  kvq_frame_stats,  // 18
  kvq_mission,  // 19
  kvq_shot_ticks,  // 20
  kvq_render_thread,  // 21
  kvq_fe_idle_verify,  // 22
  kvq_fe_keys,  // 23
  kvq_fe_loadscrn,  // 24
  kvq_fe_pad,  // 25
  kvq_fe_playgame,  // 26
  kvq_fe_tab,  // 27
  kvq_fe_time,  // 28
  kvq_fx_frames,  // 29
  kvq_hit_sweep,  // 30
  kvq_hud_keys,  // 31
  kvq_lens_warmup,  // 32
  kvq_loading_shot,  // 33
  kvq_loading_wait,  // 34
  kvq_net_dump,  // 35
  kvq_net_pace,  // 36
  kvq_net_lockstep,  // 37
  kvq_net_teleport,  // 38
  kvq_net_lag_ms,  // 39
  kvq_net_port,  // 40
  kvq_net_remote_dump,  // 41
  kvq_no_carcol,  // 42
  kvq_no_steer,  // 43
  kvq_autopilot,  // 44
  kvq_demo,  // 45
  kvq_race_place,  // 46
  kvq_remote_dump,  // 47
  kvq_replay_type,  // 48
  kvq_results_stop,  // 49
  kvq_shot_in_race,  // 50
  kvq_shot_scale,  // 51
  kvq_shot_seq,  // 52
  kvq_shot_size,  // 53
  kvq_temporal_dt,  // 54
  kvq_temporal_seq,  // 55
  kvq_temporal_ticks,  // 56
  kvq_photo,  // 57
  kvq_race_keys,  // 58
  kvq_race_panel,  // 59
  kvq_offscreen_frames,  // 60
  kvq_fe_anim_log,  // 61
  kvq_window_shot,  // 62
  kvq_shot_window,  // 63
  kvq_shot_settle,  // 64
  kvq_pa_input,  // 65
  kvq_pa_trace,  // 66
  kvq_pa_finish,  // 67
  kvq_pa_loops,  // 68
  kvq_sky_level,  // 69
  kvq_smack_ram,  // 70
  kvq_traffic_seed,  // 71
  kvq_view,  // 72
  kvq5_profile,  // 73
  kvq5_records_save,  // 74
  kvq_all_cars,  // 75
  kvq_all_tracks,  // 76
  kvq_autotest_races,  // 77
  kvq_cam_log,  // 78
  kvq_car_id,  // 79
  kvq_cheat_bits,  // 80
  kvq_cops,  // 81
  kvq_display_live,  // 82
  kvq_enh_live,  // 83
  kvq_fe_keys_after,  // 84
  kvq_fe_loading,  // 85
  kvq_fe_seq,  // 86
  kvq_haze_log,  // 87
  kvq_hud_keys_1,  // 88
  kvq_lens_force,  // 89
  kvq_menu_mode,  // 90
  kvq_oppcar,  // 91
  kvq_pa_fe0,  // 92
  kvq_pa_rnglog,  // 93
  kvq_play_intro,  // 94
  kvq_race_loading,  // 95
  kvq_refl_live,  // 96
  kvq_replay_hover,  // 97
  kvq_replay_press,  // 98
  kvq_resim_gpu,  // 99
  kvq_results_shot,  // 100
  kvq_teleport_turn,  // 101
  kvq_test_cheat_parts,  // 102
  kvq_test_own_parts,  // 103
  kvq_test_own_setup,  // 104
  kvq_test_speedhack,  // 105
  kvq_traffic,  // 106
};

// The variable names in catalogue order.
inline constexpr std::array<std::string_view, kSwitchCount> kSwitchNames = {
    "KVQ_AI_TRACE",
    "KVQ_CAMERA",
    "KVQ_CAM_AT",
    "KVQ_DATA_SUN",
    "KVQ_CHOICE",
    "KVQ_FE_CLICKS",
    "KVQ_FE_CLOCK",
    "KVQ_FE_CURSOR",
    "KVQ_FE_DZ",
    "KVQ_FE_FRAMES",
    "KVQ_FF_TEST",
    "KVQ_FE_HINTS",
    "KVQ_PAD_KIND",
    "KVQ_FE_REDRAW_ALWAYS",
    "KVQ_DETAIL",
    "KVQ_FE_SEQ_FRAMES",
    "KVQ_FE_SEQ_SCRIPT",
    "KVQ_FPS_CAP",
    "KVQ_FRAME_STATS",
    "KVQ_MISSION",
    "KVQ_SHOT_TICKS",
    "KVQ_RENDER_THREAD",
    "KVQ_FE_IDLE_VERIFY",
    "KVQ_FE_KEYS",
    "KVQ_FE_LOADSCRN",
    "KVQ_FE_PAD",
    "KVQ_FE_PLAYGAME",
    "KVQ_FE_TAB",
    "KVQ_FE_TIME",
    "KVQ_FX_FRAMES",
    "KVQ_HIT_SWEEP",
    "KVQ_HUD_KEYS",
    "KVQ_LENS_WARMUP",
    "KVQ_LOADING_SHOT",
    "KVQ_LOADING_WAIT",
    "KVQ_NET_DUMP",
    "KVQ_NET_PACE",
    "KVQ_NET_LOCKSTEP",
    "KVQ_NET_TELEPORT",
    "KVQ_NET_LAG_MS",
    "KVQ_NET_PORT",
    "KVQ_NET_REMOTE_DUMP",
    "KVQ_NO_CARCOL",
    "KVQ_NO_STEER",
    "KVQ_AUTOPILOT",
    "KVQ_DEMO",
    "KVQ_RACE_PLACE",
    "KVQ_REMOTE_DUMP",
    "KVQ_REPLAY_TYPE",
    "KVQ_RESULTS_STOP",
    "KVQ_SHOT_IN_RACE",
    "KVQ_SHOT_SCALE",
    "KVQ_SHOT_SEQ",
    "KVQ_SHOT_SIZE",
    "KVQ_TEMPORAL_DT",
    "KVQ_TEMPORAL_SEQ",
    "KVQ_TEMPORAL_TICKS",
    "KVQ_PHOTO",
    "KVQ_RACE_KEYS",
    "KVQ_RACE_PANEL",
    "KVQ_OFFSCREEN_FRAMES",
    "KVQ_FE_ANIM_LOG",
    "KVQ_WINDOW_SHOT",
    "KVQ_SHOT_WINDOW",
    "KVQ_SHOT_SETTLE",
    "KVQ_PA_INPUT",
    "KVQ_PA_TRACE",
    "KVQ_PA_FINISH",
    "KVQ_PA_LOOPS",
    "KVQ_SKY_LEVEL",
    "KVQ_SMACK_RAM",
    "KVQ_TRAFFIC_SEED",
    "KVQ_VIEW",
    "KVQ5_PROFILE",
    "KVQ5_RECORDS_SAVE",
    "KVQ_ALL_CARS",
    "KVQ_ALL_TRACKS",
    "KVQ_AUTOTEST_RACES",
    "KVQ_CAM_LOG",
    "KVQ_CAR_ID",
    "KVQ_CHEAT_BITS",
    "KVQ_COPS",
    "KVQ_DISPLAY_LIVE",
    "KVQ_ENH_LIVE",
    "KVQ_FE_KEYS_AFTER",
    "KVQ_FE_LOADING",
    "KVQ_FE_SEQ",
    "KVQ_HAZE_LOG",
    "KVQ_HUD_KEYS_1",
    "KVQ_LENS_FORCE",
    "KVQ_MENU_MODE",
    "KVQ_OPPCAR",
    "KVQ_PA_FE0",
    "KVQ_PA_RNGLOG",
    "KVQ_PLAY_INTRO",
    "KVQ_RACE_LOADING",
    "KVQ_REFL_LIVE",
    "KVQ_REPLAY_HOVER",
    "KVQ_REPLAY_PRESS",
    "KVQ_RESIM_GPU",
    "KVQ_RESULTS_SHOT",
    "KVQ_TELEPORT_TURN",
    "KVQ_TEST_CHEAT_PARTS",
    "KVQ_TEST_OWN_PARTS",
    "KVQ_TEST_OWN_SETUP",
    "KVQ_TEST_SPEEDHACK",
    "KVQ_TRAFFIC",
};

constexpr std::string_view switch_name(Switch s) { return kSwitchNames[static_cast<std::size_t>(s)]; }

// The catalogue position of a variable name; none for a name outside it.
std::optional<Switch> switch_by_name(std::string_view name);

// One optional value per switch, each the variable's bytes exactly as the
// environment held them: not trimmed, not validated, not parsed. An empty
// value is present and empty.
class EnvSwitches {
 public:
  EnvSwitches() = default;  // every switch absent

  // Tests build the record from a map; names outside the catalogue are ignored.
  static EnvSwitches from_map(const kvq_platform::env::Environment::Map& vars);
  // Every switch queried once from `env`, in catalogue order.
  static EnvSwitches from_environment(const kvq_platform::env::Environment& env);

  // The stored bytes; none when the variable was unset.
  const std::optional<std::string>& raw(Switch s) const noexcept {
    return entries_[static_cast<std::size_t>(s)];
  }
  bool is_set(Switch s) const noexcept { return raw(s).has_value(); }
  // The value as text for readers that parse it; bytes that are not valid
  // UTF-8 count as absent. Empty text is present and left to the parser.
  std::optional<std::string_view> text(Switch s) const;
  // For readers that compare with a short literal: present and the stored
  // bytes equal `literal`.
  bool equals(Switch s, std::string_view literal) const noexcept {
    const auto& v = raw(s);
    return v && *v == literal;
  }

  friend bool operator==(const EnvSwitches&, const EnvSwitches&) = default;

 private:
  std::array<std::optional<std::string>, kSwitchCount> entries_{};
};

// A complete record from the process environment.
EnvSwitches read_debug_env();

// The process-wide record, filled by read_debug_env on the first call from
// any thread (concurrent first callers wait for that one fill); later calls
// return the same record without locking.
const EnvSwitches& ensure_env_switches();

}  // namespace kvq_game::enhanced
