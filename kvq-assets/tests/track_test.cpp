/*
 * Runs the track code on a small synthetic track folder that TrackFixture writes to a temporary
 * directory, and on meshes and byte buffers built by hand. The loading tests remove, damage or
 * rename files and check which error or fallback load_track gives; the later ones pass its
 * TrackAssets to assemble_track_mesh and the resulting set to the collision functions. TrackLoader
 * and FolderLister let a test replace a single job or count the listings. skip_track_textures is a
 * global, so a test that sets it has to put it back.
 */
#include "kvq_assets/track.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "kvq_base/panic.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/track.hpp"

namespace {

using namespace kvq_assets;
using namespace kvq_assets::track;
namespace tkt = kvq_testkit::track;
namespace crp = kvq_formats::crp;
using kvq_formats::bytes::FormatError;

// Writes its folder on construction and points root at it, so each test can damage files without
// touching another test's copy. options are kept because the file names depend on them.
struct TrackFixture {
  kvq_testkit::TempDir tmp;
  tkt::TrackFolderOptions options;
  GameDataRoot root;

  explicit TrackFixture(tkt::TrackFolderOptions o = {}) : options(std::move(o)) {
    tkt::write_track_folder(tmp.path(), options);
    root.path = tmp.path();
  }
  fs::path dir() const { return tmp.path() / "GameData" / "Track"; }
  fs::path file(const std::string& suffix) const { return tkt::track_file(tmp.path(), options, suffix); }
  fs::path sky(const std::string& rel) const { return dir() / "Sky" / rel; }
  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the bytes can be read right after. A view made from a literal ends at its first zero byte.
  void write(const fs::path& path, std::string_view bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
};

// Gives an empty string for a success or another kind of error, so a wrong outcome shows as a
// failed comparison. error() may be read only when there is no value, hence the test of r first.
std::string missing_name(const Result<TrackAssets>& r) {
  const auto* m = r ? nullptr : r.error().as<AssetError::MissingFile>();
  return m ? m->name : "";
}

fs::path format_path(const Result<TrackAssets>& r) {
  const auto* f = r ? nullptr : r.error().as<AssetError::Format>();
  return f ? f->path : fs::path();
}

// Swallows the panic reports of the tests that panic on purpose.
struct QuietPanics {
  kvq_base::PanicHook previous = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  // Restoring in the destructor also covers an ASSERT that leaves the test early.
  ~QuietPanics() { kvq_base::set_panic_hook(previous); }
};

TEST(LoadTrack, ReadsTheWholeFamily) {
  const TrackFixture t;
  auto r = load_track(t.root, "Harbour");
  ASSERT_TRUE(r) << r.error().message();
  const TrackAssets& a = *r;
  EXPECT_EQ(a.name, "Harbour");
  EXPECT_EQ(a.dir, t.dir());
  EXPECT_EQ(a.crp_path, t.file(".crp"));
  EXPECT_EQ(a.crp.file_len, a.crp_bytes.size());
  ASSERT_EQ(a.textures.size(), 4u);
  // The track textures keep their mip levels while the environment textures carry just the first.
  EXPECT_EQ(a.textures[0].levels.size(), 2u);
  ASSERT_EQ(a.env_textures.size(), 2u);
  EXPECT_EQ(a.env_textures[0].levels.size(), 1u);
  ASSERT_NE(kvq_formats::ini::ini_section(a.map, "Track"), nullptr);
  EXPECT_EQ(a.forward_keys.size(), 2u);
  EXPECT_EQ(a.backward_keys, (std::vector<KeyEntry>{{0, 450.0f}}));
  EXPECT_EQ(a.animdefs.anims.size(), 1u);
  EXPECT_EQ(a.sky_textures.size(), 2u);
  EXPECT_EQ(a.sky_names, (std::vector<std::string>{"sun", "Cloud"}));
  ASSERT_TRUE(a.start_scene_forward && a.start_scene_backward && a.cameras);
  EXPECT_EQ(a.start_scene_forward->size(), 3u);
  ASSERT_TRUE(a.edges);
  EXPECT_EQ(a.edges->records.size(), 2u);
  ASSERT_TRUE(a.sky_settings);
  EXPECT_EQ(a.sky_settings->lead_value, 3u);
  EXPECT_TRUE(a.extra_scenes.empty());
  EXPECT_FALSE(a.textures_released || a.backwards);
}

TEST(LoadTrack, PackedFilesAndStoredCaseDoNotMatter) {
  tkt::TrackFolderOptions o;
  o.packed = true;
  o.upper_case = true;
  const TrackFixture t(o);
  // The temporary fixture lives until the end of this statement, so its folder exists while
  // load_track reads it. Only contents are compared below, as the two folders have different
  // paths.
  const auto plain = load_track(TrackFixture().root, "Harbour");
  auto r = load_track(t.root, "Harbour");
  ASSERT_TRUE(r && plain) << (r ? "" : r.error().message());
  // The path carries the spelling found on disk, not the name that was asked for.
  EXPECT_EQ(r->crp_path, t.dir() / "HARBOUR.CRP");
  EXPECT_EQ(r->crp_bytes, plain->crp_bytes);
  EXPECT_EQ(r->textures, plain->textures);
  EXPECT_EQ(r->sky_settings, plain->sky_settings);
}

TEST(LoadTrack, OptionalFilesFallBack) {
  const TrackFixture t;
  for (const char* s : {".edg", "_fstart.scn", "_bstart.scn", "_cameras.scn", "_forward.key"}) {
    fs::remove(t.file(s));
  }
  fs::remove(t.dir() / "animdefs.txt");
  fs::remove_all(t.dir() / "Sky");
  t.write(t.file("_backwards.key"), "\x02\0\0\0");  // unreadable as a key file
  auto r = load_track(t.root, "Harbour");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->edges || r->start_scene_forward || r->start_scene_backward || r->cameras ||
               r->sky_settings);
  EXPECT_TRUE(r->animdefs.anims.empty() && r->animdefs.sounds.empty());
  EXPECT_TRUE(r->sky_textures.empty() && r->sky_names.empty());
  // One key file is absent and the other unreadable, and both give the same two default keys.
  const std::vector<KeyEntry> defaults{{0, 600.0f}, {100000, 600.0f}};
  EXPECT_EQ(r->forward_keys, defaults);
  EXPECT_EQ(r->backward_keys, defaults);
}

TEST(LoadTrack, SkyFilesAndTheirFallbacks) {
  {
    // A name list without its textures is not read; a broken default.bin is no error.
    const TrackFixture t;
    fs::remove(t.sky("Harbour.fsh"));
    t.write(t.sky("default.bin"), "abc");
    auto r = load_track(t.root, "Harbour");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->sky_names.empty() && r->sky_textures.empty());
    EXPECT_FALSE(r->sky_settings);
  }
  {
    // The track's own .bin wins over default.bin.
    const TrackFixture t;
    // The lower-case name must be found for "Harbour", and the damaged default.bin shows that the
    // settings did not come from there.
    fs::copy_file(t.sky("default.bin"), t.sky("harbour.bin"));
    t.write(t.sky("default.bin"), "abc");
    auto r = load_track(t.root, "Harbour");
    ASSERT_TRUE(r && r->sky_settings);
    EXPECT_EQ(r->sky_settings->lead_value, 3u);
  }
}

