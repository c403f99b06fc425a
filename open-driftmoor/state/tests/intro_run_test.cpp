/*
 * Drives the start-up movie queue with an invented clock, so timing is counted in redraws of 10 ms
 * and not in real waiting. MovieTree writes movies and decoder tables to a temporary folder,
 * list_startup_movies builds a run from them, and repeated calls to play_startup_movies carry it
 * through settling, playing and ending until one returns true. FakeMovieAudio replaces the sound
 * device and reports the state a test gives it. The last two tests run the same calls on the demo
 * data and on a recording renderer core.
 */
#include "open_driftmoor/intro_run.hpp"

#include <gtest/gtest.h>

#include "kvq_audio/movie_sound.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/mad.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/movie.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace intro_run_test {

using namespace open_driftmoor::intro_run;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct CountingWindow final : MovieWindow {
  int redraws = 0;
  void request_redraw() override { ++redraws; }
};

// Plays nothing: the position and the finished flag stay as the test sets them, so the test
// decides when a sound ends. A started sound gets ticket 7, which lets a test recognise it in
// stopped.
class FakeMovieAudio final : public MovieAudio {
 public:
  bool usable() const override { return true; }
  std::optional<std::uint32_t> start_movie_sound(std::span<const std::uint8_t> movie) override {
    // Only a movie whose sound really decodes gets a ticket, so starts also shows that the sound
    // track was readable.
    if (!kvq_audio::movie_sound::decode_fe_movie_sound(movie)) return std::nullopt;
    ++starts;
    return 7;
  }
  bool stream_finished(std::uint32_t) override { return finished; }
  std::int64_t stream_position_ms(std::uint32_t) override { return position; }
  std::int64_t stream_play_position_ms() override { return 0; }
  void stop(std::uint32_t ticket) override { stopped.push_back(ticket); }
  int starts = 0;
  bool finished = false;
  std::int64_t position = 0;
  std::vector<std::uint32_t> stopped;
};

struct MovieTree {
  kvq_testkit::TempDir dir;
  kvq_assets::GameDataRoot root{dir.path()};
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  std::shared_ptr<CountingWindow> window = std::make_shared<CountingWindow>();
  explicit MovieTree(bool tables = true) {
    if (tables)
      kvq_testkit::car::write_bytes(dir.path() / "madtables.bin",
                                    kvq_testkit::madtables_bin(kvq_testkit::invented_mad_tables()));
  }
  void movie(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    kvq_testkit::car::write_bytes(dir.path() / "FEData" / "Movies" / std::string(name), bytes);
  }
  // The clock lambda keeps this tree's address, so the tree must outlive the run and stay where it
  // was built.
  IntroRun run() {
    return list_startup_movies(window, kvq_renderer::front::new_headless_front(800, 600), root,
                               [this] { return now; });
  }
  // Redraws 10 ms apart until finished; the redraws taken.
  int play(IntroRun& run, MovieAudio* audio, int limit = 1000) {
    for (int i = 1; i <= limit; ++i) {
      if (play_startup_movies(run, audio, {})) return i;
      // The clock moves only after an unfinished redraw, so a result of n means that (n - 1) * 10
      // ms went by.
      now += 10ms;
    }
    // The limit was reached with the run unfinished; callers test for a result above 0.
    return -1;
  }
};

TEST(IntroRun, NoMoviesFinishAtOnce) {
  MovieTree tree;
  auto run = tree.run();
  // Listing asks the window for a redraw even when the queue is empty.
  EXPECT_EQ(tree.window->redraws, 1);
  EXPECT_TRUE(play_startup_movies(run, nullptr, {}));
}

// With tables only the cut-off movie is skipped and the other plays to its end. Without them
// neither plays, and the tables warning comes once, not once per movie. Both files are queued in
// either case, since listing does not reject a movie for its contents.
TEST(IntroRun, UnreadableMoviesAreSkippedWithAWarning) {
  for (bool tables : {true, false}) {
    MovieTree tree(tables);
    tree.movie("ORVEL-AV.MAD", {'M', 'A', 'D', 'k', 1, 2, 3});
    tree.movie("zezi-av.mad", kvq_testkit::movie::startup_movie({.frames = 2, .with_sound = false}));
    kvq_testkit::LogCapture logs;
    auto run = tree.run();
    EXPECT_EQ(run.queue.size(), 2u);
    EXPECT_EQ(logs.count("the decoder's tables could not be read (madtables.bin / kvq5.exe)"), tables ? 0u : 1u);
    EXPECT_GT(tree.play(run, nullptr), 0);
    EXPECT_EQ(logs.count({"WARN", "start-up movie unreadable, skipped", "ORVEL-AV.MAD"}), 1u);
    EXPECT_EQ(logs.count("start-up movie over"), tables ? 1u : 0u);
  }
}

