#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "kvq_testkit/crp_meshes.hpp"
#include "kvq_testkit/crp_track_payloads.hpp"
#include "kvq_testkit/edg.hpp"

// A whole synthetic track of the title's data: geometry, textures, the .map,
// the scenes, edges, keys and sky files, and the race-time files beside
// them. Written below a data root (the folder holding GameData), it is what
// the track loader and the demo data set run on.
namespace kvq_testkit::track {

// The "Vis " occluder chunk of the CRP: absent, whole, with fewer records
// than its count promises, or with a size word that claims more bytes than
// the file holds.
enum class VisChunk : std::uint8_t { None, Good, Short, OverClaiming };

// What the track scene build reads beside the meshes. The defaults write the
// same files as before.
struct SceneOptions {
  bool self_lit = true;  // the road's colour op 0x8011 (32785) marks a track lit by its data
  // The colour ops' colours (bytes B, G, R, A), which every vertex of the
  // road and of the grass takes in place of its baked light.
  std::array<std::uint8_t, 4> road_colour{0x40, 0x50, 0x60, 0xFF};
  std::array<std::uint8_t, 4> grass_colour{0x10, 0xA0, 0x20, 0xFF};
  VisChunk vis = VisChunk::None;
  std::size_t occluders = 2;  // records of a "Vis " chunk
  bool base_lods = false;     // two Base level records on every ground article
  // Base data of the barrier cut to this many bytes (111 is one short of a record).
  std::optional<std::size_t> barrier_base_size;
  bool library = true;        // the barrier is a library article (Base flag 0x8000)
  bool library_keys = false;  // the barrier carries a key list ("Anqt")
  bool start_instances = true;  // the start scenes place the barrier
  std::string header;         // lines of the .map's "header" section; empty: no section
  std::string animdefs;       // animdefs.txt in place of the default one
  // A knock-over sign article (key kSmackableSignKey, its own animation
  // entry) with its corner at this point; none: no sign.
  std::optional<std::array<float, 3>> smackable_sign;
  // A trackside particle element of kind kSmokeElementKind at this point,
  // in both start scenes; none: no element.
  std::optional<std::array<float, 3>> smoke_element;
};

// A strip of ground quads in world positions: quad k spans near_edge[k],
// far_edge[k], far_edge[k + 1], near_edge[k + 1] (with far_edge to the
// right of near_edge seen along the strip, the tiles' winding).
struct GroundStrip {
  std::uint16_t group = 0;  // 0: the "road" data buffer, 1: "grass"
  std::vector<std::array<float, 3>> near_edge;
  std::vector<std::array<float, 3>> far_edge;
  std::uint32_t light = 0xFF808080u;  // every vertex's baked light, ARGB
};

struct TrackFolderOptions {
  std::string name = "Harbour";
  std::size_t tiles = 3;           // ground tiles along each side, 10 units each
  std::size_t textures = 4;        // entries of the .fsh (the .env has half, at least 1)
  std::uint16_t texture_side = 8;  // pixels; the .fsh stores two levels
  bool packed = false;             // the .crp and both texture files as RefPack streams
  bool upper_case = false;         // file names stored in upper case
  SceneOptions scene;
  // Further level entries of the .crp (tag, data, record count), after the others.
  struct ExtraEntry {
    std::string tag;
    std::vector<std::uint8_t> data;
    std::uint32_t count = 0;
  };
  std::vector<ExtraEntry> extra_entries;
  // The first words of the "road" and "grass" data buffers: the surface
  // word of their triangles (low nibble the surface kind; 0 is no ground).
  std::uint32_t road_surface = 0;
  std::uint32_t grass_surface = 0;
  bool ground_tiles = true;          // the tiles × tiles ground articles
  std::vector<GroundStrip> ground;   // further ground articles, one a strip
  // Materials after "road" and "grass" (groups 2, 3, ...): a name, the
  // four-byte texture tag and the surface word.
  struct ExtraMaterial {
    std::string name;
    std::string texture;
    std::uint32_t surface = 0;
  };
  std::vector<ExtraMaterial> extra_materials;
  // Named one-colour images after the numbered ones of the track's .fsh.
  struct ExtraTexture {
    std::string name;
    std::array<std::uint8_t, 4> rgba{};
  };
  std::vector<ExtraTexture> extra_textures;
  std::vector<kvq_testkit::crp::FlareEffectLayout> flares;  // one article of flares, when any
  std::vector<crp_meshes::MeshArticlePlan> meshes;         // free meshes, after the strips
  std::vector<EdgRow> edges;         // the .edg rows; empty: two short walls
};

// The geometry: `tiles` × `tiles` ground articles (two levels of detail, the
// data buffers "road" and "grass" in turn), a sign that does not collide and
// a barrier article keyed 7 for the scenes to place. Each drawn primitive is
// one quad as an indexed list of two triangles.
std::vector<std::uint8_t> track_crp(const TrackFolderOptions& options);
inline constexpr std::uint32_t kBarrierKey = 7;
inline constexpr std::uint32_t kSmackableSignKey = 9;
inline constexpr char kSmokeElementKind[] = "SMOK";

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

// A track the size of a real one for benchmarks: `sections` ground articles
// of `quads` quads each (two triangles a quad), 10 units apart on a square
// grid, each with one Base level, and the barrier library article.
std::vector<std::uint8_t> large_track_crp(std::size_t sections, std::size_t quads);

// A mission scene of `count` placed objects of the article `number`, one unit
// apart along x; the race set-up adds it as an extra scene (kind 1).
std::string mission_scene(std::size_t count, std::uint32_t number);

// An animation definition named by `number` with the collision class and one
// piece of the given playback rate.
std::string anim_definition(std::uint32_t number, std::string_view collidetype, float playbackrate);

// Writes GameData/Track/<name>.* with Sky/, racer/work/ and GameData/Render/
// below `root`; folders are created as needed.
void write_track_folder(const std::filesystem::path& root,
                        const TrackFolderOptions& options = TrackFolderOptions{});

// The file's path below `root` as write_track_folder named it (upper-cased
// when asked), e.g. "GameData/Track/Harbour.crp".
std::filesystem::path track_file(const std::filesystem::path& root,
                                 const TrackFolderOptions& options, const std::string& suffix);

}  // namespace kvq_testkit::track
