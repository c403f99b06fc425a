/*
 * Generates complete track folders for tests: geometry, textures, scene and text files, edges,
 * keys and sky data. Layout structures are filled first and then turned into bytes, and
 * write_track_folder puts the results on disk under the names that track_file computes. Ground,
 * signs and props become articles, each with a name, bounds or base data, an optional matrix,
 * vertex streams and index lists. Index lists are bytes, so longer strips are split into
 * primitives. Several files depend on each other through keys and material numbers, which have to
 * be changed together.
 */
#include "kvq_testkit/track.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <span>
#include <stdexcept>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/crp_payloads.hpp"
#include "kvq_testkit/edg.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/sky.hpp"

namespace kvq_testkit::track {

namespace fs = std::filesystem;
using namespace kvq_testkit::crp;

namespace {

std::vector<std::uint8_t> cstr(std::string_view s) {
  std::vector<std::uint8_t> out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

// One quad of side `size` at height y, as an indexed list of two triangles,
// appended to the lod's streams; gives the "pr" record.
std::vector<std::uint8_t> quad_primitive(std::vector<std::array<float, 3>>& positions,
                                         std::vector<std::array<float, 2>>& uvs,
                                         std::vector<std::uint32_t>& colours, float x, float z,
                                         float size, float y, std::uint16_t group,
                                         std::uint16_t lod, std::uint32_t colour) {
  // The streams are shared by all quads of a lod, so this quad's part starts after the vertices
  // already there. With four present, it starts at byte 64 for positions, 32 for texture
  // coordinates and 16 for colours.
  const auto first = static_cast<std::uint32_t>(positions.size());
  const std::array<std::array<float, 3>, 4> corners{
      {{x, y, z}, {x + size, y, z}, {x + size, y, z + size}, {x, y, z + size}}};
  for (std::size_t i = 0; i < 4; ++i) {
    positions.push_back(corners[i]);
    // Going round the corners this gives (0,0), (1,0), (1,1) and (0,1), so the quad shows the
    // texture exactly once.
    uvs.push_back({i == 1 || i == 2 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f});
    colours.push_back(colour);
  }
  PrimitiveLayout pr;
  pr.words_0 = {3, group};
  pr.words_8 = {4, 0, 0, 0};
  pr.streams = {
      {0, first * 16, 4 * 16, 0, lod, 0x0303},
      {2, first * 8, 4 * 8, 2, lod, 0x0202},
      {3, first * 4, 4 * 4, 3, lod, 0x0101},
  };
  // The numbers start at 0 for every quad because the stream offsets above already lead to its
  // first vertex.
  const std::vector<std::uint8_t> indices{0, 1, 2, 0, 2, 3};
  pr.index_records = {{0, 0x7549, static_cast<std::uint32_t>(indices.size())}};
  pr.index_bytes = indices;
  return primitive_record(pr);
}

// Name, Base and "tr" entries, then per lod the streams and one quad.
struct ArticlePlan {
  std::string name;
  std::uint32_t base_flags = 0;
  std::uint32_t key = 0;
  std::optional<std::uint16_t> transform_part;  // part 0 makes a collidable kind
  std::array<float, 3> position{};
  float size = 10.0f;
  std::uint16_t group = 0;
  std::size_t lods = 1;
  bool anqt = false;
  // Asks for a "Base" entry with bounds and draw levels; base_size does the same. Otherwise the
  // short material form is written.
  bool base_lods = false;
  std::optional<std::size_t> base_size;
  bool baked = false;  // no "tr": the quad's corner sits at `position` itself
};

// There are two ways to place the quad: a "tr" matrix that moves geometry built at the origin, or
// baked vertices. With neither, the quad stays at the origin and position affects only the bounds,
// if those are written.
ArticleLayout article(const ArticlePlan& plan) {
  ArticleLayout art;
  art.entries.push_back(tag_entry("Name", cstr(plan.name)));
  if (plan.base_lods || plan.base_size) {
    BaseLevelsLayout base;
    base.flags = plan.base_flags;
    base.value_68 = plan.key;
    // The quad is flat, so the box is given one unit above and below it. At (20, 0, 30) with size
    // 10 it runs from (20, -1, 30) to (30, 1, 40).
    base.box_min = {plan.position[0], plan.position[1] - 1, plan.position[2]};
    base.box_max = {plan.position[0] + plan.size, plan.position[1] + 1, plan.position[2] + plan.size};
    base.radius = plan.size;
    base.draw_distance = 500;
    // Variant 0 is drawn out to 50 units and variant 1 from there out to 400.
    base.levels = {{1, 2, 3, 0, 50}, {1, 0, 0, 1, 400}};
    base.size = plan.base_size;
    art.entries.push_back(tag_entry("Base", base_with_levels(base)));
  } else {
    BaseMaterialLayout base;
    base.flags = plan.base_flags;
    base.value_68 = plan.key;
    art.entries.push_back(tag_entry("Base", base_material(base)));
  }
  if (plan.transform_part) {
    auto m = identity_matrix();
    // Elements 12 to 14 of the matrix hold the translation.
    m[12] = plan.position[0];
    m[13] = plan.position[1];
    m[14] = plan.position[2];
    art.entries.push_back(part_entry("tr", *plan.transform_part, 0, transform(m)));
  }
  if (plan.anqt) {
    std::vector<std::array<std::uint32_t, 13>> items(1);
    // The single item holds the words 0 to 12, so a word read from another place shows up by its
    // value.
    for (std::uint32_t i = 0; i < 13; ++i) items[0][i] = i;
    art.entries.push_back(tag_entry("Anqt", anqt_items(items), 1));
  }
  for (std::size_t lod = 0; lod < plan.lods; ++lod) {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::uint32_t> colours;
    const auto l = static_cast<std::uint16_t>(lod);
    // Only baked geometry has the position in its vertices; elsewhere adding it would move the
    // quad twice once the matrix is applied.
    const std::array<float, 3> at = plan.baked ? plan.position : std::array<float, 3>{};
    auto pr = quad_primitive(positions, uvs, colours, at[0], at[2], plan.size, at[1], plan.group, l,
                             0xFF808080u);
    const auto l8 = static_cast<std::uint8_t>(lod);
    // The streams carry the lod as their part number, the same number that quad_primitive wrote
    // into its stream records. The primitive itself is part 0 at that level.
    art.entries.push_back(part_entry("vt", l, l8, vertex_stream(positions)));
    art.entries.push_back(part_entry("uv", l, l8, uv_stream(uvs)));
    art.entries.push_back(part_entry("df", l, l8, colour_stream(colours)));
    art.entries.push_back(part_entry("pr", 0, l8, std::move(pr)));
  }
  return art;
}

// A render material: pass 0 with the colour op, op 0x8001 and op 8.
RmthLayout render_material(const std::string& name, std::uint32_t colour_code,
                           std::array<std::uint8_t, 4> colour, std::uint8_t seed) {
  RmthLayout r;
  r.name = name;
  r.passes = {{0, 3, 0}};
  // The first value of each op is repeated as the key of one of the blocks below, which is how an
  // op finds its parameters. A new op with parameters needs both.
  r.ops = {{0x10, colour_code, 0, 0}, {0x20, 0x8001, 0, 0}, {0x30, 8, 0, 0}};
  std::vector<std::uint8_t> params(8), params_b(24);
  // The seed makes materials differ: 1 gives the bytes 1 to 8, and 9 gives 9 to 16.
  for (std::size_t i = 0; i < params.size(); ++i) params[i] = static_cast<std::uint8_t>(seed + i);
  for (std::size_t i = 0; i < params_b.size(); ++i) params_b[i] = static_cast<std::uint8_t>(seed + 2 * i);
  // The record's fifth value stays 0: a road or a verge, not a painted
  // shadow decal that gives way to the sun's shadow.
  std::fill(params_b.begin() + 16, params_b.begin() + 20, std::uint8_t{0});
  r.blocks = {{0x10, {colour.begin(), colour.end()}, {}, {}}, {0x20, params, {}, {}},
              {0x30, params_b, {}, {}}};
  return r;
}

MtMaterialLayout data_buffer(const std::string& name, std::uint32_t surface = 0) {
  MtMaterialLayout m;
  // The surface number is split into four bytes, lowest first: 0x0102 becomes 02 01 00 00.
  for (std::size_t i = 0; i < 4; ++i) m.head_0[i] = static_cast<std::uint8_t>(surface >> (8 * i));
  m.name = name;
  m.value_32 = 1;  // pass mask
  m.strings = {{0x20000, bytes_of("tex_" + name), {}, {}}};  // names no op
  return m;
}

std::string upper(std::string s) {
  for (char& c : s) {
    // Only the letters a to z change; the result does not depend on the locale, and other bytes
    // pass through.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write throws, so a test does not carry on with a file that is missing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, std::string_view text) {
  write_bytes(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string stored_name(const TrackFolderOptions& o, std::string name) {
  // The whole file name is raised, extension included: "a.crp" becomes "A.CRP". Callers add the
  // directories themselves, and those keep their case.
  return o.upper_case ? upper(std::move(name)) : name;
}

// Occluder walls along x at z = 50 + 10 i, the first raised.
EntryLayout vis_chunk(const SceneOptions& o) {
  ByteBuilder b;
  for (std::size_t i = 0; i < o.occluders; ++i) {
    const float z = 50.0f + 10.0f * static_cast<float>(i);
    // Each wall takes six floats, 24 bytes. Two occluders stand at z = 50 and 60, the first at
    // height 2.
    b.f32(0).f32(i == 0 ? 2.0f : 0.0f).f32(z).f32(20).f32(0).f32(z);
  }
  auto data = b.take();
  auto count = static_cast<std::uint32_t>(o.occluders);
  // The count now claims three more walls than the data holds, for tests of a chunk that ends
  // early.
  if (o.vis == VisChunk::Short) count += 3;
  EntryLayout e = tag_entry("Vis ", std::move(data), count);
  // This sets the highest length the 24-bit field can hold, far beyond the data that follows.
  if (o.vis == VisChunk::OverClaiming) e.info = 0xFFFFFF00u;
  return e;
}

// One primitive of a strip of `n` quads whose vertices, from `first`, go in
// pairs across the strip; `flipped` winds each quad the other way.
std::vector<std::uint8_t> strip_primitive(std::uint32_t first, std::size_t n, std::uint32_t group, bool flipped) {
  // One more pair of vertices than quads is needed. At 127 quads that is 256 vertices with 255 as
  // the highest number, the most a byte can hold, so n must not be larger.
  const auto count = static_cast<std::uint32_t>(2 * (n + 1));
  PrimitiveLayout pr;
  pr.words_0 = {3, group};
  pr.words_8 = {count, 0, 0, 0};
  pr.streams = {{0, first * 16, static_cast<std::uint16_t>(count * 16), 0, 0, 0x0303},
                {2, first * 8, static_cast<std::uint16_t>(count * 8), 2, 0, 0x0202},
                {3, first * 4, static_cast<std::uint16_t>(count * 4), 3, 0, 0x0101}};
  std::vector<std::uint8_t> indices;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint8_t>(2 * i);
    const auto b = static_cast<std::uint8_t>(flipped ? v + 2 : v + 1);
    const auto c = static_cast<std::uint8_t>(flipped ? v + 1 : v + 2);
    // The first quad gives the triangles 0, 1, 3 and 0, 3, 2; flipped it gives 0, 2, 3 and 0, 3,
    // 1. Both share the edge from 0 to 3.
    indices.insert(indices.end(), {v, b, static_cast<std::uint8_t>(v + 3), v, static_cast<std::uint8_t>(v + 3), c});
  }
  pr.index_records = {{0, 0x7549, static_cast<std::uint32_t>(indices.size())}};
  pr.index_bytes = indices;
  return primitive_record(pr);
}

// The vertex, texture-coordinate, colour and primitive entries of a mesh.
void add_mesh_entries(ArticleLayout& art, const std::vector<std::array<float, 3>>& positions,
                      const std::vector<std::array<float, 2>>& uvs, const std::vector<std::uint32_t>& colours,
                      std::vector<std::vector<std::uint8_t>>& prims) {
  art.entries.push_back(part_entry("vt", 0, 0, vertex_stream(positions)));
  art.entries.push_back(part_entry("uv", 0, 0, uv_stream(uvs)));
  art.entries.push_back(part_entry("df", 0, 0, colour_stream(colours)));
  // The primitives are moved out, so the caller's list holds nothing useful afterwards.
  for (auto& p : prims) art.entries.push_back(part_entry("pr", 0, 0, std::move(p)));
}

// A collidable ground article of one strip, in primitives of at most 127
// quads (the index bytes reach 255 vertices).
ArticleLayout strip_article(std::size_t number, const GroundStrip& strip) {
  ArticleLayout art;
  art.entries.push_back(tag_entry("Name", cstr(fmt::format("strip_{}", number))));
  // Points are used in pairs, so the surplus of a longer edge is ignored.
  const std::size_t points = std::min(strip.near_edge.size(), strip.far_edge.size());
  // The culling's bounds and its one level (variant 0, drawn out to 1000
  // units): a track article without levels is never drawn.
  BaseLevelsLayout base;
  // The box starts inside out, so the first point replaces both ends in all three directions.
  base.box_min = {1e9f, 1e9f, 1e9f};
  base.box_max = {-1e9f, -1e9f, -1e9f};
  for (std::size_t i = 0; i < points; ++i) {
    for (const auto& p : {strip.near_edge[i], strip.far_edge[i]}) {
      for (std::size_t j = 0; j < 3; ++j) {
        base.box_min[j] = std::min(base.box_min[j], p[j]);
        base.box_max[j] = std::max(base.box_max[j], p[j]);
      }
    }
  }
  // Without points the loop has changed nothing, and the huge starting values would otherwise stay
  // in the bounds.
  if (points == 0) base.box_min = base.box_max = {};
  float d2 = 0;
  for (std::size_t j = 0; j < 3; ++j) d2 += (base.box_max[j] - base.box_min[j]) * (base.box_max[j] - base.box_min[j]);
  // The radius is half the diagonal of the box: 30 by 0 by 40 units gives 25.
  base.radius = std::sqrt(d2) * 0.5f;
  base.draw_distance = 1000;
  base.levels = {{1, 0, 0, 0, 1000}};
  art.entries.push_back(tag_entry("Base", base_with_levels(base)));
  art.entries.push_back(part_entry("tr", 0, 0, transform(identity_matrix())));
  // Fewer than two points make no quad. The test also keeps the unsigned subtraction from wrapping
  // round when there are none.
  const std::size_t quads = points < 2 ? 0 : points - 1;
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::uint32_t> colours;
  std::vector<std::vector<std::uint8_t>> prims;
  // A strip of 300 quads becomes primitives of 127, 127 and 46.
  for (std::size_t done = 0; done < quads; done += 127) {
    const std::size_t n = std::min<std::size_t>(127, quads - done);
    const auto first = static_cast<std::uint32_t>(positions.size());
    // The loop includes n, so the pair where two primitives meet is stored twice. Each one needs
    // its own copy, as its index bytes cannot reach the vertices of the one before.
    for (std::size_t i = 0; i <= n; ++i) {
      positions.push_back(strip.near_edge[done + i]);
      positions.push_back(strip.far_edge[done + i]);
      // The near point gets u = 0 and the far one u = 1, while v grows by 1 per quad and starts
      // again in each primitive.
      for (float u : {0.0f, 1.0f}) uvs.push_back({u, static_cast<float>(i)});
      colours.insert(colours.end(), 2, strip.light);
    }
    // near k, far k, far k + 1 and near k, far k + 1, near k + 1
    prims.push_back(strip_primitive(first, n, strip.group, false));
  }
  add_mesh_entries(art, positions, uvs, colours, prims);
  return art;
}

}  // namespace

// Fills the layout in a set order: the render and data materials with road as 0 and grass as 1,
// then ground, meshes, lamps and the named props. Extra entries come last among the levels, so
// they follow the two materials and the optional "Vis " chunk.
std::vector<std::uint8_t> track_crp(const TrackFolderOptions& options) {
  const SceneOptions& scene = options.scene;
  CrpLayout layout;
  layout.magic = std::string(kTrackMagic);
  layout.article_flags = 1;
  layout.levels.push_back(tag_entry(
      "RMth", rmth_record(render_material("road", scene.self_lit ? 0x8011 : 0x8007, scene.road_colour, 1))));
  layout.levels.push_back(tag_entry("RMth", rmth_record(render_material("grass", 0x8007, scene.grass_colour, 9))));
  if (scene.vis != VisChunk::None) layout.levels.push_back(vis_chunk(scene));
  layout.materials.push_back(part_entry("mt", 0, 0, mt_material(data_buffer("road", options.road_surface))));
  layout.materials.push_back(part_entry("mt", 1, 0, mt_material(data_buffer("grass", options.grass_surface))));
  for (std::size_t i = 0; i < options.extra_materials.size(); ++i) {
    const auto& e = options.extra_materials[i];
    auto m = data_buffer(e.name, e.surface);
    for (std::size_t b = 0; b < 4 && b < e.texture.size(); ++b) {
      // The first four characters of the texture name are packed into one word, the first in the
      // lowest byte. A shorter name leaves the upper bytes as they were.
      m.head_12 |= std::uint32_t{static_cast<unsigned char>(e.texture[b])} << (8 * b);
    }
    // Numbers 0 and 1 belong to road and grass, so the first extra material is 2.
    layout.materials.push_back(part_entry("mt", static_cast<std::uint16_t>(2 + i), 0, mt_material(m)));
  }

  // The flag is part of the loop condition, so without ground tiles the loop never starts. With
  // tiles = 3 it makes nine articles.
  for (std::size_t i = 0; options.ground_tiles && i < options.tiles; ++i) {
    for (std::size_t j = 0; j < options.tiles; ++j) {
      ArticlePlan p;
      p.name = fmt::format("ground_{}_{}", i, j);
      p.transform_part = 0;
      // Tiles stand 10 units apart, which is the default size in ArticlePlan, so they meet without
      // gaps. A different size needs a different step here.
      p.position = {static_cast<float>(i) * 10.0f, 0.0f, static_cast<float>(j) * 10.0f};
      // The two groups alternate like a chessboard: tile (0, 0) gets 0 and its neighbours get 1.
      p.group = static_cast<std::uint16_t>((i + j) % 2);
      p.lods = 2;
      p.base_lods = scene.base_lods;
      layout.articles.push_back(article(p));
    }
  }
  for (std::size_t k = 0; k < options.ground.size(); ++k) layout.articles.push_back(strip_article(k, options.ground[k]));
  for (const auto& m : options.meshes) layout.articles.push_back(crp_meshes::mesh_article(m));
  if (!options.flares.empty()) {
    ArticleLayout lamps;
    lamps.entries.push_back(tag_entry("Name", cstr("lamps")));
    // Bounds round every flare and a shown level, so the lamps' group is
    // culled like any placed article and their sprites can be drawn.
    BaseLevelsLayout base;
    // The box starts at the first flare and then grows to one unit round each. A single flare at
    // (5, 3, 5) gives (4, 2, 4) to (6, 4, 6) and a radius of about 1.73.
    base.box_min = base.box_max = options.flares.front().position;
    for (const auto& f : options.flares)
      for (std::size_t i = 0; i < 3; ++i) {
        base.box_min[i] = std::min(base.box_min[i], f.position[i] - 1.0f);
        base.box_max[i] = std::max(base.box_max[i], f.position[i] + 1.0f);
      }
    float r2 = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) r2 += 0.25f * (base.box_max[i] - base.box_min[i]) * (base.box_max[i] - base.box_min[i]);
    base.radius = std::sqrt(r2);
    base.draw_distance = 500;
    base.levels = {{1, 2, 3, 0, 500}};
    lamps.entries.push_back(tag_entry("Base", base_with_levels(base)));
    for (std::size_t k = 0; k < options.flares.size(); ++k) {
      lamps.entries.push_back(part_entry("ef", static_cast<std::uint16_t>(k), 0, flare_effect(options.flares[k])));
    }
    layout.articles.push_back(std::move(lamps));
  }
  ArticlePlan sign;
  sign.name = "sign";
  sign.anqt = true;
  sign.size = 2.0f;
  layout.articles.push_back(article(sign));
  if (scene.smackable_sign) {
    ArticlePlan sign_prop;
    sign_prop.name = "smacksign";
    // write_track_folder adds an animation definition with this key as its tag. The two must agree
    // for the sign to find it.
    sign_prop.key = kSmackableSignKey;
    sign_prop.transform_part = 0;
    sign_prop.position = *scene.smackable_sign;
    sign_prop.size = 1.5f;
    layout.articles.push_back(article(sign_prop));
  }
  ArticlePlan barrier;
  barrier.name = "barrier";
  barrier.base_flags = scene.library ? 0x8000 : 0;
  // A given size makes article() write the form of "Base" with bounds and levels; without one the
  // barrier gets the short form.
  barrier.base_size = scene.barrier_base_size;
  barrier.anqt = scene.library_keys;
  barrier.key = kBarrierKey;
  barrier.size = 1.0f;
  layout.articles.push_back(article(barrier));
  if (scene.smoke_element) {
    // The smoke's still (as stored) article: an article with its own
    // matrix is seen by the particle pass only while it moves.
    ArticlePlan pot;
    pot.name = "smokepot";
    pot.baked = true;
    pot.base_lods = true;
    pot.size = 1.0f;
    pot.lods = 2;
    // The quad is one unit wide, so moving its corner back by half a unit centres it on the smoke.
    // An element at x = 10 gives a quad from 9.5 to 10.5.
    pot.position = {(*scene.smoke_element)[0] - 0.5f, (*scene.smoke_element)[1], (*scene.smoke_element)[2] - 0.5f};
    layout.articles.push_back(article(pot));
  }
  for (const auto& extra : options.extra_entries) layout.levels.push_back(tag_entry(extra.tag, extra.data, extra.count));
  return write_crp(layout);
}

namespace {

fsh::ShpiFilePlan texture_plan(std::size_t entries, std::uint16_t side, unsigned levels, char prefix) {
  fsh::ShpiFilePlan plan;
  for (std::size_t e = 0; e < entries; ++e) {
    std::vector<std::uint8_t> rgba;
    std::size_t pixels = 0;
    // The pixels of all levels go into one array, so its size is the sum over every level, not
    // just the first.
    for (const auto& s : fsh::level_sizes(side, side, levels)) pixels += std::size_t{s[0]} * s[1];
    for (std::size_t p = 0; p < pixels; ++p) {
      // Red follows the pixel number, green the entry and blue the prefix, so a mix-up shows in
      // the colours. Green repeats after 16 entries, since 16 * 16 no longer fits in a byte.
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(e * 16),
                               static_cast<std::uint8_t>(prefix), 255});
    }
    fsh::ShpiEntryPlan entry;
    // Three digits after the prefix make names of four characters, such as t000, up to entry 999.
    entry.name = fmt::format("{}{:03}", prefix, e);
    entry.blocks.push_back(fsh::image_block_rgba(fsh::PixelFormat::Argb32, side, side, rgba, levels));
    plan.entries.push_back(std::move(entry));
  }
  return plan;
}

}  // namespace

std::vector<std::uint8_t> texture_file(std::size_t entries, std::uint16_t side, unsigned levels,
                                       char prefix) {
  return fsh::write_shpi(texture_plan(entries, side, levels, prefix)).bytes;
}

std::string forward_start_scene() {
  // The two geometry elements differ on purpose in shape: the second has a line of nine numbers,
  // an identity matrix, and three more values at the end of its last line. Blank lines separate
  // the elements.
  return "GEOM_ELEMENT 1\n"
         "0 0 0\n"
         "0 7 0 0 0 0 0\n"
         "\n"
         "GEOM_ELEMENT 1\n"
         "10 0 5\n"
         "1 0 0 0 1 0 0 0 1\n"
         "0 7 0 0 0 0 0 200 100 100\n"
         "\n"
         "CAMERA_ELEMENT 1\n"
         "0 5 0\n";
}

std::string backward_start_scene() {
  return "GEOM_ELEMENT 1\n"
         "20 0 20\n"
         "0 7 0 0 0 0 0 100\n";
}

std::string cameras_scene() {
  return "CAMERA_ELEMENT 2\n"
         "5 10 5\n"
         "1 0 0 0 1 0 0 0 1\n";
}

std::vector<std::uint8_t> large_track_crp(std::size_t sections, std::size_t quads) {
  CrpLayout layout;
  layout.magic = std::string(kTrackMagic);
  layout.article_flags = 1;
  layout.levels.push_back(tag_entry("RMth", rmth_record(render_material("road", 0x8007, {0x40, 0x50, 0x60, 0xFF}, 1))));
  layout.levels.push_back(tag_entry("RMth", rmth_record(render_material("grass", 0x8007, {0x10, 0xA0, 0x20, 0xFF}, 9))));
  layout.materials.push_back(part_entry("mt", 0, 0, mt_material(data_buffer("road"))));
  layout.materials.push_back(part_entry("mt", 1, 0, mt_material(data_buffer("grass"))));
  // Quads in a row of one primitive: at most 127 of them (the vertex numbers are bytes).
  const std::size_t row = std::min<std::size_t>(quads, 127);
  // The sections fill a square grid row by row. Ten sections need four columns, which puts number
  // 5 at (10, 10).
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(sections))));
  for (std::size_t a = 0; a < sections; ++a) {
    ArticleLayout art;
    art.entries.push_back(tag_entry("Name", cstr(fmt::format("g{}", a))));
    BaseLevelsLayout base;
    const float x = static_cast<float>(a % side) * 10.0f, z = static_cast<float>(a / side) * 10.0f;
    base.box_min = {x, -1, z};
    base.box_max = {x + 10, 1, z + 10};
    base.radius = 8;
    base.draw_distance = 500;
    base.levels = {{1, 2, 3, 0, 50}};
    art.entries.push_back(tag_entry("Base", base_with_levels(base)));
    auto m = identity_matrix();
    // Vertices are built from the section's own corner and only the matrix moves them, while the
    // box above is in track coordinates.
    m[12] = x;
    m[14] = z;
    art.entries.push_back(part_entry("tr", 0, 0, transform(m)));
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::uint32_t> colours;
    std::vector<std::vector<std::uint8_t>> prims;
    for (std::size_t done = 0; done < quads; done += row) {
      const std::size_t n = std::min(row, quads - done);
      const auto first = static_cast<std::uint32_t>(positions.size());
      // Every row spans the full 10 units, so a shorter last row has wider quads: 300 quads give
      // rows of 127, 127 and 46, the last with quads of 10 / 46 units.
      const float w = 10.0f / static_cast<float>(n);
      const float zr = static_cast<float>(done / row);
      for (std::size_t i = 0; i <= n; ++i) {
        for (float dz : {0.0f, 1.0f}) {
          positions.push_back({static_cast<float>(i) * w, 0.0f, zr + dz});
          uvs.push_back({static_cast<float>(i), dz});
          colours.push_back(0xFF808080u);
        }
      }
      // The pairs here run along z while the strip runs along x. Flipping makes the triangles turn
      // the same way as those of quad_primitive.
      prims.push_back(strip_primitive(first, n, static_cast<std::uint32_t>(a % 2), true));
    }
    add_mesh_entries(art, positions, uvs, colours, prims);
    layout.articles.push_back(std::move(art));
  }
  ArticlePlan barrier;
  barrier.name = "barrier";
  barrier.base_flags = 0x8000;
  barrier.key = kBarrierKey;
  barrier.size = 1.0f;
  // Unlike in track_crp, the barrier here gets bounds and levels through base_lods and has no size
  // of its own to set.
  barrier.base_lods = true;
  layout.articles.push_back(article(barrier));
  return write_crp(layout);
}

