/*
 * Runs the race sound service inside a simulated race and checks what it holds and posts, then
 * checks the functions that turn race state into the sound side's inputs. The stepping tests build
 * a race first, install the sound from a small folder of generated banks, step the simulation, and
 * read back held slots, loop queues and the commands drained from a capture. Because popping
 * empties the capture, the order of steps and pops decides which tick a command is credited to.
 * The later tests set race, sky or network state by hand and compare the resulting views, partly
 * by address, since views borrow from the race.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "kvq_audio/sfx.hpp"
#include "kvq_game/sky.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_audio/music/player.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/music.hpp"
#include "kvq_testkit/sound.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_capture.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace race_sound_test {

namespace ra = open_driftmoor::app::race_audio;
namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace sl = kvq_audio::slots;
namespace tk = kvq_testkit;
using open_driftmoor::app::state::AppState;
using race_capture::Capture;

// The collision bank alone: enough for the slotted cars' loop events.
struct CollisionFolder {
  // components() loads the bank from this folder on each call, so the folder has to stay alive
  // until the last of those calls.
  tk::TempDir dir;
  CollisionFolder() {
    // iota numbers the entries 0 to 129, so each entry's value equals its index.
    std::vector<std::uint32_t> coll(130);
    std::iota(coll.begin(), coll.end(), 0u);
    dir.write("SND_coll.bnk", tk::pcm_slot_bank(coll, 130, 32));
    // Parentheses matter here: they make fifteen entries of 100, where braces would make the two
    // entries 15 and 100.
    dir.write("game.spl", tk::spl_file(std::vector<std::uint32_t>(15, 100)));
  }
  // Builds a new set of components on each call. A null capture leaves the output unset, which is
  // how the silent case is made; otherwise the capture's handle is copied, so that commands posted
  // by the sound can be popped from the capture.
  ra::RaceAudioComponents components(const Capture* cap) const {
    ra::RaceAudioComponents c;
    if (cap != nullptr) {
      kvq_audio::mixer::output::AudioOutput out;
      out.handle = cap->audio.handle;
      c.output = std::move(out);
    }
    c.sfx = kvq_audio::sfx::load_collision_bank(dir.path(), false).value();
    // A default-constructed ambience, so the folder needs no ambience data.
    c.ambience.emplace();
    return c;
  }
};

// The fixture's full field with opponent 0 sliding and opponent 1 rolling on
// its roof, so that loops are queued and the body-roll level draws.
void build_sliding_race(AppState& app) {
  // This has to come first, since the changes below index opponents 0 and 1 of the field it
  // creates.
  ts::build_race(app, ts::full_field());
  auto& cars = app.race.opponent_cars;
  cars[0].vehicle.wheels[0].slip = 3.0f;
  cars[1].vehicle.cos_tilt = 0.0f;
  cars[1].vehicle.velocity = {8.0f, 0.0f, 0.0f};
}

// Gathers the list anew from the live slot table, so each call shows the slots held at that
// moment.
std::vector<sl::HeldSlot> held(ra::AudioRaceSound& sound) {
  std::vector<sl::HeldSlot> out;
  sl::collect_held_slots(sound.binding().state().slot_table, out);
  return out;
}

TEST(RaceSound, RunsOnOddTicksOverTheRaceState) {
  CollisionFolder folder;
  Capture cap;
  AppState app;
  build_sliding_race(app);
  ASSERT_TRUE(ra::install_race_sound(app, folder.components(&cap)));
  // The cast to a reference throws if the installed service has another type, so it also checks
  // what the install put in place.
  auto& sound = dynamic_cast<ra::AudioRaceSound&>(*app.services.sound);

  sim::step_race(app);  // tick 0
  EXPECT_TRUE(held(sound).empty());
  EXPECT_TRUE(cap.pop_all().empty());

  sim::step_race(app);  // tick 1
  // Four slots (quality 0) for the nearest of the race cars, cops and traffic.
  EXPECT_EQ(held(sound).size(), 4u);
  // A queue for each race car and each active cop and traffic car.
  std::size_t active = 0;
  // Counted from the race after the step instead of written as a number, so the check follows
  // whatever field the fixture sets up.
  for (const auto& c : app.race.police->cops) active += c.active != 0 ? 1 : 0;
  for (const auto& c : app.race.traffic->cars) active += c.active != 0 ? 1 : 0;
  EXPECT_EQ(sound.binding().state().queues.size(), app.race.opponent_cars.size() + active);
  // Opponent 0 was given a slip of 3 on wheel 0, so its queue must have the front loop running.
  EXPECT_NE(sound.binding().state().queues.at(ra::QueueKey{0, 0}).loops_on & ra::kFrontLoopOn, 0u);
  EXPECT_FALSE(cap.pop_all().empty());

  // The pop after tick 1 emptied the capture, so anything found after this step could only have
  // been posted on tick 2.
  sim::step_race(app);  // tick 2: nothing new
  EXPECT_TRUE(cap.pop_all().empty());
}

TEST(RaceSound, WithoutAnOutputItRunsSilently) {
  CollisionFolder folder;
  Capture cap;
  AppState app;
  build_sliding_race(app);
  // The result tells whether there is an output, not whether the service was installed.
  EXPECT_FALSE(ra::install_race_sound(app, folder.components(nullptr)));
  // Installed all the same: slots and loops, no posts, no dump.
  auto& sound = dynamic_cast<ra::AudioRaceSound&>(*app.services.sound);
  EXPECT_FALSE(sound.has_audio_dump());
  // Ticks 0 to 3, so the audio runs twice, on ticks 1 and 3.
  for (int i = 0; i < 4; ++i) sim::step_race(app);
  EXPECT_EQ(held(sound).size(), 4u);
  EXPECT_TRUE(cap.pop_all().empty());
}

// The sound draws from the same generator as the physics. If those draws depended on having an
// output, a silent machine would simulate a different race, so both runs must leave the generator
// in the same state. The test does no seeding of its own and relies on the setup giving both runs
// the same start.
TEST(RaceSound, ThePhysicsGeneratorEndsEqualWithAndWithoutAnOutput) {
  CollisionFolder folder;
  std::vector<std::uint32_t> ends;
  for (const bool with_output : {true, false}) {
    Capture cap;
    AppState app;
    build_sliding_race(app);
    EXPECT_EQ(ra::install_race_sound(app, folder.components(with_output ? &cap : nullptr)), with_output);
    const std::uint32_t start = kvq_physics::random::random_state();
    for (int i = 0; i < 200; ++i) {
      sim::step_race(app);
      // Drained on each step so that commands do not pile up over the 200 steps.
      cap.pop_all();
    }
    // The rolling car drew on each of the 100 audio ticks.
    EXPECT_NE(kvq_physics::random::random_state(), start);
    ends.push_back(kvq_physics::random::random_state());
  }
  EXPECT_EQ(ends[0], ends[1]);
}

TEST(RaceSound, PauseAndStopThroughTheService) {
  CollisionFolder folder;
  Capture cap;
  AppState app;
  build_sliding_race(app);
  ra::install_race_sound(app, folder.components(&cap));
  for (int i = 0; i < 2; ++i) sim::step_race(app);
  // Throws away what the two ticks posted, so that the count below sees only the commands of the
  // pauses.
  cap.pop_all();
  app.services.sound->pause_race_audio(true, false);
  // Repeating a pause that is already in force must post nothing more: two calls, one silence.
  app.services.sound->pause_race_audio(true, false);
  std::size_t silences = 0;
  for (const auto& c : cap.pop_all()) silences += c.index() == 2 ? 1 : 0;
  EXPECT_EQ(silences, 1u);
  // Stopping gives back the slots and drops the queues but leaves the service installed, which is
  // why it can still be cast and read afterwards.
  app.services.sound->stop_race_audio();
  auto& sound = dynamic_cast<ra::AudioRaceSound&>(*app.services.sound);
  EXPECT_TRUE(held(sound).empty());
  EXPECT_TRUE(sound.binding().state().queues.empty());
}

TEST(RaceSound, ViewOfTheRaceState) {
  AppState app;
  ts::build_race(app, ts::full_field());
  app.race.settings.race.mirror = true;
  app.race.settings.track = "autobahn";
  app.race.race_tick = 7;
  app.race.police->cops[1].race_car_distance = 12.5f;
  ra::RaceAudioViewStore store;
  const ra::RaceAudioView v = ra::race_audio_view(app.race, store);
  // Addresses are compared, not values: the view points at the race's own cars, so it must not
  // outlive them.
  EXPECT_EQ(v.own.vehicle, &app.race.player_car->vehicle);
  EXPECT_EQ(v.own.specs, &app.race.player_car->specs);
  ASSERT_EQ(v.cars.size(), app.race.opponent_cars.size());
  EXPECT_EQ(v.cars[3].vehicle, &app.race.opponent_cars[3].vehicle);
  ASSERT_NE(v.police, nullptr);
  ASSERT_EQ(v.police->cops.size(), 4u);
  EXPECT_EQ(v.police->cops[1].vehicle, &app.race.police->cops[1].vehicle);
  EXPECT_EQ(v.police->cops[1].nearest, 12.5f);
  EXPECT_EQ(v.police->engine_names.size(), 4u);
  ASSERT_NE(v.traffic, nullptr);
  EXPECT_EQ(v.traffic->cars.size(), 4u);
  // The same data pointer shows that the traffic bodies are passed through without a copy.
  EXPECT_EQ(v.traffic->bodies.data(), app.race.traffic->bodies.data());
  EXPECT_TRUE(v.has_track_world);
  EXPECT_EQ(v.collision_grid, &app.race.track_world->collision_grid);
  EXPECT_EQ(v.track_name, "autobahn");
  EXPECT_TRUE(v.mirror);
  EXPECT_EQ(v.tick, 7u);
  EXPECT_FALSE(v.viewed_car.has_value());
  EXPECT_EQ(v.lightning, nullptr);

  // A race without police, traffic or a track world views none of them.
  AppState bare;
  ts::build_race(bare, ts::RaceShape{.opponents = 2, .track_world = false});
  // The store still holds what the first view put there, so the null results also show that old
  // police and traffic do not leak into a new view. The first view is not read after this call.
  const ra::RaceAudioView b = ra::race_audio_view(bare.race, store);
  EXPECT_EQ(b.police, nullptr);
  EXPECT_EQ(b.traffic, nullptr);
  EXPECT_FALSE(b.has_track_world);
  EXPECT_EQ(b.collision_grid, nullptr);
  EXPECT_EQ(b.cars.size(), 2u);
}

// Engine names from the stages' lists (a car past a list is not heard), a
// traffic car's honk on the tick it was decided and the next only, the
// listener on the own car until a camera has been built.
TEST(RaceSound, ViewNamesEveryCarsEngineAndFollowsHonksAndTheCamera) {
  AppState app;
  ts::build_race(app, ts::full_field());
  auto& race = app.race;
  race.settings.sound_set = "abc";
  // Two names for a field of at least three cars: cars 0 and 1 get theirs, and car 2 gets an empty
  // name instead of a read past the end. The three cop sets for four cops test the same edge.
  race.opponent_names = {"opa", "opb"};
  race.cop_sound_sets = {"cpa", "cpb", "cpc"};
  race.traffic_sound_sets = {"tfa", "TBus", "tfa", "TBus"};
  race.player_car->vehicle.position = {5.0f, 1.0f, 7.0f};
  // The request holds the tick on which it was decided. At tick 41 the difference is 1 and the
  // honk flag is set; at tick 43 it is 3 and the flag is gone, though the request itself is still
  // stored.
  race.traffic->cars[2].honk_request = 40;
  ra::RaceAudioViewStore store;

  race.race_tick = 41;
  ra::RaceAudioView v = ra::race_audio_view(race, store);
  EXPECT_EQ(v.own.engine_name, "abc");
  ASSERT_GE(v.cars.size(), 3u);
  EXPECT_EQ(v.cars[0].engine_name, "opa");
  EXPECT_EQ(v.cars[1].engine_name, "opb");
  EXPECT_TRUE(v.cars[2].engine_name.empty());
  ASSERT_NE(v.police, nullptr);
  EXPECT_EQ(v.police->engine_names[2], "cpc");
  EXPECT_TRUE(v.police->engine_names[3].empty());
  ASSERT_NE(v.traffic, nullptr);
  EXPECT_EQ(v.traffic->engine_names[1], "TBus");
  const std::uint32_t honk = 1u << 12;
  EXPECT_EQ(v.traffic->cars[2].flags, honk);
  EXPECT_EQ(v.traffic->cars[1].flags, 0u);
  EXPECT_EQ(v.camera.eye, race.player_car->vehicle.position);
  // Without a camera the eye sits on the own car, and the target must still differ from it or the
  // listener would have no direction.
  EXPECT_NE(v.camera.target, v.camera.eye);
  EXPECT_TRUE(race.traffic->cars[2].honk_request.has_value()) << "read, never taken";

  race.race_tick = 43;
  // Once the context holds an eye and a look point, the view takes both from there and no longer
  // from the car.
  race.camera_context.eye.eye = {1.0f, 2.0f, 3.0f};
  race.camera_context.eye.look = {1.0f, 2.0f, 4.0f};
  v = ra::race_audio_view(race, store);
  EXPECT_EQ(v.traffic->cars[2].flags, 0u);
  EXPECT_EQ(v.camera.eye, race.camera_context.eye.eye);
  EXPECT_EQ(v.camera.target, race.camera_context.eye.look);
}

// A chasing cop's siren is on, a patrolling or inactive one's off; a pending
// flash of the sky becomes one strike (its strength the delay) and is
// cleared; the session's seats and records give the race cars' horns, and
// the control byte's horn bit is the player's sent flag.
TEST(RaceSound, SirensFlashesAndNetworkHornsFromTheRace) {
  AppState app;
  ts::build_race(app, ts::full_field());
  auto& cops = app.race.police->cops;
  cops[0].active = 1;
  cops[0].chasing = 1;
  cops[1].active = 1;
  cops[2].active = 0;
  // Chasing but not active, to show that the siren needs both flags.
  cops[2].chasing = 1;
  ra::RaceAudioViewStore store;
  const ra::RaceAudioView v = ra::race_audio_view(app.race, store);
  ASSERT_NE(v.police, nullptr);
  EXPECT_EQ(v.police->cops[0].siren, 1);
  EXPECT_EQ(v.police->cops[1].siren, 0);
  EXPECT_EQ(v.police->cops[2].siren, 0);

  kvq_game::sky::SkyModel sky;
  ra::Lightning strike;
  EXPECT_FALSE(ra::take_flash_strike(sky, strike));
  // In order: pending, strength, angle, random. The strength of 80 comes out as the strike's
  // delay; the other two values pass through unchanged.
  sky.flash_event = {1, 80, 0x1234, 77};
  ASSERT_TRUE(ra::take_flash_strike(sky, strike));
  EXPECT_TRUE(strike.strike);
  EXPECT_EQ(strike.delay, 80);
  EXPECT_EQ(strike.angle, 0x1234);
  EXPECT_EQ(strike.random, 77u);
  EXPECT_EQ(sky.flash_event.pending, 0u);
  EXPECT_FALSE(ra::take_flash_strike(sky, strike)) << "heard once";

  ts::FakeNetSession net;
  // Car 0 has a seat but no key, so it gets no remote key. Car 1 has a key but no seat, and its
  // horn still comes through from the record.
  net.remote_seats = {3, std::nullopt, 1};
  net.keys = {1, 2};
  net.states[1] = {.kind = open_driftmoor::app::services::RemoteStateKind::flags, .horn = 1};
  net.states[2] = {.kind = open_driftmoor::app::services::RemoteStateKind::removed};
  net.current[3] = 2;
  // The checks on this reference all come before the next call that is handed the same store.
  const ra::NetHornView& h = ra::network_horn_view(net, 3, 2, store);
  EXPECT_FALSE(h.lockstep);
  EXPECT_EQ(h.sent_car_flags, 2u);
  EXPECT_EQ(h.seat_inputs[3], 2u);
  ASSERT_EQ(h.cars.size(), 3u);
  EXPECT_EQ(h.cars[0].seat, 3u);
  EXPECT_FALSE(h.cars[0].remote_key);
  EXPECT_EQ(h.cars[1].record, ra::RemoteRecord::HornOn);
  EXPECT_EQ(h.cars[2].record, ra::RemoteRecord::Removed);
  net.exchange_race = true;
  EXPECT_TRUE(ra::network_horn_view(net, 3, 0, store).lockstep);
}

// The restart's music stop: the playing song's stream is stopped and
// released, and a second stop finds nothing to do.
TEST(RaceSound, StopMusicSongEndsThePlayingSong) {
  namespace mp = kvq_audio::music::player;
  tk::TempDir dir;
  dir.write("Music/zzzymus.viv", tk::song_archive(std::vector<tk::SongFile>{{"Race-a", tk::schl_song({})}}));
  kvq_audio::music::AudioSettings settings;
  settings.playlist = {0};
  ra::RaceAudioComponents c;
  // The second part of the pair is kept in a local, so it stays alive until the end of the test
  // while the handle moves into the output.
  auto [handle, rt] = kvq_audio::mixer::rt_cmd::new_mixer(44100, true);
  c.output = kvq_audio::mixer::output::AudioOutput{std::move(handle), 44100, nullptr};
  c.music = mp::open_music_player(dir.path() / "Music", dir.path() / "Sounds", settings, false).value();
  mp::MusicRandom random;
  // The song has to be started before the components move into the service; afterwards the player
  // is reached only through the binding.
  mp::music_play_all(*c.music, *c.output, random);
  ASSERT_TRUE(c.music->stream);

  AppState app;
  ra::install_race_sound(app, std::move(c));
  auto& held = dynamic_cast<ra::AudioRaceSound&>(*app.services.sound).binding().components();
  for (int stop = 0; stop < 2; ++stop) {
    app.services.sound->stop_music_song();
    EXPECT_FALSE(held.music->stream);
    EXPECT_FALSE(held.music->active);
  }
}

TEST(RaceSound, SeatOrderBecomesTheTyreList) {
  // Places follow the order of the list, not the seat number: seat 5 lands in place 2. The entry
  // already in the output must be replaced, or there would be four.
  const std::vector<kvq_game::race::seat_order::SeatedCar> order{{0, 2}, {1, std::nullopt}, {5, 0}};
  std::vector<ra::TyreListEntry> out{{9, 9}};
  ra::seated_tyre_list(order, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, 1u);
  EXPECT_EQ(out[0].index, 2u);
  EXPECT_EQ(out[1].kind, 0u);
  EXPECT_EQ(out[2].index, 0u);
}

}  // namespace race_sound_test
