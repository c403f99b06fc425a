/*
 * Builds the one RaceConfig that a start runs with. Where sources overlap, a replay generally
 * beats a chosen event, and the command line or switches fill in what neither supplies. The steps
 * run in a fixed order because later ones read what earlier ones stored: lap count before race
 * count, track catalogue before offered tracks, and all of these before the race setup. The
 * helpers reduce a replay to plain flags, look up the HUD of a recorded mission and open the trace
 * file.
 */
#include "open_driftmoor/main/config.hpp"

#include <algorithm>

#include <fmt/ranges.h>

#include "kvq_audio/music/player.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_settings/enhanced/strings.hpp"
#include "kvq_ui/layout/texts.hpp"
#include "kvq_race/race/cameras.hpp"
#include "kvq_game/career/track_records.hpp"
#include "numbers.hpp"

namespace open_driftmoor::main::config {
namespace {

KVQ_LOG_TARGET("open_driftmoor::main::config");

using kvq_game::enhanced::Switch;
namespace career = open_driftmoor::career_ui;

// The factory record a mission replay names, by mission number plus 3 and
// two 16-bit identifiers (the recorded mission's first three words).
std::optional<career::MissionHud> replay_mission_hud(const ConfigInputs& in, career::CareerService& careers) {
  // Dereferences the replay, its mission and the root unchecked, so the caller must have tested
  // all three.
  const auto& m = *in.replay->mission;
  // The addition is done unsigned so that it wraps instead of overflowing: a first word of -1
  // becomes mission 2. The two identifiers keep only their low 16 bits, so 65537 is looked up as
  // 1.
  const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(m[0]) + 3u);
  const auto record = careers.read_fac_records(*in.root, wrapped, static_cast<std::uint16_t>(m[1]),
                                               static_cast<std::uint16_t>(m[2]));
  if (record) return record;
  KVQ_INFO("replay: the recorded mission matches no kvq5.fac record, no mission HUD (PORT-DEVIATION D22)");
  return std::nullopt;
}

}  // namespace

// Splits each optional into a presence flag and a value, because a recorded 0 and a missing field
// would otherwise look the same: both give kind 0, but only the first sets event.
ReplayFlags replay_flags(const kvq_game::replay::ReplayRecord& replay) {
  ReplayFlags f;
  f.event = replay.race_type.has_value();
  f.kind = replay.race_type.value_or(0);
  f.second_event = replay.fegame_type.has_value();
  f.sub_kind = replay.fegame_type.value_or(0);
  f.traffic = replay.setup_word_48;
  f.police = replay.setup_flag_44;
  f.mission = replay.mission.has_value();
  return f;
}

// Returns null when the file cannot be opened, so a caller holding a trace knows that its header
// has been written.
std::unique_ptr<TraceFile> TraceFile::create(const std::string& path) {
  std::unique_ptr<TraceFile> t(new TraceFile());
  // The buffer has to be handed over before open: once a file is open, the standard library may
  // ignore the request.
  t->out_.rdbuf()->pubsetbuf(t->buffer_.data(), static_cast<std::streamsize>(t->buffer_.size()));
  t->out_.open(path, std::ios::binary | std::ios::trunc);
  if (!t->out_) return nullptr;
  t->out_ << kTraceHeader << '\n';
  return t;
}

// Levels above 3 read the last entry, so level 7 gives the same traffic as level 3. The clamp
// matters because the configured level is stored unchecked.
std::uint32_t traffic_for_level(std::uint32_t level) { return kTrafficLevels[std::min<std::uint32_t>(level, 3)]; }

