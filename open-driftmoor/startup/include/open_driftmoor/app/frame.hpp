#pragma once

// The front end's animation log: one CSV line of timing values a frame, and
// screenshots kept in memory on a schedule, written all at once when the log
// ends the program at its end time.

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace open_driftmoor::app::frame {

struct FeAnimCapture {
  std::uint64_t due_ms = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA8, rows from the top
};

struct FeAnimTrack {
  float yaw = 0.0f;
  std::uint64_t frame = 0;
};

struct FeAnimSample {
  float frame_dt_ms = 0.0f;
  std::uint64_t fe_ms = 0;
  std::uint32_t screen_ticks = 0;
  std::string screen;        // the open screens joined with "/"
  std::string movie_chunks;
  std::uint32_t cursor_ms = 0;
  float spin_turns = 0.0f;
  std::int32_t transition = 0;
  std::optional<FeAnimTrack> track;  // none: no 3D track shows
  float dealer_progress = 0.0f;
  std::uint8_t idle = 0;
  std::filesystem::path output_folder;
  std::uint64_t capture_interval_ms = 0;
  std::uint64_t end_ms = 0;
  std::optional<FeAnimCapture> screenshot;  // due_ms is not read
};

inline constexpr std::string_view kFeAnimHeader =
    "wall_ms,frame_dt_ms,fe_ms,screen_ticks,screen,movie_chunks,cursor_ms,spin_turns,transition,track_yrot,"
    "track_frame,dealer_progress,idle\n";

// The log's state; the program's one log is per thread (the main thread's).
class FeAnimLog {
 public:
  using Clock = std::chrono::steady_clock;
  FeAnimLog();
  ~FeAnimLog();
  FeAnimLog(const FeAnimLog&) = delete;
  FeAnimLog& operator=(const FeAnimLog&) = delete;

  // One frame at `now`; true when the end time has come, the CSV is flushed
  // and the captures are written (the caller then ends the process).
  bool step(FeAnimSample sample, Clock::time_point now);
  const std::vector<FeAnimCapture>& captures() const { return captures_; }
  bool started() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  std::string buffer_;  // 8192 bytes at most before it goes to the file
  std::vector<FeAnimCapture> captures_;
  Clock::time_point started_at_{};
  std::uint64_t next_capture_ms_ = 0;
  void write(std::string_view bytes);
  void flush();
};

// "w" + the time as at least five digits + ".png".
std::string capture_file_name(std::uint64_t due_ms);

// Called once a front-end frame while KVQ_FE_ANIM_LOG is active. At the end
// time it ends the start guard, flushes the traces and the log, and exits
// the process with code 0.
void write_fe_anim_log(FeAnimSample sample);

}  // namespace open_driftmoor::app::frame
