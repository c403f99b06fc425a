// The launch's audio phase over counting loaders and over the audio
// engine's own loaders on a machine without a device.
#include <gtest/gtest.h>

#include "kvq_testkit/audio_device.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_capture.hpp"

namespace launch_audio_test {

namespace au = open_driftmoor::app::race_start::audio;
namespace odapp = open_driftmoor::app;
namespace ra = open_driftmoor::app::race_audio;
namespace ka = kvq_audio;
using open_driftmoor::app::state::AppState;

// Every loader counts its calls; `fail` refuses all of them.
struct CountingLoaders : au::RaceAudioLoaders {
  bool fail = false;
  // Refuses the output alone, unlike fail, so a test can tell a missing device from loaders that
  // break.
  bool no_device = false;
  std::vector<std::string> calls;
  // The replay argument of each engine call, in call order.
  std::vector<bool> replay_args;
  // Supplies the mixer handle that start_output hands out, so no real device is needed.
  race_capture::Capture capture;
  // An unexpected value converts to every loader's result type, so one helper serves them all.
  std::unexpected<kvq_base::Error> refused(const char* what) { return std::unexpected(kvq_base::Error(what)); }
  std::expected<ka::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
    // Each loader notes its call before it may refuse, so the counts include failed attempts.
    calls.push_back("output");
    if (fail || no_device) return refused("no audio device");
    ka::mixer::output::AudioOutput out;
    out.handle = capture.audio.handle;
    return out;
  }
  std::expected<ka::engine::EngineSound, kvq_base::Error> engine(const std::filesystem::path&, std::string_view,
                                                                 std::string_view, bool replay) override {
    calls.push_back("engine");
    replay_args.push_back(replay);
    if (fail) return refused("no engine set");
    return ka::engine::EngineSound{};
  }
  std::expected<ka::ambience::TrackAmbience, kvq_base::Error> ambience(
      const std::filesystem::path&, std::span<const std::vector<ka::ambience::AmbienceTrigger>> scene, std::uint8_t,
      bool) override {
    // The number of scene groups is part of the entry, which lets a test ask for "ambience:0" or
    // "ambience:1".
    calls.push_back("ambience:" + std::to_string(scene.size()));
    if (fail) return refused("no ambience");
    return ka::ambience::TrackAmbience{};
  }
  std::expected<ka::ai_engine::AiEngineSound, kvq_base::Error> ai_engines(const std::filesystem::path&,
                                                                          bool) override {
    calls.push_back("ai");
    if (fail) return refused("no banks");
    return ka::ai_engine::AiEngineSound{};
  }
  std::expected<ka::sfx::RaceSfx, kvq_base::Error> collisions(const std::filesystem::path&, bool) override {
    calls.push_back("sfx");
    if (fail) return refused("no sfx");
    return ka::sfx::RaceSfx{};
  }
  std::expected<std::unique_ptr<ka::speech::SpeechPlayer>, kvq_base::Error> speech(const std::filesystem::path&,
                                                                                   bool) override {
    calls.push_back("speech");
    if (fail) return refused("no speech");
    return std::make_unique<ka::speech::SpeechPlayer>();
  }
  std::expected<ka::music::player::MusicPlayer, kvq_base::Error> music(const std::filesystem::path&,
                                                                       const std::filesystem::path&,
                                                                       const ka::music::AudioSettings&, bool) override {
    calls.push_back("music");
    if (fail) return refused("no music");
    return ka::music::player::MusicPlayer{};
  }
  // Matches whole entries only: "ambience" does not count "ambience:1".
  std::size_t count(std::string_view what) const { return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), what)); }
};

au::AudioPhaseInputs phase(bool playback, bool run_pending, std::optional<std::uint32_t> random_choice) {
  au::AudioPhaseInputs in;
  in.playback = playback;
  in.run_pending = run_pending;
  in.random_playlist_choice = random_choice;
  return in;
}