// Options, fe_txt, switches and the career service must be non-null. Replay, event, root, career
// and car entry may be null, and the steps that need them are then skipped or use a fallback.
RaceConfig build_race_config(const ConfigInputs& in, const ConfigServices& services) {
  const CommandLineOptions& o = *in.options;
  const auto* replay = in.replay;
  const auto& fe = *in.fe_txt;
  const auto& sw = *in.switches;
  RaceConfig c;

  // 1.
  c.fe_start_screen = o.fe_screen;
  // Each of these rules applies only while no screen is chosen, so the order is the priority: a
  // named screen, the layout sweep, the network room, then gamesetup.
  if (o.layout_sweep && !c.fe_start_screen) c.fe_start_screen = "QuickRace";
  // A session opened from the command line starts the menus in its room:
  // the host's screen on the host, the join screen elsewhere.
  if (in.front_end_start && !c.fe_start_screen && !o.debug_menu && !o.layout && o.net_address)
    c.fe_start_screen = o.net_address->starts_with("host") ? "creategame" : "joingame";
  if (in.front_end_start && !c.fe_start_screen && !o.debug_menu && !o.layout) c.fe_start_screen = "gamesetup";

  // 2.
  if (replay && replay->camera_list && !replay->camera_list->empty()) {
    // Entries are cut to 16 bits. An empty recorded list counts as no list and falls back to the
    // launch keys.
    for (const std::int32_t v : *replay->camera_list) c.camera_cycle.push_back(static_cast<std::uint16_t>(v));
  } else {
    c.camera_cycle = kvq_game::race::cameras::car_camera_from_launch_keys(fe, 0);
  }
  KVQ_INFO("camera cycle", field("cycle", fmt::format("{}", c.camera_cycle)));

  // 3.
  if (const auto t = sw.text(Switch::kvq_camera)) c.start_camera = detail::parse_unsigned<std::uint8_t>(*t).value_or(0);

  // 4. A re-simulation runs its recorded ticks (1/64 s each) and a second more.
  c.run_seconds = o.autotest_seconds;
  // An explicit autotest length wins. Otherwise 640 recorded ticks give 10 + 1 = 11 seconds.
  if (!c.run_seconds && in.resim_ticks)
    c.run_seconds = static_cast<float>(*in.resim_ticks) * 0.015625f + 1.0f;

  // 5.
  const auto* event = in.event;
  if (replay) {
    c.opponents = replay->opponent_count;
    c.laps = std::max<std::uint32_t>(replay->laps, 1);
  } else if (event) {
    // The command line's numbers count only without an event.
    c.opponents = event->opponent_count;
    c.laps = std::max<std::uint32_t>(event->laps, 1);
  } else {
    c.opponents = o.opponents.value_or(o.net ? 1 : 0);
    // No lap option means 2 laps, while an explicit 0 is raised to 1.
    c.laps = o.laps ? std::max<std::uint32_t>(*o.laps, 1) : 2;
  }
  // A quick knockout takes its count from the field instead of the laps: 5 opponents give 5, and
  // none still gives 1.
  c.race_count = o.quick_knockout ? std::max<std::uint32_t>(c.opponents, 1) : c.laps;

  // 6.
  if (replay) {
    c.backwards = replay->reverse;
  } else if (o.backwards) {
    c.backwards = true;
  } else {
    // Reached only without a replay and without the command line option, so the option can turn an
    // event backwards but cannot turn a backwards event forwards.
    c.backwards = event && event->reverse != 0;
  }
  c.mirror = replay ? replay->mirror : o.mirror;

  // 7.
  c.seed = kvq_formats::fetxt::fetxt_get_u32(fe, "rand_seed", 0);

  // 8.
  if (o.record) c.trace = TraceFile::create(*o.record);

  // 9.
  if (replay) {
    c.damage = replay->damage;
  } else if (sw.is_set(Switch::kvq_pa_fe0)) {
    // Without a replay the damage key counts only under this switch. A missing key reads as 1,
    // which means damage on.
    c.damage = kvq_formats::fetxt::fetxt_get_u32(fe, "damage", 1) != 0;
  }

  auto& careers = *services.careers;
  const kvq_assets::GameDataRoot root = in.root ? *in.root : kvq_assets::GameDataRoot{};

  // 10.
  {
    std::filesystem::path path;
    if (const auto& p = sw.raw(Switch::kvq5_records_save)) {
      path = *p;
    } else {
      path = kvq_game::career::track_records::track_records_path();
    }
    c.track_records = careers.load_track_records(root, path);
  }

  // 11.
  c.race_options = kvq_formats::fetxt::read_race_options(fe);

  // 12.
  c.track_catalogue = careers.load_track_catalogue(root);
  const std::uint32_t list_mode = app::race_setup::initial_track_list_mode(0, sw);
  // Filters the catalogue loaded just above, so the two calls cannot be swapped.
  c.offered_tracks = careers.available_track_list(c.track_catalogue, app::race_setup::kTrackListYear, list_mode);

  // 13.
  if (in.front_end_start) {
    // The setup borrows pointers into c, so the tracks, options and records must already be in
    // place here.
    app::race_setup::RaceSetupInputs setup;
    setup.offered_tracks = &c.offered_tracks;
    setup.car_db = in.car_db;
    setup.race_count = c.race_count;
    setup.race_options = &c.race_options;
    setup.backwards = c.backwards;
    setup.track_records = &c.track_records;
    setup.switches = &sw;
    c.race_setup = app::race_setup::build_race_setup(setup);
    if (in.career) career::follow_play_mode(*in.career, c.race_setup->menu_mode == 2, c.race_setup->menu_mode == 3);
  }

  // 14-15.
  const ReplayFlags replay_flag_values = replay ? replay_flags(*replay) : ReplayFlags{};
  // A null pointer stands for "no replay" in the traffic, police and race kind steps below. It
  // points at the local above, so it must not be kept beyond this function.
  const ReplayFlags* const flags = replay ? &replay_flag_values : nullptr;
  if (replay && replay->mission && in.root) {
    c.replay_mission_hud = replay_mission_hud(in, careers);
  }

  // 16. The front end starts from full levels; the profile's come later.
  if (in.root) {
    c.audio = kvq_audio::music::read_audio_settings(root.path);
    // Copied before the front end overwrites the levels: a stored music level of 80 stays here
    // while c.audio.music becomes 127.
    c.audio_first_level = c.audio.music;
    c.audio_quality = c.audio.quality;
    if (in.front_end_start) {
      c.audio.music = c.audio.sfx = c.audio.engine = c.audio.speech = c.audio.ambient = 127;
      c.audio.quality = 0;
    }

    // 17.
    c.texts = kvq_game::layout::texts::load_fe_text_resources(root);
    if (!in.original_look) c.texts = kvq_game::enhanced::strings::register_enhancement_strings(std::move(c.texts));

    // 18. Both or nothing: lengths without their songs mean nothing.
    const auto game = kvq_assets::game_data_dir(root);
    const auto found = kvq_formats::files::find_file_nocase(game, "Music");
    const auto music = found ? *found : game / "Music";
    auto songs = kvq_audio::music::player::list_music_songs(music);
    auto lengths = kvq_audio::music::player::music_song_lengths(music);
    if (songs && lengths) {
      c.songs = std::move(*songs);
      c.song_lengths = std::move(*lengths);
    }
  }

  // 19. Kept as read; users of the level table clamp the index.
  std::uint32_t traffic = c.race_options.traffic_density;
  if (flags) {
    traffic = flags->traffic;
  } else if (const auto t = sw.text(Switch::kvq_traffic)) {
    // Text that is not a number leaves the level from the race options in force.
    if (const auto v = detail::parse_unsigned<std::uint32_t>(*t)) traffic = *v;
  }
  c.traffic_level = traffic;

  // 20.
  if (flags) {
    c.police = flags->police;
  } else {
    c.police = c.race_options.cops;
    // Any text other than exactly "0" turns the police on, an empty one included.
    if (const auto& cops = sw.raw(Switch::kvq_cops)) c.police = *cops != "0";
  }

  // 21.
  if (event && in.career && in.car_entry) {
    // With no car in the garage, the colours keep their defaults.
    if (const auto* owned = in.career->garage_car()) {
      const auto& i = owned->colour_indices;
      c.car_colours = kvq_assets::car::apply_colour_overrides(
          kvq_assets::car::pick_car_colours(*in.car_entry, i[0], i[1], i[2], i[3], i[4]), owned->colour_overrides);
      c.car_colour_byte = owned->colour_byte;
    }
  }

  // 22.
  if (flags) {
    c.kind_one = flags->event && flags->kind == 1;
    // A replay with a race type decides alone, and kind 3 means knockout. A replay without one
    // still follows the command line.
    c.knockout = flags->event ? flags->kind == 3 : o.quick_knockout;
    // The condition groups as (second_event and sub_kind 9), giving 2, and every other replay
    // gives 4.
    c.replay_mode = flags->second_event && flags->sub_kind == 9 ? 2 : 4;
  } else {
    c.knockout = o.quick_knockout;
  }
  return c;
}

}  // namespace open_driftmoor::main::config
