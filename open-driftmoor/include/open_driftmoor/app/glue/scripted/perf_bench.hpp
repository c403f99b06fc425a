#pragma once

// The performance bench of a scripted run: the race scene drawn again and
// again at the shot size without advancing the race, first with up to two
// frames in flight (throughput and pacing), then one frame at a time with
// the GPU core's bench marks; two log lines, "PERF size=" and "PERFSTAGE ".

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::scripted {

class LoopClock;

using BenchInstant = std::chrono::steady_clock::time_point;

// One frame's read-out, in milliseconds.
struct BenchRecord {
  std::optional<double> gpu;  // none: the timestamps gave none
  std::vector<std::pair<std::string, double>> stages;
  double cpu = 0, finish = 0, submit = 0, wall = 0;
};

struct BenchStats {
  double med = 0, p95 = 0, p99 = 0;
  friend bool operator==(const BenchStats&, const BenchStats&) = default;
};

// min(max(n / 5, 10), 60).
std::uint32_t bench_warmup(std::uint32_t n);
// Nearest-index median and percentiles in IEEE total order (NaN last,
// -0.0 before +0.0); 0, 0, 0 for no values.
BenchStats bench_stats(std::vector<double> values);
// Milliseconds from `from` to `to`; 0 when `to` lies before.
double bench_ms(BenchInstant from, BenchInstant to);

struct BenchResult {
  std::uint32_t width = 0, height = 0, frames = 0, warmup = 0;
  double tput = 0;
  bool gpu_timing = false;
  std::vector<double> pace;
  std::vector<BenchRecord> records;
};
std::string perf_line(const BenchResult& r);
std::string perfstage_line(const std::vector<BenchRecord>& records);

// The GPU side of the two passes; each call brings the core home first.
class BenchDevice {
 public:
  virtual ~BenchDevice() = default;
  virtual bool headless() const = 0;
  virtual void bring_home() = 0;
  // Until the device has finished all work, read-backs finished.
  virtual void wait_idle() = 0;
  virtual void encode_frame(std::uint32_t width, std::uint32_t height) = 0;
  virtual void clear_in_flight() = 0;
  virtual void limit_in_flight(std::size_t keep) = 0;
  virtual bool arm() = 0;
  virtual BenchInstant reset() = 0;
  // Waits for the device; the frame's record; read-backs finished.
  virtual BenchRecord read(BenchInstant start) = 0;
  virtual void disarm() = 0;
};

// The two passes; `prepare` runs the mirror and the scene of each frame.
BenchResult run_bench_passes(BenchDevice& device, LoopClock& clock, std::uint32_t frames, std::uint32_t width,
                             std::uint32_t height, const std::function<void()>& prepare);

// Skipped without a main renderer front; the lines go to the log only.
void run_perf_bench(state::AppState& app, std::uint32_t frames, LoopClock& clock);

}  // namespace open_driftmoor::app::glue::scripted
