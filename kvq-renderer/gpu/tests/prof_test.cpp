/*
 * Checks the profiler's bookkeeping on default-constructed devices and made-up tick values, so the
 * expected numbers can be worked out by hand. A PassProfiler hands out pairs of timestamp indices.
 * Separate functions then turn resolved ticks into milliseconds, collect them per label over
 * several frames, and print the mean. The bench path differs: it uses one timestamp per mark and
 * splits the time inside a submission's bracket among the stages.
 */
#include "kvq_renderer/gpu/prof.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace prof_tests {

using namespace kvq_renderer::gpu::prof;
namespace debug = kvq_renderer::gpu::debug;

TEST(GpuProfiler, ProfileSwitchTable) {
  struct Row {
    std::optional<std::string> value;
    bool report;
  };
  // The value is compared as text, not as a number: "0" is off but "00" is on. MiNiMaL counts the
  // same as minimal, and other words such as "x" switch the report on.
  for (const Row& r : {Row{std::nullopt, false}, Row{"", false}, Row{"0", false}, Row{"1", true}, Row{"x", true},
                       Row{"MiNiMaL", false}, Row{"minimal", false}, Row{"verbose", true}, Row{"00", true}}) {
    debug::GpuDebugSwitches s;
    s.profile = r.value;
    EXPECT_EQ(gpu_profile_enabled(s), r.report) << r.value.value_or("(unset)");
  }
}

TEST(GpuProfiler, MarksAndTimes) {
  PassProfiler p(kvq_platform::gpu::Device{}, true);
  p.set_suffix(" [env face]");
  std::uint32_t timed = 0;
  for (int i = 0; i < 600; ++i) {
    // The n-th granted mark owns timestamps 2n and 2n + 1, so 512 marks fill 1024 of them. The
    // remaining 88 of the 600 requests get an empty result, and marks() does not count them.
    if (const auto t = p.mark("pass")) {
      EXPECT_EQ(t->begin, 2 * timed);
      EXPECT_EQ(t->end, 2 * timed + 1);
      ++timed;
    }
  }
  EXPECT_EQ(timed, 512u);
  EXPECT_EQ(p.marks(), 512u);

  EXPECT_EQ(pass_ms(100, 100, 1.0f), 0.0);
  // The ticks are unsigned, so an end before its begin has to give 0 rather than a huge wrapped
  // difference.
  EXPECT_EQ(pass_ms(200, 100, 1.0f), 0.0);
  // 2,000,000 ticks of 0.5 ns are 1,000,000 ns, which is 1 ms.
  EXPECT_DOUBLE_EQ(pass_ms(0, 2'000'000, 0.5f), 1.0);
}

