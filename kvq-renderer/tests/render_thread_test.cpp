/*
 * Checks how frames pass between the caller's thread and the render thread, with a recording core
 * in place of a drawing one. With the thread running, submit_frame sends the core away together
 * with the queued commands and a copy of the scene, and take_core_home waits until all of it is
 * back. The tests therefore read the recording only while the core is home: after take_core_home,
 * after stop_render_thread, or after a submit that returned an error. Without the thread the same
 * call does the work before it returns.
 */
#include "kvq_renderer/kvq_renderer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/recording_core.hpp"

namespace render_thread_tests {

namespace front = kvq_renderer::front;
using kvq_renderer::submit_frame;
using kvq_renderer::take_core_home;
using kvq_testkit::RecordingCore;

// Silences the panic hook for one scope. The member initialiser installs an empty hook and keeps
// the one that set_panic_hook returns, and the destructor puts that one back, also when a test
// leaves early.
struct QuietHook {
  kvq_base::PanicHook previous = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  ~QuietHook() { kvq_base::set_panic_hook(previous); }
};

// A front with a 64 by 64 recording core, with or without its thread. The front owns the core; the
// raw pointer stays good wherever the core travels, because moving a unique_ptr does not move the
// object it points to.
struct Rig {
  RecordingCore* core = nullptr;
  front::RendererFront f;
  kvq_renderer::scene::Scene scene = kvq_renderer::scene::default_scene();
  explicit Rig(bool thread) {
    auto owned = std::make_unique<RecordingCore>();
    core = owned.get();
    f = front::front_with_core(std::move(owned), 64, 64);
    if (thread) kvq_renderer::start_render_thread(f);
  }
};

TEST(RenderThread, SwitchTable) {
  struct Case {
    std::optional<std::string> value;
    bool starts;
  };
  // Off means unset, or a text that is just 0 once the white space around it is gone; "00", "0 1"
  // and the empty text all start the thread. The third literal is split before its 0 because a hex
  // escape takes in every hex digit that follows it.
  const Case cases[] = {
      {std::nullopt, false},     {"0", false},    {" 0 ", false},     {"\t0\n", false},
      {"\xC2\xA0" "0\xE3\x80\x80", false},        {"\xFF", false},    {"1", true},
      {"yes", true},             {"", true},      {"00", true},       {"0 1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EXPECT_EQ(kvq_renderer::render_thread_wanted(c.value), c.starts);
    Rig rig(false);
    kvq_renderer::maybe_start_render_thread(rig.f, c.value);
    EXPECT_EQ(rig.f.render_thread != nullptr, c.starts);
    // A front without a core never gets a thread, not even for a value that asks for one.
    auto headless = front::new_headless_front(1, 1);
    kvq_renderer::maybe_start_render_thread(headless, c.value);
    EXPECT_FALSE(headless.render_thread);
  }
}

TEST(RenderThread, HeadlessSubmitDoesNothing) {
  auto headless = front::new_headless_front(1, 1);
  auto scene = kvq_renderer::scene::default_scene();
  EXPECT_FALSE(submit_frame(headless, scene, {}));
  EXPECT_FALSE(headless.scene_slot);
  EXPECT_FALSE(headless.core);
}

TEST(RenderThread, MainThreadFrameRunsTheQueueThenEncodes) {
  Rig rig(false);
  front::set_gamma(rig.f, 2.0f);
  // Without a thread the error comes out of the same submit that caused it. The frame still
  // counts, and its one queued command has been run.
  rig.core->encode_errors.push_back(kvq_base::Error("lost surface"));
  const auto error = submit_frame(rig.f, rig.scene, {});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "lost surface");  // this frame's own error
  EXPECT_EQ(rig.core->executed.size(), 1u);
  EXPECT_EQ(rig.core->frames, 1u);
  EXPECT_EQ(rig.core->throttles, 1u);
  EXPECT_TRUE(rig.f.commands.empty());
}

TEST(RenderThread, FramesTravelWithTheirQueue) {
  Rig rig(true);
  rig.scene.draws.resize(3);
  front::set_gamma(rig.f, 2.0f);
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));
  EXPECT_FALSE(rig.f.core);  // away on the thread
  // Queued operations go on while the core is away and never wait.
  front::set_gamma(rig.f, 3.0f);
  // The first material gets id 0 at once although the core is away, so handing out an id needs no
  // reply from the thread.
  const auto material = front::create_material(rig.f, {});
  EXPECT_EQ(material, 0u);
  EXPECT_EQ(rig.f.commands.size(), 2u);
  take_core_home(rig.f);
  take_core_home(rig.f);  // the second does nothing
  ASSERT_TRUE(rig.f.core);
  EXPECT_EQ(rig.core->frames, 1u);
  EXPECT_EQ(rig.core->last_draws, 3u);
  // Just the first gamma change left with frame 1. The second one and the material wait in the
  // front's queue for the next submit, which brings the total to 1 + 2 = 3 further down.
  EXPECT_EQ(rig.core->executed.size(), 1u);
  ASSERT_TRUE(rig.f.scene_slot);  // the scene storage came back
  EXPECT_EQ(rig.f.scene_slot->draws.size(), 3u);
  ASSERT_TRUE(rig.f.spare_queue);
  EXPECT_TRUE(rig.f.spare_queue->commands.empty());
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));
  kvq_renderer::stop_render_thread(rig.f);
  EXPECT_EQ(rig.core->executed.size(), 3u);
  EXPECT_EQ(rig.core->frames, 2u);
}

