#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq_assets/crp_effects.hpp"
#include "kvq_assets/error.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_assets/mesh.hpp"
#include "kvq_assets/texture.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_formats/animdefs.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_formats/edg.hpp"
#include "kvq_formats/ini.hpp"
#include "kvq_formats/level_files.hpp"
#include "kvq_formats/scn.hpp"
#include "kvq_formats/sky.hpp"
#include "kvq_physics/collision.hpp"

// A track's whole file family, read at once on three workers beside the
// caller; its meshes, placed objects and collision triangles; and the few
// track files a race set-up reads later. Track names come from profiles,
// replays and peers: no name here reaches outside the folder it is looked up
// in. Nothing here writes a file or a log line.
namespace kvq_assets::track {

namespace fs = std::filesystem;

using ScnFile = std::vector<kvq_formats::scn::ScnElement>;
using KeyEntry = kvq_formats::level_files::KeyEntry;
using Textures = std::vector<texture::DecodedTexture>;

// ---- finding files ----

// Entry names of a folder, ASCII-lower-cased, mapped to their full paths.
using FolderListing = std::unordered_map<std::string, fs::path>;
using FolderLister = std::function<FolderListing(const fs::path& folder)>;

// Lists the folder once: every entry whose name is valid UTF-8, keyed by its
// lower-cased name (of two names that differ only in case the later listed
// wins). A folder that cannot be listed gives an empty listing; an entry that
// cannot be read ends the listing there.
FolderListing folder_file_index(const fs::path& folder);

// One folder of the title's data with a listing made on the first lookup that
// needs it, and only then. Lookups may run on several threads at once.
class FolderIndex {
 public:
  explicit FolderIndex(fs::path path, FolderLister lister = folder_file_index);
  FolderIndex(const FolderIndex&) = delete;
  FolderIndex& operator=(const FolderIndex&) = delete;

  const fs::path& path() const noexcept { return path_; }
  // The listing, made now when it does not exist yet.
  const FolderListing& listing() const;

