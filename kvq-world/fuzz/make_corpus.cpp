// Writes the seed corpora of kvq_world's CRP harnesses with the testkit's
// writers:
//
//   fuzz_world_make_corpus kvq-world/fuzz/corpus
//
// The output is committed; regression inputs found by fuzzing are added to
// the same folders by hand, named regress-*, and never rewritten here.
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "kvq_formats/crp.hpp"
#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/crp_payloads.hpp"
#include "kvq_testkit/crp_track_payloads.hpp"
#include "kvq_testkit/sharing.hpp"
#include "kvq_testkit/track.hpp"

namespace {

namespace c = kvq_testkit::crp;
namespace tk = kvq_testkit::crp;
using Bytes = std::vector<std::uint8_t>;
using Record = std::array<std::uint32_t, 13>;

using kvq_testkit::corpus::Seed;

// Fills the 13 words of a record with values that identify both record and word. The step of 16
// exceeds 13, so no two records share a value: record 0 holds 0 to 12, record 1 holds 16 to 28.
Record record(std::uint32_t seed) {
  Record r{};
  for (std::uint32_t w = 0; w < 13; ++w) r[w] = seed * 16 + w;
  return r;
}

// A size of 0 keeps the whole Base payload. Any other size cuts it or extends it with zeros, as
// base(0, 10) does to get a Base that does not parse.
c::EntryLayout base(std::uint32_t flags, std::size_t size = 0) {
  c::BaseMaterialLayout b;
  b.flags = flags;
  auto data = c::base_material(b);
  if (size != 0) data.resize(size);
  return c::tag_entry("Base", data);
}

// The payload is resized after it is built, so size can cut the record or pad it with zeros while
// the fields in front stay as given. The position is (at, at + 1, at + 2), which tells the flares
// of a file apart.
c::EntryLayout flare(std::uint16_t id, float at, std::size_t size = 44, std::uint32_t type = 2) {
  auto data = c::flare_effect({type, {at, at + 1, at + 2}, {0, 0, 1}, {0.5f, 2.0f}});
  data.resize(size);
  return c::part_entry("ef", id, 0, data);
}

c::EntryLayout light(std::uint16_t id, float at, std::size_t size = 52) {
  auto data = c::light_effect({3, {at, at, at}, {1, 2}, {3, 4, 5, 6}, 7});
  data.resize(size);
  return c::part_entry("ef", id, 0, data);
}

// trim drops bytes from the end of the finished block. It must not exceed the block's size, since
// the unsigned subtraction would wrap to a huge resize. A block is 44 + 52 * records bytes, so
// camera_block(2, 1) is 147 bytes instead of 148.
c::EntryLayout camera_block(std::size_t records, long trim = 0) {
  std::vector<Record> r;
  for (std::size_t i = 0; i < records; ++i) r.push_back(record(static_cast<std::uint32_t>(i)));
  auto data = c::camera_animation(r);
  data.resize(data.size() - static_cast<std::size_t>(trim));
  return c::tag_entry("CmAn", data);
}

// Articles with flares and lights (placed, unplaced, hidden by flag 0x8000,
// one whose Base does not parse, short entries and other types) and camera
// blocks that read and that do not.
Bytes effects_track() {
  c::CrpLayout l;
  auto m = c::identity_matrix();
  m[12] = 100;
  m[14] = -50;
  c::ArticleLayout placed;
  placed.entries.push_back(c::tag_entry("Name", {'l', 'a', 'm', 'p', 0}));
  placed.entries.push_back(base(0x40));
  placed.entries.push_back(c::part_entry("tr", 0, 0, c::transform(m)));
  // Flare 1 and light 3 have the default sizes. Flare 2 is 4 bytes short of 44, light 4 is one
  // byte short of 52, and flare 5 has type 4 in a 64-byte payload.
  placed.entries.push_back(flare(1, 1));
  placed.entries.push_back(flare(2, 2, 40));
  placed.entries.push_back(light(3, 3));
  placed.entries.push_back(light(4, 4, 51));
  placed.entries.push_back(flare(5, 5, 64, 4));
  l.articles.push_back(placed);
  c::ArticleLayout hidden;
  hidden.entries.push_back(base(0x8000));
  hidden.entries.push_back(flare(1, 6));
  hidden.entries.push_back(light(2, 7));
  l.articles.push_back(hidden);
  c::ArticleLayout broken;
  broken.entries.push_back(base(0, 10));
  broken.entries.push_back(flare(1, 8));
  l.articles.push_back(broken);
  // This article has effects but neither a Base nor a transform.
  c::ArticleLayout bare;
  bare.entries.push_back(light(9, 9));
  bare.entries.push_back(flare(10, 10));
  l.articles.push_back(bare);
  // The first block has three whole records. The second lacks its last byte, the third has a
  // single key, which the reader refuses, and the last is cut to 40 bytes, less than the 44 that
  // come before any record.
  l.levels.push_back(camera_block(3));
  l.levels.push_back(camera_block(2, 1));
  l.levels.push_back(camera_block(1));
  l.levels.push_back(camera_block(0, 4));
  return c::write_crp(l);
}

// Every article names the first one's run of effect entries, and every
// camera block entry the first one's data: the file's one budget must hold.
Bytes shared_effects_track(std::size_t articles, std::size_t blocks) {
  // Both counts must be at least 1, because the first article and the first camera block hold the
  // data that the others point to.
  c::CrpLayout l;
  c::ArticleLayout first;
  for (std::uint16_t i = 0; i < 8; ++i) first.entries.push_back(i % 2 ? light(i, i) : flare(i, i));
  const auto run = static_cast<std::uint32_t>(first.entries.size());
  l.articles.push_back(first);
  // Directory: Arti entries, the level entries, then the sub-entries.
  const auto sub_start = static_cast<std::uint32_t>(articles + blocks);
  for (std::size_t a = 1; a < articles; ++a) {
    c::ArticleLayout shared;
    shared.count = run;
    // An article's offset counts directory entries from its own place. With 400 articles and 300
    // blocks the sub-entries start at 700, so article 1 stores 699 and article 399 stores 301, and
    // both reach entry 700. The shared articles add no sub-entries of their own, which keeps that
    // start right.
    shared.offset = sub_start - static_cast<std::uint32_t>(a);
    l.articles.push_back(shared);
  }
  l.levels.push_back(camera_block(40));
  // These entries are written empty and redirected below, since the place of the first block's
  // data is known only once the layout is written.
  for (std::size_t b = 1; b < blocks; ++b) l.levels.push_back(c::tag_entry("CmAn", {}));
  const c::WrittenCrp w = c::write_crp_layout(l);
  kvq_testkit::ByteBuilder out;
  out.bytes(w.bytes);
  const std::uint64_t data = w.levels[0].data_start;
  // Must equal the size of camera_block(40), which is 2124 bytes. If the record count above
  // changes, this has to change with it.
  const std::uint32_t len = 44 + 52 * 40;
  for (std::size_t b = 1; b < blocks; ++b) {
    const std::uint64_t index = w.levels[b].index;
    // Directory entries are 16 bytes each after a 16-byte header. The length sits in the upper 24
    // bits of the word at +4, hence the shift.
    out.poke_u32(16 + 16 * index + 4, len << 8);
    // The data offset is relative to the entry itself, so its own position, 16 + 16 * index, is
    // taken off. Each entry needs a different value to reach the same bytes.
    out.poke_u32(16 + 16 * index + 12, static_cast<std::uint32_t>(data - 16 - 16 * index));
  }
  return out.take();
}

Bytes synthetic_track() {
  // Only the four counts below are set here; every other option keeps its value from
  // track_like_options().
  c::SyntheticOptions o = c::track_like_options();
  o.articles = 4;
  o.primitives_per_article = 2;
  o.vertices_per_primitive = 12;
  o.lods = 2;
  return c::track_like_crp(o).bytes;
}

// Props, placed, animated and hidden articles, and a car with bound points.
std::vector<std::uint8_t> name_bytes(const std::string& s) {
  std::vector<std::uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// The entry's count is set from the points, so it always agrees with the stream.
tk::EntryLayout vertex_entry(std::uint16_t index, std::vector<std::array<float, 3>> pts) {
  tk::EntryLayout e = tk::part_entry("vt", index, 0, tk::vertex_stream(pts));
  e.count = static_cast<std::uint32_t>(pts.size());
  return e;
}

// level goes into the second level row and into the index of the vertex part, so that row has
// geometry. The first row names 1, which has vertices only when level is 1. The points span x - 1
// to x + 1, inside the box of x - 2 to x + 2.
tk::ArticleLayout prop_article(const std::string& name, std::uint32_t flags, float x, std::uint32_t value_68 = 0,
                          std::uint16_t level = 5) {
  tk::BaseLevelsLayout base;
  base.flags = flags;
  base.box_min = {x - 2, 0, -2};
  base.box_max = {x + 2, 3, 2};
  base.radius = 3;
  base.draw_distance = 400;
  base.value_68 = value_68;
  base.current_level = 1;
  base.levels = {{1, 0, 0, 1, 50}, {0, 0, 0, level, 300}};
  tk::ArticleLayout a;
  a.entries.push_back(tk::tag_entry("Name", name_bytes(name)));
  a.entries.push_back(tk::tag_entry("Base", tk::base_with_levels(base)));
  a.entries.push_back(vertex_entry(level, {{x - 1, 0, -1}, {x + 1, 2, 1}}));
  return a;
}

// The items are raw 32-bit words, so floats are stored by bit pattern. The 3 passed with the tag
// matches the number of items and must follow it.
tk::EntryLayout anqt_track() {
  std::array<std::uint32_t, 13> item{};
  item[3] = std::bit_cast<std::uint32_t>(1.0f);
  item[4] = std::bit_cast<std::uint32_t>(5.0f);
  for (int j = 0; j < 3; ++j) item[8 + j] = std::bit_cast<std::uint32_t>(1.0f);
  const std::vector<std::array<std::uint32_t, 13>> items{item, item, item};
  return tk::tag_entry("Anqt", tk::anqt_items(items), 3);
}

Bytes props_track() {
  tk::CrpLayout layout;
  layout.articles.push_back(prop_article("plain", 0, 0));
  layout.articles.push_back(prop_article("lamp", 0x2000, 10));
  tk::ArticleLayout placed = prop_article("placed", 0, 20);
  auto m = tk::identity_matrix();
  m[12] = 100;
  // The transform's index 5 is the default level of prop_article, the same index its vertex part
  // has.
  placed.entries.push_back(tk::part_entry("tr", 5, 0, tk::transform(m)));
  layout.articles.push_back(placed);
  tk::ArticleLayout animated = prop_article("animated", 0, 30);
  animated.entries.push_back(anqt_track());
  layout.articles.push_back(animated);
  layout.articles.push_back(prop_article("hidden", 0x8000, 40));
  return tk::write_crp(layout);
}

Bytes props_car() {
  tk::CrpLayout layout;
  layout.magic = std::string(tk::kCarMagic);
  layout.articles.push_back(prop_article("body", 0, 0));
  // The 7 and 1 of this switch reappear in the header of the second BndP set below, at elements 0
  // and 4.
  layout.articles.push_back(prop_article("spoiler", 0, 1, tk::car_switch(7, 1)));
  // Has vertices at level 1 only, while the other two articles have theirs at level 5. The
  // track_crp harness measures the car box for both levels.
  layout.articles.push_back(prop_article("low", 0, 2, 0, 1));
  const std::vector<std::array<float, 3>> pts{
      {-1, 0.4f, 1}, {1, 0.1f, 1}, {-1, 0.3f, -1}, {1, 0.2f, -1}, {0.5f, 0.5f, 0.5f}};
  layout.levels.push_back(tk::tag_entry("BndP", tk::point_set({0, 0, 0, 0, 0, 0, 0, 0}, pts)));
  layout.levels.push_back(tk::tag_entry("BndP", tk::point_set({7, 0, 0, 0, 1, 0, 0, 0}, pts)));
  return tk::write_crp(layout);
}

Bytes props_track_cut() {
  Bytes b = props_track();
  // Multiplies before dividing, so the kept length is two thirds rounded down: 1000 bytes would
  // leave 666.
  b.resize(b.size() * 2 / 3);
  return b;
}

// The testkit's whole track with the scene build's options.
Bytes scene_track(void (*tweak)(kvq_testkit::track::SceneOptions&)) {
  // tweak changes the default scene options in place before the track is written. It is a plain
  // function pointer, so the lambdas passed in cannot capture anything.
  kvq_testkit::track::TrackFolderOptions o;
  tweak(o.scene);
  return kvq_testkit::track::track_crp(o);
}

std::vector<Seed> seeds() {
  using kvq_testkit::track::SceneOptions;
  using kvq_testkit::track::VisChunk;
  // The first field names the harness and the second the file. effects_track and props_track are
  // listed under both harnesses, so a change to either builder alters two seeds.
  return {
      {"track_scene", "plain.crp", [] { return scene_track([](SceneOptions&) {}); }},
      {"track_scene", "unlit-vis.crp", [] {
         return scene_track([](SceneOptions& s) {
           s.self_lit = false;
           s.vis = VisChunk::Good;
         });
       }},
      {"track_scene", "vis-short.crp", [] { return scene_track([](SceneOptions& s) { s.vis = VisChunk::Short; }); }},
      {"track_scene", "base-levels.crp", [] {
         return scene_track([](SceneOptions& s) {
           s.base_lods = true;
           s.library_keys = true;
         });
       }},
      {"track_scene", "short-base.crp", [] { return scene_track([](SceneOptions& s) { s.barrier_base_size = 111; }); }},
      {"track_scene", "no-library.crp", [] { return scene_track([](SceneOptions& s) { s.library = false; }); }},
      {"track_scene", "props-track.crp", props_track},
      {"track_scene", "effects.crp", effects_track},
      {"track_crp", "effects.crp", effects_track},
      {"track_crp", "sharing-effects.crp", [] { return shared_effects_track(400, 300); }},
      {"track_crp", "synthetic.crp", synthetic_track},
      {"track_crp", "sharing-articles.crp",
       [] { return kvq_testkit::sharing::crp_articles_sharing_geometry(100); }},
      {"track_crp", "props-track.crp", props_track},
      {"track_crp", "props-car.crp", props_car},
      {"track_crp", "props-track-cut.crp", props_track_cut, true},
  };
}

// Every checked seed is a whole CRP file.
bool accepted(const std::string&, std::span<const std::uint8_t> bytes) {
  // A header that parses is not enough: the article entries must be readable from the bytes too.
  // The && also keeps a failed parse from being dereferenced.
  const auto crp = kvq_formats::crp::parse_crp_header(bytes);
  return crp && kvq_formats::crp::crp_article_entries(*crp, bytes);
}

}  // namespace

int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
