/*
 * Writes the physics trace of fixture races into a temporary folder and checks the text that lands
 * on disk. A step goes through write_step_trace, which feeds a main comma-separated table and side
 * files named by adding .whl, .cap and .specs to its path. The tests read those files back as
 * lines and cells, or hand the trace a temporary stream to catch its markers. Row and number
 * formats are also checked directly, without a race. The last test works on the trace shared by
 * the whole process, so it opens and flushes those files itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kvq_physics/random.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "race_fixture.hpp"

namespace physics_trace_test {

using namespace open_driftmoor::app::glue::pa_trace::trace_files;
using open_driftmoor::app::state::AppState;
namespace fs = std::filesystem;
namespace ts = open_driftmoor::testing;

// Binary mode keeps line ends as written, so contents compare byte for byte. A path that cannot be
// opened gives an empty string, the same as an empty file.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The newline is dropped from each line and a final newline adds no empty entry: "a\nb\n" gives
// two lines, so sizes below count written lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

// An empty cell after a last comma would be lost ("a,b," gives two cells), so the column counts
// below also need the last column to be filled.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string c; std::getline(s, c, ',');) out.push_back(c);
  return out;
}

// Returns the whole stream from its start, not just what is new since the last call. The flush
// must come before the rewind and the reads, and reading up to the end lets the caller write to
// the same stream again.
std::string stream_text(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  // The character stays an int until after the test, since a byte of 0xFF held in a char could be
  // taken for EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

TEST(PhysicsTrace, FirstStepWritesHeaderRowsWheelsSharedValueAndSpecs) {
  kvq_testkit::TempDir dir;
  const auto p = (dir.path() / "pa.csv").string();
  AppState app;
  ts::RaceShape shape;
  shape.opponents = 2;
  shape.cops = 2;
  shape.traffic = 2;
  ts::build_race(app, shape);
  const auto rng_before = kvq_physics::random::random_state();
  PhysicsTrace trace(p, false);
  write_step_trace(trace, app.race, -1);
  EXPECT_EQ(kvq_physics::random::random_state(), rng_before);  // read, never drawn

  const auto rows = lines_of(read_all(p));
  // The header, the player, two opponents, two cops and two traffic cars make 8 lines. Column 1
  // numbers the cars straight through all four groups, so it equals the line index less one.
  ASSERT_EQ(rows.size(), 1u + 1 + 2 + 2 + 2);
  // The header constant ends in a newline, which lines_of has taken off, so it is put back for the
  // comparison.
  EXPECT_EQ(rows[0] + "\n", kPaTraceHeader);
  EXPECT_EQ(cells(rows[0]).size(), 69u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto c = cells(rows[i]);
    ASSERT_EQ(c.size(), 69u) << rows[i];
    EXPECT_EQ(c[0], "-1");
    EXPECT_EQ(c[1], std::to_string(i - 1));
    EXPECT_EQ(c[46], std::to_string(rng_before));
  }
  // Cops first, then traffic: rows 4 and 5 hold the cops, 6 and 7 the traffic.
  const auto& cop = app.race.police->cops[1];
  EXPECT_EQ(cells(rows[5])[2], fmt::format("{:.6f}", cop.position.x));
  EXPECT_EQ(cells(rows[5])[24], std::to_string(cop.slice));
  const auto& tr = app.race.traffic->cars[0];
  EXPECT_EQ(cells(rows[6])[4], fmt::format("{:.6f}", tr.position.z));
  EXPECT_EQ(cells(rows[6])[23], fmt::format("{:.6f}", tr.speed));

  const auto whl = lines_of(read_all(p + ".whl"));
  // Five lines although seven cars are racing: this side file does not grow with the field.
  // Finding the prefix at position 0 is a starts-with test.
  ASSERT_EQ(whl.size(), 5u);
  EXPECT_EQ(whl[0].rfind("-1 0 hd ", 0), 0u) << whl[0];
  EXPECT_EQ(whl[4].rfind("-1 car ch ", 0), 0u) << whl[4];
  EXPECT_NE(whl[4].find(" plane_n Vec3("), std::string::npos);
  EXPECT_EQ(read_all(p + ".cap"), fmt::format("-1 0.000000 {:.6f} 0.000000\n", app.race.police->lane_limit_seen));
  const auto specs = read_all(p + ".specs");
  EXPECT_NE(specs.find("\ncar rows Vec3("), std::string::npos);
  EXPECT_EQ(specs, specs_dump_text(app.race));
}

// With three opponents and neither police nor traffic the table holds the header and four rows.
// The second number of the .cap line, taken from the police in the test above, is then zero.
TEST(PhysicsTrace, RacersOnlyWithoutPoliceAndTraffic) {
  kvq_testkit::TempDir dir;
  const auto p = (dir.path() / "pa.csv").string();
  AppState app;
  ts::RaceShape shape;
  shape.opponents = 3;
  ts::build_race(app, shape);
  PhysicsTrace trace(p, false);
  write_step_trace(trace, app.race, -1);
  EXPECT_EQ(lines_of(read_all(p)).size(), 1u + 4);
  EXPECT_EQ(read_all(p + ".cap"), "-1 0.000000 0.000000 0.000000\n");
}

// The dump lists the player's slice with up to two on either side, cut off at the ends of the
// track. Slice 0 gives 0 to 2, slice 1 gives 0 to 3, and the last slice gives n - 3 to n - 1.
TEST(PhysicsTrace, SpecsDumpSlicesAroundThePlayer) {
  AppState app;
  ts::build_race(app);
  const std::uint64_t n = app.race.track->slices.size();
  // The cases count in unsigned numbers, so a track shorter than three slices would make n - 3
  // wrap round.
  ASSERT_GE(n, 5u);
  struct Case {
    std::uint64_t slice, first, last;
  };
  for (const Case c : {Case{0, 0, 2}, Case{1, 0, 3}, Case{n - 1, n - 3, n - 1}}) {
    app.race.player_car->progress->slice = c.slice;
    const auto text = specs_dump_text(app.race);
    std::vector<std::uint64_t> seen;
    for (const auto& l : lines_of(text))
      if (l.rfind("slice ", 0) == 0) seen.push_back(std::stoull(l.substr(6)));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), c.first) << c.slice;
    EXPECT_EQ(seen.back(), c.last) << c.slice;
    // First, last and count are checked together: slices 0 to 3 must come as four lines, so a gap
    // inside the window shows up as well.
    EXPECT_EQ(seen.size(), c.last - c.first + 1);
  }
  // Without progress the player has no slice to centre the window on, and the dump then has no
  // slice line.
  app.race.player_car->progress.reset();
  EXPECT_EQ(specs_dump_text(app.race).find("slice "), std::string::npos);
}

// Markers are asked for in all three traces, yet only the one whose table could be opened writes
// them. All share one stream, so the final text also proves that the first two stayed silent.
TEST(PhysicsTrace, MarkersOnlyWhileTheTraceIsOn) {
  kvq_testkit::TempDir dir;
  AppState app;
  ts::build_race(app);
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  {
    PhysicsTrace off(std::nullopt, true, err);
    write_step_trace(off, app.race, -1);
    EXPECT_EQ(stream_text(err), "");
  }
  {
    // A missing folder: the trace is absent, silently.
    PhysicsTrace missing((dir.path() / "no" / "pa.csv").string(), true, err);
    write_step_trace(missing, app.race, -1);
    EXPECT_EQ(stream_text(err), "");
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
  }
  PhysicsTrace on((dir.path() / "pa.csv").string(), true, err);
  write_step_trace(on, app.race, -1);
  write_step_trace(on, app.race, 0);
  EXPECT_EQ(stream_text(err), "ROW -1\nROW 0\n");
  std::fclose(err);
}

// The header is written once, while the step label simply follows the caller. A label of -1 can
// therefore occur several times in one table and marks the start of another race.
TEST(PhysicsTrace, ALaterRaceAppendsAndStartsAgainAtMinusOne) {
  kvq_testkit::TempDir dir;
  const auto p = (dir.path() / "pa.csv").string();
  AppState app;
  ts::RaceShape shape;
  shape.opponents = 0;
  ts::build_race(app, shape);
  PhysicsTrace trace(p, false);
  for (const std::int64_t t : {-1, 0, 1, -1}) write_step_trace(trace, app.race, t);
  const auto rows = lines_of(read_all(p));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0] + "\n", kPaTraceHeader);
  std::vector<std::string> labels;
  for (std::size_t i = 1; i < rows.size(); ++i) labels.push_back(cells(rows[i])[0]);
  EXPECT_EQ(labels, (std::vector<std::string>{"-1", "0", "1", "-1"}));
}

TEST(PhysicsTrace, AFailureUnderTheWheelLockSkipsThatOutputOnly) {
  kvq_testkit::TempDir dir;
  const auto p = (dir.path() / "pa.csv").string();
  AppState app;
  ts::RaceShape shape;
  shape.opponents = 0;
  ts::build_race(app, shape);
  PhysicsTrace trace(p, false);
  write_step_trace(trace, app.race, -1);
  try {
    // The exception leaves the scope while the lock is held, so the lock is released by unwinding.
    // That is what marks the file broken, and the mark stays for the steps that follow.
    TraceLock held(trace.wheels);
    throw std::runtime_error("failure while held");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(trace.wheels.broken);
  write_step_trace(trace, app.race, 0);
  // The main table has its header and two rows and .cap has two lines, while .whl keeps the five
  // lines of the first step.
  EXPECT_EQ(lines_of(read_all(p)).size(), 3u);
  EXPECT_EQ(lines_of(read_all(p + ".whl")).size(), 5u);
  EXPECT_EQ(lines_of(read_all(p + ".cap")).size(), 2u);
  // A broken main table skips everything, markers included.
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  // Markers are switched on only now, so the empty stream below is due to the broken main table
  // and not to markers being off.
  trace.marker_stream = err;
  trace.rng_markers = true;
  trace.main.broken = true;
  write_step_trace(trace, app.race, 1);
  EXPECT_EQ(stream_text(err), "");
  EXPECT_EQ(lines_of(read_all(p + ".cap")).size(), 2u);
  std::fclose(err);
}

// Builds one row from a hand-filled vehicle and checks cells by column index. The sign of a
// negative zero must survive, and 1234.5678 comes out with three decimals as 1234.568.
TEST(PhysicsTraceRow, NumberFormsAndColumnCount) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  kvq_physics::vehicle::Vehicle car;
  car.position = {1.5f, -2.25f, 100.0f};
  car.velocity = {0.0f, -0.0f, 0.0f};
  car.rpm = 1234.5678f;
  car.steer = -126;
  car.throttle_raw = 0;
  car.brake_raw = 255;
  car.gear = 3;
  car.damage[9] = 12.34567f;
  {
    TraceWriter w(f);  // owns the stream from here
    EXPECT_TRUE(write_car_trace_row(w, -1, 4, car));
    EXPECT_GT(w.buffered(), 0u);  // never flushed by the row
    // Rows wait in the writer's buffer, so it must be flushed before the stream is read. The
    // reading stays inside this block because the writer owns the stream.
    w.flush();
    const auto text = stream_text(f);
    ASSERT_EQ(text.back(), '\n');
    const auto c = cells(text.substr(0, text.size() - 1));
    ASSERT_EQ(c.size(), 69u);
    EXPECT_EQ(c[0], "-1");
    EXPECT_EQ(c[1], "4");
    EXPECT_EQ(c[2], "1.500000");
    EXPECT_EQ(c[3], "-2.250000");
    EXPECT_EQ(c[5], "0.000000");
    EXPECT_EQ(c[6], "-0.000000");
    EXPECT_EQ(c[13], "1.000000");  // fz of the identity frame
    EXPECT_EQ(c[15], "1.000000");  // uy
    EXPECT_EQ(c[17], "1234.568");
    EXPECT_EQ(c[18], "3");
    EXPECT_EQ(c[19], "-126");
    EXPECT_EQ(c[20], "0");
    EXPECT_EQ(c[21], "255");
    EXPECT_EQ(c[46], std::to_string(kvq_physics::random::random_state()));
    EXPECT_EQ(c[68], "12.3457");
  }
}

TEST(PhysicsTraceRow, FixedFormMatchesFmt) {
  // Hand-picked edge cases: signed zeros, values that round to zero, infinities, NaN and ties.
  // 0.0625 lies exactly between 0.062 and 0.063 at three decimals, and from 8388608 up a float has
  // no fraction left.
  std::vector<float> values = {0.0f, -0.0f, 1234.5678f, 0.5f, -0.5f, 0.0000005f, -0.0000004f, 2.5e-7f, 1e20f, -3e38f,
                               std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(), 0.0625f, 0.00050000002f, 8388607.5f};
  std::uint32_t bits = 0x12345678u;
  for (int i = 0; i < 20000; ++i) {
    // The sequence wraps at 32 bits and starts from a fixed seed, so a failing value turns up
    // again on the next run.
    bits = bits * 1664525u + 1013904223u;
    float f;
    // Sign and mantissa bits are kept and the exponent field is forced into 100 to 163. Magnitudes
    // then run from 2^-27 to just under 2^37, with no infinity or NaN among them.
    std::uint32_t b = (bits & 0x807FFFFFu) | (((bits >> 23) % 64 + 100) << 23);  // exponents near 1
    std::memcpy(&f, &b, sizeof f);
    values.push_back(f);
  }
  for (const float f : values)
    for (const int d : {3, 4, 6}) {
      std::string got;
      append_fixed(got, f, d);
      ASSERT_EQ(got, fmt::format("{:.{}f}", f, d)) << d;
    }
}

// Two runs of the fixture with the trace on write the same bytes.
std::string traced_run(const fs::path& p) {
  AppState app;
  ts::RaceShape shape = ts::full_field();
  ts::build_race(app, shape);
  ts::drive_field_by_ai(app);
  PhysicsTrace trace(p.string(), false);
  for (int i = 0; i < 48; ++i) {
    // The label is the tick less one, so tick 0 gives -1. The cast to a signed type comes first,
    // or the subtraction would wrap.
    write_step_trace(trace, app.race, static_cast<std::int64_t>(app.race.race_tick) - 1);
    open_driftmoor::app::simulate::step_race(app);
  }
  // The trace is still open here, so rows held in the main table's buffer have to reach the disk
  // before the files are read.
  trace.main.writer->flush();
  return read_all(p) + read_all(p.string() + ".whl") + read_all(p.string() + ".cap") + read_all(p.string() + ".specs");
}

TEST(PhysicsTrace, TwoTracedRunsOfTheFixtureMatch) {
  kvq_testkit::TempDir dir;
  const auto a = traced_run(dir.path() / "a.csv");
  const auto b = traced_run(dir.path() / "b.csv");
  // The size check keeps two empty results from passing as a match.
  EXPECT_GT(a.size(), 10000u);
  EXPECT_EQ(a, b);
}

// The flush of a race's end and a clean exit reaches the process's physics
// trace, main table and side files alike; before it the rows wait in the
// buffers. (The test process runs without KVQ_PA_TRACE, so these files are
// opened here alone.)
TEST(PhysicsTrace, TheFlushOfTheRaceEndReachesTheProcessTrace) {
  kvq_testkit::TempDir dir;
  const std::string p = (dir.path() / "process.csv").string();
  PhysicsTrace& trace = process_physics_trace();
  ASSERT_FALSE(trace.path);
  struct Case {
    TraceFile& file;
    const TraceSpec& kind;
    std::string path;
  } cases[] = {{trace.main, kPaTrace, p}, {trace.wheels, kPaTraceWheels, p + ".whl"}, {trace.cap, kPaTraceCap, p + ".cap"}};
  for (auto& c : cases) {
    // Each call gets the plain path p. The kind supplies the suffix, as the separate path member
    // used for reading back shows.
    ensure_open_path(c.file, p, c.kind);
    TraceLock lock(c.file);
    ASSERT_NE(lock.writer(), nullptr) << c.path;
    ASSERT_TRUE(lock.writer()->write("row\n"));
  }
  // The main table reads as empty too, so its header is still in the buffer along with the row.
  for (const auto& c : cases) EXPECT_EQ(read_all(c.path), "") << c.path;
  flush_all_traces();
  EXPECT_EQ(read_all(p), std::string(kPaTraceHeader) + "row\n");
  EXPECT_EQ(read_all(p + ".whl"), "row\n");
  EXPECT_EQ(read_all(p + ".cap"), "row\n");
}

}  // namespace physics_trace_test