// The directory is declared before the app and is therefore destroyed after it, so the files
// outlast whatever the app holds. The demo data has to be written before the track can be loaded
// from it.
struct AudioRace {
  kvq_testkit::TempDir dir;
  AppState app;
  AudioRace() {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    app.prepared.track = kvq_assets::track::load_track({dir.path()}, kvq_testkit::demo::kDemoTrack).value();
    // The flag lives outside the fixture, so a value left by an earlier test would carry over and
    // make the first launch look like a change of level set.
    au::replay_level_flag().store(false);
  }
  // One launch's phase, installed as the race sound as the launch does.
  void launch(au::RaceAudioLoaders& loaders, au::AudioPhaseInputs in = {}) {
    // The slots kept from the previous launch are taken out of the app before the new race sound
    // is installed over them; this is how a second launch avoids loading them again.
    auto components = au::load_race_audio(app, au::take_kept_audio(app), loaders, in);
    ra::install_race_sound(app, std::move(components));
  }
  ra::RaceAudioComponents& held() {
    // The cast is to a reference, so it throws if another kind of sound is installed instead of
    // giving a null pointer.
    return dynamic_cast<ra::AudioRaceSound&>(*app.services.sound).binding().components();
  }
  // Must be called before launch, which reads the scene from the track's directory.
  void write_audio_scene(const std::string& text) {
    const auto path = app.prepared.track.dir / "alps_audio.scn";
    kvq_testkit::car::write_bytes(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
};

TEST(LaunchAudio, TwoLiveLaunchesLoadTheKeptSlotsOnceAReplayReloadsThem) {
  AudioRace r;
  CountingLoaders loaders;
  kvq_testkit::LogCapture log;
  r.launch(loaders);
  r.launch(loaders);
  EXPECT_EQ(loaders.count("output"), 1u);
  // The engine sound is not among the kept slots, so it is loaded on each launch.
  EXPECT_EQ(loaders.count("engine"), 2u);  // every launch
  EXPECT_EQ(loaders.count("ai"), 1u);
  EXPECT_EQ(loaders.count("sfx"), 1u);
  EXPECT_EQ(loaders.count("speech"), 1u);
  EXPECT_EQ(loaders.count("music"), 1u);
  EXPECT_EQ(log.count({"WARN"}), 0u);
  // Into playback: the level set changes, the two banks are loaded again.
  r.launch(loaders, phase(true, false, std::nullopt));
  EXPECT_TRUE(au::replay_level_flag().load());
  EXPECT_EQ(loaders.count("ai"), 2u);
  EXPECT_EQ(loaders.count("sfx"), 2u);
  EXPECT_EQ(loaders.count("speech"), 1u);
  EXPECT_EQ(loaders.replay_args, (std::vector<bool>{false, false, true}));
  ASSERT_TRUE(r.held().music);
  EXPECT_FALSE(r.held().music->random_setting);
  // And back.
  r.launch(loaders, phase(false, false, 1u));
  EXPECT_FALSE(au::replay_level_flag().load());
  EXPECT_EQ(loaders.count("ai"), 3u);
  EXPECT_TRUE(r.held().music->random_setting);
}

// The front end starts the output once; the race launched after keeps it.
TEST(LaunchAudio, TheFrontEndsOutputIsStartedOnceAndKeptByTheRace) {
  AudioRace r;
  CountingLoaders loaders;
  odapp::audio::ensure_fe_audio(r.app, loaders);
  // The second call finds the output already running and must not start another.
  odapp::audio::ensure_fe_audio(r.app, loaders);
  EXPECT_EQ(loaders.count("output"), 1u);
  EXPECT_TRUE(r.app.fe_audio.output);
  r.launch(loaders);
  EXPECT_EQ(loaders.count("output"), 1u);
  EXPECT_TRUE(r.held().output);
  // The output moves to the race and is not shared: the front end's slot is empty after the
  // launch.
  EXPECT_FALSE(r.app.fe_audio.output);

  AudioRace silent;
  CountingLoaders none;
  none.no_device = true;
  kvq_testkit::LogCapture log;
  // A refused start is reported to the caller and logged once, and the slot stays empty.
  EXPECT_FALSE(odapp::audio::ensure_fe_audio(silent.app, none));
  EXPECT_FALSE(silent.app.fe_audio.output);
  EXPECT_EQ(log.count("audio disabled"), 1u);
}

TEST(LaunchAudio, EveryFailureOneWarnAndTriggersStillRead) {
  // Two groups with one entry each, of kind 4 and kind 6. Only the kind 4 entry becomes an audio
  // trigger, and its last number, 7, is read back below as the camera.
  const std::string scene =
      "TRIGGER_ELEMENT 1\n0 0 0\n4 1 1 0 0 0 200 0 0 7\n"
      "TRIGGER_ELEMENT 1\n5 0 5\n6 1 1 0 0 0 200 0 0 3\n";
  {  // an output, then every loader refuses: one WARN each
    AudioRace r;
    r.write_audio_scene(scene);
    // The override ignores fail, so the output starts and the phase goes on to try the other
    // loaders. Without an output it would stop before the engine, as the next block shows.
    struct OutputOnly : CountingLoaders {
      std::expected<ka::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
        ka::mixer::output::AudioOutput out;
        out.handle = capture.audio.handle;
        return out;
      }
    } output_only;
    output_only.fail = true;
    kvq_testkit::LogCapture log;
    r.launch(output_only);
    for (const char* w : {"engine sound unavailable", "ambience unavailable", "AI engine banks unavailable",
                          "collision sfx unavailable", "speech unavailable", "music unavailable"})
      EXPECT_EQ(log.count({w}), 1u) << w;
    // The total equals the six named warnings, so no loader warns twice and nothing else warns.
    EXPECT_EQ(log.count({"WARN"}), 6u);
  }
  {  // no device at every launch; the triggers are read each time
    AudioRace r;
    r.write_audio_scene(scene);
    CountingLoaders none;
    none.no_device = true;
    kvq_testkit::LogCapture log;
    r.launch(none);
    r.launch(none);
    // A failed start leaves nothing to keep, so the second launch tries again and warns again.
    EXPECT_EQ(log.count({"audio disabled"}), 2u);
    EXPECT_EQ(none.count("engine"), 0u);
    ASSERT_EQ(r.app.race.audio_triggers.size(), 1u);  // only the kind-4 entry
    EXPECT_EQ(r.app.race.audio_triggers[0].camera, 7u);
    EXPECT_EQ(log.count({"type-4 audio triggers loaded", "triggers=1"}), 2u);
  }
}

TEST(LaunchAudio, SceneCasesPendingRunAndPlayback) {
  {  // no _audio.scn: nothing logged, no triggers; the ambience has no scene
    AudioRace r;
    // The demo tree comes with a scene of its own, so it has to be removed to test the missing
    // case.
    std::filesystem::remove(r.app.prepared.track.dir / "alps_audio.scn");
    CountingLoaders loaders;
    kvq_testkit::LogCapture log;
    r.launch(loaders);
    EXPECT_TRUE(r.app.race.audio_triggers.empty());
    EXPECT_EQ(log.count({"audio scene"}), 0u);
    EXPECT_EQ(loaders.count("ambience:0"), 1u);
  }
  {  // an unreadable scene: one WARN, the ambience loads without it
    AudioRace r;
    r.write_audio_scene("TRIGGER_ELEMENT 1\nnot numbers\n");
    CountingLoaders loaders;
    kvq_testkit::LogCapture log;
    r.launch(loaders);
    EXPECT_EQ(log.count({"audio scene unreadable"}), 1u);
    // A scene that fails to parse is passed on as no groups at all, just like a missing one.
    EXPECT_EQ(loaders.count("ambience:0"), 1u);
  }
  {  // a pending automated run never opens the music player
    AudioRace r;
    CountingLoaders loaders;
    r.launch(loaders, phase(false, true, std::nullopt));
    EXPECT_EQ(loaders.count("music"), 0u);
    EXPECT_FALSE(r.held().music);
  }
  {  // playback prepares the player but starts no song
    AudioRace r;
    CountingLoaders loaders;
    // Leftovers from an earlier race: the launch must reset both the countdown and the music
    // names.
    r.app.race.countdown_said = 3;
    r.app.race.fe_music_names = {"a", "b"};
    r.launch(loaders, phase(true, false, std::nullopt));
    ASSERT_TRUE(r.held().music);
    EXPECT_FALSE(r.held().music->active);
    EXPECT_EQ(r.app.race.countdown_said, 0);
    EXPECT_EQ(r.app.race.fe_music_names, (std::array<std::string, 2>{}));
  }
}

// A track world that describes a train adds it to the loaded ambience's
// moving list, after what the list holds, and marks it registered; without a
// train, or without the ambience, nothing is added or logged.
TEST(LaunchAudio, ATrainTheWorldDescribesJoinsTheMovingListOnce) {
  kvq_game::world::train_sound::TrainSound train;
  train.label = "train";
  train.patch = 101;
  train.params = {80.0f, 10.0f};
  // The four values land in repeat_interval, repeat_random, replay_count and replay_random in that
  // order. 65535 is there to catch a signed 16-bit conversion, which would give -1.
  train.values = {3, 65535, 2, 1};
  train.fifth = 90;
  {  // the element, made as a scene element is
    ka::ambience::TrackAmbience amb;
    // Two elements already in the list put the train at index 2, the number expected from the
    // return value, the element itself and the registered mark.
    amb.moving_elements.resize(2);
    kvq_testkit::LogCapture log;
    // Registering writes to the train it is given, so a copy keeps the original unregistered for
    // the table of launches below.
    auto copy = train;
    EXPECT_EQ(au::register_train_sound(amb, copy), std::optional<std::uint64_t>{2});
    ASSERT_EQ(amb.moving_elements.size(), 3u);
    const auto& e = amb.moving_elements[2];
    EXPECT_EQ(e.label, "train");
    EXPECT_EQ(e.element, 2u);
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.position, (ka::ambience::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(e.radius, 80.0f);
    EXPECT_EQ(e.inner_radius, 10.0f);
    EXPECT_EQ(e.repeat_interval, 3);
    EXPECT_EQ(e.repeat_random, 65535);  // widened, not sign-extended
    EXPECT_EQ(e.replay_count, 2);
    EXPECT_EQ(e.replay_random, 1);
    EXPECT_EQ(e.volume_percent, 90);
    EXPECT_EQ(e.next_time, 0);
    EXPECT_EQ(e.voice_slot, -1);
    EXPECT_EQ(e.patch, 101);
    EXPECT_EQ(copy.registered, std::optional<std::uint64_t>{2});
    EXPECT_EQ(log.count({"autobahn train ambience registered", "label=\"train\"", "patch=101"}), 1u);
  }
  // The ambience from the counting loader starts with an empty moving list, so elements is both
  // the expected list size and the expected number of log lines.
  const struct {
    const char* name;
    bool train;
    bool ambience_fails;
    std::size_t elements;
  } cases[] = {
      {"a train with the ambience", true, false, 1},
      {"no train", false, false, 0},
      {"a train without the ambience", true, true, 0},
  };
  for (const auto& c : cases) {
    AudioRace r;
    r.app.race.track_world.emplace();
    if (c.train) r.app.race.track_world->train_sound = train;
    // Refuses the ambience alone and leaves the other loaders working, which setting fail would
    // not.
    struct RefusedAmbience : CountingLoaders {
      bool refuse = false;
      std::expected<ka::ambience::TrackAmbience, kvq_base::Error> ambience(
          const std::filesystem::path& p, std::span<const std::vector<ka::ambience::AmbienceTrigger>> scene,
          std::uint8_t level, bool replay) override {
        if (refuse) return refused("no ambience");
        return CountingLoaders::ambience(p, scene, level, replay);
      }
    } loaders;
    loaders.refuse = c.ambience_fails;
    kvq_testkit::LogCapture log;
    r.launch(loaders);
    EXPECT_EQ(log.count({"autobahn train ambience registered"}), c.elements) << c.name;
    const auto& amb = r.held().ambience;
    EXPECT_EQ(amb.has_value(), !c.ambience_fails) << c.name;
    if (amb) {
      EXPECT_EQ(amb->moving_elements.size(), c.elements) << c.name;
    }
    // Bound by reference to the world's own train, because the mark has to be set there and not on
    // a copy.
    const auto& world_train = r.app.race.track_world->train_sound;
    if (world_train) {
      EXPECT_EQ(world_train->registered.has_value(), c.elements == 1) << c.name;
    }
  }
}

TEST(LaunchAudio, DemoTreesSceneGivesTwoTriggersAndOneAmbienceGroup) {
  AudioRace r;
  CountingLoaders loaders;
  r.launch(loaders);
  // Both triggers sit in a single scene group: the trigger list counts entries, while the ambience
  // loader is given groups.
  EXPECT_EQ(r.app.race.audio_triggers.size(), 2u);
  EXPECT_EQ(loaders.count("ambience:1"), 1u);
}

TEST(LaunchAudio, EngineLoadersWithoutADeviceWarnAudioDisabled) {
  AudioRace r;
  auto script = std::make_shared<kvq_testkit::FakeAudioDevice>();
  script->has_device = false;
  kvq_testkit::FakeAudioHost host(script);
  // An empty environment keeps variables set on the test machine from changing the result.
  const auto env = kvq_platform::env::Environment::from_map({});
  au::EngineAudioLoaders loaders(host, env, false);
  kvq_testkit::LogCapture log;
  r.launch(loaders);
  EXPECT_EQ(log.count({"audio disabled"}), 1u);
  EXPECT_FALSE(r.held().output);
}

// The program's loaders: without a device the race runs muted over a mixer
// of its own, named once in the log however many launches follow; a
// re-simulation opens nothing. The demo tree's sounds all load.
TEST(LaunchAudio, ProgramLoadersRunMutedWithOneWarningWithoutADevice) {
  auto script = std::make_shared<kvq_testkit::FakeAudioDevice>();
  script->has_device = false;
  kvq_testkit::FakeAudioHost host(script);
  const auto env = kvq_platform::env::Environment::from_map({});
  struct Case {
    bool resim;
    bool output;
    const char* reason;
  };
  // The muted race keeps its output, while the re-simulation is refused one, and each case names
  // its own reason in the log.
  for (const Case c : {Case{false, true, "no audio output device"}, Case{true, false, "no sound in a re-simulation"}}) {
    SCOPED_TRACE(c.resim);
    AudioRace r;
    r.app.prepared.config.audio.playlist = {0};
    r.app.race.settings.sound_set = kvq_testkit::demo::kDemoCar;
    au::DeviceAudioLoaders loaders(host, env, c.resim);
    kvq_testkit::LogCapture log;
    for (int launch = 0; launch < 3; ++launch) r.launch(loaders);
    // The muted output is kept from launch to launch, so three launches warn once. A re-simulation
    // has no output to keep, so each of its launches warns.
    EXPECT_EQ(log.count({"WARN", "audio disabled", c.reason}), c.resim ? 3u : 1u);
    // An assertion that stops the test, since the lines below dereference the output.
    ASSERT_EQ(r.held().output.has_value(), c.output);
    if (!c.output) continue;
    // No stream is attached to a device; the offline handle is the mixer that the other sounds
    // load against.
    EXPECT_EQ(r.held().output->stream, nullptr);
    EXPECT_TRUE(r.held().output->handle->offline);
    EXPECT_TRUE(r.held().engine);
    EXPECT_TRUE(r.held().ambience);
    EXPECT_TRUE(r.held().ai_engine);
    EXPECT_TRUE(r.held().sfx);
    EXPECT_TRUE(r.held().music);
  }
}

}  // namespace launch_audio_test