// The order is .crp, .fsh, .env, .map, .edg, sky, forward start scene, backward start scene,
// cameras. All cases but the last spoil two steps and expect the error of the earlier one, so a
// change in that order fails here by name.
TEST(LoadTrack, FirstFailureInTheFixedOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> removed;         // suffixes
    std::vector<std::string> broken;          // suffixes, written as garbage
    bool broken_sky = false;
    std::string want_missing;                 // or else a Format naming this suffix
    std::string want_format;
  };
  const Case cases[] = {
      {"crp before map", {".crp", ".map"}, {}, false, "Harbour.crp", ""},
      {"broken crp", {".map"}, {".crp"}, false, "", ".crp"},
      {"fsh before map", {".fsh", ".map"}, {}, false, "Harbour.fsh", ""},
      {"env before map", {".env", ".map"}, {}, false, "Harbour.env", ""},
      {"broken fsh before env", {".env"}, {".fsh"}, false, "", ".fsh"},
      {"map before edg", {".map"}, {".edg"}, false, "Harbour.map", ""},
      {"edg before sky", {}, {".edg"}, true, "", ".edg"},
      {"sky before fstart", {}, {"_fstart.scn"}, true, "", "sky"},
      {"fstart before bstart", {}, {"_fstart.scn", "_bstart.scn"}, false, "", "_fstart.scn"},
      {"bstart before cameras", {}, {"_bstart.scn", "_cameras.scn"}, false, "", "_bstart.scn"},
      {"cameras", {}, {"_cameras.scn"}, false, "", "_cameras.scn"},
  };
  for (const Case& c : cases) {
    const TrackFixture t;
    for (const auto& s : c.removed) fs::remove(t.file(s));
    // Removal comes before damage, so a suffix in both lists would end up as a damaged file.
    for (const auto& s : c.broken) t.write(t.file(s), s == ".edg" ? "xy" : "not valid\n");
    if (c.broken_sky) t.write(t.sky("Harbour.fsh"), "SHPI");
    const auto r = load_track(t.root, "Harbour");
    ASSERT_FALSE(r) << c.what;
    if (!c.want_missing.empty()) {
      EXPECT_EQ(missing_name(r), c.want_missing) << c.what;
      EXPECT_EQ(r.error().as<AssetError::MissingFile>()->dir, t.dir()) << c.what;
    } else {
      // "sky" is a marker rather than a suffix, because that file lies in the Sky folder.
      const fs::path want = c.want_format == "sky" ? t.sky("Harbour.fsh") : t.file(c.want_format);
      EXPECT_EQ(format_path(r), want) << c.what << ": " << r.error().message();
    }
  }
}

