// Car geometry files and car images for the car model tests.
#include <algorithm>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/car.hpp"

namespace kvq_testkit::car {

// A fixed part of 100 bytes, then 12 for each level, so two levels make 124. Everything not poked
// stays zero.
std::vector<std::uint8_t> car_base(const CarBase& base) {
  ByteBuilder b;
  b.zeros(100 + 12 * base.levels.size());
  b.poke_u32(8, 0);
  // Follows the number of levels unless the plan gives another value, which changes this word
  // alone and not the records written.
  b.poke_u32(12, base.end_record.value_or(static_cast<std::uint32_t>(base.levels.size())));
  b.poke_u8(68, base.switch_index).poke_u8(69, base.switch_value);
  b.poke_u8(70, static_cast<std::uint8_t>(base.level_tag)).poke_u8(72, base.drop_slot);
  b.poke_u8(75, base.kind).poke_u8(77, base.morph_kind).poke_u8(78, base.class_bits);
  b.poke_u8(80, base.light_group).poke_u8(81, base.opaque_gate).poke_u8(82, base.translucent_gate);
  // Record i begins at 100 + 12 * i, with its flag at byte 1 and its level at byte 8. For the
  // second record that is 113 and 120.
  for (std::size_t i = 0; i < base.levels.size(); ++i) {
    b.poke_u8(101 + 12 * i, base.levels[i].enabled ? 1 : 0);
    b.poke_u16(108 + 12 * i, base.levels[i].level);
  }
  auto out = b.take();
  // Comes last, so it cuts off finished records or pads them with zeros.
  if (base.size) out.resize(*base.size);
  return out;
}

// Each vector is padded to 16 bytes. With four of them the record is 8 + 64 + 8 + 8 = 88 bytes,
// the size the sample lights ask for; another size cuts the end or adds zeros.
std::vector<std::uint8_t> car_effect(const CarEffect& e) {
  ByteBuilder b;
  b.u32(e.type).zeros(4);
  for (const Vec3& v : e.vectors) b.f32(v[0]).f32(v[1]).f32(v[2]).zeros(4);
  b.u32(e.colour).u32(e.colour_2);
  b.u8(e.flags).zeros(3).u8(e.light_type).u8(e.twin_kind).u8(e.twin_group).u8(e.large);
  auto out = b.take();
  out.resize(e.size);
  return out;
}

// The two optional blocks are handed over only if the material has them; otherwise the layout
// keeps its own defaults.
std::vector<std::uint8_t> car_material(const CarMaterial& m) {
  crp::MtMaterialLayout l;
  l.name = m.name;
  l.value_40 = m.texture;
  l.value_64 = m.value_64;
  l.value_284 = m.reflect;
  if (m.extension) {
    // Six words of 4 bytes fill the 24-byte block exactly. The copy does not check the length, so
    // another field here needs a larger block.
    ByteBuilder e;
    e.zeros(4).u32(m.extension->blend_mode).i32(m.extension->layer).u32(m.extension->face_mode);
    e.i32(m.extension->extra).zeros(4);
    std::array<std::uint8_t, 24> block{};
    const auto bytes = e.take();
    std::copy(bytes.begin(), bytes.end(), block.begin());
    l.extra_260 = block;
  }
  if (m.light) {
    // Three words for 12 bytes, under the same rule as the block above.
    ByteBuilder e;
    e.f32(m.light->intensity).f32(m.light->factor).u32(m.light->slot);
    std::array<std::uint8_t, 12> block{};
    const auto bytes = e.take();
    std::copy(bytes.begin(), bytes.end(), block.begin());
    l.extra_300 = block;
  }
  return crp::mt_material(l);
}

namespace {

// Turns one article into its list of entries. All its streams share one run of vertices, and each
// primitive then picks out its own stretch by byte offset.
crp::ArticleLayout article_layout(const CarArticle& a) {
  crp::ArticleLayout art;
  std::vector<std::uint8_t> name(a.name.begin(), a.name.end());
  name.push_back(0);
  art.entries.push_back(crp::tag_entry("Name", name));
  if (a.base) art.entries.push_back(crp::tag_entry("Base", car_base(*a.base)));
  for (const auto& [level, rows] : a.transforms) {
    art.entries.push_back(crp::part_entry("tr", level, 0, crp::transform(rows)));
  }
  if (!a.streams.empty()) {
    // These arrays are kept in step: each position adds one element to all of them and to every
    // morph target. That is why a single offset per stream is right for each.
    std::vector<Vec3> all, normals, damaged;
    std::size_t morphs = 0;
    bool any_damaged = false;
    // The largest morph count has to be known before the second pass, which fills all targets for
    // every stream.
    for (const CarStream& s : a.streams) {
      morphs = std::max(morphs, s.morphs.size());
      any_damaged = any_damaged || s.damaged.has_value();
    }
    std::vector<std::vector<Vec3>> targets(morphs);
    std::vector<std::uint32_t> firsts;
    bool any_normals = false;
    for (const CarStream& s : a.streams) {
      firsts.push_back(static_cast<std::uint32_t>(all.size()));
      all.insert(all.end(), s.positions.begin(), s.positions.end());
      for (std::size_t m = 0; m < morphs; ++m) {
        // A stream with fewer morphs puts its plain positions in the rest. If one stream has two
        // morphs and the next none, the next stands still in both targets. A morph needs as many
        // points as its stream, or the streams after it shift.
        const auto& src = m < s.morphs.size() ? s.morphs[m] : s.positions;
        targets[m].insert(targets[m].end(), src.begin(), src.end());
      }
      // An undamaged stream fills its stretch with its plain positions for the same reason.
      const auto& d = s.damaged ? *s.damaged : s.positions;
      damaged.insert(damaged.end(), d.begin(), d.end());
      any_normals = any_normals || !s.normals.empty();
      // Points without a normal get one straight up, so a stream with none still takes up its
      // stretch. Normals beyond the last position are dropped.
      for (std::size_t i = 0; i < s.positions.size(); ++i) {
        normals.push_back(i < s.normals.size() ? s.normals[i] : Vec3{0, 1, 0});
      }
    }
    art.entries.push_back(crp::part_entry("vt", 0, 0, crp::vertex_stream(all)));
    for (std::size_t m = 0; m < morphs; ++m) {
      // Morph parts are numbered 16, 32, 48 and so on; 0 is the base shape and 0x8000 the damaged
      // one.
      art.entries.push_back(crp::part_entry("vt", static_cast<std::uint16_t>((m + 1) * 16), 0,
                                            crp::vertex_stream(targets[m])));
    }
    if (any_damaged) art.entries.push_back(crp::part_entry("vt", 0x8000, 0, crp::vertex_stream(damaged)));
    if (any_normals) art.entries.push_back(crp::part_entry("nm", 0, 0, crp::normal_stream(normals)));
    for (std::size_t i = 0; i < a.streams.size(); ++i) {
      const CarStream& s = a.streams[i];
      const auto n = static_cast<std::uint16_t>(s.positions.size());
      crp::PrimitiveLayout pr;
      pr.words_0 = {s.kind, s.material};
      pr.words_8 = {n, 0, 0, 0};
      // Offsets and lengths are in bytes, 16 to a vertex: four points starting at vertex 4 give
      // offset 64 and length 64. The length is a 16-bit field, which holds up to 4095 points.
      pr.streams.push_back({0, firsts[i] * 16, static_cast<std::uint16_t>(n * 16), 0, 0, 0x0303});
      // Tests the whole article, not this stream: once one stream has normals, all are given
      // theirs, made up ones included.
      if (any_normals) {
        pr.streams.push_back({1, firsts[i] * 16, static_cast<std::uint16_t>(n * 16), 1, 0, 0x0303});
      }
      if (!s.indices.empty()) {
        pr.index_records = {{0, 0x7549, static_cast<std::uint32_t>(s.indices.size())}};
        pr.index_bytes = s.indices;
      }
      // The id is the stream's place in the article, so streams of different levels don't share
      // one.
      art.entries.push_back(crp::part_entry("pr", static_cast<std::uint16_t>(i), s.level, crp::primitive_record(pr)));
    }
  }
  // Point sets that no primitive refers to. They are vt parts like the shared run above, so in an
  // article with streams their ids must keep clear of 0, the morph ids and 0x8000.
  for (const auto& [id, points] : a.vertex_parts) {
    auto e = crp::part_entry("vt", id, 0, crp::vertex_stream(points));
    e.count = static_cast<std::uint32_t>(points.size());  // the box measure reads this many points
    art.entries.push_back(std::move(e));
  }
  if (a.effect) art.entries.push_back(crp::part_entry("ef", 0, 0, car_effect(*a.effect)));
  for (const auto& [level, records] : a.zones) {
    art.entries.push_back(crp::part_entry("dz", level, 0, crp::dz_record(records)));
  }
  return art;
}

}  // namespace

// Materials are numbered by their place in the list, and CarStream::material is that number, so
// reordering them repaints the streams. The image files follow in the same list as sf parts with
// indices of their own. Point sets are written only if they have points.
std::vector<std::uint8_t> car_crp(const CarCrp& car) {
  crp::CrpLayout layout;
  layout.magic = std::string(crp::kCarMagic);
  layout.word_8 = 1;
  layout.levels.push_back(crp::tag_entry("Name", {'c', 'a', 'r', 0}));
  for (std::size_t i = 0; i < car.materials.size(); ++i) {
    layout.materials.push_back(crp::part_entry("mt", static_cast<std::uint16_t>(i), 0, car_material(car.materials[i])));
  }
  for (const auto& [index, bytes] : car.fsh_files) layout.materials.push_back(crp::part_entry("sf", index, 0, bytes));
  if (!car.bound_points.empty()) {
    layout.levels.push_back(crp::tag_entry("BndP", crp::point_set({0, 0, 0, 0, 0, 0, 0, 0}, car.bound_points)));
  }
  if (!car.windscreen_points.empty()) {
    layout.levels.push_back(crp::tag_entry("Wndo", crp::point_set({0, 0, 0, 0, 0, 0, 0, 0}, car.windscreen_points)));
  }
  for (const CarArticle& a : car.articles) layout.articles.push_back(article_layout(a));
  return crp::write_crp(layout);
}

// The move sits in elements 12 to 14, the start of the last group of four; the rest stays the
// identity.
std::array<float, 16> translation(float x, float y, float z) {
  auto m = crp::identity_matrix();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// Four points give 0 1 2 0 2 3; fewer than three give nothing. Testing i + 1 instead of points - 1
// avoids wrapping round at zero points. Indices are bytes, so 256 points is the limit.
std::vector<std::uint8_t> fan_indices(std::size_t points) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 1; i + 1 < points; ++i) {
    out.insert(out.end(), {0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1)});
  }
  return out;
}