TEST(RenderThread, TheThreadDrawsAnExactCopy) {
  Rig rig(true);
  rig.scene.draws.resize(7);
  rig.scene.draws[3].mesh = 11;
  rig.scene.sprites.resize(2);
  rig.scene.sprites[1].texture = 4;
  rig.scene.fog = kvq_renderer::scene::Fog{{0.5f, 0.5f, 0.5f}, 0.02f};
  rig.scene.lamps.count = 2;
  rig.scene.lamps.slots[1].radius = 12.0f;
  rig.scene.covered_boxes =
      std::make_shared<const std::vector<kvq_renderer::scene::CoverBox>>(std::vector<kvq_renderer::scene::CoverBox>(3));
  // The core is given the address of the caller's own scene to compare with. The test may thus
  // change that scene only after take_core_home, or the thread could read it in the middle of a
  // change.
  rig.core->expected_scene = &rig.scene;
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));
  take_core_home(rig.f);
  // A smaller scene next: the slot's longer lists must not leave items behind.
  rig.scene.draws.resize(2);
  rig.scene.sprites.clear();
  rig.scene.fog.reset();
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));
  take_core_home(rig.f);
  EXPECT_EQ(rig.core->frames, 2u);
  EXPECT_EQ(rig.core->scene_mismatches, 0u);
  ASSERT_TRUE(rig.f.scene_slot);
  EXPECT_NE(rig.f.scene_slot->draws.data(), rig.scene.draws.data());  // a copy, not the caller's storage
  // Comparing the shared pointers shows that the slot holds the very same box list, while the
  // draws above were copied.
  EXPECT_EQ(rig.f.scene_slot->covered_boxes, rig.scene.covered_boxes);
}

TEST(RenderThread, AnEncodingErrorComesBackWithTheNextSubmit) {
  Rig rig(true);
  rig.core->encode_errors.push_back(kvq_base::Error("frame 1 failed"));
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));  // frame 1
  front::set_gamma(rig.f, 2.0f);                     // frame 2's queue
  // The second submit waits for frame 1, finds its error and returns it without sending anything.
  // The third submit then sends frame 2 with the gamma change still queued. Frame 1 counts in
  // spite of its error, so the core has seen two frames.
  const auto error = submit_frame(rig.f, rig.scene, {});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "frame 1 failed");
  EXPECT_EQ(rig.f.commands.size(), 1u);  // submitted nothing; the queue stays
  EXPECT_TRUE(rig.f.core);
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));  // frame 2's queue goes out now
  take_core_home(rig.f);
  EXPECT_EQ(rig.core->frames, 2u);
  ASSERT_EQ(rig.core->executed.size(), 1u);
  EXPECT_EQ(front::command_kind(rig.core->executed[0].command), 8u);
}

