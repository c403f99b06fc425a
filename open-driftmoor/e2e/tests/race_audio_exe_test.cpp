// The demo race heard through the program: its mix dumped tick by tick
// (KVQ_AUDIO_DUMP with KVQ_AUDIO_DUMP_TICKS), read back and measured, and
// the same race muted and re-simulated without sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace race_audio_exe_test {

namespace fs = std::filesystem;
using kvq_testkit::EnvChanges;
using kvq_testkit::run_child;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dump's frames as mono samples (the two channels averaged).
std::vector<float> mono_of(const std::string& bytes) {
  std::vector<float> out;
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const auto sample = [&](std::size_t k) {
      const auto lo = static_cast<std::uint8_t>(bytes[k]);
      const auto hi = static_cast<std::uint8_t>(bytes[k + 1]);
      return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))));
    };
    out.push_back(0.5f * (sample(at) + sample(at + 2)));
  }
  return out;
}

double rms(std::span<const float> s) {
  double sum = 0.0;
  for (float v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// Rising crossings of the window's mean with a hysteresis of a fifth of its
// level, per frame: the engine tone's pitch, above the quieter sounds.
double crossing_rate(std::span<const float> s) {
  double mean = 0.0;
  for (float v : s) mean += v;
  mean /= static_cast<double>(s.size());
  const double band = 0.2 * rms(s);
  bool low = false;
  std::size_t crossings = 0;
  for (float v : s) {
    const double x = v - mean;
    if (x < -band) low = true;
    if (low && x > band) {
      ++crossings;
      low = false;
    }
  }
  return static_cast<double>(crossings) / static_cast<double>(s.size());
}

struct RecordRow {
  std::int64_t tick = 0;
  double speed = 0.0;  // m/s in the ground plane
  double rpm = 0.0;
  int gear = 0;
};

// --record rows: tick,throttle,brake,steer,handbrake,x,y,z,vx,vy,vz,rpm,gear,slice.
std::vector<RecordRow> record_rows(const std::string& text) {
  std::vector<RecordRow> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream cs(line);
    std::string cell;
    while (std::getline(cs, cell, ',')) cells.push_back(cell);
    if (cells.size() < 14 || cells[0].empty() || (cells[0][0] != '-' && !std::isdigit(cells[0][0]))) continue;
    RecordRow r;
    r.tick = std::stoll(cells[0]);
    const double vx = std::stod(cells[8]);
    const double vz = std::stod(cells[10]);
    r.speed = std::sqrt(vx * vx + vz * vz);
    r.rpm = std::stod(cells[11]);
    r.gear = std::stoi(cells[12]);
    rows.push_back(r);
  }
  return rows;
}

class RaceAudioExe : public ::testing::Test {
 protected:
  void SetUp() override {
    kvq_testkit::demo::write_demo_data(data_);
    fs::create_directories(dir_.path() / "run");
    fs::permissions(dir_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  EnvChanges env() const {
    return EnvChanges{{"KVQ_NO_FOCUS", "1"},
                      {"SDL_VIDEODRIVER", "dummy"},
                      {"WGPU_BACKEND", "vulkan"},
                      {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()},
                      {"KVQ_GUARD", "0"},
                      {"KVQ5_SAVE_DIR", (dir_.path() / "save").string()},
                      {"HOME", (dir_.path() / "home").string()},
                      {"XDG_DATA_HOME", (dir_.path() / "xdg").string()},
                      {"KVQ5_GAME_PATH", data_.string()},
                      {"KVQ_AUTOPILOT", "ai"},
                      // Heard from the bumper: the listener rides the car, so
                      // the engine's level and layer blend do not hang on
                      // where a chase camera stands behind the car's body.
                      {"KVQ_VIEW", "0"},
                      {"KVQ_AUDIO_DUMP", std::nullopt},
                      {"KVQ_AUDIO_DUMP_TICKS", std::nullopt},
                      {"KVQ_PA_LOOPS", std::nullopt},
                      {"KVQ_PA_FE0", std::nullopt},
                      {"KVQ_SOUND", std::nullopt},
                      {"KVQ_ENH", std::nullopt},
                      {"KVQ_LOG", std::nullopt},
                      {"KVQ_RESIM_GPU", std::nullopt},
                      {"KVQ_NO_LOG_FILE", "1"}};
  }
  kvq_testkit::TempDir dir_;
  fs::path data_ = dir_.path() / "title";
};

TEST_F(RaceAudioExe, DemoRaceIsHeardItsEnginePitchRisesWithSpeedAndSoundLeavesTheRaceAlone) {
  const fs::path dump = dir_.path() / "mix.raw";
  const fs::path record = dir_.path() / "record.csv";
  const auto race = [&](bool heard, const std::string& name) {
    auto e = env();
    if (heard) {
      e["KVQ_AUDIO_DUMP"] = dump.string();
      e["KVQ_AUDIO_DUMP_TICKS"] = "1";
    }
    const auto package = dir_.path() / (name + ".json");
    auto r = run_child(KVQ_EXE_PATH,
                       {"--autotest", "20", "--record", (dir_.path() / (name + ".csv")).string(), "--resim-package",
                        package.string(), "alps", "abc"},
                       e);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  };
  const auto heard = race(true, "record");
  const auto muted = race(false, "muted");
  EXPECT_NE(heard.err.find("WARN kvq_audio::mixer::output: audio: offline dump (KVQ_AUDIO_DUMP), no device"),
            std::string::npos)
      << heard.err;
  EXPECT_NE(muted.err.find("INFO kvq_audio::mixer::output: audio: muted test run"), std::string::npos) << muted.err;
  EXPECT_NE(heard.err.find("INFO kvq_audio::engine: engine sound loaded set=\"abc\""), std::string::npos) << heard.err;
  EXPECT_EQ(heard.err.find("audio disabled"), std::string::npos) << heard.err;

  // Sound never touches the race: heard, muted and re-simulated without any
  // sound, the reports (with their hashes) are the same bytes.
  ASSERT_TRUE(heard.out.starts_with(R"({"status":"ok",)")) << heard.out;
  EXPECT_NE(heard.out.find(R"("hashes":[[)"), std::string::npos) << heard.out;
  EXPECT_EQ(muted.out, heard.out);
  const auto resim = run_child(KVQ_EXE_PATH, {"--resim", (dir_.path() / "record.json").string()}, env());
  ASSERT_EQ(resim.exit_code, 0) << resim.err;
  EXPECT_EQ(resim.out, heard.out);

  // The dump: the race tick of its first frame, then (rate x ticks / 64)
  // frames in all, at the mix rate.
  const std::string first = "audio dump: the first tick of mix (KVQ_AUDIO_DUMP_TICKS) game_tick=";
  const auto at = heard.err.find(first);
  ASSERT_NE(at, std::string::npos) << heard.err;
  const std::int64_t first_tick = std::stoll(heard.err.substr(at + first.size()));
  const std::vector<float> mix = mono_of(slurp(dump));
  const auto rows = record_rows(slurp(record));
  ASSERT_GT(rows.size(), 500u);
  const double ticks = static_cast<double>(rows.back().tick - first_tick + 1);
  double rate = 0.0;
  for (const double r : {11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0}) {
    if (std::abs(r * ticks / 64.0 - static_cast<double>(mix.size())) < r / 4.0) rate = r;
  }
  ASSERT_GT(rate, 0.0) << mix.size() << " frames over " << ticks << " ticks from tick " << first_tick;
  const auto window = [&](std::int64_t tick) {
    const auto from = static_cast<std::size_t>(std::max<double>(0.0, rate * static_cast<double>(tick - first_tick - 6) / 64.0));
    const auto to = std::min(mix.size(), static_cast<std::size_t>(rate * static_cast<double>(tick - first_tick + 6) / 64.0));
    return std::span<const float>(mix).subspan(std::min(from, to), to - std::min(from, to));
  };

  // Two moments of the first gear after the start: moving off, and the
  // last tick before the first change up, faster and at higher revs.
  std::size_t a = 0;
  while (a < rows.size() && (rows[a].tick < 448 || rows[a].speed < 1.0)) ++a;
  ASSERT_LT(a, rows.size());
  std::size_t b = a;
  while (b + 1 < rows.size() && rows[b + 1].gear == rows[a].gear) ++b;
  ASSERT_GT(rows[b].tick - rows[a].tick, 24) << "gear " << rows[a].gear;
  ASSERT_GT(rows[b].speed, rows[a].speed + 2.0);
  ASSERT_GT(rows[b].rpm, rows[a].rpm);
  const auto slow = window(rows[a].tick);
  const auto fast = window(rows[b].tick);
  ASSERT_FALSE(slow.empty());
  ASSERT_FALSE(fast.empty());
  // Not silent while the engine runs.
  EXPECT_GT(rms(slow), 300.0);
  EXPECT_GT(rms(fast), 300.0);
  EXPECT_GT(crossing_rate(fast), 1.15 * crossing_rate(slow))
      << "ticks " << rows[a].tick << " (" << rows[a].speed << " m/s, " << rows[a].rpm << " rpm) and " << rows[b].tick
      << " (" << rows[b].speed << " m/s, " << rows[b].rpm << " rpm)";
}

}  // namespace race_audio_exe_test

namespace race_audio_exe_test {

// The loops trace's lines of one kind: a one-shot's rendering by tick, and
// the loop rows (tick, byte, 64-bit field, level).
struct LoopsTrace {
  std::vector<std::pair<std::int64_t, std::string>> oneshots;
  struct Loop {
    std::int64_t tick = 0;
    unsigned byte = 0;
    std::uint64_t value = 0;
    std::int64_t level = 0;
  };
  std::vector<Loop> loops;
};

LoopsTrace read_loops_trace(const std::string& text) {
  LoopsTrace t;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    if (line.starts_with("# ")) {
      std::string hash, word;
      std::int64_t tick = 0;
      ls >> hash >> tick >> word;
      if (word != "oneshot") continue;
      std::string rest;
      std::getline(ls, rest);
      t.oneshots.emplace_back(tick, rest.empty() ? rest : rest.substr(1));
    } else {
      LoopsTrace::Loop l;
      if (ls >> l.tick >> l.byte >> l.value >> l.level) t.loops.push_back(l);
    }
  }
  return t;
}

// The day track's police and its storm heard: a 30-second race from the
// command line with the fe.txt audit (its cop, KVQ_PA_FE0; the cop takes to
// the road after about 21 s), its mix dumped and the loops trace on. The siren starts, its loop plays at a level while the cop is
// near, and every lightning strike the sky flashes is followed by its clap.
TEST_F(RaceAudioExe, DemoRaceWithPoliceIsHeardWithItsSirenAndItsRainWithThunder) {
  const fs::path dump = dir_.path() / "mix.raw";
  const fs::path loops = dir_.path() / "loops.txt";
  auto e = env();
  e["KVQ_AUDIO_DUMP"] = dump.string();
  e["KVQ_AUDIO_DUMP_TICKS"] = "1";
  e["KVQ_PA_LOOPS"] = loops.string();
  e["KVQ_PA_FE0"] = "1";
  const auto r = run_child(KVQ_EXE_PATH, {"--autotest", "30", "alps", "abc"}, e);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("INFO open_driftmoor::app::race_stages: police on duty cars=1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("weather snow=0 rain=0.6"), std::string::npos) << r.err;
  const LoopsTrace trace = read_loops_trace(slurp(loops));

  std::optional<std::int64_t> siren_tick;
  for (const auto& [tick, text] : trace.oneshots) {
    if (text.starts_with("siren start slot=")) {
      siren_tick = tick;
      break;
    }
  }
  ASSERT_TRUE(siren_tick) << "no siren in the loops trace";
  std::int64_t loudest = 0;
  std::size_t rows = 0;
  for (const auto& l : trace.loops) {
    if (l.tick <= *siren_tick) continue;
    ++rows;
    loudest = std::max(loudest, l.level);
  }
  EXPECT_GT(rows, 20u);
  EXPECT_GT(loudest, 6553) << "the siren never rose above a tenth";  // of 65535

  // Each strike arms a clap of 991..999 that plays its delay later.
  std::size_t strikes = 0;
  for (std::size_t i = 0; i < trace.oneshots.size(); ++i) {
    const auto& [tick, text] = trace.oneshots[i];
    if (!text.starts_with("thunder armed patch=")) continue;
    ++strikes;
    const int patch = std::stoi(text.substr(20));
    EXPECT_GE(patch, 991);
    EXPECT_LE(patch, 999);
    const std::string played = "thunder patch=" + std::to_string(patch);
    const auto next = std::find_if(trace.oneshots.begin() + static_cast<std::ptrdiff_t>(i) + 1, trace.oneshots.end(),
                                   [&](const auto& o) { return o.second.starts_with("thunder"); });
    if (next == trace.oneshots.end()) continue;  // struck in the race's last ticks
    EXPECT_EQ(next->second, played) << "tick " << tick;
    EXPECT_GT(next->first, tick);
  }
  EXPECT_GE(strikes, 2u);
  EXPECT_NE(r.err.find("INFO kvq_audio::ambience: thunder patch="), std::string::npos) << r.err;
}

}  // namespace race_audio_exe_test
