/*
 * Gathers the files of one track into a single TrackAssets and offers later reads of files used
 * with it. Names are resolved without regard to ASCII case, through a folder listing that is built
 * at most once per index and shared between threads. Loading runs the model, texture and sky work
 * as three jobs while the calling thread reads the smaller files, then joins the jobs and takes
 * the results in a fixed order that decides which error is reported. Texture lists can be emptied
 * to free memory and decoded again later from the stored folder and name.
 */
#include "kvq_assets/track.hpp"

#include <system_error>

#include "kvq_assets/car.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_base/try.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_assets::track {

namespace files = kvq_formats::files;
namespace text = kvq_formats::text;

// Read once at the start of decode_track_textures. While it is set, that call succeeds with empty
// lists and does not look for the .fsh or .env file, so their absence is no error.
std::atomic<bool> skip_track_textures{false};

namespace {

std::string with_suffix(std::string_view name, std::string_view suffix) {
  std::string out(name);
  out += suffix;
  return out;
}

// Lossy decoding replaces malformed sequences, so the text comes back equal only if it had none.
bool is_valid_utf8(const std::string& s) { return text::decode_utf8_lossy(
    {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}) == s; }

std::string lossy_text(std::span<const std::uint8_t> bytes) { return text::decode_utf8_lossy(bytes); }

Result<std::vector<std::uint8_t>> read_whole(const fs::path& path) {
  auto bytes = files::read_file(path);
  if (!bytes) return std::unexpected(AssetError::io(path, bytes.error()));
  return std::move(*bytes);
}

}  // namespace

// ---- finding files ----

FolderListing folder_file_index(const fs::path& folder) {
  // A folder that can't be opened gives an empty listing rather than an error, and a failure
  // midway keeps the names read so far. Lookups then report the file as missing.
  FolderListing out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string entry_name = it->path().filename().string();
    if (!is_valid_utf8(entry_name)) continue;
    // Names that differ only in ASCII case share one key, and the one visited last wins. Directory
    // order is unspecified, so callers can't rely on which that is.
    out.insert_or_assign(text::ascii_lower(entry_name), it->path());
  }
  return out;
}

FolderIndex::FolderIndex(fs::path path, FolderLister lister)
    : path_(std::move(path)), lister_(std::move(lister)) {}

// Jobs and the calling thread may ask at the same time; call_once lets one of them run the lister
// while the others wait. The listing is not refreshed afterwards, so a file added later is found
// only by its exact name.
const FolderListing& FolderIndex::listing() const {
  std::call_once(once_, [this] { listing_ = lister_(path_); });
  return listing_;
}

std::optional<fs::path> find_in_folder(const FolderIndex& index, std::string_view name) {
  // The exact join is held to the same gate as the case-insensitive lookup.
  if (files::is_refused_name(name)) return std::nullopt;
  fs::path joined = index.path() / fs::path(std::string(name));
  std::error_code ec;
  const auto status = fs::status(joined, ec);
  // An exact match returns before the listing is needed, so a folder whose names already match is
  // not scanned. A status error counts as a miss and falls through to the listing.
  if (!ec && fs::exists(status) && !fs::is_directory(status)) return joined;
  const FolderListing& listing = index.listing();
  const auto found = listing.find(text::ascii_lower(name));
  if (found == listing.end()) return std::nullopt;
  return found->second;
}

// The search uses the index; dir serves only to say in the error where the file was expected.
// Callers for which the file is optional treat this error as absence.
Result<fs::path> require_track_file(std::string_view name, const FolderIndex& index,
                                    const fs::path& dir, std::string_view suffix) {
  std::string file = with_suffix(name, suffix);
  if (auto path = find_in_folder(index, file)) return std::move(*path);
  return std::unexpected(AssetError::missing_file(dir, std::move(file)));
}

// ---- the file set ----

Result<TrackCrp> load_track_crp(std::string_view name, const FolderIndex& index,
                                const fs::path& dir) {
  KVQ_TRY(auto path, require_track_file(name, index, dir, ".crp"));
  KVQ_TRY(auto bytes, car::read_file_unpacked(path));
  auto crp = kvq_formats::crp::parse_crp_header(bytes);
  if (!crp) return std::unexpected(AssetError::format(path, std::move(crp.error())));
  return TrackCrp{std::move(path), std::move(bytes), std::move(*crp)};
}