TEST(RenderThread, StopWaitsForTheFrameAndIsIdempotent) {
  Rig rig(true);
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));
  kvq_renderer::stop_render_thread(rig.f);
  EXPECT_TRUE(rig.f.core);
  EXPECT_FALSE(rig.f.render_thread);
  EXPECT_EQ(rig.core->frames, 1u);
  kvq_renderer::stop_render_thread(rig.f);
  // Without the thread frames run on this thread again.
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));
  EXPECT_EQ(rig.core->frames, 2u);

  // The destructor stops a thread with a frame in flight.
  Rig other(true);
  EXPECT_FALSE(submit_frame(other.f, other.scene, {}));
}

TEST(RenderThread, ResultsArriveWithTheReply) {
  Rig rig(true);
  // Two samples with different values show that their order is kept: the first carries reference
  // 1, the second 8 ms. A drain empties the list, so a second one finds nothing.
  rig.core->frame_results.push_back({front::LensSample{{}, 7, 1}, front::LensSample{{}, 8, 0}});
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));
  EXPECT_TRUE(rig.f.results.empty());  // not before the core is home
  take_core_home(rig.f);
  const auto drained = front::drain_gpu_results(rig.f);
  ASSERT_EQ(drained.size(), 2u);
  EXPECT_EQ(drained[0].reference, 1u);
  EXPECT_EQ(drained[1].elapsed_ms, 8u);
  EXPECT_TRUE(front::drain_gpu_results(rig.f).empty());
  EXPECT_TRUE(rig.core->pending_results.empty());
}

TEST(RenderThread, ADeadThreadStopsTheNextWait) {
  // Declared before the rig so that it is destroyed after it: the silent hook stays in place until
  // the render thread is gone.
  QuietHook quiet;
  Rig rig(true);
  rig.core->panic_in_encode = true;
  // The submit itself reports nothing, since the panic happens later on the other thread. It shows
  // up as a panic of its own in the next call that waits for the core.
  EXPECT_FALSE(submit_frame(rig.f, rig.scene, {}));
  try {
    take_core_home(rig.f);
    ADD_FAILURE() << "no panic";
  } catch (const kvq_base::Panic& p) {
    EXPECT_STREQ(p.what(), "render thread died");
  }
  take_core_home(rig.f);  // nothing in flight any more
  kvq_renderer::stop_render_thread(rig.f);
  EXPECT_FALSE(rig.f.render_thread);
}

TEST(RenderThread, NoAllocationOnceWarm) {
  Rig rig(true);
  rig.scene.draws.resize(500);
  rig.scene.sprites.resize(40);
  const auto start = kvq_testkit::allocation_count();
  // Three rounds let the reused storage grow to 500 draws and 40 sprites before the counting
  // starts.
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(submit_frame(rig.f, rig.scene, {}));
    take_core_home(rig.f);
  }
  const auto before = kvq_testkit::allocation_count();
  EXPECT_GT(before, start);  // the warm-up did allocate: the counter is live
  for (int i = 0; i < 20; ++i) {
    (void)submit_frame(rig.f, rig.scene, {});
    take_core_home(rig.f);
  }
  EXPECT_EQ(kvq_testkit::allocation_count() - before, 0u);
  // 3 + 20 = 23 frames, which also proves that each submit of the counted loop, whose result is
  // dropped there, did send its frame.
  EXPECT_EQ(rig.core->frames, 23u);
}

}  // namespace render_thread_tests