TEST(IntroRun, ASilentMovieSettlesPlaysAndEnds) {
  MovieTree tree;
  tree.movie("orvel-av.mad", kvq_testkit::movie::startup_movie({.frames = 5, .with_sound = false}));
  auto run = tree.run();
  // Three redraws pass with nothing playing; the fourth starts the movie and has its texture
  // ready.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(play_startup_movies(run, nullptr, {}));
    EXPECT_FALSE(run.playing) << "settle redraw " << i;
    tree.now += 10ms;
  }
  EXPECT_FALSE(play_startup_movies(run, nullptr, {}));
  EXPECT_TRUE(run.playing);
  EXPECT_TRUE(run.has_texture);
  EXPECT_EQ(run.texture_width, 32u);
  kvq_testkit::LogCapture logs;
  // With 40 ms of slack either way, 29 to 37 redraws pass.
  const int redraws = tree.play(run, nullptr);
  // Five frames of 66 ms: over once 330 ms have passed.
  EXPECT_GE(redraws * 10, 330 - 40);
  EXPECT_LE(redraws * 10, 330 + 40);
  EXPECT_EQ(logs.count({"start-up movie over", "dropped=0"}), 1u);
}

TEST(IntroRun, ASkipEndsTheFirstMovieAndTheSecondPlaysFromItsStart) {
  MovieTree tree;
  tree.movie("orvel-av.mad", kvq_testkit::movie::startup_movie({.frames = 40}));
  tree.movie("zeZI-av.mad", kvq_testkit::movie::startup_movie({.frames = 4, .with_sound = false}));
  FakeMovieAudio audio;
  auto run = tree.run();
  // Three settle redraws and two that play, by which time the sound has started.
  for (int i = 0; i < 5; ++i) {
    play_startup_movies(run, &audio, {});
    tree.now += 10ms;
  }
  ASSERT_TRUE(run.audio_started);
  run.skip_input.push_back(1);
  int redraws = 0;
  // The second movie is still waiting while the queue holds one entry. The cap of 200 redraws
  // keeps a stuck run from looping forever.
  while (run.playback && run.queue.size() == 1 && redraws < 200) {
    play_startup_movies(run, &audio, {});
    tree.now += 10ms;
    ++redraws;
  }
  EXPECT_EQ(audio.stopped, (std::vector<std::uint32_t>{7}));
  // The skip is seen at the decode after frame 1 is taken; the six frames
  // queued then (2 to 7) play out.
  EXPECT_LE(redraws * 10, 8 * 66 + 20);
  // The second: three settle redraws, then it plays unskipped.
  for (int i = 0; i < 3; ++i) {
    play_startup_movies(run, &audio, {});
    EXPECT_FALSE(run.playing);
  }
  play_startup_movies(run, &audio, {});
  EXPECT_TRUE(run.playing);
  EXPECT_FALSE(run.playback->skip_requested);
  EXPECT_GT(tree.play(run, &audio), 0);
}

TEST(IntroRun, AHeldButtonSkipsEachMovieOnceItStarts) {
  MovieTree tree;
  tree.movie("orvel-av.mad", kvq_testkit::movie::startup_movie({.frames = 30, .with_sound = false}));
  tree.movie("zeZI-av.mad", kvq_testkit::movie::startup_movie({.frames = 30, .with_sound = false}));
  auto run = tree.run();
  // A held button is a state and not a queued press, so it is still there to skip the second movie
  // after the first.
  run.buttons_held[0] = 1;
  const int redraws = tree.play(run, nullptr);
  ASSERT_GT(redraws, 0);
  // Eight frames' time for each movie is 2 * 8 * 66 = 1056 ms, while a single unskipped movie
  // would take 30 * 66 = 1980 ms.
  EXPECT_LT(redraws * 10, 2 * 8 * 66) << "neither movie plays its 30 frames";
  EXPECT_TRUE(movie_skip_requested(run));
  run.buttons_held[0] = 0;
  // One entry is used up per query: 0 gives false, 2 gives true, and the third query finds nothing
  // left and gives false.
  run.skip_input = {0, 2};
  EXPECT_FALSE(movie_skip_requested(run));
  EXPECT_TRUE(movie_skip_requested(run));
  EXPECT_FALSE(movie_skip_requested(run));
}