TEST(LoadTrack, EmptyEdgeFileFailsWhereAnAbsentOneDoesNot) {
  const TrackFixture t;
  // Absence is allowed for this file, but once it exists it has to parse, even at length zero.
  t.write(t.file(".edg"), "");
  EXPECT_EQ(format_path(load_track(t.root, "Harbour")), t.file(".edg"));
}

TEST(LoadTrack, HeadlessRunSkipsTheTrackTextures) {
  const TrackFixture t;
  fs::remove(t.file(".fsh"));
  fs::remove(t.file(".env"));
  skip_track_textures = true;
  auto r = load_track(t.root, "Harbour");
  // Reset before the ASSERT, which would leave the test on failure and keep the flag set for the
  // tests that follow.
  skip_track_textures = false;
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->textures.empty() && r->env_textures.empty());
  EXPECT_EQ(r->sky_textures.size(), 2u);
}

TEST(LoadTrack, NamesLeavingTheFolderAreRefused) {
  const TrackFixture t;
  for (const std::string& name :
       std::vector<std::string>{"../Track/Harbour", "Sky/../Harbour", (t.dir() / "Harbour").string()}) {
    // The first two names resolve to a track that exists, yet they are reported as a missing file
    // under the name as given.
    EXPECT_EQ(missing_name(load_track(t.root, name)), name + ".crp") << name;
  }
  const FolderIndex index(t.dir() / "Sky");
  EXPECT_FALSE(find_in_folder(index, "../Harbour.crp"));
  // Thirteen characters with a zero in the middle: a file call that takes a C string would stop
  // there and open Harbour.fsh, which does exist.
  EXPECT_FALSE(find_in_folder(index, std::string("Harbour.fsh\0x", 13)));
  EXPECT_TRUE(find_in_folder(index, "harbour.FSH"));
}

// A lister that counts how often each folder is listed.
struct CountingLister {
  // The counts and their mutex are shared pointers because the lister is a copied function object:
  // all copies must add to the same map, possibly from several threads at once.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<fs::path, int>> counts = std::make_shared<std::map<fs::path, int>>();
  FolderLister lister() const {
    return [m = mutex, c = counts](const fs::path& folder) {
      {
        // The lock covers only the count, so two folders can still be listed at the same time.
        std::lock_guard lock(*m);
        ++(*c)[folder];
      }
      return folder_file_index(folder);
    };
  }
};

TEST(FolderIndex, ExactJoinFirstThenOneListing) {
  kvq_testkit::TempDir tmp;
  tmp.write("ALPINE.CRP");
  tmp.write("Alpine.map");
  tmp.write("alpine.MAP");  // differs only in case from the one above
  tmp.write("sub/x.txt");
  const CountingLister counting;
  const FolderIndex index(tmp.path(), counting.lister());
  EXPECT_EQ(find_in_folder(index, "ALPINE.CRP"), tmp.path() / "ALPINE.CRP");
  // The index operator would insert a zero entry for an absent folder; the test for empty comes
  // first so that the map stays as it was.
  EXPECT_TRUE(counting.counts->empty() || (*counting.counts)[tmp.path()] == 1);
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  // Eight threads ask at once for a name that may need the listing. All must find the file, and
  // the count below shows that they shared a single listing.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { found += find_in_folder(index, "alpine.crp").has_value(); });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(found.load(), 8);
  // Two stored names may match this one, and either counts as found.
  EXPECT_TRUE(find_in_folder(index, "ALPINE.map"));
  EXPECT_FALSE(find_in_folder(index, "alpine.edg"));
  EXPECT_EQ(counting.counts->size(), 1u);
  EXPECT_EQ((*counting.counts)[tmp.path()], 1);
}

TEST(FolderIndex, NothingIsListedForExactNames) {
  kvq_testkit::TempDir tmp;
  tmp.write("ALPINE.CRP");
  const CountingLister counting;
  const FolderIndex index(tmp.path(), counting.lister());
  EXPECT_TRUE(find_in_folder(index, "ALPINE.CRP"));
  EXPECT_TRUE(counting.counts->empty());
  // An absent folder gives an empty index rather than an error.
  EXPECT_TRUE(folder_file_index(tmp.path() / "absent").empty());
}

