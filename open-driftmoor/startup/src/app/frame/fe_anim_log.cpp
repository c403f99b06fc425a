/*
 * Records one CSV row per frame and a series of screenshots, then ends the process once the
 * recording time is over. write_fe_anim_log passes each sample to FeAnimLog::step, which opens the
 * file on the first sample, measures time from that moment and holds the screenshots in memory
 * until the end. When step reports the end, the guard, the traces and the log are closed off by
 * hand, because the exit that follows runs no destructors.
 */
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_platform/image/png.hpp"
#include "open_driftmoor/app/frame.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/diag.hpp"
#include "open_driftmoor/guard.hpp"

namespace open_driftmoor::app::frame {

KVQ_LOG_TARGET("open_driftmoor::app::frame");

namespace {
constexpr std::size_t kCsvBufferBytes = 8192;

std::uint64_t wall_as_u64(double ms) {
  // The negated test also catches NaN, which compares false with everything.
  if (!(ms > 0.0)) return 0;
  // The bound is 2^64; converting a double that large to a 64-bit integer is undefined, so it is
  // held at the maximum.
  if (ms >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(ms);
}
}  // namespace

FeAnimLog::FeAnimLog() { buffer_.reserve(kCsvBufferBytes); }

FeAnimLog::~FeAnimLog() {
  if (!file_) return;
  flush();
  std::fclose(file_);
}

void FeAnimLog::write(std::string_view bytes) {
  // Flushing first keeps the buffer within its reserved size; a piece larger than the whole buffer
  // still goes in and makes the string grow.
  if (buffer_.size() + bytes.size() > kCsvBufferBytes) flush();
  buffer_.append(bytes);
}

void FeAnimLog::flush() {
  if (!file_) return;
  if (!buffer_.empty()) (void)std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
  buffer_.clear();
  (void)std::fflush(file_);
}

std::string capture_file_name(std::uint64_t due_ms) { return fmt::format("w{:05}.png", due_ms); }

bool FeAnimLog::step(FeAnimSample s, Clock::time_point now) {
  if (!file_) {
    std::error_code ec;
    std::filesystem::create_directories(s.output_folder, ec);
    // The operator's own folder, opened as given.
    const std::string path = s.output_folder.string() + "/phases.csv";
    file_ = std::fopen(path.c_str(), "wb");
    // With file_ still null, the next sample tries to open the file again.
    if (!file_) return false;
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.clear();
    write(kFeAnimHeader);
    captures_.clear();
    started_at_ = now;
    next_capture_ms_ = 0;
  }
  const auto since = now - started_at_;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  const double wall_ms =
      (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;

  fmt::memory_buffer line;
  auto out = std::back_inserter(line);
  fmt::format_to(out, "{:.2f},{:.3f},{},{},{},{},{},{:.5f},{},", wall_ms, s.frame_dt_ms, s.fe_ms, s.screen_ticks,
                 s.screen, s.movie_chunks, s.cursor_ms, s.spin_turns, s.transition);
  // Without a track both of its columns stay empty, and the lone comma keeps the column count the
  // same.
  if (s.track) fmt::format_to(out, "{:.5f},{}", s.track->yaw, s.track->frame);
  else fmt::format_to(out, ",");
  fmt::format_to(out, ",{:.4f},{}\n", s.dealer_progress, static_cast<unsigned>(s.idle));
  write(std::string_view(line.data(), line.size()));

  const std::uint64_t wall = wall_as_u64(wall_ms);
  // A capture is named after the time it was due, not the time it was taken. With an interval of
  // 500, a frame at 512 ms is stored as w00500.png and the next is due at 1000.
  if (s.screenshot && wall >= next_capture_ms_) {
    s.screenshot->due_ms = next_capture_ms_;
    captures_.push_back(std::move(*s.screenshot));
    next_capture_ms_ += s.capture_interval_ms;
  }
  if (wall < s.end_ms) return false;

  flush();
  // PNG encoding waits until the last row is written, so its cost shows in no logged frame time.
  for (const auto& c : captures_) {
    const auto png = kvq_platform::image::encode_png_rgba(c.pixels, c.width, c.height);
    if (!png) continue;
    std::ofstream f(s.output_folder / capture_file_name(c.due_ms), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  KVQ_INFO("KVQ_FE_ANIM_LOG written", field("dir", s.output_folder.string()));
  return true;
}

void write_fe_anim_log(FeAnimSample sample) {
  thread_local FeAnimLog log;
  if (!log.step(std::move(sample), FeAnimLog::Clock::now())) return;
  // A clean end: the next start must not take this one for a crash.
  guard::guard_finish();
  glue::pa_trace::trace_files::flush_all_traces();
  diag::flush_log();
  // No static destructors: the guard's thread may still be running.
  std::_Exit(0);
}

}  // namespace open_driftmoor::app::frame
