#pragma once

// The renderer's measuring tools, all optional and process-wide: the pass
// profiler (a timestamp pair around each pass that asks, logged every 120
// frames or handed to the in-race panel), the bench marks around frame
// stages and submissions, and the frame-time mean. Nothing here changes
// what is drawn.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gpu/debug.hpp"
#include "kvq_renderer/gpu/prof_counters.hpp"

namespace kvq_renderer::gpu::prof {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint32_t kMaxPassMarks = 512;
inline constexpr std::uint32_t kReportFrames = 120;
inline constexpr std::string_view kTotalLabel = "TOTAL (sum of passes)";

// KVQ_GPU_PROFILE: the report switch (the minimal profile has no profiler).
bool gpu_profile_enabled(const debug::GpuDebugSwitches& switches);

// The stages whose scopes the GPU profile times as a whole (begin_profile_stage),
// left out of its total; a label of one of them, with any suffix.
inline constexpr std::array<std::string_view, 5> kStageScopes{
    "E12/E14 soft depth + AO", "depth conversion 2 (E13/E36)", "E13 shafts", "E44 lighthouse beam", "E36 haze"};
bool stage_scope_label(std::string_view label) noexcept;

// One pass in milliseconds; 0 when the end is not after the begin.
double pass_ms(std::uint64_t begin, std::uint64_t end, float period);

// label -> (milliseconds summed, occurrences)
using ReportEntries = std::map<std::string, std::pair<double, std::uint64_t>>;

// Adds one frame's marks (begin, end pairs by mark) to the entries and the
// frame's sum to the total entry; returns that sum.
double add_frame(ReportEntries& entries, std::span<const std::string> labels, std::span<const std::uint64_t> stamps,
                 float period);

// "GPU profile, mean of 120 frames:" and its lines.
std::string profile_report(const ReportEntries& entries, std::uint64_t submits, std::uint32_t frames = kReportFrames);

struct PanelProfile {
  std::optional<double> total_ms;
  std::vector<std::pair<std::string, double>> passes;  // in label order
  std::uint32_t draws = 0;
  std::uint64_t triangles = 0;
  friend bool operator==(const PanelProfile&, const PanelProfile&) = default;
};

// The pass profiler of one device. The process keeps one (init_gpu_profiler);
// tests make their own.
class PassProfiler {
 public:
  // Without a device: marks are counted, nothing is resolved (tests).
  PassProfiler(const layer::Device& device, bool report);

  std::optional<layer::PassTimestamps> mark(std::string_view label);
  void set_suffix(std::string_view suffix);
  void resolve(layer::CommandEncoder& encoder);
  void print(const layer::Device& device);
  void set_profiling(bool on);
  PanelProfile snapshot() const;

  // For tests and the report.
  std::size_t marks() const { return labels_.size(); }
  std::uint32_t resolved() const { return resolved_; }
  const ReportEntries& entries() const { return entries_; }
  std::uint32_t frames() const { return frames_; }
  std::optional<std::string> last_report() const { return last_report_; }

 private:
  void read_report_frame(const layer::Device& device);
  void panel_frame(const layer::Device& device);

  mutable std::mutex mutex_;
  layer::QuerySet queries_;
  layer::Buffer resolve_buffer_;
  layer::Buffer readback_;
  float period_ = 1.0f;
  std::vector<std::string> labels_;
  std::uint32_t resolved_ = 0;
  std::vector<std::string> pending_labels_;
  bool pending_ = false;
  std::string suffix_;
  bool report_ = false;
  ReportEntries entries_;
  std::uint32_t frames_ = 0;
  std::uint64_t submits_ = 0;
  std::optional<std::string> last_report_;
  mutable std::mutex panel_mutex_;
  PanelProfile panel_;
};

// ---- the process-wide profiler ----

// At core construction: nothing under the minimal profile or without the
// timestamp feature.
void init_gpu_profiler(const layer::Device& device, const debug::GpuDebugSwitches& switches);
// At core destruction, while the device still lives: the profiler's buffers
// would else keep the device until the process's exit handlers, when the
// driver's own statics may already be gone. Other devices' profilers stay.
void release_gpu_profiler(const layer::Device& device);
// The process's profiler, when there is one (tests).
PassProfiler* gpu_profiler();
std::optional<layer::PassTimestamps> prof_mark(std::string_view label);
void set_mark_suffix(std::string_view suffix);
void resolve_pass_marks(layer::CommandEncoder& encoder);
void print_gpu_profile(const layer::Device& device);
void set_gpu_profiling(bool on);
PanelProfile gpu_profile_snapshot();

// ---- bench marks ----

inline constexpr std::size_t kBenchStages = 21;
std::string_view bench_stage_name(std::size_t stage);

// False under the minimal profile or without timestamps; else arms them.
bool arm_bench_marks(const layer::Device& device, bool minimal);
bool bench_marks_armed();
// Tests put the switch back as they found it.
void disarm_bench_marks();
bool bench_mark(layer::CommandEncoder& encoder, std::string_view label, std::array<double, 2> values = {});
bool bench_mark_stage(layer::CommandEncoder& encoder, std::size_t stage);
// Opens the GPU profile's scope of a stage, which the stage's mark closes, so
// that the profile names the stage and times all of its passes together.
// Nothing while GPU profiling is off.
void begin_profile_stage(layer::CommandEncoder& encoder, std::size_t stage);
layer::SubmissionIndex submit_with_bench_marks(const layer::Device& device, layer::CommandBuffer buffer);
// The buffers in one submission, bracketed while bench marks are armed.
layer::SubmissionIndex submit_with_bench_marks(const layer::Device& device,
                                               std::span<const layer::CommandBuffer> buffers);
layer::Result<layer::CommandBuffer> finish_encoder(layer::CommandEncoder& encoder);
std::chrono::steady_clock::time_point reset_bench_marks();
std::size_t bench_mark_count();

inline constexpr std::string_view kBenchRestLabel = "(rest) after the last stage";

struct BenchReport {
  double cpu_ms = 0;            // since the start, before the device is idle
  double cpu_ms_idle = 0;       // since the start, once it is
  std::vector<std::pair<std::string, double>> stages;  // first-seen order
  double gpu_ms = 0;            // sum over the bracketed submissions
  double finish_ms = 0;         // CPU time finishing encoders
  double submit_ms = 0;         // CPU time in bracketed submits
};

// Sums `ms` into the label's entry, adding it at the end when new.
void add_stage_time(std::vector<std::pair<std::string, double>>& stages, std::string_view label, double ms);

// Credits the GPU time of the brackets (begin, end mark indices) to the
// stage marks made before each bracket's begin and after the previous
// bracket's end (the buffers it submits): a stage mark is made when its
// stage has ended, so the time since the previous mark, or the bracket's
// begin, is its stage's; what follows the last one is the remainder's.
void credit_bench_marks(BenchReport& report, std::span<const std::string> labels,
                        std::span<const std::uint64_t> stamps,
                        std::span<const std::pair<std::uint64_t, std::uint64_t>> brackets, float period);

// Waits for the device, takes the marks out and reads their timestamps back.
BenchReport read_bench_marks(const layer::Device& device, std::chrono::steady_clock::time_point start);

// ---- CPU timing ----

struct FrameTimeMean {
  double sum_ms = 0;
  std::uint32_t frames = 0;
};
// Logs the mean of 30 frames ("frame encode + gpu time") with the text.
void measure_frame_time(FrameTimeMean& mean, std::chrono::steady_clock::time_point start, std::string_view text);

}  // namespace kvq_renderer::gpu::prof