TEST(LoadTrack, EachFolderIsListedAtMostOnce) {
  tkt::TrackFolderOptions o;
  o.upper_case = true;  // every lookup by "Harbour" needs the listings
  const TrackFixture t(o);
  const CountingLister counting;
  TrackLoader loader;
  loader.lister = counting.lister();
  ASSERT_TRUE(load_track(t.root, "Harbour", loader));
  // Comparing the whole map also proves that no folder besides these two was listed.
  EXPECT_EQ(*counting.counts, (std::map<fs::path, int>{{t.dir(), 1}, {t.dir() / "Sky", 1}}));
}

TEST(LoadTrack, ResultsAreTakenInJobOrderNotFinishingOrder) {
  const TrackFixture t;
  TrackLoader loader;
  // The texture job fails at once and this one 30 ms later, yet its error must be returned because
  // its result is taken first.
  loader.crp = [](std::string_view, const FolderIndex&, const fs::path&) -> Result<TrackCrp> {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return std::unexpected(AssetError::worker("slow crp"));
  };
  loader.textures = [](const FolderIndex&, const fs::path&, std::string_view) -> Result<TrackTextures> {
    return std::unexpected(AssetError::worker("fast textures"));
  };
  const auto r = load_track(t.root, "Harbour", loader);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AssetError::worker("slow crp"));
}

TEST(LoadTrack, AJobPanicPanicsAgainOnceAllJobsEnded) {
  const QuietPanics quiet;
  const TrackFixture t;
  std::atomic<bool> sky_done{false};
  TrackLoader loader;
  loader.crp = [](std::string_view, const FolderIndex&, const fs::path&) -> Result<TrackCrp> {
    kvq_base::panic("crp job broke");
  };
  // Does the real work late and then sets the flag. load_track must not let the panic out before
  // this job ends, since the lambda refers to sky_done on the test's stack.
  loader.sky = [&](const FolderIndex& sky, std::string_view name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto r = load_sky_textures(sky, name);
    sky_done = true;
    return r;
  };
  EXPECT_THROW((void)load_track(t.root, "Harbour", loader), kvq_base::Panic);
  EXPECT_TRUE(sky_done.load());
}

TEST(TrackTextures, ClearAndReloadCycle) {
  const TrackFixture t;
  auto r = load_track(t.root, "Harbour");
  ASSERT_TRUE(r);
  TrackAssets a = std::move(*r);
  const auto textures = a.textures;
  const auto env = a.env_textures;

  clear_track_texture_lists(a);
  EXPECT_TRUE(a.textures.empty() && a.env_textures.empty() && a.textures_released);
  ASSERT_TRUE(reload_track_textures(a));
  EXPECT_EQ(a.textures, textures);
  EXPECT_EQ(a.env_textures, env);
  EXPECT_FALSE(a.textures_released);

  fs::remove(t.file(".fsh"));
  // The reload succeeds although the .fsh is gone, because the lists were not released and the
  // call returns before touching the disk.
  EXPECT_TRUE(reload_track_textures(a));  // not released: nothing is read
  EXPECT_EQ(a.textures, textures);

  // Now the .fsh can be read and the .env cannot, so the reload fails halfway. The .env bytes are
  // held in memory to restore the file later.
  fs::copy_file(t.file(".env"), t.file(".fsh"));
  const auto env_bytes = kvq_formats::files::read_file(t.file(".env"));
  fs::remove(t.file(".env"));
  clear_track_texture_lists(a);
  const auto failed = reload_track_textures(a);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().as<AssetError::MissingFile>()->name, "Harbour.env");
  // A failed reload keeps nothing of the part that was read and leaves the assets marked as
  // released, so a later call can try again.
  EXPECT_TRUE(a.textures.empty() && a.env_textures.empty() && a.textures_released);

  std::ofstream(t.file(".env"), std::ios::binary)
      .write(reinterpret_cast<const char*>(env_bytes->data()), static_cast<std::streamsize>(env_bytes->size()));
  ASSERT_TRUE(reload_track_textures(a));
  EXPECT_EQ(a.env_textures, env);
  EXPECT_EQ(a.textures.size(), env.size());  // the .fsh now holds the .env's images
}

TEST(SkyNames, LinesTrimmedWithoutBlanksAndComments) {
  EXPECT_EQ(sky_name_lines("# comment\n\n  sun  \r\nCloud"), (std::vector<std::string>{"sun", "Cloud"}));
  EXPECT_TRUE(sky_name_lines("").empty());
  // A comment may be indented, and blanks within a name are kept.
  EXPECT_EQ(sky_name_lines(" #x\n a b \n"), (std::vector<std::string>{"a b"}));
}

// ---- meshes ----

TrackAssets loaded(const TrackFixture& t) {
  // ASSERT works only in functions returning void, so a failure is recorded here and empty assets
  // are returned for the test to continue with.
  auto r = load_track(t.root, "Harbour");
  if (!r) ADD_FAILURE() << r.error().message();
  return r ? std::move(*r) : TrackAssets{};
}

