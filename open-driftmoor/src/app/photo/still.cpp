/*
 * Renders a photo mode still off the live scene, names it and writes it as a PNG.
 * capture_photo_still renders on the calling thread and packs pixels and path into a StillJob.
 * still_writer_main turns the job into a file, either right there for fixed-size stills or on a
 * thread of its own. A writer thread reports through a channel, and drain_still_outcomes collects
 * the reports and joins the threads. The notice shown to the player is set to saved at once and
 * replaced if the write turns out to have failed.
 */
#include "open_driftmoor/app/photo/still.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::photo::still {
KVQ_LOG_TARGET("open_driftmoor::app::photo");
namespace {

// Plain ASCII ranges, so the result does not change with the locale as isalnum's can.
bool ascii_kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Days since 1970-01-01 to a civil date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01. With years that start in March the leap day comes last, so the
  // month sums below need no leap case.
  z += 719468;
  // 400 years are 146097 days. Division truncates towards zero, so a negative day is shifted first
  // to round down.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, which gives a year of 0 to 399 inside the
  // 400-year block.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day 0 of the input traces to day 306 of the March year 1969,
  // month 10, which becomes 1 January 1970.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March year that began before them, so the calendar year is
  // one more.
  if (m <= 2) ++y;
}

StillOutcome failed(const std::filesystem::path& path, std::string error) {
  KVQ_ERROR("photo mode: the still could not be written", field("error", error), field("path", path.string()));
  return {path.string(), false, std::move(error)};
}

}  // namespace

// Turns a track name into one that fits a file name: "Café 1" becomes "Caf__1", one underscore for
// the accented letter and one for the space. An empty name becomes "track".
std::string still_file_track_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (ascii_kept(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '_';
    // One underscore for a whole UTF-8 character.
    std::size_t n = 1;
    // The lead byte tells the length. A stray continuation byte matches no case and is replaced on
    // its own.
    if (c >= 0xC0 && c < 0xE0) n = 2;
    else if (c >= 0xE0 && c < 0xF0) n = 3;
    else if (c >= 0xF0 && c < 0xF8) n = 4;
    // Stops at the first byte that is not a continuation byte, so a cut sequence does not swallow
    // the letter after it or run past the end.
    std::size_t k = 1;
    while (k < n && i + k < name.size() && (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80) ++k;
    i += k;
  }
  return out.empty() ? std::string("track") : out;
}

std::string utc_file_time(std::chrono::system_clock::time_point now) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A clock before 1970 counts as 1970-01-01 00:00:00, which keeps the division and remainder
  // below non-negative.
  const std::int64_t s = std::max<std::int64_t>(secs, 0);
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(s / 86400, y, m, d);
  const std::int64_t rest = s % 86400;
  // 90061 seconds give day 1 and 3661 left over, so 1970-01-02_01-01-01. Hyphens stand in for
  // colons, which Windows does not allow in file names.
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", y, m, d, rest / 3600, rest / 60 % 60, rest % 60);
}

// The counter keeps two stills of the same second and factor apart.
std::string still_file_name(std::string_view track, std::chrono::system_clock::time_point now, std::uint32_t factor,
                            std::uint32_t counter) {
  return fmt::format("TorvaneDriftmoor_{}_{}_{}x_{}.png", still_file_track_name(track), utc_file_time(now), factor,
                     counter);
}

// Drops the alpha byte of each pixel; up to three bytes at the end that make no whole pixel are
// left out.
std::vector<std::uint8_t> rgba_to_rgb(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return rgb;
}

// Works on the job alone and never touches the app state, which is what lets it run on a writer
// thread. Expected failures come back as an outcome, but running out of memory can still throw.
StillOutcome still_writer_main(StillJob job) {
  std::error_code ec;
  const auto folder = job.path.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  // A folder that already exists is no error.
  if (ec) return failed(job.path, ec.message());
  const auto png = kvq_platform::image::encode_png_rgb(job.rgb, job.width, job.height);
  if (!png) return failed(job.path, "the PNG encoder failed");
  // A temporary name beside the file, so a cut write never leaves a half still.
  auto temp = job.path;
  // Appended to the full name, as in "x.png.tmp", so it lies in the same folder and the rename
  // need not cross file systems.
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    // Closed before the test because buffered bytes may fail only when flushed. A file that could
    // not be opened shows up in the same test.
    out.close();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return failed(job.path, "the file could not be written");
    }
  }
  std::filesystem::rename(temp, job.path, ec);
  if (ec) {
    // The clean-up has its own error code, so the rename's error is still there to report.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return failed(job.path, ec.message());
  }
  KVQ_INFO("photo mode: still written", field("path", job.path.string()), field("w", job.width),
           field("h", job.height));
  return {job.path.string(), true, {}};
}