// Both files are required unless textures are skipped. The .fsh is decoded with its smaller
// levels, the .env with one level per entry.
Result<TrackTextures> decode_track_textures(const FolderIndex& index, const fs::path& cite,
                                            std::string_view name) {
  if (skip_track_textures.load()) return TrackTextures{};
  KVQ_TRY(auto fsh, require_track_file(name, index, cite, ".fsh"));
  KVQ_TRY(auto fsh_bytes, car::read_file_unpacked(fsh));
  KVQ_TRY(auto textures, texture::decode_fsh_mip_textures(fsh, fsh_bytes));
  fsh_bytes.clear();
  // clear() alone would keep the capacity; this asks for the memory back before the second file is
  // read, which lowers the peak.
  fsh_bytes.shrink_to_fit();

  KVQ_TRY(auto env, require_track_file(name, index, cite, ".env"));
  KVQ_TRY(auto env_bytes, car::read_file_unpacked(env));
  KVQ_TRY(auto env_textures, texture::decode_fsh_textures(env, env_bytes));
  return TrackTextures{std::move(textures), std::move(env_textures)};
}

std::vector<std::string> sky_name_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The test allows start to equal the size, so empty text or text ending in a line feed yields
  // one last empty line, which is dropped. For example, "a\r\n#b\n\nc" gives "a" and "c";
  // positions in the result count kept lines, not lines of the file.
  while (start <= text.size()) {
    const auto lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? text.npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::strip_white_space(line);
    if (!line.empty() && line.front() != '#') out.emplace_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

// Without the .fsh the sky is empty and a .txt is ignored; without the .txt the textures come back
// with no names. A file that is found but can't be read or decoded is an error.
Result<SkyTextures> load_sky_textures(const FolderIndex& sky, std::string_view name) {
  const auto fsh = find_in_folder(sky, with_suffix(name, ".fsh"));
  const auto txt = find_in_folder(sky, with_suffix(name, ".txt"));
  if (!fsh) return SkyTextures{};
  KVQ_TRY(auto fsh_bytes, car::read_file_unpacked(*fsh));
  SkyTextures out;
  if (txt) {
    KVQ_TRY(const auto bytes, read_whole(*txt));
    out.names = sky_name_lines(lossy_text(bytes));
  }
  KVQ_TRY(out.textures, texture::decode_fsh_textures(*fsh, fsh_bytes));
  return out;
}

// Separates two cases: a scene that isn't found is a success holding nullopt, while one that is
// found but unreadable or malformed is an error and makes load_track fail.
Result<std::optional<ScnFile>> read_track_scene(std::string_view name, const FolderIndex& index,
                                                const fs::path& dir, std::string_view suffix) {
  const auto path = require_track_file(name, index, dir, suffix);
  if (!path) return std::optional<ScnFile>{};
  KVQ_TRY(const auto bytes, read_whole(*path));
  auto scene = kvq_formats::scn::parse_scn(lossy_text(bytes));
  if (!scene) return std::unexpected(AssetError::format(*path, std::move(scene.error())));
  return std::optional<ScnFile>(std::move(*scene));
}

// No failure reaches the caller: a key file that is missing, unreadable or malformed is replaced
// by the default entries.
std::vector<KeyEntry> read_track_keys(std::string_view name, const FolderIndex& index,
                                      const fs::path& dir, std::string_view suffix) {
  const auto path = require_track_file(name, index, dir, suffix);
  if (!path) return kvq_formats::level_files::default_key_entries();
  const auto bytes = files::read_file(*path);
  if (!bytes) return kvq_formats::level_files::default_key_entries();
  auto keys = kvq_formats::level_files::parse_key_file(*bytes);
  if (!keys) return kvq_formats::level_files::default_key_entries();
  return std::move(*keys);
}

namespace {

Result<kvq_formats::ini::IniFile> read_map(std::string_view name, const FolderIndex& index,
                                           const fs::path& dir) {
  KVQ_TRY(const auto path, require_track_file(name, index, dir, ".map"));
  KVQ_TRY(const auto bytes, read_whole(path));
  return kvq_formats::ini::parse_ini(lossy_text(bytes));
}

// Optional like the key files: a missing or unreadable file gives empty definitions. The bytes are
// taken as Windows-1252, not as UTF-8 like the scene and map files.
kvq_formats::animdefs::AnimDefs read_animdefs(const FolderIndex& index) {
  const auto path = find_in_folder(index, "animdefs.txt");
  if (!path) return {};
  const auto bytes = files::read_file(*path);
  if (!bytes) return {};
  std::string decoded;
  decoded.reserve(bytes->size());
  text::decode_cp1252(*bytes, decoded);
  return kvq_formats::animdefs::parse_animdefs(decoded);
}

Result<std::optional<kvq_formats::edg::EdgFile>> read_edges(std::string_view name,
                                                            const FolderIndex& index,
                                                            const fs::path& dir) {
  const auto path = require_track_file(name, index, dir, ".edg");
  if (!path) return std::optional<kvq_formats::edg::EdgFile>{};
  KVQ_TRY(const auto bytes, read_whole(*path));
  auto edges = kvq_formats::edg::parse_edg(bytes);
  if (!edges) return std::unexpected(AssetError::format(*path, std::move(edges.error())));
  return std::optional<kvq_formats::edg::EdgFile>(std::move(*edges));
}

std::optional<kvq_formats::sky::SkyBin> read_sky_settings(std::string_view name,
                                                          const FolderIndex& sky) {
  auto path = find_in_folder(sky, with_suffix(name, ".bin"));
  // The fallback covers only a missing file. If the track's own .bin exists but fails to read or
  // parse, the result is nullopt and default.bin is not tried.
  if (!path) path = find_in_folder(sky, "default.bin");
  if (!path) return std::nullopt;
  const auto bytes = files::read_file(*path);
  if (!bytes) return std::nullopt;
  auto settings = kvq_formats::sky::parse_sky_bin(*bytes);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

// A thread that can't be created ends in a panic rather than an AssetError, so callers need no
// error path for starting a job.
template <class F>
auto start_job(F&& fn) {
  try {
    return kvq_base::spawn_joinable("", std::forward<F>(fn));
  } catch (const std::system_error&) {
    kvq_base::panic("failed to spawn thread");
  }
}

}  // namespace

// ---- loading ----

Result<TrackAssets> load_track(const GameDataRoot& root, std::string_view name) {
  // The temporary loader lives until the inner call returns, which matters because the jobs there
  // refer to it.
  return load_track(root, name, TrackLoader{});
}

// The jobs hold references to name, dir, the loader and both indexes, so they must finish before
// this function leaves. Both indexes are declared ahead of the handles and are therefore destroyed
// after them.
Result<TrackAssets> load_track(const GameDataRoot& root, std::string_view name,
                               const TrackLoader& loader) {
  const fs::path dir = track_data_dir(root);
  const FolderIndex track_index(dir, loader.lister);
  const FolderIndex sky_index(dir / "Sky", loader.lister);

  // The handles are declared in start order; should a later start fail, the
  // unwinding waits for the earlier ones.
  auto crp_job = start_job([&] { return loader.crp(name, track_index, dir); });
  auto texture_job = start_job([&] { return loader.textures(track_index, dir, name); });
  auto sky_job = start_job([&] { return loader.sky(sky_index, name); });

  // These results are stored unchecked. Returning on a bad map here would hide a .crp failure that
  // ranks before it.
  auto map = read_map(name, track_index, dir);
  auto animdefs = read_animdefs(track_index);
  auto edges = read_edges(name, track_index, dir);
  auto sky_settings = read_sky_settings(name, sky_index);
  auto fstart = read_track_scene(name, track_index, dir, "_fstart.scn");
  auto bstart = read_track_scene(name, track_index, dir, "_bstart.scn");
  auto forward_keys = read_track_keys(name, track_index, dir, "_forward.key");
  auto backward_keys = read_track_keys(name, track_index, dir, "_backwards.key");
  auto cameras = read_track_scene(name, track_index, dir, "_cameras.scn");

  auto crp = crp_job.join();
  auto textures = texture_job.join();
  auto sky = sky_job.join();
  // A null join result means that the job ended without a value. All three joins come first, so no
  // job is still running at the panic.
  if (!crp || !textures || !sky) kvq_base::panic("a track loading worker panicked");

  // The first failure in this order is the one reported.
  TrackAssets out;
  // If both the .crp and the .map are missing, the .crp is named. Keys, animdefs and sky settings
  // don't appear here because their readers can't fail.
  KVQ_TRY(auto crp_files, std::move(*crp));
  KVQ_TRY(auto track_textures, std::move(*textures));
  KVQ_TRY(out.map, std::move(map));
  KVQ_TRY(out.edges, std::move(edges));
  KVQ_TRY(auto sky_textures, std::move(*sky));
  KVQ_TRY(out.start_scene_forward, std::move(fstart));
  KVQ_TRY(out.start_scene_backward, std::move(bstart));
  KVQ_TRY(out.cameras, std::move(cameras));

  out.name = std::string(name);
  out.dir = dir;
  out.crp_bytes = std::move(crp_files.bytes);
  out.crp = std::move(crp_files.crp);
  out.crp_path = std::move(crp_files.path);
  out.textures = std::move(track_textures.textures);
  out.env_textures = std::move(track_textures.env_textures);
  out.forward_keys = std::move(forward_keys);
  out.backward_keys = std::move(backward_keys);
  out.animdefs = std::move(animdefs);
  out.sky_textures = std::move(sky_textures.textures);
  out.sky_names = std::move(sky_textures.names);
  out.sky_settings = std::move(sky_settings);
  return out;
}

// Does nothing unless the lists were released. Both are decoded before either is assigned, so a
// failure leaves the track as it was, still marked as released, and the call can be repeated. The
// new index lists the folder afresh.
Result<void> reload_track_textures(TrackAssets& track) {
  if (!track.textures_released) return {};
  const FolderIndex index(track.dir);
  KVQ_TRY(auto decoded, decode_track_textures(index, track.dir, track.name));
  track.textures = std::move(decoded.textures);
  track.env_textures = std::move(decoded.env_textures);
  track.textures_released = false;
  return {};
}

void clear_track_texture_lists(TrackAssets& track) {
  // Swapping with a temporary frees the storage, which clear() would keep. Sky textures are left
  // alone, and the flag is what lets reload_track_textures act.
  Textures().swap(track.textures);
  Textures().swap(track.env_textures);
  track.textures_released = true;
}

// ---- race-time files ----

Result<std::optional<ScnFile>> load_track_scn(const TrackAssets& track, std::string_view suffix) {
  const auto path = files::find_file_nocase(track.dir, with_suffix(track.name, suffix));
  if (!path) return std::optional<ScnFile>{};
  KVQ_TRY(const auto bytes, read_whole(*path));
  auto scene = kvq_formats::scn::parse_scn(lossy_text(bytes));
  if (!scene) return std::unexpected(AssetError::format(*path, std::move(scene.error())));
  return std::optional<ScnFile>(std::move(*scene));
}

std::optional<RacerWorkFile> parse_racer_work(std::span<const std::uint8_t> bytes) {
  // The layout is a 4-byte header and records of 8 bytes: 20 bytes hold two records, 4 bytes hold
  // none, and 10 bytes are refused for their partial record. The size test comes first because the
  // subtraction would wrap below 4.
  if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0) return std::nullopt;
  RacerWorkFile out;
  out.header = kvq_formats::bytes::le_u32(bytes, 0);
  out.records.reserve((bytes.size() - 4) / 8);
  for (std::size_t at = 4; at < bytes.size(); at += 8) {
    out.records.push_back(
        {kvq_formats::bytes::le_u32(bytes, at), kvq_formats::bytes::le_u32(bytes, at + 4)});
  }
  return out;
}

// The number is appended in decimal, so name "x" with number 3 looks for x3.lsp. Missing,
// unreadable and malformed files all give nullopt.
std::optional<RacerWorkFile> load_track_racer_work(std::string_view name, std::uint8_t number,
                                                   const GameDataRoot& root) {
  const fs::path folder = track_data_dir(root) / "racer" / "work";
  const auto path =
      files::find_file_nocase(folder, with_suffix(name, std::to_string(number) + ".lsp"));
  if (!path) return std::nullopt;
  const auto bytes = files::read_file(*path);
  if (!bytes) return std::nullopt;
  return parse_racer_work(*bytes);
}

std::optional<std::vector<std::uint8_t>> parse_night_psh(std::span<const std::uint8_t> bytes) {
  const std::uint64_t len = bytes.size();
  // The 12 bytes cover the tag and the count read at offset 8; the loop checks the bounds of each
  // entry itself.
  if (len < 12 || bytes[0] != 'S' || bytes[1] != 'H' || bytes[2] != 'P' || bytes[3] != 'P') {
    return std::nullopt;
  }
  const std::uint32_t count = kvq_formats::bytes::le_u32(bytes, 8);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Entries are 8 bytes, a tag and then an offset, starting at byte 16; entry 2 has its tag at
    // 32 and its offset at 36. The 64-bit index keeps a large count from wrapping this sum.
    const std::uint64_t tag_at = 16 + 8 * i;
    // Entries lie in order: once one leaves the file, so do all after it.
    if (tag_at + 8 > len) break;
    if (bytes[tag_at] != 'n' || bytes[tag_at + 1] != 'g' || bytes[tag_at + 2] != 'h' ||
        bytes[tag_at + 3] != 't') {
      continue;
    }
    const std::uint64_t o = kvq_formats::bytes::le_u32(bytes, tag_at + 4);
    // The picture starts 16 bytes past the entry's offset. If it would run past the end, the
    // search goes on, so a later entry with the same tag can still supply it.
    if (len < o + 16 + kNightPictureBytes) continue;
    const auto picture = bytes.subspan(o + 16, kNightPictureBytes);
    return std::vector<std::uint8_t>(picture.begin(), picture.end());
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> load_night_psh(const GameDataRoot& root) {
  const auto path = files::find_file_nocase(render_data_dir(root), "night.psh");
  if (!path) return std::nullopt;
  const auto bytes = files::read_file(*path);
  if (!bytes) return std::nullopt;
  return parse_night_psh(*bytes);
}

}  // namespace kvq_assets::track
