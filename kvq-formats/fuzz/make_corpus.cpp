// Writes the seed corpora of the fuzz harnesses with the testkit's writers:
//
//   fuzz_make_corpus kvq-formats/fuzz/corpus
//
// Each reader gets a folder of a few small valid files (under 64 KB each).
// The output is committed; regression inputs found by fuzzing are added to
// the same folders by hand, named regress-*, and never rewritten here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/hdpack.hpp"
#include "kvq_formats/animdefs.hpp"
#include "kvq_formats/bigf.hpp"
#include "kvq_formats/career.hpp"
#include "kvq_formats/bnk.hpp"
#include "kvq_formats/crdl.hpp"
#include "kvq_formats/mad.hpp"
#include "kvq_formats/schl.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_formats/edg.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_formats/refpack.hpp"
#include "kvq_formats/sav.hpp"
#include "kvq_formats/scn.hpp"
#include "kvq_formats/sky.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/level_files.hpp"
#include "kvq_formats/reg.hpp"
#include "kvq_testkit/bigf.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/loc.hpp"
#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/edg.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/ktx2.hpp"
#include "kvq_testkit/mad.hpp"
#include "kvq_testkit/particle.hpp"
#include "kvq_testkit/png.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/refpack.hpp"
#include "kvq_testkit/sav.hpp"
#include "kvq_testkit/sharing.hpp"
#include "kvq_testkit/sky.hpp"
#include "kvq_testkit/sound.hpp"
#include "kvq_testkit/track.hpp"