TEST(AssembleTrackMesh, PartsLodsColoursAndKeys) {
  const TrackFixture t;
  const TrackAssets a = loaded(t);
  auto r = assemble_track_mesh(a);
  ASSERT_TRUE(r) << r.error().message();
  const TrackMeshSet& set = *r;
  ASSERT_EQ(set.fixed_parts.size(), 10u);  // 9 tiles and the sign
  ASSERT_EQ(set.keyed_parts.size(), 1u);
  EXPECT_EQ(set.skipped_primitives, 0u);

  const TrackPart& tile = set.fixed_parts[4];  // tile (1, 1)
  EXPECT_EQ(tile.name, "ground_1_1");
  EXPECT_EQ(tile.article, 4u);
  EXPECT_TRUE(tile.collides);
  EXPECT_EQ(tile.transform[3], (std::array<float, 4>{10, 0, 10, 1}));
  ASSERT_EQ(tile.lods.size(), 2u);
  EXPECT_EQ(tile.lods[0].lod, 0);
  EXPECT_EQ(tile.lods[1].lod, 1);
  ASSERT_EQ(tile.lods[0].meshes.size(), 1u);
  // Group 0 is "road": colour bytes 40 50 60 FF, a word with alpha on top.
  const auto& v = tile.lods[0].meshes[0].mesh.vertices.at(0);
  // Read as a little-endian word the bytes are 0xFF605040: alpha on top, then red 0x60, green 0x50
  // and blue 0x40.
  EXPECT_EQ(v.colour, (std::array<float, 4>{0x60 / 255.0f, 0x50 / 255.0f, 0x40 / 255.0f, 1.0f}));

  const TrackPart& sign = set.fixed_parts[9];
  EXPECT_EQ(sign.name, "sign");
  EXPECT_FALSE(sign.collides);
  ASSERT_TRUE(sign.anqt);
  EXPECT_EQ(sign.anqt->size(), 1u);
  EXPECT_EQ(set.keyed_parts[0].key, tkt::kBarrierKey);
  // Article numbers run on across both lists: the ten fixed parts are followed by 10 for the first
  // keyed part.
  EXPECT_EQ(set.keyed_parts[0].article, 10u);

  ASSERT_EQ(set.placed_objects.size(), 2u);
  EXPECT_EQ(set.placed_objects[1].scale, (std::array<float, 3>{2, 1, 1}));
  EXPECT_EQ(set.placed_objects[1].transform[3], (std::array<float, 4>{10, 0, 5, 1}));
  EXPECT_EQ(set.placed_objects[1].element, 0u);
  EXPECT_FALSE(set.placed_objects[1].from_extra_scene);
}

TEST(AssembleTrackMesh, ScenesByDirectionAndExtraScenes) {
  const TrackFixture t;
  TrackAssets a = loaded(t);
  a.backwards = true;
  auto r = assemble_track_mesh(a);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->placed_objects.size(), 1u);
  // Driving backwards takes the other start scene, with one object instead of the two placed in
  // the forward direction.
  EXPECT_EQ(r->placed_objects[0].transform[3], (std::array<float, 4>{20, 0, 20, 1}));

  // An extra scene takes the place of the start scene, so only its object remains. The element
  // number counts the camera element too, which makes the geometry element 1.
  a.extra_scenes.push_back(*kvq_formats::scn::parse_scn(
      "CAMERA_ELEMENT 1\n0 0 0\n\nGEOM_ELEMENT 1\n1 2 3\n0 +7\n"));
  r = assemble_track_mesh(a);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->placed_objects.size(), 1u);
  EXPECT_TRUE(r->placed_objects[0].from_extra_scene);
  EXPECT_EQ(r->placed_objects[0].element, 1u);
  EXPECT_EQ(r->placed_objects[0].number, 7u);
}

TEST(AssembleTrackMesh, BrokenArticleFailsTheWhole) {
  const TrackFixture t;
  TrackAssets a = loaded(t);
  // One byte fewer breaks the rule that crp_bytes is exactly file_len long. read_crp_data_buffers
  // answers with an empty result, whereas read_crp_index_buffers reports both lengths.
  a.crp_bytes.pop_back();  // no longer the length the header was read from
  const auto r = assemble_track_mesh(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().as<AssetError::Format>()->path, a.crp_path);
  EXPECT_TRUE(read_crp_data_buffers(a.crp, a.crp_bytes).empty());
  const auto index = read_crp_index_buffers(a);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error(), AssetError::format(a.crp_path, FormatError::size_mismatch(
                                                              "CRP data buffer", a.crp.file_len,
                                                              a.crp_bytes.size())));
}