std::vector<std::uint8_t> car_fsh(std::span<const CarFshEntry> entries) {
  fsh::ShpiFilePlan plan;
  for (const CarFshEntry& e : entries) {
    fsh::ShpiEntryPlan entry{e.name, {}, std::nullopt};
    const std::size_t n = std::size_t{e.width} * e.height;
    // An indexed image is filled with one palette index and needs its palette as the second block
    // of the same entry. With index 1, the sample's "pal " image shows its second colour, 40 80
    // 120. Other images store the fill colour itself.
    if (e.indexed) {
      auto block = fsh::image_block(fsh::PixelFormat::Indexed8, e.width, e.height,
                                    std::vector<std::uint8_t>(n, e.index));
      block.misc = {0, 0, e.x, e.y};
      entry.blocks.push_back(std::move(block));
      entry.blocks.push_back(fsh::palette_block(fsh::PaletteKind::Argb32, e.palette));
    } else {
      std::vector<std::uint8_t> rgba;
      for (std::size_t i = 0; i < n; ++i) rgba.insert(rgba.end(), {e.fill.r, e.fill.g, e.fill.b, e.fill.a});
      auto block = fsh::image_block_rgba(fsh::PixelFormat::Argb32, e.width, e.height, rgba);
      block.misc = {0, 0, e.x, e.y};
      entry.blocks.push_back(std::move(block));
    }
    plan.entries.push_back(std::move(entry));
  }
  return fsh::write_shpi(plan).bytes;
}

