/*
 * Measures what a frame of the current scene costs and logs it as a PERF and a PERFSTAGE line.
 * run_bench_passes drives a BenchDevice twice over the same number of frames: first without marks
 * for throughput and pacing, then with marks for a timing record of each frame. Warm-up frames run
 * in both passes but stay out of the figures. The device can encode and read only while the
 * renderer core is home in the front, so bring_home comes before each such step. The line builders
 * then reduce the samples to medians and high percentiles.
 */
#include "open_driftmoor/app/glue/scripted/perf_bench.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/render_scene/mirror.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue::scripted {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::glue::scripted");

namespace gpu = kvq_renderer::gpu;

// Three decimals; a not-a-number value as "NaN".
std::string ms3(double v) { return std::isnan(v) ? std::string("NaN") : fmt::format("{:.3f}", v); }

// Picks the nearest sample without interpolating: of 10 values, 0.5 gives index 4.5, rounded to 5,
// the sixth value. The list must be sorted and not empty, since size() - 1 would wrap.
double at_fraction(const std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(std::round(fraction * static_cast<double>(sorted.size() - 1)));
  return sorted[std::min(index, sorted.size() - 1)];
}

// The core of a front with a GPU; none on a headless front.
class GpuBenchDevice final : public BenchDevice {
 public:
  GpuBenchDevice(state::AppState& app, LoopClock& clock) : app_(app), clock_(clock) {}

  // Needs a front to exist; run_perf_bench returns before building the device when there is none.
  bool headless() const override { return app_.front->headless; }
  void bring_home() override {
    if (headless()) return;
    auto& front = *app_.front;
    kvq_renderer::take_core_home(front);
    // Emptied with the queue: the bulk bytes of the commands just run.
    kvq_renderer::front::run_render_commands(*front.core, front.commands, front.arena);
  }
  void wait_idle() override {
    if (auto* c = core()) c->poll_readbacks();
  }
  void encode_frame(std::uint32_t width, std::uint32_t height) override {
    if (auto* c = core()) gpu::frame::encode_bench_frame(*c, app_.scene_state.scene, app_.scene_state.camera, width, height);
  }
  void clear_in_flight() override { in_flight_.clear(); }
  void limit_in_flight(std::size_t keep) override {
    if (auto* c = core()) gpu::frame::wait_for_device(*c, in_flight_, keep);
  }
  bool arm() override {
    auto* c = core();
    return c != nullptr && gpu::prof::arm_bench_marks(c->device, c->adapter_facts.minimal_profile);
  }
  // Without a core the start comes from the injected clock, the same one read() then measures
  // against, so the two instants belong together.
  BenchInstant reset() override { return core() ? gpu::prof::reset_bench_marks() : clock_.now(); }
  BenchRecord read(BenchInstant start) override {
    BenchRecord r;
    auto* c = core();
    if (c == nullptr) {
      r.cpu = r.wall = bench_ms(start, clock_.now());
      return r;
    }
    auto report = gpu::prof::read_bench_marks(c->device, start);
    // Left empty when the marks are not armed, so that a missing GPU time is not taken for zero.
    if (gpu::prof::bench_marks_armed()) r.gpu = report.gpu_ms;
    r.stages = std::move(report.stages);
    r.cpu = report.cpu_ms;
    r.finish = report.finish_ms;
    r.submit = report.submit_ms;
    r.wall = report.cpu_ms_idle;
    c->poll_readbacks();
    return r;
  }
  // The marks are disarmed even with no core at hand, but the bench target is released only if the
  // core is home.
  void disarm() override {
    gpu::prof::disarm_bench_marks();
    if (auto* c = core()) c->bench_target.reset();
  }

 private:
  // Null on a headless front, while the core is away from the front, or when it is of another
  // type; the methods above then skip their GPU work.
  gpu::Core* core() {
    if (headless() || !app_.front->core) return nullptr;
    return dynamic_cast<gpu::Core*>(app_.front->core.get());
  }
  state::AppState& app_;
  LoopClock& clock_;
  std::deque<kvq_platform::gpu::SubmissionIndex> in_flight_;
};

}  // namespace

// A fifth of the run, held between 10 and 60: 30 frames give 10, 100 give 20, 1000 give 60.
std::uint32_t bench_warmup(std::uint32_t n) { return std::min<std::uint32_t>(std::max<std::uint32_t>(n / 5, 10), 60); }

BenchStats bench_stats(std::vector<double> values) {
  if (values.empty()) return {};
  // GPU times may be NaN, which breaks the ordering std::sort needs from a plain less-than. The
  // total order puts these positive NaNs after all numbers, so of 10 samples a single NaN already
  // shows in p95 (index 9) while the median stays a number.
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; });
  return {at_fraction(values, 0.5), at_fraction(values, 0.95), at_fraction(values, 0.99)};
}

