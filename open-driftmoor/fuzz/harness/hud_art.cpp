// A DashHud folder with one file replaced by the input (its first byte picks
// which), loaded through load_hud_art and build_track_map on the recording
// front; the track's route points come from the input's floats.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "kvq_fuzz.hpp"
#include "kvq_testkit/dash_hud.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "open_driftmoor/hud/art.hpp"

namespace {

namespace art = open_driftmoor::hud::art;
namespace dh = kvq_testkit::dash_hud;

struct Folder {
  std::filesystem::path root;
  std::vector<dh::NamedFile> files;
  // mkdtemp rewrites the X's in place, so the name has to be a writable array. The file list must
  // be filled before write_all walks it.
  Folder() {
    char name[] = "/tmp/kvq-fuzz-hud-XXXXXX";
    root = ::mkdtemp(name);
    files = dh::dash_hud_files();
    write_all();
  }
  void write(const std::string& file, std::span<const std::uint8_t> bytes) const {
    // Truncation keeps a short input from leaving the tail of longer earlier contents, and the
    // stream closes on return, before the loader opens the file.
    std::ofstream f(root / "GameData" / "DashHud" / file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void write_all() const {
    std::filesystem::create_directories(root / "GameData" / "DashHud");
    for (const auto& [file, bytes] : files) write(file, bytes);
  }
  // The error_code overload reports a failed removal through e; an exception leaving a destructor
  // would end the process.
  ~Folder() {
    std::error_code e;
    std::filesystem::remove_all(root, e);
  }
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Written before the first run, so its bytes are not charged to one.
const Folder folder;

void run(std::span<const std::uint8_t> in) {
  if (in.empty()) return;
  // One byte drives three choices: the whole value picks the file, while bits 7 and 6 also set
  // night and miles per hour below. With ten files, 0xC3 (195) would pick index 5 and set both.
  const auto& [file, original] = folder.files[in[0] % folder.files.size()];
  const auto body = in.subspan(1);
  folder.write(file, body);

  auto front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 640, 480);
  art::LoadOptions options;
  // The fixed-extent span requires 36 bytes, hence the size test first. These bytes are also the
  // start of the replaced file.
  if (body.size() >= 36) options.dials = art::parse_car_dials(std::span<const std::uint8_t, 36>(body.data(), 36));
  options.night = (in[0] & 0x80) != 0;
  options.miles_per_hour = (in[0] & 0x40) != 0;
  auto hud = art::load_hud_art(front, folder.root, options);
  // Restored before the early return, so a rejected input cannot leave its bytes in the folder for
  // the next run.
  folder.write(file, original);
  if (!hud) return;
  for (const auto& p : hud->icons) check(!p.present || (p.width >= 1.0f && p.height >= 1.0f));

  kvq_game::race::RaceTrack track;
  // Eight bytes make one slice, x then z: 20 bytes give two slices and the last four are dropped.
  // The copied floats may be NaN or infinite, which is why the map's radius and centre are tested
  // for being finite.
  for (std::size_t at = 0; at + 8 <= body.size() && track.slices.size() < 512; at += 8) {
    kvq_game::race::TrackSlice s{};
    std::memcpy(&s.position.x, body.data() + at, 4);
    std::memcpy(&s.position.z, body.data() + at + 4, 4);
    track.route.push_back(track.slices.size() * 7 % (track.slices.size() + 2));  // some past the table's end
    track.slices.push_back(s);
  }
  art::build_track_map(*hud, front, track);
  if (hud->track_map) {
    check(hud->track_map_points.size() >= 2);
    check(std::isfinite(hud->track_map->radius) && hud->track_map->radius >= 200.0f);
    check(std::isfinite(hud->track_map->centre_x) && std::isfinite(hud->track_map->centre_z));
  }
  art::release_hud_art(*hud, front);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
