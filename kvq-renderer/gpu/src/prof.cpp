/*
 * Times GPU work with timestamp queries in two independent ways, and averages CPU frame time. Pass
 * marks give a pass a begin and an end stamp: prof_mark hands out the pair, resolve_pass_marks
 * copies the stamps out before the encoder is finished, and print_gpu_profile reads them after the
 * submit, for a log report or a live panel. Bench marks are single stamps between stages, set only
 * while armed; submit_with_bench_marks puts a bracket around a submission and read_bench_marks
 * turns the gaps into stage times. Both keep their state in process-wide objects behind mutexes.
 */
#include "kvq_renderer/gpu/prof.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"

namespace kvq_renderer::gpu::prof {

KVQ_LOG_TARGET("kvq_renderer::prof");

namespace bu = layer::buffer_usage;

namespace {

constexpr std::uint32_t kQueries = 2 * kMaxPassMarks;
constexpr std::uint64_t kStampBytes = std::uint64_t{kQueries} * 8;

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool minimal(const debug::GpuDebugSwitches& s) { return s.profile && ascii_iequals(*s.profile, "minimal"); }

// The buffer must already be mapped. Each mark takes 16 bytes, a begin and an end stamp of 8
// bytes, so 3 marks read 48 bytes into 6 stamps.
std::vector<std::uint64_t> read_stamps(const layer::Buffer& readback, std::uint32_t marks) {
  const std::uint64_t bytes = std::uint64_t{marks} * 16;
  std::vector<std::uint64_t> stamps(std::size_t{marks} * 2);
  const auto range = readback.mapped_range(0, bytes);
  if (!range || range->size() != bytes) kvq_base::panic("prof readback size");
  std::memcpy(stamps.data(), range->data(), bytes);
  return stamps;
}

}  // namespace

// Unset, empty, "0" and "minimal" leave the report off; other text, such as "1", turns it on.
bool gpu_profile_enabled(const debug::GpuDebugSwitches& switches) {
  if (!switches.profile || switches.profile->empty() || minimal(switches)) return false;
  return *switches.profile != "0";
}

// period is nanoseconds per tick: 1,500,000 ticks at 1.0 are 1.5 ms. The test comes first because
// the unsigned difference would wrap to a huge time if end lay before begin.
double pass_ms(std::uint64_t begin, std::uint64_t end, float period) {
  if (end <= begin) return 0.0;
  return static_cast<double>(end - begin) * static_cast<double>(period) / 1e6;
}

bool stage_scope_label(std::string_view label) noexcept {
  return std::any_of(kStageScopes.begin(), kStageScopes.end(),
                     [&](std::string_view s) { return label.starts_with(s); });
}

// Stamps 2i and 2i + 1 belong to label i, and a label without both is left out. Passes that share
// a label add up in one entry. If a stage scope of 5 ms encloses passes of 2 and 3 ms, the sum is
// 5 ms, not 10.
double add_frame(ReportEntries& entries, std::span<const std::string> labels, std::span<const std::uint64_t> stamps,
                 float period) {
  double sum = 0;
  for (std::size_t i = 0; i < labels.size() && 2 * i + 1 < stamps.size(); ++i) {
    const double ms = pass_ms(stamps[2 * i], stamps[2 * i + 1], period);
    auto& e = entries[labels[i]];
    e.first += ms;
    e.second += 1;
    // A stage's passes are counted already.
    if (!stage_scope_label(labels[i])) sum += ms;
  }
  entries[std::string(kTotalLabel)].first += sum;
  return sum;
}

// frames must be above 0, as the figures are divided by it. 120 passes under one label in 60
// frames print as x2.00.
std::string profile_report(const ReportEntries& entries, std::uint64_t submits, std::uint32_t frames) {
  const double n = frames;
  std::string out = fmt::format("GPU profile, mean of {} frames:", frames);
  for (const auto& [label, e] : entries) {
    out += fmt::format("\n  {:<40} {:7.3f} ms/frame  x{:.2f}", label, e.first / n, static_cast<double>(e.second) / n);
  }
  out += fmt::format("\n  queue submits per frame: {:.2f}", static_cast<double>(submits) / n);
  return out;
}

// ---- the pass profiler ----

PassProfiler::PassProfiler(const layer::Device& device, bool report) : report_(report) {
  if (!device) return;
  queries_ = device.create_timestamp_queries("prof", kQueries);
  resolve_buffer_ = device.create_buffer({"prof resolve", kStampBytes, bu::kQueryResolve | bu::kCopySrc});
  // In WebGPU a kMapRead buffer can otherwise only be a copy target, so the stamps go through
  // resolve_buffer_ first.
  readback_ = device.create_buffer({"prof readback", kStampBytes, bu::kMapRead | bu::kCopyDst});
  period_ = device.timestamp_period();
}

std::optional<layer::PassTimestamps> PassProfiler::mark(std::string_view label) {
  if (!report_ && !counters().profiling.load(std::memory_order_relaxed)) return std::nullopt;
  std::lock_guard lock(mutex_);
  // While a panel readback is pending, readback_ may be mapped and can't take a copy, so new marks
  // are refused until panel_frame has collected it. Refused passes get no timestamps.
  if (pending_ || labels_.size() >= kMaxPassMarks) return std::nullopt;
  const auto n = static_cast<std::uint32_t>(labels_.size());
  labels_.push_back(std::string(label) + suffix_);
  // Mark 3 owns queries 6 and 7. labels_ and the queries share this order, which add_frame relies
  // on.
  return layer::PassTimestamps{queries_, 2 * n, 2 * n + 1};
}

void PassProfiler::set_suffix(std::string_view suffix) {
  std::lock_guard lock(mutex_);
  suffix_ = suffix;
}

// Can run several times in a frame; resolved_ tells how many marks are already done. It has to run
// after the passes it covers were recorded and before the encoder is finished.
void PassProfiler::resolve(layer::CommandEncoder& encoder) {
  std::lock_guard lock(mutex_);
  const auto c = static_cast<std::uint32_t>(labels_.size());
  if (c <= resolved_) return;
  // The layer resolves only at multiples of 256 bytes: start at the mark
  // below that boundary; marks resolved before are resolved again.
  const std::uint32_t b = resolved_ & ~15u;
  // With 20 marks done and 25 taken, b is 16: queries 32 to 49 go to byte 256, and 9 * 16 = 144
  // bytes are copied.
  if (queries_) {
    if (auto r = encoder.resolve_timestamps(queries_, 2 * b, 2 * (c - b), resolve_buffer_, std::uint64_t{b} * 16); !r) {
      kvq_base::panic("prof resolve: " + r.error().text);
    }
    encoder.copy_buffer_to_buffer(resolve_buffer_, std::uint64_t{b} * 16, readback_, std::uint64_t{b} * 16,
                                  std::uint64_t{c - b} * 16);
  }
  resolved_ = c;
}

constexpr std::chrono::minutes kReportWait{10};

// Called with mutex_ held, after the frame's commands were submitted. Marks taken after the last
// resolve have no stamps in the buffer, so only the first resolved_ labels are counted.
void PassProfiler::read_report_frame(const layer::Device&) {
  if (resolved_ > 0 && readback_) {
    // The frame's own passes are waited for: on a software rasteriser a frame
    // with every row on takes minutes, far past the layer's default wait.
    if (auto mapped = readback_.map_read(0, std::uint64_t{resolved_} * 16, kReportWait); !mapped) {
      kvq_base::panic("Device::poll: " + mapped.error().text);
    }
    const auto stamps = read_stamps(readback_, resolved_);
    // The stamps are copied out by now, and the buffer must be unmapped before the next frame can
    // copy into it.
    readback_.unmap();
    add_frame(entries_, std::span(labels_).first(resolved_), stamps, period_);
  }
  // A frame's marks end with the frame, resolved or not.
  labels_.clear();
  resolved_ = 0;
}

// Unlike the report, this doesn't wait for the readback: one frame's stamps are requested, and
// later calls return early until they have arrived. Draws and triangles are refreshed on each
// call, pass times only when a readback lands. Runs with mutex_ held and takes panel_mutex_ inside
// it; keep that order.
void PassProfiler::panel_frame(const layer::Device& device) {
  {
    auto& c = counters();
    std::lock_guard panel(panel_mutex_);
    // exchange reads and resets in one step, so a draw counted by another thread meanwhile falls
    // into the next frame instead of getting lost.
    panel_.draws = c.draws.exchange(0);
    panel_.triangles = c.triangles.exchange(0);
  }
  if (pending_) {
    (void)device.poll();
    if (readback_.map_state() != layer::MapState::Mapped) return;
    const auto marks = static_cast<std::uint32_t>(pending_labels_.size());
    const auto stamps = read_stamps(readback_, marks);
    readback_.unmap();
    ReportEntries frame;
    const double total = add_frame(frame, pending_labels_, stamps, period_);
    frame.erase(std::string(kTotalLabel));
    PanelProfile next;
    next.total_ms = total;
    for (const auto& [label, e] : frame) next.passes.emplace_back(label, e.first);
    {
      std::lock_guard panel(panel_mutex_);
      // next starts empty, so this frame's counts are carried over before it replaces panel_.
      next.draws = panel_.draws;
      next.triangles = panel_.triangles;
      panel_ = std::move(next);
    }
    pending_labels_.clear();
    pending_ = false;
    return;
  }
  if (resolved_ > 0 && readback_) {
    if (readback_.map_read_async(0, std::uint64_t{resolved_} * 16)) {
      // Drops labels marked after the last resolve, so that labels and stamps keep matching
      // counts.
      labels_.resize(resolved_);
      pending_labels_ = std::move(labels_);
      pending_ = true;
    }
  }
  labels_.clear();
  resolved_ = 0;
}

// Each call counts as one frame. With the report on, the panel is never filled, because that
// branch returns before panel_frame.
void PassProfiler::print(const layer::Device& device) {
  if (report_) {
    std::lock_guard lock(mutex_);
    submits_ += counters().submits.exchange(0);
    read_report_frame(device);
    if (++frames_ >= kReportFrames) {
      last_report_ = profile_report(entries_, submits_, kReportFrames);
      KVQ_INFO(*last_report_);
      entries_.clear();
      frames_ = 0;
      submits_ = 0;
    }
    return;
  }
  if (!counters().profiling.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(mutex_);
  panel_frame(device);
}

void PassProfiler::set_profiling(bool on) {
  auto& c = counters();
  if (c.profiling.exchange(on) == on) return;
  c.draws = 0;
  c.triangles = 0;
  {
    // The marks of the current frame are dropped. A panel readback already pending stays, and
    // panel_frame collects it once profiling is on again.
    std::lock_guard lock(mutex_);
    labels_.clear();
    resolved_ = 0;
  }
  if (!on) {
    std::lock_guard panel(panel_mutex_);
    panel_ = PanelProfile{};
  }
}

PanelProfile PassProfiler::snapshot() const {
  std::lock_guard panel(panel_mutex_);
  return panel_;
}

// ---- the process's profiler ----

namespace {

struct Global {
  std::mutex mutex;
  std::shared_ptr<PassProfiler> profiler;
  const void* device = nullptr;  // the device the profiler's buffers belong to
  std::atomic<bool> report{false};  // the fast test of prof_mark
};

Global& global() {
  static Global g;
  return g;
}

// Returns a shared owner, so the profiler stays alive for the caller even if release_gpu_profiler
// drops it in the meantime.
std::shared_ptr<PassProfiler> current() {
  auto& g = global();
  std::lock_guard lock(g.mutex);
  return g.profiler;
}

}  // namespace

// A profiler is made even with the report off, so set_gpu_profiling can start the panel later.
// With "minimal" or without timestamp support nothing changes.
void init_gpu_profiler(const layer::Device& device, const debug::GpuDebugSwitches& switches) {
  if (minimal(switches) || !device.has_feature(layer::Feature::TimestampQuery)) return;
  const bool report = gpu_profile_enabled(switches);
  auto made = std::make_shared<PassProfiler>(device, report);
  {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    g.profiler = std::move(made);
    g.device = device.raw();
    g.report = report;
  }
  if (report) KVQ_INFO("KVQ_GPU_PROFILE: per-pass timestamps on");
}

void release_gpu_profiler(const layer::Device& device) {
  std::shared_ptr<PassProfiler> dropped;
  {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    if (!g.profiler || g.device != device.raw()) return;
    dropped = std::move(g.profiler);
    g.device = nullptr;
    g.report = false;
  }
}

// Hands out no ownership: the pointer holds only while the process-wide slot keeps this profiler.
PassProfiler* gpu_profiler() { return current().get(); }

std::optional<layer::PassTimestamps> prof_mark(std::string_view label) {
  if (!global().report.load(std::memory_order_relaxed) && !counters().profiling.load(std::memory_order_relaxed)) {
    return std::nullopt;
  }
  const auto p = current();
  return p ? p->mark(label) : std::nullopt;
}

void set_mark_suffix(std::string_view suffix) {
  if (const auto p = current()) p->set_suffix(suffix);
}

void resolve_pass_marks(layer::CommandEncoder& encoder) {
  if (const auto p = current()) p->resolve(encoder);
}

void print_gpu_profile(const layer::Device& device) {
  if (const auto p = current()) p->print(device);
}

void set_gpu_profiling(bool on) {
  if (const auto p = current()) {
    p->set_profiling(on);
  } else {
    counters().profiling = on;
  }
}

PanelProfile gpu_profile_snapshot() {
  const auto p = current();
  return p ? p->snapshot() : PanelProfile{};
}

// ---- bench marks ----

namespace {

// The index is the stage number that callers pass, so the order matters. Names with a kStageScopes
// prefix also open a scope in the pass profiler.
constexpr std::string_view kStageNames[kBenchStages] = {
    "uploads",
    "E9 sun shadow",
    "E15 lamp-pair shadow",
    "E23/E47 street lamps",
    "E43 contact shadow",
    "lens reference",
    "main pass",
    "E12/E14 soft depth + AO",
    "main pass blended (split)",
    "depth conversion 2 (E13/E36)",
    "E13 shafts",
    "E44 lighthouse beam",
    "E36 haze",
    "lens test",
    "overlay",
    "sprites",
    "temporal pass",
    "post chain",
    "tone map (+E35 SMAA)",
    "E34 upscaler",
    "upscale present (+E39 RCAS)",
};

constexpr std::size_t kMaxBenchMarks = 1024;

struct BenchMark {
  std::string label;
  std::array<double, 2> values{};
};

// brackets holds pairs of indices into marks, and a mark's index is also its query index. The slot
// for this object is filled once and not emptied again, so the pointer from bench() stays valid.
struct BenchMarks {
  std::mutex mutex;
  std::vector<BenchMark> marks;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> brackets;
  std::uint64_t finish_ns = 0;
  std::uint64_t submit_ns = 0;
  layer::QuerySet queries;
  layer::Buffer resolve;
  layer::Buffer readback;
  layer::ComputePipeline pipeline;
  float period = 1.0f;
  bool armed = false;
};

std::unique_ptr<BenchMarks>& bench_slot() {
  static std::unique_ptr<BenchMarks> b;
  return b;
}

std::mutex& bench_create_mutex() {
  static std::mutex m;
  return m;
}

BenchMarks* bench() {
  std::lock_guard lock(bench_create_mutex());
  return bench_slot().get();
}

std::uint64_t ns_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

std::string_view bench_stage_name(std::size_t stage) { return stage < kBenchStages ? kStageNames[stage] : ""; }

// The first successful call builds the GPU objects; later ones only set the flag. Old marks stay
// until they are read or reset.
bool arm_bench_marks(const layer::Device& device, bool minimal_profile) {
  if (minimal_profile || !device || !device.has_feature(layer::Feature::TimestampQuery)) return false;
  std::lock_guard create(bench_create_mutex());
  auto& slot = bench_slot();
  if (!slot) {
    auto b = std::make_unique<BenchMarks>();
    b->queries = device.create_timestamp_queries("bench marks", kMaxBenchMarks);
    b->resolve = device.create_buffer({"bench marks resolve", kMaxBenchMarks * 8, bu::kQueryResolve | bu::kCopySrc});
    b->readback = device.create_buffer({"bench marks readback", kMaxBenchMarks * 8, bu::kMapRead | bu::kCopyDst});
    b->period = device.timestamp_period();
    auto module = device.create_shader_module("bench mark", "@compute @workgroup_size(1) fn main() {}\n");
    if (module) {
      auto pipeline = device.create_compute_pipeline({"bench mark", *module, "main"});
      if (pipeline) b->pipeline = std::move(*pipeline);
    }
    slot = std::move(b);
  }
  std::lock_guard lock(slot->mutex);
  slot->armed = true;
  return true;
}

bool bench_marks_armed() {
  auto* b = bench();
  if (b == nullptr) return false;
  std::lock_guard lock(b->mutex);
  return b->armed;
}

// Read the marks before this: read_bench_marks returns no stage times once disarmed.
void disarm_bench_marks() {
  if (auto* b = bench()) {
    std::lock_guard lock(b->mutex);
    b->armed = false;
  }
}

bool bench_mark(layer::CommandEncoder& encoder, std::string_view label, std::array<double, 2> values) {
  auto* b = bench();
  if (b == nullptr) return false;
  std::uint32_t n = 0;
  {
    // The query is reserved under the lock and the pass recorded after it, so encoders on
    // different threads get different queries.
    std::lock_guard lock(b->mutex);
    if (!b->armed || b->marks.size() >= kMaxBenchMarks) return false;
    n = static_cast<std::uint32_t>(b->marks.size());
    b->marks.push_back({std::string(label), values});
  }
  // Only a begin stamp is written: a stage's length is the gap to the stamp before it.
  auto pass = encoder.begin_compute_pass("bench mark", layer::PassTimestamps{b->queries, n, std::nullopt});
  pass.set_pipeline(b->pipeline);
  pass.dispatch(1, 1, 1);
  pass.end();
  return true;
}

namespace {

// The end stamps of the profile scopes the stages opened (frame-encoding thread).
struct OpenStages {
  std::mutex mutex;
  std::array<std::optional<layer::PassTimestamps>, kBenchStages> ends;
};
OpenStages& open_stages() {
  static OpenStages s;
  return s;
}

void stamp_pass(layer::CommandEncoder& encoder, const layer::PassTimestamps& stamps) {
  auto pass = encoder.begin_compute_pass("profile stage", stamps);
  pass.end();
}

}  // namespace

// Takes a begin and end pair from prof_mark, stamps the begin now and stores the end for
// bench_mark_stage with the same stage number.
void begin_profile_stage(layer::CommandEncoder& encoder, std::size_t stage) {
  if (stage >= kBenchStages || !stage_scope_label(kStageNames[stage])) return;
  const auto m = prof_mark(kStageNames[stage]);
  if (!m) return;
  stamp_pass(encoder, layer::PassTimestamps{m->set, m->begin, std::nullopt});
  auto& open = open_stages();
  std::lock_guard lock(open.mutex);
  open.ends[stage] = layer::PassTimestamps{m->set, std::nullopt, m->end};
}

bool bench_mark_stage(layer::CommandEncoder& encoder, std::size_t stage) {
  if (stage < kBenchStages) {
    auto& open = open_stages();
    std::optional<layer::PassTimestamps> end;
    {
      std::lock_guard lock(open.mutex);
      // Taking the value empties the slot, so the end is stamped once. This comes before the armed
      // test, because profile scopes must close even with bench marks off.
      end = std::exchange(open.ends[stage], std::nullopt);
    }
    if (end) stamp_pass(encoder, *end);
  }
  if (!bench_marks_armed() || stage >= kBenchStages) return false;
  return bench_mark(encoder, kStageNames[stage]);
}

layer::SubmissionIndex submit_with_bench_marks(const layer::Device& device, layer::CommandBuffer buffer) {
  return submit_with_bench_marks(device, std::span<const layer::CommandBuffer>(&buffer, 1));
}

layer::SubmissionIndex submit_with_bench_marks(const layer::Device& device,
                                               std::span<const layer::CommandBuffer> buffers) {
  counters().submits.fetch_add(1, std::memory_order_relaxed);
  auto* b = bench();
  if (b == nullptr || !bench_marks_armed()) return device.submit(buffers);
  const auto start = std::chrono::steady_clock::now();
  auto begin = device.create_command_encoder("bench begin");
  // The literal is split because in "\x01begin" the letters b and e would count as hex digits of
  // the escape. The \x01 prefix tells bracket marks from stages.
  const bool has_begin = bench_mark(begin, "\x01" "begin");
  // The stage marks were recorded earlier, while encoding, so their indices lie below this one
  // although their stamps come later: stages 0 and 1, begin 2, end 3. No other thread may add a
  // mark before this count is taken.
  const auto begin_index = bench_mark_count() - 1;
  auto end = device.create_command_encoder("bench end");
  const bool has_end = bench_mark(end, "\x01" "end");
  const auto end_index = bench_mark_count() - 1;
  auto first = begin.finish();
  auto last = end.finish();
  std::vector<layer::CommandBuffer> all;
  if (first) all.push_back(std::move(*first));
  all.insert(all.end(), buffers.begin(), buffers.end());
  if (last) all.push_back(std::move(*last));
  const auto index = device.submit(all);
  std::lock_guard lock(b->mutex);
  if (has_begin && has_end) b->brackets.emplace_back(begin_index, end_index);
  b->submit_ns += ns_since(start);
  return index;
}

layer::Result<layer::CommandBuffer> finish_encoder(layer::CommandEncoder& encoder) {
  const bool armed = bench_marks_armed();
  const auto start = std::chrono::steady_clock::now();
  auto out = encoder.finish();
  if (armed) {
    auto* b = bench();
    std::lock_guard lock(b->mutex);
    b->finish_ns += ns_since(start);
  }
  return out;
}

std::chrono::steady_clock::time_point reset_bench_marks() {
  if (auto* b = bench()) {
    std::lock_guard lock(b->mutex);
    b->marks.clear();
    b->brackets.clear();
    b->finish_ns = 0;
    b->submit_ns = 0;
  }
  return std::chrono::steady_clock::now();
}

std::size_t bench_mark_count() {
  auto* b = bench();
  if (b == nullptr) return 0;
  std::lock_guard lock(b->mutex);
  return b->marks.size();
}

void add_stage_time(std::vector<std::pair<std::string, double>>& stages, std::string_view label, double ms) {
  for (auto& [name, sum] : stages) {
    if (name == label) {
      sum += ms;
      return;
    }
  }
  stages.emplace_back(std::string(label), ms);
}

// A stage's mark stands at its end, so the stage is credited with the time since the stamp before
// it. Take stages 0 and 1 at ticks 300 and 900, begin (mark 2) at 100 and end (mark 3) at 1000:
// the stages get 200 and 600 ticks, the rest 100, and the total grows by 900.
void credit_bench_marks(BenchReport& report, std::span<const std::string> labels,
                        std::span<const std::uint64_t> stamps,
                        std::span<const std::pair<std::uint64_t, std::uint64_t>> brackets, float period) {
  const std::uint64_t marks = std::min<std::uint64_t>(labels.size(), stamps.size());
  std::uint64_t window = 0;  // the first mark that may belong to the next bracket
  for (const auto& [begin, end] : brackets) {
    // Marks of a skipped bracket stay in the window of the next one, where stamps from before its
    // begin count as 0 ms.
    if (begin >= marks || end >= marks || end <= begin || begin < window) continue;
    report.gpu_ms += pass_ms(stamps[begin], stamps[end], period);
    std::uint64_t previous = stamps[begin];
    for (std::uint64_t i = window; i < begin; ++i) {
      if (!labels[i].empty() && labels[i].front() == '\x01') continue;
      const std::uint64_t t = std::max(stamps[i], stamps[begin]);
      add_stage_time(report.stages, labels[i], pass_ms(previous, t, period));
      // previous never goes back, so a stamp out of order gets 0 ms and no time is counted twice.
      previous = std::max(previous, t);
    }
    add_stage_time(report.stages, kBenchRestLabel, pass_ms(previous, stamps[end], period));
    window = end + 1;
  }
}

BenchReport read_bench_marks(const layer::Device& device, std::chrono::steady_clock::time_point start) {
  using ms = std::chrono::duration<double, std::milli>;
  BenchReport report;
  report.cpu_ms = ms(std::chrono::steady_clock::now() - start).count();
  // The empty submission gives an index to wait for, so the work submitted before it has finished
  // too. cpu_ms is taken before this wait, cpu_ms_idle after it.
  if (auto idle = device.wait_for(device.submit(std::span<const layer::CommandBuffer>{})); !idle) {
    kvq_base::panic("Device::poll: " + idle.error().text);
  }
  report.cpu_ms_idle = ms(std::chrono::steady_clock::now() - start).count();
  auto* b = bench();
  if (b == nullptr) return report;
  std::vector<BenchMark> marks;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> brackets;
  {
    std::lock_guard lock(b->mutex);
    if (!b->armed || b->marks.empty()) return report;
    // Emptying the marks makes the next ones start at query 0 again.
    marks = std::exchange(b->marks, {});
    brackets = std::exchange(b->brackets, {});
    report.finish_ms = static_cast<double>(std::exchange(b->finish_ns, 0)) / 1e6;
    report.submit_ms = static_cast<double>(std::exchange(b->submit_ns, 0)) / 1e6;
  }
  const auto n = static_cast<std::uint32_t>(marks.size());
  const std::uint64_t bytes = std::uint64_t{n} * 8;
  auto encoder = device.create_command_encoder("bench marks read");
  if (auto r = encoder.resolve_timestamps(b->queries, 0, n, b->resolve, 0); !r) {
    kvq_base::panic("bench marks resolve: " + r.error().text);
  }
  encoder.copy_buffer_to_buffer(b->resolve, 0, b->readback, 0, bytes);
  auto commands = encoder.finish();
  if (!commands) kvq_base::panic("bench marks read: " + commands.error().text);
  // Goes straight to device.submit, so the readout adds no bracket and no submit count.
  if (auto done = device.wait_for(device.submit(std::move(*commands))); !done) {
    kvq_base::panic("Device::poll: " + done.error().text);
  }
  if (auto mapped = b->readback.map_read(0, bytes); !mapped) kvq_base::panic("Device::poll: " + mapped.error().text);
  std::vector<std::uint64_t> stamps(n);
  {
    const auto range = b->readback.mapped_range(0, bytes);
    if (!range || range->size() != bytes) kvq_base::panic("bench marks readback size");
    std::memcpy(stamps.data(), range->data(), bytes);
  }
  b->readback.unmap();
  std::vector<std::string> labels;
  labels.reserve(marks.size());
  for (auto& m : marks) labels.push_back(std::move(m.label));
  credit_bench_marks(report, labels, stamps, brackets, b->period);
  return report;
}

// ---- CPU timing ----

void measure_frame_time(FrameTimeMean& mean, std::chrono::steady_clock::time_point start, std::string_view text) {
  mean.sum_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Logs on every 30th call, then starts over: a sum of 480 ms logs a mean of 16 ms.
  if (++mean.frames < 30) return;
  KVQ_INFO("frame encode + gpu time", field("mean_ms", mean.sum_ms / 30.0), field("enhancements", text));
  mean = FrameTimeMean{};
}

}  // namespace kvq_renderer::gpu::prof