TEST(IntroRun, TheSoundKeepsTheMovieOpenUntilItStops) {
  MovieTree tree;
  tree.movie("orvel-av.mad", kvq_testkit::movie::startup_movie({.frames = 2}));
  FakeMovieAudio audio;
  auto run = tree.run();
  // These 100 redraws cover a second, far past the two frames' 132 ms, so it is the unfinished
  // sound that holds the movie in its Finish phase.
  for (int i = 0; i < 100; ++i) {
    play_startup_movies(run, &audio, {});
    tree.now += 10ms;
  }
  ASSERT_TRUE(run.playback);
  EXPECT_EQ(run.playback->phase, kvq_game::intro::MoviePhase::Finish);
  audio.finished = true;
  EXPECT_GT(tree.play(run, &audio), 0);
  EXPECT_EQ(audio.stopped.size(), 1u);
}

// The x position is a fraction of the screen width, while sizes are in units of the screen height.
// At 1920 x 1080 a 4:3 picture is 1440 wide, which leaves 240 on each side, and 240 / 1920 =
// 0.125.
TEST(IntroRun, SpriteKeepsFourThreeInTheMiddle) {
  struct Case {
    std::uint32_t sw, sh;
    float x;
  };
  // A 320 x 240 movie fills the layout: x = 0 unless pillarboxed.
  for (const Case c : {Case{800, 600, 0.0f}, Case{1920, 1080, 0.125f}, Case{600, 800, 0.0f}, Case{640, 0, 0.125f * 0}}) {
    const auto sp = movie_sprite(3, 320, 240, c.sw, c.sh);
    if (c.sh == 0) continue;  // a height of 0 counts as 1: only no crash
    EXPECT_FLOAT_EQ(sp.pos[0], c.x) << c.sw << "x" << c.sh;
    EXPECT_FLOAT_EQ(sp.pos[1], 0.0f);
    EXPECT_FLOAT_EQ(sp.size[0], 640.0f / 480.0f);
    EXPECT_FLOAT_EQ(sp.size[1], 1.0f);
  }
  // A 160 x 120 movie takes half the layout each way, so a quarter is left on each side.
  const auto small = movie_sprite(3, 160, 120, 800, 600);
  EXPECT_FLOAT_EQ(small.pos[0], 0.25f);
  EXPECT_FLOAT_EQ(small.pos[1], 0.25f);
  EXPECT_EQ(small.uv, (std::array<float, 4>{0, 0, 1, 1}));
}

}  // namespace intro_run_test

namespace intro_run_demo_test {

TEST(IntroRunDemo, TheDemoTreesMoviePlaysWithItsSound) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  auto now = std::chrono::steady_clock::time_point{};
  auto run = open_driftmoor::intro_run::list_startup_movies(
      nullptr, kvq_renderer::front::new_headless_front(640, 480), kvq_assets::GameDataRoot{dir.path()},
      [&now] { return now; });
  ASSERT_TRUE(run.tables);
  ASSERT_EQ(run.queue.size(), 1u);
  intro_run_test::FakeMovieAudio audio;
  // The sound reports its end from the start, so it cannot hold the movie open.
  audio.finished = true;
  bool done = false;
  for (int i = 0; i < 500 && !done; ++i, now += std::chrono::milliseconds(10))
    done = open_driftmoor::intro_run::play_startup_movies(run, &audio, {});
  EXPECT_TRUE(done);
  EXPECT_EQ(audio.starts, 1);
}

}  // namespace intro_run_demo_test

namespace intro_run_texture_test {

TEST(IntroRunTexture, OneTexturePerMovieRewrittenForEachFrame) {
  intro_run_test::MovieTree tree;
  tree.movie("orvel-av.mad", kvq_testkit::movie::startup_movie({.frames = 5, .with_sound = false}));
  auto core = std::make_unique<kvq_testkit::RecordingCore>();
  // The core is moved into the front below; this pointer is good only while that front lives.
  auto* rec = core.get();
  auto run = open_driftmoor::intro_run::list_startup_movies(
      tree.window, kvq_renderer::front::front_with_core(std::move(core), 1024, 768), tree.root,
      [&tree] { return tree.now; });
  ASSERT_GT(tree.play(run, nullptr), 0);
  EXPECT_EQ(rec->textures.size(), 2u) << "the default texture and the movie's";
  std::size_t rewrites = 0;
  // Commands of kind 1 are counted as rewrites. Five frames must give three or four of them while
  // the texture count stays at two, which shows that later frames reuse the movie's texture.
  for (const auto& e : rec->executed) rewrites += kvq_renderer::front::command_kind(e.command) == 1 ? 1 : 0;
  EXPECT_GE(rewrites, 3u);
  EXPECT_LE(rewrites, 4u);
  EXPECT_GT(rec->frames, 30u);
}

}  // namespace intro_run_texture_test