 private:
  fs::path path_;
  FolderLister lister_;
  mutable std::once_flag once_;
  mutable FolderListing listing_;
};

// The exact join when it names a file (a link followed), else the listing's
// entry for the lower-cased name. Names that find_file_nocase refuses
// (absolute, with a ".." component or a NUL) give none without a lookup.
std::optional<fs::path> find_in_folder(const FolderIndex& index, std::string_view name);

// The file `name` + `suffix` in the folder, or MissingFile (`dir`, that name).
Result<fs::path> require_track_file(std::string_view name, const FolderIndex& index,
                                    const fs::path& dir, std::string_view suffix);

// Set once before any track loads, for a headless run without a GPU: the
// track textures are then neither looked up nor decoded.
extern std::atomic<bool> skip_track_textures;

// ---- the file set ----

struct TrackCrp {
  fs::path path;
  std::vector<std::uint8_t> bytes;  // RefPack-unpacked when it was packed
  kvq_formats::crp::CrpFile crp;
};

struct TrackTextures {
  Textures textures;      // the ".fsh", each entry with its mip levels
  Textures env_textures;  // the ".env", top levels only
};

struct SkyTextures {
  Textures textures;
  std::vector<std::string> names;
};

Result<TrackCrp> load_track_crp(std::string_view name, const FolderIndex& index,
                                const fs::path& dir);
// `cite` is the folder named by a MissingFile.
Result<TrackTextures> decode_track_textures(const FolderIndex& index, const fs::path& cite,
                                            std::string_view name);
Result<SkyTextures> load_sky_textures(const FolderIndex& sky, std::string_view name);
// None when the file is absent; a present file must read and parse.
Result<std::optional<ScnFile>> read_track_scene(std::string_view name, const FolderIndex& index,
                                                const fs::path& dir, std::string_view suffix);
// The file's entries, or the default two when it is absent or unusable.
std::vector<KeyEntry> read_track_keys(std::string_view name, const FolderIndex& index,
                                      const fs::path& dir, std::string_view suffix);
// The lines of a sky name list: trimmed, without empty lines and "#" comments.
std::vector<std::string> sky_name_lines(std::string_view text);

// ---- loading ----

struct TrackAssets {
  std::string name;
  fs::path dir;
  std::vector<std::uint8_t> crp_bytes;
  kvq_formats::crp::CrpFile crp;
  fs::path crp_path;
  Textures textures;      // empty while released
  Textures env_textures;  // empty while released
  kvq_formats::ini::IniFile map;
  std::vector<KeyEntry> forward_keys;
  std::vector<KeyEntry> backward_keys;
  std::vector<ScnFile> extra_scenes;  // added by the race set-up
  kvq_formats::animdefs::AnimDefs animdefs;
  Textures sky_textures;
  std::vector<std::string> sky_names;
  std::optional<ScnFile> start_scene_forward;
  std::optional<ScnFile> start_scene_backward;
  std::optional<ScnFile> cameras;
  std::optional<kvq_formats::edg::EdgFile> edges;
  std::optional<kvq_formats::sky::SkyBin> sky_settings;
  bool textures_released = false;
  bool backwards = false;
};

// What load_track runs; tests put their own jobs and listers in.
struct TrackLoader {
  std::function<Result<TrackCrp>(std::string_view, const FolderIndex&, const fs::path&)> crp =
      load_track_crp;
  std::function<Result<TrackTextures>(const FolderIndex&, const fs::path&, std::string_view)>
      textures = decode_track_textures;
  std::function<Result<SkyTextures>(const FolderIndex&, std::string_view)> sky = load_sky_textures;
  FolderLister lister = folder_file_index;
};

// Reads the whole family; the first failure in the fixed order is the result,
// and no part of the record survives it. A job thread that panicked panics
// again here, once all three have ended.
Result<TrackAssets> load_track(const GameDataRoot& root, std::string_view name);
Result<TrackAssets> load_track(const GameDataRoot& root, std::string_view name,
                               const TrackLoader& loader);

// Decodes the two track texture lists again when they were released; on a
// failure the record is left as it was.
Result<void> reload_track_textures(TrackAssets& track);
void clear_track_texture_lists(TrackAssets& track);

// ---- meshes ----

// Rows 0 to 3; a point maps to x × row 0 + y × row 1 + z × row 2 + row 3.
using Matrix4 = kvq_base::geometry::Mat4Rows;
inline constexpr Matrix4 kIdentity4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

struct TrackLod {
  std::uint8_t lod = 0;
  std::vector<mesh::MeshPart> meshes;
};

struct TrackPart {
  Matrix4 transform = kIdentity4;
  std::uint64_t article = 0;  // position among all articles of the file
  std::optional<std::vector<kvq_formats::crp::AnqtItem>> anqt;
  std::string name;
  std::vector<TrackLod> lods;  // ascending lod
  std::uint32_t key = 0;
  bool collides = true;
};

struct PlacedObject {
  Matrix4 transform = kIdentity4;
  std::uint64_t element = 0;
  std::array<float, 3> scale{1, 1, 1};
  std::uint32_t number = 0;
  bool from_extra_scene = false;
};

struct TrackMeshSet {
  std::vector<TrackPart> fixed_parts;
  std::vector<TrackPart> keyed_parts;
  std::vector<PlacedObject> placed_objects;
  std::uint64_t skipped_primitives = 0;
};

// Every call given one budget shares it, so what one CRP file decodes to
// stays bounded however its entries share data; without one, the call
// bounds itself.
Result<TrackMeshSet> assemble_track_mesh(const TrackAssets& track,
                                         kvq_formats::crp::CrpFileBudget* budget = nullptr);

// The scene's placed objects: its "GEOM_ELEMENT"s with a number.
void collect_placed_objects(const ScnFile& scene, bool extra, std::vector<PlacedObject>& out);

// Data-buffer number to colour bytes; empty when the bytes no longer match
// the header or a list does not read.
crp_effects::MaterialColours read_crp_data_buffers(
    const kvq_formats::crp::CrpFile& crp, std::span<const std::uint8_t> bytes,
    kvq_formats::crp::CrpFileBudget* budget = nullptr);
Result<std::vector<kvq_formats::crp::CrpMaterial>> read_crp_index_buffers(
    const TrackAssets& track, kvq_formats::crp::CrpFileBudget* budget = nullptr);

// The parameter bytes of op 0x8001 (8 bytes) or op 8 (24 bytes) that apply
// to the entry's pass mask.
std::optional<std::array<std::uint8_t, 8>> material_pass_ops(
    std::span<const kvq_formats::crp::RmthRecord> materials,
    const kvq_formats::crp::CrpMaterial& entry);
std::optional<std::array<std::uint8_t, 24>> material_pass_ops_b(
    std::span<const kvq_formats::crp::RmthRecord> materials,
    const kvq_formats::crp::CrpMaterial& entry);

// ---- race-time files ----

struct RacerWorkFile {
  std::uint32_t header = 0;
  std::vector<std::array<std::uint32_t, 2>> records;
  friend bool operator==(const RacerWorkFile&, const RacerWorkFile&) = default;
};

inline constexpr std::size_t kNightPictureBytes = 16384;

// `name` + `suffix` in the track folder; none when absent.
Result<std::optional<ScnFile>> load_track_scn(const TrackAssets& track, std::string_view suffix);
// racer/work/<name><number>.lsp; none for anything missing or malformed.
std::optional<RacerWorkFile> load_track_racer_work(std::string_view name, std::uint8_t number,
                                                   const GameDataRoot& root);
std::optional<RacerWorkFile> parse_racer_work(std::span<const std::uint8_t> bytes);
// The picture of the first usable "nght" entry of Render/night.psh.
std::optional<std::vector<std::uint8_t>> load_night_psh(const GameDataRoot& root);
std::optional<std::vector<std::uint8_t>> parse_night_psh(std::span<const std::uint8_t> bytes);

// ---- collision ----

// The mesh's group to the surface value of the physics.
using SurfaceCallback = std::function<std::uint16_t(std::uint16_t group)>;

// A colour channel as the physics keeps it: 0 to 1 to a byte, the low three
// bits cleared.
std::uint8_t reduce_collision_colour(float c);

// Every colliding triangle of the fixed parts and the placed objects.
std::vector<kvq_physics::collision::CollisionTriangle> collect_collision_triangles(
    const TrackMeshSet& set, const SurfaceCallback& surface);
kvq_physics::collision::CollisionGrid build_track_collision_mesh(const TrackMeshSet& set,
                                                                 float cell_size,
                                                                 const SurfaceCallback& surface);

}  // namespace kvq_assets::track