TEST(GpuProfiler, ReportText) {
  ReportEntries entries;
  const std::vector<std::string> labels{"sun shadow", "main pass", "sun shadow"};
  // Period 2 ns a tick: 1.5 ms, 3 ms, and an end before its begin (0).
  const std::vector<std::uint64_t> stamps{0, 750'000, 1'000'000, 2'500'000, 10, 5};
  for (int frame = 0; frame < 120; ++frame) EXPECT_DOUBLE_EQ(add_frame(entries, labels, stamps, 2.0f), 4.5);
  // A label used twice in a frame shares one entry, so 120 frames count 240 passes and the report
  // prints x2.00.
  EXPECT_EQ(entries["sun shadow"].second, 240u);
  // The total gathers time but no passes, hence its x0.00 in the text.
  EXPECT_EQ(entries[std::string(kTotalLabel)].second, 0u);
  // No frame count is passed in, yet the text gives a mean of 120 frames, so the loop above has to
  // run exactly that often. The 360 submits become 3.00 per frame.
  const std::string text = profile_report(entries, 360);
  EXPECT_EQ(text,
            "GPU profile, mean of 120 frames:"
            "\n  TOTAL (sum of passes)                      4.500 ms/frame  x0.00"
            "\n  main pass                                  3.000 ms/frame  x1.00"
            "\n  sun shadow                                 1.500 ms/frame  x2.00"
            "\n  queue submits per frame: 3.00");
}

// A stage's scope spans its own passes: listed, but not counted twice.
TEST(GpuProfiler, StageScopesStayOutOfTheTotal) {
  ReportEntries entries;
  const std::vector<std::string> labels{"E13 shafts", "light shafts rays (half)", "E36 haze [mirror/offscreen]",
                                        "main pass"};
  const std::vector<std::uint64_t> stamps{0, 1'000'000, 0, 750'000, 0, 500'000, 0, 250'000};
  // The two stage scopes last 2 ms and 1 ms and are left out; 1.5 ms of rays plus 0.5 ms of main
  // pass give 2 ms.
  EXPECT_DOUBLE_EQ(add_frame(entries, labels, stamps, 2.0f), 2.0);
  EXPECT_DOUBLE_EQ(entries["E13 shafts"].first, 2.0);
  EXPECT_TRUE(stage_scope_label("E12/E14 soft depth + AO"));
  EXPECT_FALSE(stage_scope_label("main pass"));
}

TEST(GpuProfiler, PanelOffClearsAndBenchMarksRefused) {
  PassProfiler p(kvq_platform::gpu::Device{}, false);
  EXPECT_FALSE(p.mark("off"));  // neither the report nor the panel
  p.set_profiling(true);
  EXPECT_TRUE(p.mark("on"));
  auto& c = counters();
  c.draws = 7;
  // Switching off drops the marks already taken, the shared draw counters and the snapshot, so no
  // stale figures remain when the panel comes back.
  p.set_profiling(false);
  EXPECT_EQ(p.marks(), 0u);
  EXPECT_EQ(c.draws.load(), 0u);
  EXPECT_EQ(p.snapshot(), PanelProfile{});
  EXPECT_FALSE(arm_bench_marks(kvq_platform::gpu::Device{}, true));
  EXPECT_EQ(bench_stage_name(0), "uploads");
  EXPECT_EQ(bench_stage_name(20), "upscale present (+E39 RCAS)");
  EXPECT_EQ(bench_stage_name(21), "");
}

// Two bracketed submissions with made-up ticks of 1 µs: each stage mark
// takes the time since the previous mark or the bracket's begin, the
// remainder goes to the rest entry; a bracket out of range is skipped.
TEST(GpuProfiler, BenchMarksCreditStages) {
  // The literals are split after \x01 because a hex escape takes in every hex digit that follows,
  // and the b and e of "begin" and the e of "end" are such digits.
  const std::vector<std::string> labels = {"E9 sun shadow", "main pass", "\x01" "begin", "\x01" "end",
                                           "E9 sun shadow", "\x01" "begin", "\x01" "end", "late"};
  const std::vector<std::uint64_t> stamps = {150, 400, 100, 500, 1100, 1000, 1300, 9999};
  // Each pair holds the indices of a begin and an end stamp. The last one points at index 8 while
  // the lists end at 7.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> brackets = {{2, 3}, {5, 6}, {7, 8}};
  BenchReport r;
  // With 1000 ns a tick, the first bracket (100 to 500) gives 50 ticks to the shadow, 250 to the
  // main pass and 100 to the rest. The second (1000 to 1300) gives 100 and 200.
  credit_bench_marks(r, labels, stamps, brackets, 1000.0f);
  EXPECT_NEAR(r.gpu_ms, 0.4 + 0.3, 1e-9);
  ASSERT_EQ(r.stages.size(), 3u);
  EXPECT_EQ(r.stages[0].first, "E9 sun shadow");
  EXPECT_NEAR(r.stages[0].second, 0.05 + 0.1, 1e-9);
  EXPECT_EQ(r.stages[1].first, "main pass");
  EXPECT_NEAR(r.stages[1].second, 0.25, 1e-9);
  EXPECT_EQ(r.stages[2].first, kBenchRestLabel);
  EXPECT_NEAR(r.stages[2].second, 0.1 + 0.2, 1e-9);

  // A stage mark not after the begin (another submission's) counts 0.
  BenchReport early;
  credit_bench_marks(early, std::vector<std::string>{"uploads", "\x01" "begin", "\x01" "end"},
                     std::vector<std::uint64_t>{50, 100, 300},
                     std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}}, 1000.0f);
  ASSERT_EQ(early.stages.size(), 2u);
  EXPECT_EQ(early.stages[0].second, 0.0);
  EXPECT_NEAR(early.stages[1].second, 0.2, 1e-9);
  EXPECT_NEAR(early.gpu_ms, 0.2, 1e-9);
}

}  // namespace prof_tests