void capture_photo_still(state::AppState& app, std::uint32_t factor) {
  if (app.front) capture_photo_still(app, factor, kvq_assets::photo_dir());
}

void capture_photo_still(state::AppState& app, std::uint32_t factor, const std::filesystem::path& folder) {
  if (!app.front) return;
  auto& p = app.photo_controls;
  const auto now = std::chrono::steady_clock::now();
  // Fixed stills take their size from the environment setting instead of the window, and are
  // written before this function returns.
  const bool fixed = app.scene_state.forced_hud_size.has_value() || p.scripted_still;
  std::uint32_t w = 1, h = 1;
  if (fixed) {
    const auto size = glue::scripted::env_shot_size();
    w = std::max(size.width, 1u);
    h = std::max(size.height, 1u);
  } else {
    w = std::max(app.front->surface_width, 1u);
    h = std::max(app.front->surface_height, 1u);
  }
  // A copy, so cutting the sprites past hud_sprite_count changes the still and not the live scene.
  auto scene = app.scene_state.scene;
  if (scene.sprites.size() > p.hud_sprite_count) scene.sprites.resize(p.hud_sprite_count);
  const auto camera = app.scene_state.camera;
  // Starts out as the headless error, so a headless run skips the rendering and takes the failure
  // path below.
  std::expected<std::vector<std::uint8_t>, kvq_base::Error> pixels =
      std::unexpected(kvq_base::Error(std::string(kvq_renderer::front::kHeadlessDrawsNothing)));
  const std::uint32_t fw = w * factor, fh = h * factor;
  if (!app.front->headless) {
    kvq_renderer::take_core_home(*app.front);
    pixels = kvq_renderer::front::read_frame_pixels(*app.front, scene, camera, fw, fh);
  }
  if (!pixels) {
    KVQ_ERROR("photo mode: the still could not be rendered", field("error", pixels.error().full_message()),
              field("scale", factor));
    p.notice = {std::string(kNotSavedLabel), now};
    return;
  }
  // Counted after the pixels arrived, so a failed rendering uses up no number.
  ++p.still_counter;
  const auto name = still_file_name(app.prepared.track_name, std::chrono::system_clock::now(), factor, p.still_counter);
  StillJob job{folder / name, rgba_to_rgb(*pixels), fw, fh};
  // Set before the file exists. A failed write replaces it, here or later in drain_still_outcomes.
  p.notice = {fmt::format("{}: {} ({}x{})", kSavedLabel, name, fw, fh), now};
  if (fixed) {
    if (!still_writer_main(std::move(job)).written) p.notice = {std::string(kNotSavedLabel), now};
    return;
  }
  // Reports of earlier writers are taken in first, so finished threads do not pile up between
  // stills.
  drain_still_outcomes(app, now);
  auto [tx, rx] = kvq_base::Channel<StillOutcome>::open();
  // Shared, so the job outlives a thread that fails to start: the lambda is destroyed then, and
  // the catch below still has the pixels to write.
  auto shared = std::make_shared<StillJob>(std::move(job));
  try {
    std::thread writer([shared, tx = std::move(tx)]() mutable {
      // Copied before the job is moved away, as the handler below needs it. An exception that left
      // the thread function would end the program.
      const auto path = shared->path.string();
      try {
        tx.send(still_writer_main(std::move(*shared)));
      } catch (const std::exception& e) {
        // Out of memory while encoding: the still is lost, the program goes on.
        tx.send({path, false, e.what()});
      }
    });
    // The receiver and the thread go into separate lists; the thread id links them again when the
    // outcome arrives.
    p.writers.emplace_back(writer.get_id(), std::move(rx));
    app.window_loop.pending_writers.push_back(std::move(writer));
  } catch (const std::system_error&) {
    // No thread: written here instead.
    if (!still_writer_main(std::move(*shared)).written) p.notice = {std::string(kNotSavedLabel), now};
  }
}

// Does not wait for writers at work: one without an outcome stays in the list for the next call. A
// success leaves the notice alone.
void drain_still_outcomes(state::AppState& app, std::chrono::steady_clock::time_point now) {
  auto& photo = app.photo_controls;
  auto& threads = app.window_loop.pending_writers;
  std::erase_if(photo.writers, [&](auto& writer) {
    const auto outcome = writer.second.try_recv();
    if (!outcome) return false;
    if (!outcome->written) photo.notice = {std::string(kNotSavedLabel), now};
    // Its outcome was its last word: the thread is ending.
    const auto t = std::find_if(threads.begin(), threads.end(), [&](auto& th) { return th.get_id() == writer.first; });
    if (t != threads.end()) {
      // A std::thread has to be joined before it is erased, since destroying a joinable one ends
      // the program.
      t->join();
      threads.erase(t);
    }
    return true;
  });
}

}  // namespace open_driftmoor::app::photo::still