// ---- the sample car ----

std::string sample_car_ini() {
  // The sections tie in with sample_car_crp: [file1.body], [file1.plat], [file1.room] and
  // [file1.nite] are entries of its first image file, [file2.race] of its second. Both styles set
  // geometry 20, to 1 and to 2, and article 5 there switches on 20 with value 1. file5 names page
  // 9, beyond the four pages listed. Names and numbers have to be changed on both sides together.
  return "[header]\nnumfiles=5\nnumtpages=4\nmovespoilerextent=0.5, 2\nheadlightextent=0.25\n"
         "dooraxis=1, 0, 0, 9\nhoodextent=0.3\n"
         "[style1]\nname=Sport\ncount=1\ntype1=1\ngeometry1=20\n"
         "[style2]\nname=Plain\ncount=1\ntype1=2\ngeometry1=20\n"
         "[tpage1.details]\nwidth=64\nheight=64\nbpp=1555\n"
         "[tpage2.details]\nwidth=32\nheight=32\nbpp=565\n"
         "[tpage3.details]\nwidth=32\nheight=32\nbpp=4444\nwindow=1\n"
         "[tpage4.details]\nwidth=16\nheight=16\nbpp=32\nsourcetpage=1\n"
         "[file1.details]\ntpage=1\nmirror=1\nmirroroffsetx=32\nmirroroffsety=0\n"
         "[file2.details]\ntpage=2\n"
         "[file3.details]\ntpage=3\ntint=0\n"
         "[file4.details]\ntpage=3\nglobal=2\n"
         "[file5.details]\ntpage=9\n"
         "[file1.body]\ntint=1\n"
         "[file1.plat]\nlicense=1\n"
         "[file1.room]\nfrontend=1\n"
         "[file1.nite]\nnight=1\n"
         "[file2.race]\nracedecal=1\n";
}

