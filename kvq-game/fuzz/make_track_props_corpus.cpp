// Writes the seeds of the track_props harness with the testkit's writers:
//
//   fuzz_make_track_props_corpus kvq-game/fuzz/corpus/track_props
//
// The output is committed; regression inputs found by fuzzing are added by
// hand, named regress-*, and never rewritten here.
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/crp_payloads.hpp"

namespace {

namespace tk = kvq_testkit::crp;

// The text plus a closing zero byte: "lamp" gives five bytes, and an empty name still gives one.
std::vector<std::uint8_t> name_bytes(const std::string& s) {
  std::vector<std::uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// The entry's count is taken from the points themselves, so it agrees with the stream: two points
// give 2.
tk::EntryLayout vertices(std::uint16_t index, std::vector<std::array<float, 3>> pts) {
  tk::EntryLayout e = tk::part_entry("vt", index, 0, tk::vertex_stream(pts));
  e.count = static_cast<std::uint32_t>(pts.size());
  return e;
}

// `x` centres the article: at 10 the box spans 8 to 12 and the two vertices lie at 9 and 11,
// inside it. `level` goes into both the second levels row and the vertex entry's index, so the two
// have to change together.
tk::ArticleLayout article(const std::string& name, std::uint32_t flags, float x, std::uint32_t value_68 = 0,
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
  a.entries.push_back(vertices(level, {{x - 1, 0, -1}, {x + 1, 2, 1}}));
  return a;
}

tk::EntryLayout anqt() {
  std::array<std::uint32_t, 13> item{};
  // The item is an array of 32-bit words, so floats go in as their bit patterns; a plain
  // conversion would store the integer 1 instead.
  item[3] = std::bit_cast<std::uint32_t>(1.0f);
  item[4] = std::bit_cast<std::uint32_t>(5.0f);
  for (int j = 0; j < 3; ++j) item[8 + j] = std::bit_cast<std::uint32_t>(1.0f);
  const std::vector<std::array<std::uint32_t, 13>> items{item, item, item};
  // The 3 repeats the number of items built above; change both together.
  return tk::tag_entry("Anqt", tk::anqt_items(items), 3);
}

std::vector<std::uint8_t> track() {
  tk::CrpLayout layout;
  layout.articles.push_back(article("plain", 0, 0));
  layout.articles.push_back(article("lamp", 0x2000, 10));
  tk::ArticleLayout placed = article("placed", 0, 20);
  auto m = tk::identity_matrix();
  m[12] = 100;
  // Index 5 is the default `level` of article(), so the transform carries the same index as this
  // article's vertices.
  placed.entries.push_back(tk::part_entry("tr", 5, 0, tk::transform(m)));
  layout.articles.push_back(placed);
  tk::ArticleLayout animated = article("animated", 0, 30);
  animated.entries.push_back(anqt());
  layout.articles.push_back(animated);
  layout.articles.push_back(article("hidden", 0x8000, 40));
  return tk::write_crp(layout);
}

std::vector<std::uint8_t> car() {
  tk::CrpLayout layout;
  layout.magic = std::string(tk::kCarMagic);
  layout.articles.push_back(article("body", 0, 0));
  // The pair 7 and 1 comes back in the header words of the second BndP set below.
  layout.articles.push_back(article("spoiler", 0, 1, tk::car_switch(7, 1)));
  layout.articles.push_back(article("low", 0, 2, 0, 1));
  const std::vector<std::array<float, 3>> pts{
      {-1, 0.4f, 1}, {1, 0.1f, 1}, {-1, 0.3f, -1}, {1, 0.2f, -1}, {0.5f, 0.5f, 0.5f}};
  layout.levels.push_back(tk::tag_entry("BndP", tk::point_set({0, 0, 0, 0, 0, 0, 0, 0}, pts)));
  // Same five points as the set before; only header words 0 and 4 differ.
  layout.levels.push_back(tk::tag_entry("BndP", tk::point_set({7, 0, 0, 0, 1, 0, 0, 0}, pts)));
  return tk::write_crp(layout);
}

bool write(const std::filesystem::path& dir, const char* name, const std::vector<std::uint8_t>& b) {
  // Binary mode keeps bytes of value 10 from being expanded to two on Windows.
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::vector<std::uint8_t> cut = track();
  // Keeps the first two thirds, rounded down: 100 bytes become 66. What remains is byte for byte
  // the start of track.crp.
  cut.resize(cut.size() * 2 / 3);
  // The first failed write stops the chain, so the files after it are not written and the exit
  // code is 1; wrong usage gives 2.
  const bool ok = write(dir, "track.crp", track()) && write(dir, "car.crp", car()) &&
                  write(dir, "track-cut.crp", cut);
  return ok ? 0 : 1;
}