namespace {

namespace tk = kvq_testkit;
using Bytes = std::vector<std::uint8_t>;

using kvq_testkit::corpus::Seed;

// Builds the seed files in memory and hands them, with an acceptance check, to the testkit's
// corpus writer. Small helpers assemble the larger formats through the testkit's writers, while
// short ones are written inline in seeds(). That list holds a folder name, a file name and a
// function that makes the bytes, so adding a seed does not build it yet. accepted() picks the real
// parser by the same folder name and runs it over the finished bytes. The folder name is therefore
// the one link between a seed and its check.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The third file is empty in both variants, so a zero-length entry is covered either way. With
// dupes it also repeats the first name, giving two "data/a.txt" entries of 5 and 0 bytes.
Bytes bigf_seed(bool dupes) {
  std::vector<tk::BigfFile> files = {
      {"data/a.txt", text("hello"), {}, {}},
      {"B.FSH", tk::compressible_bytes(300, 1), {}, {}},
      {dupes ? "data/a.txt" : "c", {}, {}, {}},
  };
  return tk::bigf_archive(files);
}

// A stream using every command kind, built so its declared size is right.
Bytes refpack_all_kinds() {
  const std::uint8_t lit3[] = {'a', 'b', 'c'};
  Bytes lits(40);
  // RefPack literal runs come in multiples of four up to 112 bytes, so 40 fits one command. The
  // values wrap at 256: index 39 gives 274, stored as 18.
  for (std::size_t i = 0; i < lits.size(); ++i) lits[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // Running total of the decoded size, raised by literals plus copy length after each command. It
  // ends at 8 + 40 + 61 + 902 + 10 + 2 = 1023; a command changed without its sum makes the
  // header's size wrong.
  std::size_t out = 0;
  tk::RefPackWriter body;
  // Three literals, then five bytes copied from three back, which decodes to "abcabcab". The copy
  // is longer than its distance, so it reads bytes it has just written; the later copies overlap
  // in the same way.
  body.copy2(lit3, 5, 3);
  out += 3 + 5;
  body.literals(lits);
  out += 40;
  body.copy3(std::span(lit3, 1), 60, 17);
  out += 1 + 60;
  body.copy4(std::span(lit3, 2), 900, 33);
  out += 2 + 900;
  // Distance 1 repeats the last byte ten times, and the empty literal list covers a copy command
  // that brings no bytes of its own.
  body.copy2({}, 10, 1);
  out += 10;
  // The stop command can still carry up to three literals, so its two bytes count towards the
  // size.
  body.stop(std::span(lit3, 2));
  out += 2;
  tk::RefPackWriter w;
  // The header comes first in the stream but needs the finished total, so the body is built in its
  // own writer and appended afterwards.
  w.header(tk::kRefPackBase, static_cast<std::uint32_t>(out));
  const Bytes b = body.take();
  w.raw(b);
  return w.take();
}

// Variant 0 gives unpacked images, one with a palette and a text block; the other variant gives
// packed 16-bit images with a level chain. Together they cover both ways a block can be stored.
tk::fsh::ShpiFilePlan fsh_plan(int variant) {
  using namespace tk::fsh;
  ShpiFilePlan plan;
  plan.directory_id = 0x47314447;  // "GD1G"
  std::vector<std::uint8_t> rgba(16 * 16 * 4);
  // 16 x 16 x 4 = 1024 bytes of pattern. As 13 is odd, the byte values repeat only after 256
  // bytes, which is 64 pixels or four rows.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 13);
  if (variant == 0) {
    plan.entries.push_back({"img0", {image_block_rgba(PixelFormat::Argb32, 16, 16, rgba)}, {}});
    std::vector<Rgba> pal(16);
    for (std::size_t i = 0; i < pal.size(); ++i) {
      // Sixteen steps of 16 run from 0 to 240, so the first component stays inside a byte.
      pal[i] = {static_cast<std::uint8_t>(i * 16), 3, 200, 255};
    }
    std::vector<std::uint8_t> idx(8 * 8);
    // The remainder keeps each index below the palette's 16 colours; the 64 pixels use every
    // colour four times.
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>(i % 16);
    plan.entries.push_back({"pal1",
                            {image_block(PixelFormat::Indexed8, 8, 8, idx),
                             palette_block(PaletteKind::Argb32, pal), text_block("  a label ")},
                            {}});
  } else {
    // Levels 16x16, 8x8, 4x4, 2x2 in 16-bit pixels, packed.
    std::vector<std::uint8_t> all;
    // The levels are laid end to end as RGBA, largest first: 256 + 64 + 16 + 4 = 340 pixels, or
    // 1360 bytes. Adding the width makes them start with different bytes (16, 8, 4, 2), so a level
    // read from the wrong place shows.
    for (auto [w, h] : level_sizes(16, 16, 4)) {
      for (std::size_t i = 0; i < std::size_t{w} * h * 4; ++i) {
        all.push_back(static_cast<std::uint8_t>(i * 5 + w));
      }
    }
    const auto cmp = [](std::span<const std::uint8_t> raw) { return tk::refpack_compress(raw); };
    plan.entries.push_back(
        {"mip0", {compressed(image_block_rgba(PixelFormat::Rgb565, 16, 16, all, 4), cmp)}, {}});
    plan.entries.push_back(
        {"st01", {compressed(image_block_rgba(PixelFormat::Argb4444, 16, 16, all, 4))}, {}});
    // This block is not wrapped in compressed(), so the file mixes packed and unpacked entries.
    plan.entries.push_back({"a155", {image_block_rgba(PixelFormat::Argb1555, 4, 4, all)}, {}});
  }
  return plan;
}

// The glyph boxes tile the atlas: 'A' takes 4 x 6 at (0, 0), 'b' 3 x 5 at (4, 0) and 0xE9 4 x 7 at
// (0, 6). The last one ends at row 6 + 7 = 13, the atlas height, so a taller glyph needs a taller
// atlas.
Bytes fnt_seed() {
  std::vector<tk::FntGlyph> glyphs = {
      {'A', 4, 6, 0, 0, 5, 0, -6},
      {'b', 3, 5, 4, 0, 4, 1, -5},
      {0xE9, 4, 7, 0, 6, 5, 0, -7},
  };
  tk::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 13;
  std::vector<std::uint8_t> nibbles(std::size_t{atlas.width} * atlas.height);
  // One 4-bit value per pixel, 8 x 13 = 104 of them, cycling through all 16 levels before they are
  // packed.
  for (std::size_t i = 0; i < nibbles.size(); ++i) nibbles[i] = static_cast<std::uint8_t>(i % 16);
  atlas.pixels = tk::pack_nibbles(nibbles);
  return tk::fntf_font(glyphs, atlas);
}

// The ids 1, 2 and 7 leave a gap, and the second row holds a negative and a very large float. The
// row count is passed separately from the rows, so a row added here must also raise the 3.
Bytes edg_seed() {
  const std::vector<tk::EdgRow> rows = {tk::edg_row(1, {0, 1, 2, 3, 4, 5}),
                                        tk::edg_row(2, {-1.5f, 0, 9e9f, 1, 1, 1}),
                                        tk::edg_row(7, {0.25f, 0.5f, 0.75f, 1, 2, 3})};
  return tk::edg_file(3, rows);
}

// A small track with every kind of level, material and article entry.
Bytes crp_hand() {
  namespace c = tk::crp;
  c::CrpLayout l;
  c::RmthLayout rm;
  rm.name = "water";
  rm.passes = {{0, 1, 0}};
  rm.ops = {{0, 0x8001, 0, 0}};
  rm.blocks = {{0x10, {1, 2, 3, 4}, {}, {}}, {0x11, {5, 6}, {}, {}}};
  l.levels.push_back(c::tag_entry("RMth", c::rmth_record(rm)));
  const std::array<float, 3> pts[] = {{0, 0, 0}, {1, 2, 3}, {-4, 5, 6}};
  // The same three points are used twice, here behind eight leading bytes and in the next entry
  // behind none.
  l.levels.push_back(c::tag_entry("BndP", c::point_set({1, 2, 3, 4, 5, 6, 7, 8}, pts)));
  l.levels.push_back(c::tag_entry("Wndo", c::point_set({}, pts)));
  c::MtMaterialLayout mt;
  mt.name = "road";
  mt.strings = {{1, text("tex_road"), {}, {}}, {2, text("bump"), {}, {}}};
  mt.value_284 = 1.5f;
  l.materials.push_back(c::part_entry("mt", 0, 0, c::mt_material(mt)));
  l.materials.push_back(c::part_entry("sf", 0, 0, {9, 9, 9, 9}));

  c::ArticleLayout a;
  a.entries.push_back(c::tag_entry("Name", Bytes{'g', 'a', 't', 'e', 0}));
  c::BaseMaterialLayout base;
  // 0x8000 sets bit 15 alone, the bit named by crp_has_base_bit15(), which the materials harness
  // calls on the entries of an article.
  base.flags = 0x8000;
  base.items = {{1, 2, 3, 4}};
  a.entries.push_back(c::tag_entry("Base", c::base_material(base)));
  a.entries.push_back(c::part_entry("tr", 0, 0, c::transform(c::identity_matrix())));
  // Four corners of a unit square. The normals reuse these positions, and the texture coordinates
  // and colours also have four items, so the streams agree on the vertex count.
  const std::array<float, 3> verts[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  const std::array<float, 2> uvs[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const std::uint32_t cols[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  a.entries.push_back(c::part_entry("vt", 0, 0, c::vertex_stream(verts)));
  a.entries.push_back(c::part_entry("nm", 0, 0, c::normal_stream(verts)));
  a.entries.push_back(c::part_entry("uv", 0, 0, c::uv_stream(uvs)));
  a.entries.push_back(c::part_entry("df", 0, 0, c::colour_stream(cols)));
  c::PrimitiveLayout pr;
  // The third field is the stream's size in bytes for four vertices: 64 / 4 = 16 for positions and
  // normals, 32 / 4 = 8 for texture coordinates, 16 / 4 = 4 for colours. Changing the vertex count
  // means changing these sizes too.
  pr.streams = {{0, 0, 64, 0, 0, 0}, {0, 0, 64, 1, 0, 0}, {0, 0, 32, 2, 0, 0}, {0, 0, 16, 3, 0, 0}};
  pr.index_records = {{0, 0x7549, 6}, {0, 0x7549, 6}};
  // Twelve one-byte indices for two records of six. Both records draw the same two triangles, 0 1
  // 2 and 2 1 3, and the highest index, 3, is the last of the four vertices.
  pr.index_bytes = {0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3};
  a.entries.push_back(c::part_entry("pr", 0, 0, c::primitive_record(pr)));
  const std::array<std::uint32_t, 13> item{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  a.entries.push_back(c::tag_entry("Anqt", c::anqt_items(std::span(&item, 1)), 1));
  // Value lists of three, none and one item, so an empty list sits between two filled ones.
  const c::DzRecordLayout dz[] = {{5, {1, 2, 3}}, {6, {}}, {7, {4}}};
  a.entries.push_back(c::part_entry("dz", 0, 0, c::dz_record(dz)));
  l.articles.push_back(a);
  return c::write_crp(l);
}

Bytes crp_synthetic(bool car) {
  namespace c = tk::crp;
  // The options and the writer must be picked by the same flag, because the base options are made
  // for one kind of file.
  c::SyntheticOptions o = car ? c::car_like_options() : c::track_like_options();
  o.articles = car ? 3 : 4;
  // With 12 vertices a primitive this comes to 3 x 2 x 12 = 72 vertices for the car and 4 x 2 x 12
  // = 96 for the track before the two lods, which keeps the seed small.
  o.primitives_per_article = 2;
  o.vertices_per_primitive = 12;
  o.lods = 2;
  return car ? c::car_like_crp(o).bytes : c::track_like_crp(o).bytes;
}

// Two records that differ in name and in one value each, everything else left at the writer's
// defaults. The count is passed beside the records and has to match them.
Bytes particle_seed() {
  tk::ParticleFields a, b;
  a.name = "smok";
  a.value_36 = 1.25f;
  b.name = "fire";
  b.value_64 = -2;
  const tk::ParticleFields recs[] = {a, b};
  return tk::particle_file(2, recs);
}

// The first record sets only name_a and the second only name_b, so each of the two names is seen
// both set and at its default.
Bytes flare_seed() {
  tk::FlareFields a, b;
  a.name_a = "glow";
  b.name_b = "star";
  b.value_28 = 7;
  const tk::FlareFields recs[] = {a, b};
  return tk::flare_file(recs);
}

// Emits one level as 25 lines: four of heading, ten for each of the two tags (three file names and
// seven numbers), and the closing "end". The format goes by line, so a dropped line would shift
// whatever follows.
std::string sky_basic_level(const std::string& name, const std::string& type) {
  std::string s = "begin\n" + name + "\n" + type + "\nyes\n";
  for (const char* tag : {"p0", "p1"}) {
    s += std::string(tag) + "_a.fsh\n" + tag + "_b.fsh\n" + tag + "_part.fsh\n";
    s += "2\n3\n4.5\n5\n6\n7\n8\n";
  }
  return s + "end\n";
}

std::string sky_multi_level() {
  std::string s = "begin\nClouds_ALL\nmultinormal\nyes\n";
  // 39 values that cycle through a file name, a number and "none", 13 of each, between the four
  // heading lines and "end".
  for (int i = 0; i < 39; ++i) s += i % 3 == 0 ? "cloud.fsh\n" : i % 3 == 1 ? "1.5\n" : "none\n";
  return s + "end\n";
}

// Levels 0 and 2 are marked present and level 1 is left at its default, so a reader meets a gap.
// The keyed variant adds keyframe rows and marks; the other relies on the curve alone.
Bytes sky_bin_seed(bool keyed) {
  tk::SkyBinImage img;
  img.lead_value = 3;
  img.lead_scale = 0.5f;
  img.lead_indices = {0, 1, 2};
  img.levels[0].present = 1;
  img.levels[0].pair_a = {10, 20, 30, 200, 210, 220};
  img.levels[0].pair_b = {1, 2, 3, 4, 5, 6};
  img.levels[2].present = 1;
  // Set only in the variant that also gets keyframe rows below, so the flag and the rows go
  // together.
  img.levels[2].keys_a = keyed ? 1 : 0;
  // Times rise from row to row. The middle one, 43200, is half of 86400, one of the periods the
  // sky harness samples with.
  img.curve = {{0, 0.0f}, {43200, 1.0f}, {80000, 0.25f}};
  if (keyed) {
    tk::SkyKeyRow r0, r1, r2;
    r0.time = 0;
    r0.value(0, 1.0f).value(1, 0.5f).word(3, 0x00FF8000).word(4, 0x000080FF);
    r1.time = 30000;
    r1.value(0, 0.0f).value(1, 1.0f).word(3, 0x00102030).word(4, 0x00FFFFFF);
    r2.time = 60000;
    r2.value(0, 0.7f).value(1, 3e-6f).word(3, 0x00000000).word(4, 0x00123456);
    img.keyframes = {r0, r1, r2};
    img.marks = {{1, 2, {}}, {3, 4, {}}};
  }
  return tk::sky_default_bin(img);
}

// BC7 levels of blocks in every mode (the packer's fields left at zero).
Bytes ktx2_seed(std::uint32_t w, std::uint32_t h, unsigned levels) {
  namespace k = tk::ktx2;
  // Makes a chain where level i uses BC7 mode i % 8, so a seven-level file runs through modes 0 to
  // 6 and a one-level file has only mode 0.
  k::Ktx2Layout l;
  l.width = w;
  l.height = h;
  for (unsigned i = 0; i < levels; ++i) {
    const auto [lw, lh] = k::level_size(w, h, i);
    k::Bc7BlockLayout b;
    b.mode = i % 8;
    b.endpoints[1] = {3, 2, 1, 0};
    b.indices[5] = 1;
    // Partition 0's anchor pixels of the modes with 2 and 3 subsets.
    if (b.mode == 0 || b.mode == 2) b.anchors = {0, 3, 15};
    // Modes 4 to 6 have a single subset, so they match neither test and keep the layout's default
    // anchors.
    if (b.mode == 1 || b.mode == 3 || b.mode == 7) b.anchors = {0, 15};
    l.levels.push_back({k::bc7_level(lw, lh, k::bc7_block(b)), {}, {}});
  }
  return k::write_ktx2(l);
}

// Sound banks, PT headers, SCHl streams, CRDl tables and MAD movies.
Bytes bnk_seed() {
  // Three slots: 8-bit samples, an empty slot, and packed noise with a longer header. accepted()
  // reads slots 0 and 2 and passes over 1, so their order matters there.
  std::vector<tk::BnkSlot> slots(3);
  slots[0].data = tk::pcm8_bytes(std::vector<std::int8_t>{1, -2, 3, 4});
  // The header is a function because it must hold the position of the sample data, which is known
  // only once the bank is laid out.
  slots[0].header = [](std::uint32_t at) {
    return tk::pt_patch({.codec_83 = 9, .sample_count = 4, .data_offsets = {at}, .loop = std::pair{1u, 3u}});
  };
  slots[1].empty = true;
  // Three frames serve both channels: the header starts them at the data and 15 bytes on, so their
  // ranges overlap instead of lying one after the other.
  slots[2].data = tk::qzxa_noise(3, 11);
  slots[2].header = [](std::uint32_t at) {
    tk::ByteBuilder b;
    tk::pt_start(b);
    tk::pt_value(b, 0x82, 2, 1);
    tk::pt_value(b, 0x85, 40, 4);
    tk::pt_value(b, 0x88, at, 4);
    tk::pt_value(b, 0x89, at + 15, 4);
    tk::pt_value(b, 0x09, 2, 1);
    tk::pt_value(b, 0x12, 0, 1);
    // The mark splits the header into two runs of values. The second one repeats three tags with
    // other numbers and starts both channels at the same place.
    tk::pt_mark(b, 0xFE);
    tk::pt_value(b, 0x85, 10, 4);
    tk::pt_value(b, 0x88, at, 4);
    tk::pt_value(b, 0x89, at, 4);
    tk::pt_value(b, 0x1E, 2, 1);
    tk::pt_value(b, 0x1D, 0, 1);
    const std::uint8_t extra[] = {1, 2, 3};
    tk::pt_raw(b, 0x90, extra, true);
    tk::pt_mark(b, 0xFF);
    return b.take();
  };
  return tk::bnk_bank(slots);
}

Bytes schl_seed(std::uint16_t channels, bool sccl) {
  tk::ByteBuilder h;
  tk::pt_start(h);
  // Written for stereo only, so the mono stream leaves it out and relies on the reader's default
  // channel count.
  if (channels == 2) tk::pt_value(h, 0x82, 2, 1);
  // 70 is the sum of the two data blocks below, 56 + 14; change one and the other must follow.
  tk::pt_value(h, 0x85, 70, 4);
  tk::pt_mark(h, 0xFF);
  Bytes out = tk::schl_block(h.span());
  auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  // The optional count block says 2, the number of data blocks the loop writes, and has to come
  // before them.
  if (sccl) add(tk::sccl_block(2));
  for (std::uint32_t n : {56u, 14u}) {
    std::vector<Bytes> chans;
    for (std::uint16_t c = 0; c < channels; ++c) {
      // Rounds up to whole frames of 28 samples: 56 gives 83 / 28 = 2 frames and 14 gives 41 / 28
      // = 1. Adding the channel number to the noise seed gives the two channels different seeds.
      chans.push_back(tk::scdl_channel(10, -10, tk::qzxa_noise((n + 27) / 28, n + c)));
    }
    add(tk::scdl_block(n, chans));
  }
  // The end block closes the stream; the harness loop stops on it.
  add(tk::scel_block());
  return out;
}

Bytes crdl_seed() {
  std::vector<tk::CrdlEntryPlan> e(2);
  e[0].id = 1;
  e[0].a = tk::crdl_name_field("idle.spl", 4);
  e[1].id = 7;
  e[1].a = tk::crdl_name_field("high.spl");
  return tk::crdl_file(e);
}

Bytes mad_movie_seed(bool with_tables) {
  tk::MadBitWriter key;
  // A 30 x 20 picture rounds up to 2 x 2 macroblocks of 16 x 16, hence four rounds of six blocks.
  // The start values run from 0 - 5 = -5 to 27, inside a signed byte.
  for (int mb = 0; mb < 4; ++mb) {
    for (int b = 0; b < 6; ++b) {
      key.dc(static_cast<std::int8_t>(mb * 9 - b)).coef(0, 1).coef(1, 1).escape(2, -7);
      if (b == 3) key.coef(0, 100).coef(1, 7).coef(0, -100);
      key.end_of_block();
    }
  }
  tk::MadBitWriter inter;
  // The inter frame also describes four macroblocks, one per mode call: coded, wholly copied,
  // partly copied, coded. Their order and number must match the picture size.
  inter.mode_coded();
  for (int b = 0; b < 6; ++b) inter.dc(3).end_of_block();
  inter.mode_all_copied().small(-3).small(1);
  for (int b = 0; b < 6; ++b) inter.small(b - 3);
  // Mask 0x21 has bits 0 and 5 set, so those two blocks are copied and take one small value each,
  // while the loop codes blocks 1 to 4. The value for block 5 therefore has to follow the loop.
  inter.mode_copy_mask(0x21).small(2).small(0).small(0);
  for (int b = 1; b < 5; ++b) inter.dc(-4).end_of_block();
  inter.small(16);
  inter.mode_coded();
  for (int b = 0; b < 6; ++b) inter.dc(5).coef(3, 3).end_of_block();
  // Tables go in front of the movie, where the harness tries the first 5128 bytes as a table file;
  // without them the movie starts at byte 0.
  Bytes out = with_tables ? tk::madtables_bin(tk::invented_mad_tables()) : Bytes{};
  auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  // The sound chunks (SCHl, SCDl, SCDl, SCEl) interleaved with the frames.
  const Bytes audio = schl_seed(1, false);
  // Splits the finished sound stream with the movie's own chunk walker. A mono stream with no
  // count block gives four chunks: header, two data blocks and end, indexed 0 to 3 below.
  const auto sound = kvq_formats::mad::walk_mad_chunks(audio);
  auto add_sound = [&](std::size_t i) {
    const auto& c = sound[i];
    add(Bytes(audio.begin() + static_cast<long>(c.offset), audio.begin() + static_cast<long>(c.offset + c.length)));
  };
  // The sound header must come before its data, and the 'k' frame before the two that copy from an
  // earlier picture. Between those limits, sound and pictures alternate so that a reader has to
  // sort them out.
  add_sound(0);
  add_sound(1);
  add(tk::mad_frame_chunk('k', 30, 20, 2, 0x10000, key.finish()));
  add_sound(2);
  add(tk::mad_frame_chunk('m', 30, 20, 1, 0x10000, inter.finish()));
  add_sound(3);
  add(tk::mad_frame_chunk('e', 30, 20, -1, 0x10000, inter.finish()));
  return out;
}

// Lists the seeds by folder, file name and maker. The folder string must match a test in
// accepted() to be checked at all, and two seeds in one folder need different file names.
std::vector<Seed> seeds() {
  std::vector<Seed> s;
  s.push_back({"png", "gradient.png", [] { return tk::png::write_png(8, 5, tk::png::gradient_rgba(8, 5, 90)); }});
  s.push_back({"png", "pixel.png", [] { return tk::png::write_png(1, 1, tk::png::gradient_rgba(1, 1)); }});
  // At 3 pixels wide, the second Adam7 pass, which starts in column 4, holds no pixels. The 30
  // samples (3 x 5 x 2 channels) wrap at 16 bits from index 26 on.
  s.push_back({"png", "deep-interlaced.png", [] {
                 std::vector<std::uint16_t> samples(3 * 5 * 2);
                 for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 0x0A3D);
                 return tk::png::write_png(3, 5, {tk::png::Colour::grey_alpha, 16, true}, samples);
               }});
  // Headers claiming more rows than the pixel data can fill (refused before
  // allocation): 3 x 331780 over 17 real rows in 136 bytes, and 1 x 2^28
  // with nothing after its header.
  s.push_back({"png", "claim-3x331780.png", [] {
                 tk::png::PngOptions o;
                 o.header_height = 331780;
                 return tk::png::write_png(3, 17, {tk::png::Colour::grey, 8, false}, std::vector<std::uint16_t>(3 * 17, 9), o);
               }, true});
  s.push_back({"png", "header-only-1x268435456.png", [] {
                 tk::png::PngOptions o;
                 o.header_height = 1u << 28;
                 // Keeps the 8 signature bytes and the 25 bytes of the IHDR chunk: length 4, type
                 // 4, data 13, checksum 4.
                 o.truncate = 8 + 25;
                 return tk::png::write_png(1, 1, tk::png::gradient_rgba(1, 1), o);
               }, true});
  s.push_back({"pack_scale", "plain.txt", [] { return text("scale=4\n"); }});
  // Three scale lines, 2, +8 and 3, with spaces, a tab, a sign, CRLF endings and a last line
  // without a newline. The check asks only that some scale is found.
  s.push_back({"pack_scale", "lines.txt", [] { return text("name=x\r\n  scale = 2\r\n\tscale=  +8 \r\nscale=3"); }});
  s.push_back({"bigf", "three.viv", [] { return bigf_seed(false); }});
  s.push_back({"bigf", "dupes.viv", [] { return bigf_seed(true); }});
  s.push_back({"bigf", "empty.viv", [] { return tk::bigf_archive({}); }});

  s.push_back({"refpack", "kinds.rp", refpack_all_kinds});
  s.push_back({"refpack", "text.rp",
               [] { return tk::refpack_compress(tk::compressible_bytes(6000, 3)); }});
  // 2000 would fit a three-byte size field, so the four-byte one and the compressed size have to
  // be asked for.
  s.push_back({"refpack", "wide.rp", [] {
                 tk::RefPackOptions o;
                 o.size_width = 4;
                 o.compressed_size = true;
                 return tk::refpack_compress(tk::compressible_bytes(2000, 4), o);
               }});
  s.push_back({"refpack", "stored.rp",
               [] { return tk::fsh::refpack_store(tk::compressible_bytes(500, 5)); }});

  s.push_back({"fsh", "plain.fsh", [] { return tk::fsh::write_shpi(fsh_plan(0)).bytes; }});
  s.push_back({"fsh", "packed.fsh", [] { return tk::fsh::write_shpi(fsh_plan(1)).bytes; }});

  s.push_back({"fnt", "font.ffn", fnt_seed});
  s.push_back({"edg", "three.edg", edg_seed});
  s.push_back({"edg", "empty.edg", [] { return tk::edg_file(0, {}); }});

  s.push_back({"crp", "hand.crp", crp_hand});
  s.push_back({"crp", "track.crp", [] { return crp_synthetic(false); }});
  s.push_back({"crp", "car.crp", [] { return crp_synthetic(true); }});

  s.push_back({"particle", "two.dat", particle_seed});
  // Says five records and supplies none. No test in accepted() names this folder, so the seed is
  // written without a parser check.
  s.push_back({"particle", "short.dat", [] { return tk::particle_file(5, {}); }});
  s.push_back({"flare", "two.dat", flare_seed});

  // The first two elements have the same body, once with LF and once with CRLF. The trigger mixes
  // in number forms such as +1, -inf, NaN, 0x10 and 1e3.
  s.push_back({"scn", "scene.scn", [] {
                 return text(
                     "CAMERA_ELEMENT 2\n1 2 3\n1 0 0 0 1 0 0 0 1\n4 5\n"
                     "AUDIO_ELEMENT 2\r\n1 2 3\r\n1 0 0 0 1 0 0 0 1\r\n4 5\r\n"
                     "TRIGGER_ELEMENT 1\n0 0 0\n+1 -inf NaN\nlabel one\n7 0x10\n1e3\n"
                     "GEOM_ELEMENT 1\n0 0 0\n1 2 3 4 5 6 7 8\n"
                     "START_ELEMENT 3\n-5.5 0.25 1e-3\n");
               }});
  // The second "speed" comes after the first piece has closed, so it belongs to the outer section
  // again and follows an earlier value of 2. The volume 70000 is past the 16-bit range.
  s.push_back({"animdefs", "anims.txt", [] {
                 return text(
                     "SECTION: ANIM\n{\ntag = door\ncollidetype = box\nmass = 3.5\n"
                     "radius = 2\ntickspervertframe = 12\ntriggerable = 1\nspeed = 2\n"
                     "SECTION: PIECE\n{\nquatgroup = q1\nvertgroup = v1\nplaybackrate = 0.5\n"
                     "loop = 1\n}\nspeed = 4\nSECTION: PIECE\n{\nbasegroup = b\n}\n}\n"
                     "SECTION: AUDIO\n{\ntag = birds\n"
                     "SECTION: SOUND\n{\npatchid = 3\nvolume = 70000\nrange = 12.5\n}\n}\n");
               }});
  s.push_back({"sky_description", "sky.txt", [] {
                 return text(sky_multi_level() + sky_basic_level("high_sky", "basic") +
                             sky_basic_level("low_water", "basicwater") +
                             sky_basic_level("sky_high", "additive") +
                             sky_basic_level("high_config", "config"));
               }});
  // Seven levels take 64 down to 1, the full chain. The next two are not multiples of the 4 x 4
  // block: 6 x 10 needs 2 x 3 blocks, and 1 x 9 shrinks through 1 x 4 and 1 x 2 to 1 x 1.
  s.push_back({"ktx2", "mips.ktx2", [] { return ktx2_seed(64, 64, 7); }});
  s.push_back({"ktx2", "odd.ktx2", [] { return ktx2_seed(6, 10, 1); }});
  s.push_back({"ktx2", "thin.ktx2", [] { return ktx2_seed(1, 9, 4); }});
  s.push_back({"bnk", "three.bnk", bnk_seed});
  s.push_back({"pt", "stereo.pt", [] {
                 Bytes b = tk::pt_patch({.codec_83 = 8, .channels = 2, .sample_count = 3, .data_offsets = {30, 36}});
                 // Pads the header up to the first data offset, 30. The patch must be no longer
                 // than that, since resize() would cut it. The second channel starts at 30 + 3
                 // samples x 2 bytes = 36.
                 b.resize(30, 0xFC);
                 const Bytes pcm = tk::pcm16_bytes(std::vector<std::int16_t>{1, 2, 3, -1, -2, -3});
                 b.insert(b.end(), pcm.begin(), pcm.end());
                 return b;
               }});
  s.push_back({"schl", "mono.sch", [] { return schl_seed(1, false); }});
  s.push_back({"schl", "stereo.sch", [] { return schl_seed(2, true); }});
  s.push_back({"crdl", "two.crd", crdl_seed});
  s.push_back({"mad_tables", "madtables.bin", [] { return tk::madtables_bin(tk::invented_mad_tables()); }});
  s.push_back({"mad_tables", "image.exe", [] {
                 return tk::mad_exe_image(tk::invented_mad_tables(), tk::invented_mad_codebook());
               }});
  s.push_back({"mad_movie", "tables_movie.mad", [] { return mad_movie_seed(true); }});
  s.push_back({"mad_movie", "movie.mad", [] { return mad_movie_seed(false); }});
  // 62 bytes claiming two 10 MiB stores: refused by the file's size.
  s.push_back({"mad_movie", "claim-2048x2560.mad", [] { return tk::mad_claiming_movie(2048, 2560); }, true});
  s.push_back({"sky_bin", "keyed.bin", [] { return sky_bin_seed(true); }});
  s.push_back({"sky_bin", "curve.bin", [] { return sky_bin_seed(false); }});
  s.push_back({"sky_bin", "cut.bin",
               [] { return tk::truncated_copy(sky_bin_seed(true), 3600); }});
  s.push_back({"crp", "track_folder.crp", [] {
                 kvq_testkit::track::TrackFolderOptions o;
                 o.tiles = 1;
                 return kvq_testkit::track::track_crp(o);
               }});
  s.push_back({"night_psh", "night.psh", [] { return kvq_testkit::track::night_psh(3); }});
  s.push_back({"night_psh", "short.psh", [] {
                 return tk::truncated_copy(kvq_testkit::track::night_psh(3), 16400);
               }});
  s.push_back({"racer_work", "two.lsp", [] {
                 tk::ByteBuilder b;
                 // A leading 2, then two pairs, (1, 10) and (2, 20). The next seed has five bytes,
                 // one whole word and one byte over.
                 b.u32(2).u32(1).u32(10).u32(2).u32(20);
                 return b.take();
               }});
  s.push_back({"racer_work", "odd.lsp", [] { return Bytes{1, 2, 3, 4, 5}; }});

  // Covers escaped backslashes and quotes, a dword, hex data continued on a second line, the
  // unnamed "@" value, and "Count" under two different keys.
  const std::string reg_text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Game]\r\n"
      "\"Path\"=\"C:\\\\Games\\\\X\"\r\n\"Count\"=dword:0000000a\r\n\"Esc\"=\"a\\\"b\"\r\n"
      "\"Blob\"=hex:01,02,\\\r\n  03\r\n@=\"d\"\r\n[HKEY_B]\r\n\"Count\"=\"\"\r\n";
  // Captured by copy: the text is a local of seeds(), and the maker runs after that function has
  // returned.
  s.push_back({"reg", "ansi.reg", [=] { return text(reg_text); }});
  s.push_back({"reg", "utf16.reg", [=] {
                 // The little-endian byte-order mark. Following each character with a zero byte is
                 // enough for UTF-16 because the text is plain ASCII.
                 Bytes b = {0xFF, 0xFE};
                 for (char c : reg_text) {
                   b.push_back(static_cast<std::uint8_t>(c));
                   b.push_back(0);
                 }
                 b.push_back(0x3D);  // a lone high surrogate
                 b.push_back(0xD8);
                 return b;
               }});

  s.push_back({"level_files", "keys.key", [] {
                 // The first numbers are out of order and one is negative, so the list does not
                 // arrive sorted.
                 const std::pair<std::int32_t, float> e[] = {{300, 1.0f}, {-1, 5.0f}, {100, 2.0f}};
                 return tk::key_file(1, 3, e);
               }});
  s.push_back({"level_files", "engine.spl", [] {
                 const std::uint32_t v[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
                 return tk::spl_file(v);
               }});

  s.push_back({"loc", "mapped.loc", [] {
                 tk::LocContents contents;
                 // Pairs of id and string index: id 9 maps to index 2, which is "nine" in the
                 // first table and "neun" in the second. Id 2 appears twice, as a duplicate.
                 contents.ids = {{1, 0}, {2, 1}, {2, 1}, {9, 2}};
                 contents.tables = {{"one", "two \x80", "nine"}, {"eins", "zwei", "neun"}};
                 return tk::loc_file(contents);
               }});
  s.push_back({"loc", "direct.loc", [] {
                 tk::LocContents contents;
                 // Turns the id mapping off and makes the second table the default, so this file
                 // takes the other path through the header.
                 contents.mapped = false;
                 contents.default_table = 1;
                 contents.ids = {{0, 0}, {1, 0}};
                 contents.tables = {{"a", "b"}, {"c", "d"}};
                 return tk::loc_file(contents);
               }});

  // The first row has doubled quotes, a line break inside the quotes and text after the closing
  // quote. The rest mix CRLF, a lone CR and a blank line, short rows, a negative id and
  // 4294967295, the largest 32-bit value.
  s.push_back({"fe_strings_csv", "strings.csv", [] {
                 return text(
                     "ID,English,French,German,Italian,Spanish,Dutch,Swedish,Danish,Targets\r\n"
                     "1,\"say \"\"hi\"\", then\nnow\"!,Fr,,,,,,,fe\r\n"
                     " 7 ,A,B,,,,,,, fe |hud\r8,C,D\n\n-2,neg\n+4294967295,max,x\n");
               }});

  // The IMPORT line ends at byte 74, within the first 256 bytes the harness returns for each
  // include, so an included text can include again. Keep it near the top. Ranges such as [-2to1]
  // begin below zero.
  s.push_back({"fetxt", "fe.txt", [] {
                 return text(
                     "# settings\nSKILL = 2\nFE=Pursuit\nNUM_LAPS=-3\nRAMP=5\n@extra\n"
                     "IMPORT=more.txt\nTRACK_NAME = Long Track Name Here\nPLAYLIST=1,2,,3,\n"
                     "C1_GAS=A,B\nC1_BRAKE=x\ny,z\ncar[0to3].transmission=auto\n"
                     "car[-2to1].abs=0x1F\ncar[0].TYPE=beta\ncar[1].camera=Human,AI\n"
                     "car[0].drivername=Someone\nRAND_SEED=1,2,3,4\nLANGUAGE=SC_F10\n");
               }});

  // Values at the edges: a 17-letter driver name, 4294967296 as one past 32 unsigned bits, the
  // lowest 64-bit integer, and a line with two equals signs.
  s.push_back({"ini", "kvq5.ini", [] {
                 return text(
                     "top=1\r\n; c\n# c\n// c\n[KVQ5]\nBrakkaDriver=\"abcdefghijklmnopq\"\n"
                     "Language='French'\nFog=4294967296\nCpuLimit= -2 \n[Car] x\nlist=1, 2.5,-3\n"
                     "int=-9223372036854775808\na=b=c\n");
               }});

  // The second heading lacks its closing bracket, and x holds an expression rather than a number.
  s.push_back({"lc", "screen.lay", [] {
                 return text(
                     "[section.1]\r\nid=REAL.LABEL\r\nname=ID_ENHNONE\r\nforeColor = 0xff7a2a00\r\n"
                     "pos=320, 240\r\nsize=230,13\r\nx=2*(3+4)\r\nf=-3.9\r\n[section.2\r\n"
                     "width=190\r\nc=16711680\r\n");
               }});
  // The part lists contain empty items and stray spaces, one heading has spaces inside its
  // brackets, and the last names no part.
  s.push_back({"lc", "button.ctl", [] {
                 return text(
                     "[Control]\nid=KVQ5.Button ; class\ndescription=A button\nparts= Frame , ,Label,\n"
                     "[state.selected]\nparts=frame;old\n[ Part.Frame ]\nid=rect\n[part.data]\n"
                     "id=Data\nattributes.value=Value, Shape\nvalue.value=5\nvalue.flags=Hidden\n"
                     "shape.screenkey= key \n[part.]\n");
               }});

  s.push_back({"expr", "arith.txt", [] { return text("(2+3)*4-abs(-5)/2%3<<1"); }});
  // Uses names the harness resolves: h expands to w+5, and self refers to itself without end. The
  // name na doubles at each step, and by nz, 25 steps on, there would be 2^25 = 33554432 terms, so
  // the expansion limits come into play.
  s.push_back({"expr", "cond.txt", [] { return text("w ? h : self ## 1 !: 6 !? na"); }});
  s.push_back({"expr", "consts.txt",
               [] { return text("$F_F+0FFh+101b+'AB'+\"\\n\\101\"+^A+intsin(256),320"); }});
  // The first argument of the poke calls is a byte position inside one record, so these numbers
  // hold only for this record layout. The other record seeds below work the same way.
  s.push_back({"car_db", "two.car", [] {
                 auto a = tk::car_db_record();
                 a.poke_u16(0, 1).poke_u16(814, 3).poke_u16(956, 2).poke_u16(998, 2).poke_u16(1320, 2);
                 tk::poke_text(a, 2, "Seed car");
                 auto b = tk::car_db_record();
                 tk::poke_text(b, 377, std::string(57, 'x'));
                 return tk::db_file({&a, &b});
               }});
  s.push_back({"prt_db", "two.prt", [] {
                 auto a = tk::prt_db_record();
                 a.poke_u16(140, 16);
                 tk::poke_text(a, 40, "Body");
                 auto b = tk::prt_db_record();
                 b.poke_u16(140, 2);
                 return tk::db_file({&a, &b});
               }});
  s.push_back({"fac_db", "two.fac", [] {
                 auto a = tk::fac_db_record();
                 a.poke_u16(114, 22).poke_u8(193, 1).poke_u8(196, 1).poke_u8(200, 1).poke_u8(208, 1);
                 a.poke_u16(210, 3).poke_u16(212, 1);
                 auto b = tk::fac_db_record();
                 b.poke_u8(200, 1).poke_u16(202, 1);
                 return tk::db_file({&a, &b});
               }});
  s.push_back({"trn_db", "two.trn", [] {
                 auto a = tk::trn_db_record();
                 a.poke_u16(10, 18).poke_u16(218, 84).poke_u32(276, 7).poke_u16(0x39C, 15).poke_u16(896, 1);
                 a.poke_u16(284, 5).poke_u16(900, 6);
                 auto b = tk::trn_db_record();
                 b.poke_u32(4, 526);
                 return tk::db_file({&a, &b});
               }});
  s.push_back({"per_db", "two.per", [] {
                 auto a = tk::per_db_record();
                 auto b = tk::per_db_record();
                 b.poke_u16(0, 7);
                 return tk::db_file({&a, &b});
               }});
  s.push_back({"trk_db", "two.trk", [] {
                 auto a = tk::trk_db_record(3, "Harbour");
                 // The stored times are 900 and 1000. The harness files 1, 1000 and 359998, which
                 // fall below both, level with the second and above both.
                 tk::poke_trk_holder(a, 0, "Ann", "Coupe", 900);
                 tk::poke_trk_holder(a, 1, std::string(20, 'n'), std::string(52, 'c'), 1000);
                 a.poke_u16(430, 2);
                 auto b = tk::trk_db_record(4, "Quarry");
                 b.poke_u16(430, 8);
                 return tk::db_file({&a, &b});
               }});
  s.push_back({"cop", "kinds.cop", [] {
                 tk::ByteBuilder b;
                 // Counts the four records that follow, of kinds 1, 3, 5 and 2. They take 20, 72,
                 // 84 and 20 bytes, so the file is 4 + 196 = 200 bytes; a new record must raise
                 // the count.
                 b.u32(4);
                 b.u32(1).u32(5).zeros(8).u32(1);
                 b.u32(3).u32(2).zeros(64);
                 b.u32(5).u32(9).zeros(48).u32(1).zeros(4).zeros(20);
                 b.u32(2).u32(0xFFFFFFFF).zeros(12);
                 return b.take();
               }});
  s.push_back({"scripts_bin", "scripts.bin", [] {
                 tk::ByteBuilder b;
                 b.u32(0);
                 // 63 x 8 = 504 words after the leading zero, 2020 bytes in all, with a different
                 // value in each word.
                 for (std::uint32_t i = 0; i < 63 * 8; ++i) b.u32(i * 0x101);
                 return b.take();
               }});
  s.push_back({"ais", "car.ais", [] {
                 auto r = tk::ais_record();
                 tk::poke_text(r, 0, "seed");
                 return r.take();
               }});
  s.push_back({"sim", "car.sim", [] {
                 auto r = tk::sim_record();
                 tk::poke_text(r, 0, std::string(64, 's'));
                 return r.take();
               }});
  s.push_back({"sav", "full.sav", [] { return tk::full_sav_profile(1); }});
  s.push_back({"sav", "track.sav", [] {
                 tk::ByteBuilder b;
                 // This section has no body; the next one starts straight after it.
                 tk::sav_section(b, "TrackRecords");
                 tk::sav_section(b, "CDPlayer").u32(1).u32(3);
                 return b.take();
               }});
  // One row for each value shape, including a list with an empty item, a list given as nullopt and
  // a row with no values.
  s.push_back({"sav_accessors", "rows.bin", [] {
                 tk::ByteBuilder b;
                 tk::sav_row_value(b, "Audio.Mode", 1);
                 tk::sav_row_text(b, "Comms.IP", "1.2.3.4");
                 tk::sav_row_text_list(b, "Comms.PhoneList", std::vector<std::string>{"1", ""}, 2);
                 tk::sav_row_pair(b, "DealerCar.Colour", 3, 4);
                 tk::sav_row_opponents(b, "OpponentCar.Car", 1);
                 tk::sav_row_text_list(b, "Replay.List", std::nullopt, 2);
                 tk::sav_row_values(b, "Showcase.Text", {});
                 tk::sav_row_value(b, "Volume.SliderBar3", 9);
                 return b.take();
               }});
  namespace sh = tk::sharing;
  // 64 directory entries share one packed block, so the file stays small while decoding them one
  // by one repeats the work. The sharing seeds further down put the same kind of load on chains,
  // pages, articles and tables.
  s.push_back({"fsh", "sharing-image.fsh",
               [] { return sh::shpi_sharing(64, sh::shpi_packed_image_block(0x40)); }, true});
  s.push_back({"fsh", "sharing-chain.fsh",
               [] { return sh::shpi_sharing(400, sh::shpi_long_chain()); }, true});
  s.push_back({"car_pages", "pages.fsh", [] {
                 // The pages are named out of order, 0002 before 0000, and one centre is the
                 // largest 16-bit value.
                 std::vector<tk::car::PageEntry> entries(3);
                 entries[0].name = "0002";
                 entries[1].name = "0000";
                 entries[1].centre_x = 0xFFFF;
                 entries[2].name = "0x01";  // not a page
                 return tk::car::page_fsh(entries);
               }});
  s.push_back({"car_pages", "sharing-pages.fsh",
               [] { return sh::shpi_page_sharing(64, sh::shpi_packed_image_block(0x40)); }, true});
  s.push_back({"crp", "sharing-articles.crp", [] { return sh::crp_articles_sharing_geometry(400); },
               true});
  s.push_back({"crp", "sharing-tables.crp", [] { return sh::crp_tables_sharing_records(230); },
               true});
  return s;
}

}  // namespace

// Whether the reader accepts a seed whole: seeds that fail early reach little.
bool accepted(const std::string& reader, std::span<const std::uint8_t> b) {
  namespace kf = kvq_formats;
  // A text view of the same bytes for the parsers that take strings; nothing is copied.
  const std::string_view t(reinterpret_cast<const char*>(b.data()), b.size());
  if (reader == "bigf") return kf::bigf::parse_bigf(b).has_value();
  if (reader == "refpack") return kf::refpack::refpack_decompress(b).has_value();
  if (reader == "fsh") {
    auto f = kf::fsh::parse_shpi_directory(b);
    if (!f) return false;
    for (std::size_t i = 0; i < f->entries.size(); ++i) {
      // One level per entry is asked for, and a single entry that fails to decode refuses the
      // seed.
      if (!kf::fsh::decode_shpi_levels(*f, b, i, 1)) return false;
    }
    return true;
  }
  if (reader == "fnt") return kf::fnt::parse_fntf_font(b).has_value();
  if (reader == "edg") return kf::edg::parse_edg(b).has_value();
  if (reader == "crp") {
    auto crp = kf::crp::parse_crp_header(b);
    if (!crp) return false;
    auto arts = kf::crp::crp_article_entries(*crp, b);
    // An empty list has to be refused here, because the loop below would pass over it without
    // checking anything.
    if (!arts || arts->empty()) return false;
    for (const auto& a : *arts) {
      if (!kf::crp::parse_crp_article(*crp, b, a.entries, 0, false, std::nullopt)) return false;
    }
    return kf::crp::crp_mt_materials(crp->materials, b).has_value() &&
           kf::crp::crp_rmth_records(crp->levels, b).has_value();
  }
  if (reader == "scn") return kf::scn::parse_scn(t).has_value();
  // The check is on content: a text that yields no animation counts as not read.
  if (reader == "animdefs") return !kf::animdefs::parse_animdefs(t).anims.empty();
  if (reader == "sky_description") {
    auto d = kf::sky::parse_sky(t);
    return d && !d->levels.empty();
  }
  if (reader == "sky_bin") return kf::sky::parse_sky_bin(b).has_value();
  if (reader == "reg") return !kf::reg::parse_reg_export(b).keys.empty();
  // The folder holds two unrelated formats, so a seed passes if either parser takes it. The
  // mad_tables test does the same.
  if (reader == "level_files")
    return kf::level_files::parse_key_file(b).has_value() ||
           kf::level_files::parse_engine_spl(b).has_value();
  if (reader == "loc") return kf::fe_strings::loc_table_strings(b, 0).has_value();
  if (reader == "fe_strings_csv") return !kf::fe_strings::parse_fe_strings_csv(b, 0).all_texts.empty();
  if (reader == "car_db") return kf::career::parse_car_db(b).has_value();
  if (reader == "prt_db") return kf::career::parse_prt_db(b).has_value();
  if (reader == "fac_db") return kf::career::parse_fac_db(b).has_value();
  if (reader == "trn_db") return kf::career::parse_trn_db(b).has_value();
  if (reader == "per_db") return kf::career::parse_per_db(b).has_value();
  if (reader == "trk_db") return kf::career::parse_trk_db(b).has_value();
  if (reader == "cop") return kf::career::parse_cop_records(b).has_value();
  if (reader == "scripts_bin") return kf::career::parse_scripts_bin(b).has_value();
  if (reader == "ais") return kf::career::parse_ais_record(b).has_value();
  if (reader == "sim") return kf::career::parse_sim_record(b).has_value();
  if (reader == "sav") return kf::sav::parse_sav(b).has_value();
  if (reader == "sav_accessors") return kf::sav::parse_sav_accessors(b).has_value();
  if (reader == "bnk") {
    auto bank = kf::bnk::parse_bnk(b);
    // Slot 1 is the one bnk_seed() leaves empty, so only its neighbours are asked for a patch.
    return bank && kf::bnk::bnk_slot_patch(*bank, b, 0) && kf::bnk::bnk_slot_patch(*bank, b, 2);
  }
  if (reader == "pt") {
    auto h = kf::bnk::read_pt_patch_header(b, 0);
    return h && kf::bnk::decode_pt_patch(*h, b);
  }
  if (reader == "schl") {
    auto s = kf::schl::parse_schl_header(b);
    return s && kf::schl::decode_schl_stream(*s, b);
  }
  if (reader == "crdl") return kf::crdl::parse_crdl(b).has_value();
  if (reader == "mad_tables") {
    return kf::mad::parse_madtables_bin(b).has_value() || kf::mad::read_mad_tables_from_exe(b).has_value();
  }
  if (reader == "mad_movie") {
    // A table file may lead the movie (see the harness).
    const auto movie = b.size() >= 5128 && kf::mad::parse_madtables_bin(b.first(5128)) ? b.subspan(5128) : b;
    // Only the sound is checked: it is gathered from between the frames and decoded as one stream.
    // The pictures are not decoded here.
    const auto audio = kf::mad::collect_movie_audio(movie);
    auto s = kf::schl::parse_schl_header(audio);
    return s && kf::schl::decode_schl_stream(*s, audio);
  }
  if (reader == "png") return kvq_platform::image::decode_png_rgba(b).has_value();
  if (reader == "car_pages") {
    auto pages = kvq_assets::car::decode_car_texture_pages("seed.fsh", b);
    // Entries whose names are not page names can be skipped, so a successful parse must also leave
    // at least one page.
    return pages && !pages->empty();
  }
  if (reader == "pack_scale") return kvq_assets::hdpack::parse_hd_pack_scale(t).has_value();
  // Folders with no test above, such as ktx2, flare, ini and expr, end here and pass unchecked. A
  // misspelt folder name would do the same.
  return true;
}

// The writer gets the command line, the seed list and the check, and its result becomes the exit
// code.
int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