// Instants in reverse order give 0. Whole seconds and the remainder are converted apart:
// 1,500,000,000 ns is 1 + 0.5 s, so 1500 ms.
double bench_ms(BenchInstant from, BenchInstant to) {
  if (to < from) return 0.0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  return (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000.0;
}

std::string perf_line(const BenchResult& r) {
  std::vector<double> gpu, cpu, finish, submit, wall;
  for (const auto& rec : r.records) {
    // Keeps the sample count equal to the record count; a frame without a GPU time shows up as NaN
    // in the percentiles.
    gpu.push_back(rec.gpu.value_or(std::nan("")));
    cpu.push_back(rec.cpu);
    finish.push_back(rec.finish);
    submit.push_back(rec.submit);
    wall.push_back(rec.wall);
  }
  const auto g = bench_stats(gpu), c = bench_stats(cpu), f = bench_stats(finish), s = bench_stats(submit),
             w = bench_stats(wall), p = bench_stats(r.pace);
  // A dash means GPU timing was never armed, while NaN means it was but samples are missing. The
  // keys stay in place either way, so the line keeps its layout.
  const std::string gpu_part =
      r.gpu_timing ? fmt::format("gpu_med={} gpu_p95={}", ms3(g.med), ms3(g.p95)) : std::string("gpu_med=- gpu_p95=-");
  const std::string gpu_p99 = r.gpu_timing ? ms3(g.p99) : std::string("-");
  return fmt::format(
      "PERF size={}x{} frames={} warmup={} tput_ms={} {} cpu_med={} cpu_p95={} finish_med={} submit_med={} "
      "wall_med={} wall_p95={} gpu_p99={} cpu_p99={} wall_p99={} pace_med={} pace_p95={} pace_p99={}",
      r.width, r.height, r.frames, r.warmup, ms3(r.tput), gpu_part, ms3(c.med), ms3(c.p95), ms3(f.med), ms3(s.med),
      ms3(w.med), ms3(w.p95), gpu_p99, ms3(c.p99), ms3(w.p99), ms3(p.med), ms3(p.p95), ms3(p.p99));
}

// Stages appear in the order they are first met across the records. The figure is the median of
// per-frame sums: a name that occurs twice in one frame is added up, and a frame without it still
// counts, as zero.
std::string perfstage_line(const std::vector<BenchRecord>& records) {
  std::vector<std::string> names;
  for (const auto& rec : records)
    for (const auto& [name, ms] : rec.stages)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  std::string line = "PERFSTAGE ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::vector<double> sums;
    for (const auto& rec : records) {
      // Negative zero is the exact neutral value of floating-point addition, so the sum starts
      // without altering even a signed zero.
      double sum = -0.0;
      for (const auto& [name, ms] : rec.stages)
        if (name == names[i]) sum += ms;
      sums.push_back(sum);
    }
    if (i != 0) line += " | ";
    line += fmt::format("{}={}", names[i], ms3(bench_stats(std::move(sums)).med));
  }
  return line;
}

BenchResult run_bench_passes(BenchDevice& device, LoopClock& clock, std::uint32_t frames, std::uint32_t width,
                             std::uint32_t height, const std::function<void()>& prepare) {
  BenchResult r;
  r.width = width;
  r.height = height;
  r.frames = frames;
  r.warmup = bench_warmup(frames);
  // Widened so that a frame count near the 32-bit limit cannot wrap when the warm-up is added.
  const std::uint64_t total = std::uint64_t{frames} + r.warmup;
  const bool headless = device.headless();

  // Pass 1: throughput and pacing, two frames in flight at most.
  auto start = clock.now();
  auto last = start;
  device.clear_in_flight();
  for (std::uint64_t i = 0; i < total; ++i) {
    // The first measured frame: earlier work is flushed and the clocks restart, so no warm-up cost
    // leaks in. With 100 frames the warm-up is 20, and frames 20 to 119 count.
    if (i == r.warmup) {
      device.bring_home();
      device.wait_idle();
      device.clear_in_flight();
      start = last = clock.now();
    }
    prepare();
    if (!headless) {
      // The preparation may queue commands or send the core away; encode_frame does nothing unless
      // the core is back.
      device.bring_home();
      device.encode_frame(width, height);
    }
    device.bring_home();
    device.limit_in_flight(2);
    if (i >= r.warmup) {
      const auto now = clock.now();
      // The time from one measured frame's end to the next; the first is taken from the restart
      // above.
      r.pace.push_back(bench_ms(last, now));
      last = now;
    }
  }
  device.bring_home();
  device.wait_idle();
  // Taken after the flush, so the work of the last frames is included: 100 frames in 1500 ms give
  // 15. The frame count must not be zero.
  r.tput = bench_ms(start, clock.now()) / static_cast<double>(frames);

  if (!headless) {
    device.bring_home();
    // Armed only now, so that the marks add nothing to the throughput pass.
    r.gpu_timing = device.arm();
  }

  // Pass 2: one frame at a time with the bench marks.
  for (std::uint64_t i = 0; i < total; ++i) {
    // Outstanding commands run before the reset, which keeps them out of this frame's time.
    device.bring_home();
    const auto frame_start = device.reset();
    prepare();
    if (!headless) {
      device.bring_home();
      device.encode_frame(width, height);
    }
    device.bring_home();
    BenchRecord rec = device.read(frame_start);
    if (i >= r.warmup) r.records.push_back(std::move(rec));
  }
  // The core must be home here, or disarm() could not release the bench target.
  device.bring_home();
  device.disarm();
  return r;
}

void run_perf_bench(state::AppState& app, std::uint32_t frames, LoopClock& clock) {
  // A headless front passes this test: its lines carry CPU and wall times from the clock, and
  // dashes for the GPU.
  if (!app.front || frames == 0) return;
  const auto size = env_shot_size();
  GpuBenchDevice device(app, clock);
  const auto prepare = [&app] {
    render_scene::mirror::draw_mirror(app);
    render_scene::reflections::prepare_scene_frame(app);
  };
  const BenchResult r = run_bench_passes(device, clock, frames, size.width, size.height, prepare);
  KVQ_INFO(perf_line(r));
  KVQ_INFO(perfstage_line(r.records));
}

}  // namespace open_driftmoor::app::glue::scripted