// Articles 1 to 5 each have a special part to play and the others are plain, so a test that needs
// the style-switched part must ask for at least six. With 0 the result is just the materials and
// images, which plain_car_crp builds on.
CarCrp sample_car_crp(std::size_t articles) {
  CarCrp car;
  // The order counts: the articles below go through the five by index, and plain_car_crp uses 0
  // for the body, 1 for the bar and 3 for the wheels.
  car.materials = {CarMaterial{"CarExt", 0, 0.5f, 0.3f, CarMaterialExtension{0, 0, 1, -1}, std::nullopt},
                   CarMaterial{"CarExtEnv", 0, 0, 0.5f, std::nullopt, std::nullopt},
                   CarMaterial{"CarWindow", 2, 0, 0.97f, std::nullopt, CarMaterialLight{2, 0.5f, 3}},
                   CarMaterial{"CarWheel", 1, 0, std::nullopt, std::nullopt, std::nullopt},
                   CarMaterial{"CarIntShd", 3, 0, 0.01f, std::nullopt, std::nullopt}};
  const std::vector<CarFshEntry> one = {
      CarFshEntry{"body", 16, 16, 0, 0, false, {200, 100, 50, 200}, 1, {}},
      CarFshEntry{"plat", 8, 4, 16, 16, false, {255, 255, 255, 255}, 1, {}},
      CarFshEntry{"room", 4, 4, 40, 40, false, {1, 2, 3, 255}, 1, {}},
      CarFshEntry{"nite", 4, 4, 48, 48, false, {9, 9, 9, 255}, 1, {}}};
  const std::vector<CarFshEntry> two = {
      CarFshEntry{"pal ", 8, 8, 0, 0, true, {}, 1, {{0, 0, 0, 0}, {40, 80, 120, 255}}},
      CarFshEntry{"race", 8, 8, 8, 8, false, {10, 20, 30, 255}, 1, {}}};
  const std::vector<CarFshEntry> three = {CarFshEntry{"glas", 32, 32, 0, 0, false, {90, 90, 200, 128}, 1, {}}};
  car.fsh_files = {{0, car_fsh(one)}, {1, car_fsh(two)}, {2, car_fsh(three)}};

  const std::vector<Vec3> quad = {{-1, 0, -1}, {1, 0, -1}, {1, 0.5f, 1}, {-1, 0.5f, 1}};
  for (std::size_t a = 0; a < articles; ++a) {
    CarArticle art;
    art.name = "part" + std::to_string(a);
    art.base = CarBase{};
    art.base->level_tag = static_cast<std::int8_t>(a % 7);
    art.base->levels = {{1, true}, {2, true}};
    // Moves the parts apart: x repeats every ten articles while z keeps growing, so article 12 is
    // shifted by 0.2 and 0.12.
    const float dx = static_cast<float>(a % 10) * 0.1f;
    std::vector<Vec3> pts;
    for (const Vec3& p : quad) pts.push_back({p[0] + dx, p[1], p[2] + static_cast<float>(a) * 0.01f});
    art.transforms = {{1, translation(0, 0.2f, 0)}};
    // Normals of their own keep the corners apart when positions are coded.
    const std::vector<Vec3> normals = {{0, 1, 0}, {0.1f, 1, 0}, {0, 1, 0.1f}, {0.1f, 1, 0.1f}};
    // The same shape once for level 1 and once for level 2, the two levels enabled in the base.
    art.streams.push_back(CarStream{1, static_cast<std::uint16_t>(a % 5), 3, pts, fan_indices(4), normals, {}, std::nullopt});
    art.streams.push_back(CarStream{2, static_cast<std::uint16_t>(a % 5), 3, pts, fan_indices(4), normals, {}, std::nullopt});
    if (a == 1) {  // a steered wheel
      art.name = "wheel_fl";
      art.base->switch_index = 13;
      art.base->switch_value = 0;
      art.base->drop_slot = 0;
      art.transforms = {{1, translation(0.8f, 0.3f, 1.2f)}};
    } else if (a == 2) {  // a light with its mirrored twin
      art.name = "HeadLight";
      art.effect = CarEffect{5, {{{0.5f, 1, 2}, {1, 2, 3}, {0, 1, 0}, {0, 0, 1}}}, 0xFFEEDD, 0x112233, 8, 1, 2, 3, 0, 88};
      // Leaves the light without geometry; the article keeps its name, base, transform and effect.
      art.streams.clear();
    } else if (a == 3) {  // a roof with two morph targets
      art.base->morph_kind = 1;
      for (auto& s : art.streams) {
        // Both targets start as copies, so they have as many points as the stream, as
        // article_layout needs. They are written as parts 16 and 32.
        auto up = s.positions;
        for (auto& p : up) p[1] += 0.5f;
        auto down = s.positions;
        for (auto& p : down) p[1] -= 0.5f;
        s.morphs = {up, down};
      }
    } else if (a == 4) {  // a damageable panel with zones at level 1
      art.base->class_bits = 8;
      for (auto& s : art.streams) {
        auto d = s.positions;
        for (auto& p : d) p[2] -= 0.2f;
        // The same number of points again, pushed 0.2 along z; this makes article_layout write the
        // 0x8000 part.
        s.damaged = d;
      }
      art.zones = {{1, {crp::DzRecordLayout{3, {0, 1}}, crp::DzRecordLayout{300, {2}}}}};
    } else if (a == 5) {  // a style-switched part: built only for style 1
      art.base->switch_index = 20;
      art.base->switch_value = 1;
    }
    car.articles.push_back(std::move(art));
  }
  return car;
}