std::string mission_scene(std::size_t count, std::uint32_t number) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // The elements stand one unit apart along x and all carry the same number.
    out += fmt::format("GEOM_ELEMENT 1\n{} 0 30\n0 {} 0 0 0 0 0\n\n", i, number);
  }
  return out;
}

std::string anim_definition(std::uint32_t number, std::string_view collidetype, float playbackrate) {
  // The doubled braces come out as single ones, since fmt takes a single brace as the start of a
  // field.
  return fmt::format(
      "SECTION: ANIM\n{{\ntag = {}\ncollidetype = {}\naudiotype = kAudPylon\nmass = 2\n"
      "SECTION: PIECE\n{{\nspeed = 1\nproperties = LOOP\nplaybackrate = {}\nquatgroup = barr\n}}\n}}\n",
      number, collidetype, playbackrate);
}

std::vector<std::uint8_t> night_psh(std::uint8_t first) {
  ByteBuilder b;
  b.str("SHPP").u32(0).u32(2).u32(0);
  b.str("logo").u32(0);  // another entry first
  // The header takes 16 bytes and the two directory entries 8 each, so 32 is exactly where the
  // block of this entry begins.
  b.str("nght").u32(32);
  b.zeros(16);
  // The values count up from first and wrap after 255, so the pattern repeats 64 times.
  for (std::size_t i = 0; i < 16384; ++i) b.u8(static_cast<std::uint8_t>(first + i));
  return b.take();
}