TEST(PlacedObjects, NumbersAndScales) {
  struct Case {
    const char* row;
    std::optional<std::uint32_t> number;
    std::array<float, 3> scale;
  };
  // The second field is the number and the eighth to tenth are scales in percent. A lone 50 scales
  // all three axes by 0.5; in "50 0" the zero gives 1 for y, and z repeats x. Later fields are
  // ignored, as is the leading 50 in the fourth row.
  const Case cases[] = {
      {"0 7", 7, {1, 1, 1}},
      {"0 +7 0 0 0 0 0 50", 7, {0.5f, 0.5f, 0.5f}},
      {"0 7 0 0 0 0 0 50 0", 7, {0.5f, 1, 0.5f}},
      {"50 5 50 50 50 50 50 200 0", 5, {2, 1, 2}},
      {"0 7 0 0 0 0 0 50 -1 300 9", 7, {0.5f, 1, 3}},
      {"0 -3", std::nullopt, {}},
      {"0 12a", std::nullopt, {}},
      {"0 4294967296", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const auto scene = kvq_formats::scn::parse_scn(std::string("GEOM_ELEMENT 1\n1 2 3\n1 0 0 0 1 0 0 0 1\n") + c.row + "\n");
    ASSERT_TRUE(scene) << c.row;
    std::vector<PlacedObject> objects;
    collect_placed_objects(*scene, false, objects);
    // A number that is negative, has letters after it or needs more than 32 bits drops its row
    // without failing the scene; 4294967296 is one above the largest.
    ASSERT_EQ(objects.size(), c.number ? 1u : 0u) << c.row;
    if (!c.number) continue;
    EXPECT_EQ(objects[0].number, *c.number) << c.row;
    EXPECT_EQ(objects[0].scale, c.scale) << c.row;
    // The scale is kept apart from the transform, whose first row stays unscaled.
    EXPECT_EQ(objects[0].transform[0], (std::array<float, 4>{1, 0, 0, 0})) << c.row;
  }
}

TEST(MaterialPassOps, OwnBlocksRanksAndMasks) {
  crp::RmthRecord m;
  m.name = "road";
  m.passes = {{{0, 1, 1}}, {{0, 2, 0}}, {{9, 1, 0}}, {{2, 2, 0}}};
  m.ops = {{{0x50, 0x8001, 0, 2}},  // mask 2: not for entries of mask 1
           {{0x40, 0x20, 0, 0}},
           {{0x10030, 0x8001, 0, 1}},
           {{0x20, 8, 0, 0}}};
  m.blocks = {{0x10030, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0x20, std::vector<std::uint8_t>(24, 6)}};
  crp::CrpMaterial entry;
  entry.name = "road";
  entry.value_32 = 1;
  using Eight = std::array<std::uint8_t, 8>;
  // For mask 1 the op 0x10030 is chosen. Its block has nine bytes, of which the first eight are
  // returned.
  EXPECT_EQ(material_pass_ops({&m, 1}, entry), (Eight{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(material_pass_ops_b({&m, 1}, entry), (std::array<std::uint8_t, 24>{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                                                              6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}));
  // Ranks among the distinct op ids 0x20, 0x40, 0x50, 0x10030: 3 names the
  // chosen op, 9 nothing.
  entry.strings = {{9, {9, 9, 9, 9, 9, 9, 9, 9}}, {3, {7, 7, 7, 7, 7, 7, 7, 7}}};
  // Rank 3 is the fourth id in ascending order, 0x10030, so the entry's own string replaces the
  // material's block.
  EXPECT_EQ(material_pass_ops({&m, 1}, entry), (Eight{7, 7, 7, 7, 7, 7, 7, 7}));
  entry.strings = {{0x30, {4}}};  // a rank beyond the ids: the material's own block
  EXPECT_EQ(material_pass_ops({&m, 1}, entry), (Eight{1, 2, 3, 4, 5, 6, 7, 8}));
  entry.strings = {{0x10030, {4}}};  // named directly but too short: no further block is tried
  EXPECT_EQ(material_pass_ops({&m, 1}, entry), std::nullopt);
  entry.strings.clear();
  entry.value_32 = 2;  // now the first op applies, and has no block
  EXPECT_EQ(material_pass_ops({&m, 1}, entry), std::nullopt);
  entry.name = "other";
  // A material is found by the entry's name; without a match there is no result.
  EXPECT_EQ(material_pass_ops({&m, 1}, entry), std::nullopt);
}

TEST(MaterialPassOps, OnTheSyntheticTrack) {
  const TrackFixture t;
  const TrackAssets a = loaded(t);
  const auto entries = read_crp_index_buffers(a);
  const auto materials = crp::crp_rmth_materials(a.crp, a.crp_bytes);
  ASSERT_TRUE(entries && materials);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(material_pass_ops(*materials, (*entries)[0]), (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(material_pass_ops_b(*materials, (*entries)[1]));
  const auto colours = read_crp_data_buffers(a.crp, a.crp_bytes);
  EXPECT_EQ(colours.size(), 2u);
}

// ---- collision ----

TEST(Collision, ColourReduction) {
  // Values are clamped to 0..1, scaled to 255, rounded, and stripped of the low three bits. 0.5
  // gives 127.5, rounded to 128 = 0x80, and 0.03 gives 7.65, rounded to 8; cutting off instead
  // would give 0x78 and 0x00. Not-a-number counts as 0.
  EXPECT_EQ(reduce_collision_colour(1.2f), 0xF8);
  EXPECT_EQ(reduce_collision_colour(0.5f), 0x80);
  EXPECT_EQ(reduce_collision_colour(-0.1f), 0x00);
  EXPECT_EQ(reduce_collision_colour(1.0f), 0xF8);
  EXPECT_EQ(reduce_collision_colour(0.03f), 0x08);
  EXPECT_EQ(reduce_collision_colour(std::nanf("")), 0x00);
}

// All corners sit at (1, 1, 1), so any transform can be read off one point. The colour leaves the
// 0..1 range on purpose, and the index count need not be a multiple of three.
mesh::MeshPart triangle_mesh(std::size_t indices, std::uint16_t group) {
  mesh::MeshPart m;
  m.group = group;
  m.primitive = 3;
  m.not_quads = false;
  for (std::size_t i = 0; i < indices; ++i) {
    mesh::MeshVertex v;
    v.position = {1, 1, 1};
    v.colour = {1.2f, 0.5f, -0.1f, 1.0f};
    m.mesh.vertices.push_back(v);
    m.mesh.indices.push_back(static_cast<std::uint32_t>(i));
  }
  return m;
}

TrackPart part_of(std::uint64_t article, std::vector<TrackLod> lods, std::uint32_t key = 0) {
  TrackPart p;
  p.article = article;
  p.lods = std::move(lods);
  p.key = key;
  return p;
}

TEST(Collision, PartsObjectsAndTheirTransforms) {
  TrackMeshSet set;
  // Only lod 0 collides: its 7 indices give two triangles with one index left over, and the lod 1
  // mesh adds nothing.
  set.fixed_parts.push_back(part_of(0, {{0, {triangle_mesh(7, 2)}}, {1, {triangle_mesh(3, 2)}}}));
  set.fixed_parts[0].transform[3] = {0, 5, 0, 1};
  set.fixed_parts.push_back(part_of(1, {{0, {triangle_mesh(3, 2)}}}));
  set.fixed_parts[1].collides = false;
  set.keyed_parts.push_back(part_of(2, {{0, {triangle_mesh(3, 4)}}}, 9));
  set.keyed_parts.push_back(part_of(3, {{0, {triangle_mesh(6, 4)}}}, 9));  // same key: never placed
  set.keyed_parts[0].collides = false;  // not used for placed parts
  PlacedObject moved;
  moved.number = 9;
  moved.scale = {2, 1, 1};
  moved.transform[3] = {10, 0, 5, 1};
  PlacedObject plain;
  plain.number = 9;
  // This object names a key that no part has and is passed over, so the triangles of moved and
  // plain follow each other.
  PlacedObject unknown;
  unknown.number = 1;
  set.placed_objects = {moved, unknown, plain};

  std::vector<std::uint16_t> groups;
  const auto tris = collect_collision_triangles(set, [&](std::uint16_t g) {
    groups.push_back(g);
    return static_cast<std::uint16_t>(0x100 + g);
  });
  // The callback runs once per mesh that is placed, not per triangle: once for the fixed part and
  // once for each of the two barriers.
  EXPECT_EQ(groups, (std::vector<std::uint16_t>{2, 4, 4}));
  ASSERT_EQ(tris.size(), 4u);  // 7 indices give two triangles, then two placed barriers
  EXPECT_EQ(tris[0].article, 0u);
  EXPECT_EQ(tris[0].primitive, 3u);
  EXPECT_EQ(tris[0].not_quads, 0);
  EXPECT_EQ(tris[0].p0, (kvq_physics::Vec3{1, 6, 1}));
  // The group is in the high 16 bits and the callback's answer in the low 16: group 2 with 0x100 +
  // 2.
  EXPECT_EQ(tris[0].material, 0x00020102u);
  const std::array<std::uint8_t, 4> light{0xF8, 0x80, 0x00, 0xF8};
  EXPECT_EQ(tris[0].light, (std::array<std::array<std::uint8_t, 4>, 3>{light, light, light}));
  EXPECT_EQ(tris[2].article, 2u);
  // Scale comes before translation: x is 1 x 2 + 10 = 12. The other order would give 22.
  EXPECT_EQ(tris[2].p1, (kvq_physics::Vec3{12, 1, 6}));
  EXPECT_EQ(tris[3].p2, (kvq_physics::Vec3{1, 1, 1}));
  EXPECT_EQ(tris[3].material, 0x00040104u);

  const auto grid = build_track_collision_mesh(set, 20.0f, [](std::uint16_t) { return std::uint16_t{1}; });
  EXPECT_EQ(grid.triangles.size(), 4u);
  EXPECT_EQ(grid.cell_size, 20.0f);
}

TEST(Collision, TheSyntheticTrack) {
  const TrackFixture t;
  const auto set = assemble_track_mesh(loaded(t));
  ASSERT_TRUE(set);
  const auto tris = collect_collision_triangles(*set, [](std::uint16_t) { return std::uint16_t{1}; });
  // Nine tiles of two triangles at lod 0 and the barrier placed twice; the sign does not collide.
  EXPECT_EQ(tris.size(), 9u * 2 + 2 * 2);
}

// ---- race-time files ----

TEST(RaceTimeFiles, SceneRacerWorkAndNight) {
  const TrackFixture t;
  const TrackAssets a = loaded(t);
  const auto cameras = load_track_scn(a, "_CAMERAS.scn");
  ASSERT_TRUE(cameras && *cameras);
  EXPECT_EQ((*cameras)->size(), 1u);
  const auto audio = load_track_scn(a, "_audio.scn");
  ASSERT_TRUE(audio);
  // Two levels of result: the outer one says that nothing went wrong, the empty inner one that the
  // track has no such file.
  EXPECT_FALSE(*audio);
  t.write(t.dir() / "Harbour_st1.scn", "junk\n");
  const auto broken = load_track_scn(a, "_st1.scn");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().as<AssetError::Format>()->path, t.dir() / "Harbour_st1.scn");

  const auto work = load_track_racer_work("harbour", 0, t.root);
  EXPECT_EQ(work, (RacerWorkFile{2, {{1, 10}, {2, 20}}}));
  EXPECT_FALSE(load_track_racer_work("harbour", 1, t.root));
  // Refused for leaving the folder, although the path would lead to the file read above.
  EXPECT_FALSE(load_track_racer_work("../Track/harbour", 0, t.root));

  const auto night = load_night_psh(t.root);
  ASSERT_TRUE(night);
  EXPECT_EQ(night->size(), kNightPictureBytes);
  EXPECT_EQ((*night)[5], 5);
}

TEST(RaceTimeFiles, RacerWorkLengths) {
  // Four bytes are a leading number without records. Three are too short for it, and eleven end
  // within a record.
  EXPECT_EQ(parse_racer_work(std::vector<std::uint8_t>{1, 0, 0, 0}), (RacerWorkFile{1, {}}));
  EXPECT_FALSE(parse_racer_work(std::vector<std::uint8_t>(11)));
  EXPECT_FALSE(parse_racer_work(std::vector<std::uint8_t>(3)));
}

std::vector<std::uint8_t> psh(std::uint32_t count, std::vector<std::pair<std::string, std::uint32_t>> dir,
                              std::size_t len) {
  kvq_testkit::ByteBuilder b;
  b.str("SHPP").u32(0).u32(count).u32(0);
  for (const auto& [tag, offset] : dir) b.str(tag).u32(offset);
  b.zeros(len > b.size() ? len - b.size() : 0);
  auto out = b.take();
  // From byte 40 on, each byte holds the low eight bits of its own position, so a test can tell
  // where a picture was read from. The header takes 16 bytes and an entry 8, so three entries just
  // fit below 40; a fourth would be overwritten.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i >= 40) out[i] = static_cast<std::uint8_t>(i);
  }
  return out;
}

TEST(RaceTimeFiles, NightPictureEntries) {
  const std::size_t len = 40 + 16400 + 200;
  // The first "nght" ends 100 bytes past the file; the later one fits.
  const auto skipped = parse_night_psh(psh(3, {{"nght", len - 16300}, {"logo", 40}, {"nght", 40}}, len));
  ASSERT_TRUE(skipped);
  // The entry at 40 has 16 bytes before its pixels, so the first pixel is byte 56 and holds 56.
  EXPECT_EQ((*skipped)[0], static_cast<std::uint8_t>(56));
  // A count far beyond the directory stops at its end.
  EXPECT_FALSE(parse_night_psh(psh(0xFFFFFFFF, {{"logo", 40}}, 24)));
  EXPECT_TRUE(parse_night_psh(psh(0xFFFFFFFF, {{"nght", 40}}, len)));
  // An entry needs 16400 bytes, its 16 leading bytes included; here the file ends one byte short.
  EXPECT_FALSE(parse_night_psh(psh(1, {{"nght", 40}}, 40 + 16399)));
  auto wrong = psh(1, {{"nght", 40}}, len);
  wrong[0] = 'X';
  EXPECT_FALSE(parse_night_psh(wrong));
  EXPECT_FALSE(parse_night_psh(std::vector<std::uint8_t>{'S', 'H', 'P', 'P'}));
}

}  // namespace