namespace {

// A box's six faces, four points each with the face's normal, its corners
// `lo` and `hi`; every face wound as a fan around its first point.
CarStream box_stream(std::uint8_t level, std::uint16_t material, Vec3 lo, Vec3 hi) {
  // Gives 24 points and 36 indices. Each corner is stored three times, since every face needs its
  // own normal there.
  CarStream s;
  s.level = level;
  s.material = material;
  s.kind = 3;
  const auto face = [&](Vec3 n, std::array<Vec3, 4> q) {
    // Taken before the face's points are added, so it is the index of the first: the second face
    // turns 0 1 2 0 2 3 into 4 5 6 4 6 7.
    const auto first = static_cast<std::uint8_t>(s.positions.size());
    for (const Vec3& p : q) {
      s.positions.push_back(p);
      s.normals.push_back(n);
    }
    for (std::uint8_t i : fan_indices(4)) s.indices.push_back(static_cast<std::uint8_t>(first + i));
  };
  const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
  // In all six faces the corners run so that (p1 - p0) x (p2 - p0) points along the given normal,
  // out of the box. Swapping two corners would turn that triangle's winding against its normal.
  face({1, 0, 0}, {{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}});
  face({-1, 0, 0}, {{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}});
  face({0, 1, 0}, {{{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}}});
  face({0, -1, 0}, {{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}});
  face({0, 0, 1}, {{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}});
  face({0, 0, -1}, {{{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}});
  return s;
}

// The plain car has levels 1 to 7, and each of its parts repeats its boxes for all of them.
constexpr std::uint8_t kPlainLevels = 7;
constexpr std::uint8_t kBoxLevel = 5;  // the level the race measures the body box at
constexpr std::uint8_t kBodyClass = 0x10;

// drawn changes only the class bits; levels and geometry are the same either way. The levels are
// cleared first so that only these seven remain.
CarBase plain_base(bool drawn) {
  CarBase base;
  base.class_bits = drawn ? kBodyClass : 0;
  base.levels.clear();
  for (std::uint16_t l = 1; l <= kPlainLevels; ++l) base.levels.push_back({l, true});
  return base;
}

}  // namespace

// Puts the car together from boxes: body, four wheels, then the lamp, fin and bar if asked for.
// The article order is that order, so the body is always article 0.
CarCrp plain_car_crp(const PlainCarShape& shape) {
  CarCrp car = sample_car_crp(0);  // the sample's materials and embedded pages
  car.materials[0].light = shape.body_light;
  // The race draws the car at its body's centre, half its height above the
  // ground; the ground points are taken half the height below the centre.
  const float w = shape.half_width, h = shape.height, l = shape.half_length;
  // Heights are measured from here. A height of 1.2 puts the floor at -0.6, the roof at 0.6 and
  // the waist, at 62 percent, at 0.144.
  const float floor = -0.5f * h;
  CarArticle body;
  body.name = "body";
  body.base = plain_base(shape.drawn);
  for (std::uint8_t level = 1; level <= kPlainLevels; ++level) {
    // The lower body clears the wheels' lower half; the cabin sits on it.
    const float waist = floor + h * 0.62f;
    body.streams.push_back(box_stream(level, 0, {-w, floor + shape.wheel_radius * 0.8f, -l}, {w, waist, l}));
    body.streams.push_back(box_stream(level, 0, {-w * 0.85f, waist, -l * 0.45f}, {w * 0.85f, floor + h, l * 0.35f}));
  }
  // The eight corners of the full box, floor to roof. The drawn body starts higher, at 0.8 of the
  // wheel radius, so a box measured from its streams would come out lower than shape.height.
  std::vector<Vec3> box;
  for (float x : {-w, w})
    for (float y : {floor, floor + h})
      for (float z : {-l, l}) box.push_back({x, y, z});
  body.vertex_parts = {{kBoxLevel, box}};
  car.articles.push_back(std::move(body));

  // Wheels: steered front pair (switch 13), rear pair (switch 14), each a
  // flat box about its axle centre.
  const float r = shape.wheel_radius;
  // k counts front left, front right, rear left, rear right, and is the drop slot as well. Left is
  // negative x.
  for (int k = 0; k < 4; ++k) {
    CarArticle wheel;
    const bool front = k < 2;
    const float side = (k % 2 == 0) ? -shape.half_track : shape.half_track;
    wheel.name = std::string(front ? "wheel_f" : "wheel_r") + (k % 2 == 0 ? "l" : "r");
    wheel.base = plain_base(shape.drawn);
    wheel.base->switch_index = front ? 13 : 14;
    wheel.base->drop_slot = static_cast<std::uint8_t>(k);
    for (std::uint8_t level = 1; level <= kPlainLevels; ++level) {
      // The wheel's box is built around its own centre and moved here. Its lower edge comes to -r
      // + floor + r, exactly the floor.
      wheel.transforms.push_back(
          {level, translation(side, floor + r, front ? shape.half_wheelbase : -shape.half_wheelbase)});
      wheel.streams.push_back(box_stream(level, 3, {-0.11f, -r, -r}, {0.11f, r, r}));
    }
    car.articles.push_back(std::move(wheel));
  }
  if (shape.headlights) {
    CarArticle lamp;
    lamp.name = "HeadLight";
    // The lamp has no streams: like the sample's light it consists of an effect, so it has no
    // levels of geometry to build.
    lamp.base = plain_base(shape.drawn);
    lamp.base->light_group = 0;
    const float lamp_x = w * 0.6f, lamp_y = floor + h * 0.45f;
    // Position, first axis (across), second axis (up), facing: the title's
    // axes; the twin (slot 1) mirrors x.
    lamp.effect = CarEffect{5, {{{lamp_x, lamp_y, -l}, {0.25f, 0, 0}, {0, 0.15f, 0}, {0, 0, -1}}}, 0xFFF2D8, 0xFFFFFF,
                            8, 0, 0, 1, 1, 88};
    car.articles.push_back(std::move(lamp));
  }
  // The fin and the bar stay inside the body's box (the race's bounds): the
  // fin stands on the boot behind the cabin, the bar under the nose.
  if (shape.steering_fin) {
    CarArticle fin;
    fin.name = "steer_fin";
    fin.base = plain_base(shape.drawn);
    fin.base->morph_kind = 5;
    const float waist = floor + h * 0.62f;
    for (std::uint8_t level = 1; level <= kPlainLevels; ++level) {
      // Stands on the waist and ends at 95 percent of the height, so it stays below the roof.
      CarStream s = box_stream(level, 0, {-0.05f, waist, l * 0.45f}, {0.05f, floor + h * 0.95f, l * 0.95f});
      // Key k swings the fin's leading end (toward the cabin) across by
      // (k - 4.5) / 4.5 x 0.6 and its trailing end the other way by a third.
      const float mid = l * 0.7f;
      const auto key = [&](int k) {
        auto moved = s.positions;
        const float turn = (static_cast<float>(k) - 4.5f) / 4.5f;
        for (auto& pt : moved) pt[0] += pt[2] < mid ? 0.6f * turn : -0.2f * turn;
        return moved;
      };
      s.positions = key(0);
      for (int k = 1; k <= 9; ++k) s.morphs.push_back(key(k));
      // Nine morphs besides the positions, so article_layout writes parts 16 to 144 for the fin.
      fin.streams.push_back(std::move(s));
    }
    car.articles.push_back(std::move(fin));
  }
  if (shape.chrome_bar) {
    CarArticle bar;
    bar.name = "chrome_bar";
    bar.base = plain_base(shape.drawn);
    for (std::uint8_t level = 1; level <= kPlainLevels; ++level) {
      // Its top, at 0.75 of the wheel radius, stays under the lower body, which starts at 0.8, so
      // the two boxes don't cut into each other.
      bar.streams.push_back(
          box_stream(level, 1, {-w * 0.9f, floor + 0.04f, -l}, {w * 0.9f, floor + shape.wheel_radius * 0.75f, -l * 0.85f}));
    }
    car.articles.push_back(std::move(bar));
  }
  // The ground points under the wheels, the race's body probes.
  for (float z : {shape.half_wheelbase, -shape.half_wheelbase})
    for (float x : {-shape.half_track, shape.half_track}) car.bound_points.push_back({x, 0.0f, z});
  if (shape.windscreen) {
    // Over the bonnet ahead of the cabin's face toward +z (where the
    // driver's eye looks), leaning back.
    const float waist = floor + h * 0.62f, top = floor + h, front = l * 0.35f;
    // Two points for each side, lower then upper. The upper one is 5 percent closer to the middle
    // and 0.3 nearer the cabin, which gives the lean.
    for (float x : {-w * 0.8f, w * 0.8f}) {
      car.windscreen_points.push_back({x, waist + 0.02f, front + 0.75f});
      car.windscreen_points.push_back({x * 0.95f, top - 0.02f, front + 0.45f});
    }
  }
  return car;
}

// Takes the ini text and images from the sample and replaces only the geometry. The name stays
// "sample", so the files are written under that name too.
CarFolderPlan plain_car_plan(const PlainCarShape& shape) {
  CarFolderPlan plan = sample_car_plan(0);
  plan.crp = car_crp(plain_car_crp(shape));
  return plan;
}

CarFolderPlan sample_car_plan(std::size_t articles) {
  CarFolderPlan plan;
  plan.name = "sample";
  plan.crp = car_crp(sample_car_crp(articles));
  plan.tpg = sample_car_ini();
  const std::vector<PageEntry> damage = {PageEntry{"0000", 8, 8, 0, 0, 0, 0, {255, 0, 0, 255}},
                                         PageEntry{"0001", 8, 8, 1, 0, 4, 4, {0, 255, 0, 255}}};
  plan.d_fsh = page_fsh(damage);
  // Only the first of the two damage pages, so the L image has one entry where the D image has
  // two.
  plan.l_fsh = page_fsh(std::span(damage).first(1));
  const std::vector<CarFshEntry> glass = {CarFshEntry{"glas", 8, 8, 4, 4, false, {50, 50, 50, 100}, 1, {}}};
  // Extras are written under exactly these names, without the car's name in front.
  plan.extra.emplace_back("intglass.fsh", car_fsh(glass));
  const std::vector<CarFshEntry> common = {CarFshEntry{"SPC1", 4, 4, 0, 0, false, {1, 1, 1, 255}, 1, {}},
                                           CarFshEntry{"SPC3", 4, 4, 0, 0, false, {3, 3, 3, 255}, 1, {}},
                                           CarFshEntry{"SH  ", 4, 4, 0, 0, false, {5, 5, 5, 255}, 1, {}}};
  plan.extra.emplace_back("carcmn.fsh", car_fsh(common));
  return plan;
}

}  // namespace kvq_testkit::car