fs::path track_file(const fs::path& root, const TrackFolderOptions& options,
                    const std::string& suffix) {
  // The suffix includes the extension, as in "_fstart.scn", because the upper-case option applies
  // to name and suffix together.
  return root / "GameData" / "Track" / stored_name(options, options.name + suffix);
}

// Creates the files under GameData in the given root, replacing any of the same name. Apart from
// the racer file and the night texture they go into Track or its Sky folder. An error in writing
// one throws and leaves the earlier ones in place.
void write_track_folder(const fs::path& root, const TrackFolderOptions& o) {
  const fs::path track = root / "GameData" / "Track";
  const fs::path sky = track / "Sky";
  auto name = [&](const std::string& n) { return stored_name(o, n); };
  auto maybe_packed = [&](std::vector<std::uint8_t> bytes) {
    // Packing applies to the .crp, .fsh and .env files of the track; the sky files and all others
    // are written plain.
    return o.packed ? fsh::refpack_store(bytes) : bytes;
  };

  write_bytes(track / name(o.name + ".crp"), maybe_packed(track_crp(o)));
  fsh::ShpiFilePlan textures = texture_plan(o.textures, o.texture_side, 2, 't');
  for (const auto& x : o.extra_textures) {
    std::vector<std::uint8_t> rgba;
    // Each extra texture is an 8 by 8 image of one colour, added after the numbered ones.
    for (std::size_t p = 0; p < 8 * 8; ++p) rgba.insert(rgba.end(), x.rgba.begin(), x.rgba.end());
    fsh::ShpiEntryPlan entry;
    entry.name = x.name;
    entry.blocks.push_back(fsh::image_block_rgba(fsh::PixelFormat::Argb32, 8, 8, rgba));
    textures.entries.push_back(std::move(entry));
  }
  write_bytes(track / name(o.name + ".fsh"), maybe_packed(fsh::write_shpi(textures).bytes));
  write_bytes(track / name(o.name + ".env"),
              maybe_packed(texture_file(std::max<std::size_t>(1, o.textures / 2), o.texture_side, 1, 'e')));
  std::string map = "[Track]\nname=" + o.name + "\nlaps=3\n[Start]\ngrid=8\n";
  if (!o.scene.header.empty()) map += "[header]\n" + o.scene.header + "\n";
  write_text(track / name(o.name + ".map"), map);
  std::string animdefs = o.scene.animdefs.empty() ? std::string("SECTION: ANIM\n{\ntag = flag\nradius = 2.5\n}\n")
                                                  : o.scene.animdefs;
  // This is the definition the smackable sign of track_crp refers to. It is added to a caller's
  // own definitions as well as to the default one.
  if (o.scene.smackable_sign) animdefs += anim_definition(kSmackableSignKey, "kSmackable", 1.0f);
  write_text(track / name("animdefs.txt"), animdefs);
  // The array has a name because the span below only refers to it, and it must still exist when
  // the edges are written.
  const std::array<EdgRow, 2> short_walls{edg_row(1, {0, 0, 0, 10, 0, 0}), edg_row(2, {10, 0, 0, 10, 0, 10})};
  const std::span<const EdgRow> edges = o.edges.empty() ? std::span<const EdgRow>(short_walls) : o.edges;
  write_bytes(track / name(o.name + ".edg"), edg_file(2, edges));
  std::string particles;
  if (o.scene.smoke_element) {
    const auto& p = *o.scene.smoke_element;
    // The text starts with a line break, so a blank line separates it from the scene it is added
    // to. Both start scenes get it, which shows the smoke in either direction.
    particles = fmt::format("\nPARTICLE_ELEMENT 1\n{} {} {}\n1 0 0 0 1 0 0 0 1\n{}\n", p[0], p[1], p[2],
                            kSmokeElementKind);
  }
  write_text(track / name(o.name + "_fstart.scn"),
             (o.scene.start_instances ? forward_start_scene() : "CAMERA_ELEMENT 1\n0 5 0\n") + particles);
  write_text(track / name(o.name + "_bstart.scn"),
             (o.scene.start_instances ? backward_start_scene() : "CAMERA_ELEMENT 1\n0 5 0\n") + particles);
  write_text(track / name(o.name + "_cameras.scn"), cameras_scene());
  const std::pair<std::int32_t, float> forward[] = {{0, 400.0f}, {5000, 550.0f}};
  const std::pair<std::int32_t, float> backward[] = {{0, 450.0f}};
  write_bytes(track / name(o.name + "_forward.key"), key_file(1, 2, forward));
  write_bytes(track / name(o.name + "_backwards.key"), key_file(1, 1, backward));

  write_bytes(sky / name(o.name + ".fsh"), texture_file(2, 4, 1, 's'));
  // The lines end in CR LF and include a comment, an empty line and a name with spaces round it,
  // so a reader has to handle each of these.
  write_text(sky / name(o.name + ".txt"), "# layers\r\nsun\r\n\r\n  Cloud  \r\n");
  SkyBinImage image;
  image.lead_value = 3;
  write_bytes(sky / name("default.bin"), sky_default_bin(image));

  ByteBuilder racer;
  racer.u32(2).u32(1).u32(10).u32(2).u32(20);
  // Only the file name follows the upper-case option; "racer" and "work" keep their small letters.
  write_bytes(track / "racer" / "work" / name(o.name + "0.lsp"), racer.take());
  write_bytes(root / "GameData" / "Render" / name("night.psh"), night_psh());
}

}  // namespace kvq_testkit::track
