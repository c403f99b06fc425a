#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A whole synthetic track of the title's data: geometry, textures, the .map,
// the scenes, edges, keys and sky files, and the race-time files beside
// them. Written below a data root (the folder holding GameData), it is what
// the track loader and the demo data set run on.
namespace kvq_testkit::track {

struct TrackFolderOptions {
  std::string name = "Harbour";
  std::size_t tiles = 3;           // ground tiles along each side, 10 units each
  std::size_t textures = 4;        // entries of the .fsh (the .env has half, at least 1)
  std::uint16_t texture_side = 8;  // pixels; the .fsh stores two levels
  bool packed = false;             // the .crp and both texture files as RefPack streams
  bool upper_case = false;         // file names stored in upper case
};

// The geometry: `tiles` × `tiles` ground articles (two levels of detail, the
// data buffers "road" and "grass" in turn), a sign that does not collide and
// a barrier article keyed 7 for the scenes to place. Each drawn primitive is
// one quad as an indexed list of two triangles.
std::vector<std::uint8_t> track_crp(const TrackFolderOptions& options);
inline constexpr std::uint32_t kBarrierKey = 7;

// An FSH file of `entries` 32-bit images, each with `levels` stored levels.
std::vector<std::uint8_t> texture_file(std::size_t entries, std::uint16_t side, unsigned levels,
                                       char prefix);

// Scene texts: the forward start places the barrier twice (the second
// scaled (2, 1, 1) at (10, 0, 5)), the backward start once, the cameras
// scene holds one camera.
std::string forward_start_scene();
std::string backward_start_scene();
std::string cameras_scene();

// A "night.psh" holding one "nght" entry whose picture bytes count up from
// `first`.
std::vector<std::uint8_t> night_psh(std::uint8_t first = 0);

// Writes GameData/Track/<name>.* with Sky/, racer/work/ and GameData/Render/
// below `root`; folders are created as needed.
void write_track_folder(const std::filesystem::path& root,
                        const TrackFolderOptions& options = TrackFolderOptions{});

// The file's path below `root` as write_track_folder named it (upper-cased
// when asked), e.g. "GameData/Track/Harbour.crp".
std::filesystem::path track_file(const std::filesystem::path& root,
                                 const TrackFolderOptions& options, const std::string& suffix);

}  // namespace kvq_testkit::track
