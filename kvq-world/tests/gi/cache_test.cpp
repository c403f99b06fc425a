// The bounce-light cache file: its folder, name rule, key, reader checks and
// writer.

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <limits>

#include "gi_scenes.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_world/gi/cache.hpp"

namespace gi_cache_test {

namespace {

namespace gi = kvq_game::gi;
namespace cache = kvq_game::gi::cache;
using kvq_platform::env::Environment;

// The stream buffer iterator reads raw bytes without skipping whitespace. A file that can't be
// opened gives an empty vector.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncation drops the old contents, so a shorter file leaves no old tail. The stream closes on
// return, so a read that follows sees all the bytes.
void put_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// FNV-1a from its offset basis over the whole stream, the fixed prefix included.
std::uint64_t reference_key(const gi::GiScene& s) {
  // Each byte is XORed in before the multiplication, which wraps modulo 2^64. Values go in low
  // byte first, whatever the machine's own order.
  std::uint64_t h = 0xCBF29CE484222325ull;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  };
  auto vec = [&](const gi::Vec3& v) {
    // Floats are hashed by bit pattern, so 0.0 and -0.0 give different keys although they compare
    // equal.
    for (float f : v) u32(std::bit_cast<std::uint32_t>(f));
  };
  u32(1);
  u32(256);
  u32(std::bit_cast<std::uint32_t>(60.0f));
  // The order is part of the key: whole arrays for the triangle data, then position and normal in
  // turn for each receiver. The count follows the receivers, and a missing sun adds no bytes at
  // all.
  for (const auto& p : s.positions) vec(p);
  for (const auto& a : s.albedo) vec(a);
  for (const auto& t : s.triangles) {
    for (auto i : t) u32(i);
  }
  for (float o : s.opacity) u32(std::bit_cast<std::uint32_t>(o));
  for (std::size_t i = 0; i < s.receiver_positions.size(); ++i) {
    vec(s.receiver_positions[i]);
    vec(s.receiver_normals[i]);
  }
  u32(static_cast<std::uint32_t>(s.receiver_positions.size()));
  if (s.sun) vec(*s.sun);
  return h;
}

const std::vector<gi::GiSample> kSamples{{0.1f, 0.2f, 0.3f, 0.5f, 1.0f}, {0, 0, 0, 0.25f, 0}};

}  // namespace

TEST(GiCache, Folder) {
  // KVQ_GI_DIR wins over the save folder and is used as it stands, relative or not, with no "gi"
  // added. The other two variables name a base to which a subfolder is appended.
  EXPECT_EQ(cache::gi_cache_dir(Environment::from_map({{"KVQ_GI_DIR", "rel/cache"}, {"KVQ5_SAVE_DIR", "/s"}})),
            std::filesystem::path("rel/cache"));
  EXPECT_EQ(cache::gi_cache_dir(Environment::from_map({{"KVQ_GI_DIR", ""}})), std::filesystem::path(""));
  EXPECT_EQ(cache::gi_cache_dir(Environment::from_map({{"KVQ5_SAVE_DIR", "/s"}})), std::filesystem::path("/s/gi"));
  EXPECT_EQ(cache::gi_cache_dir(Environment::from_map({{"XDG_DATA_HOME", "/x"}})),
            std::filesystem::path("/x/TorvaneDriftmoor/gi"));
}

TEST(GiCache, OnlyAPlainTrackNameNamesAFile) {
  EXPECT_EQ(cache::gi_cache_file("/c", "alps"), std::filesystem::path("/c/alps.bin"));
  // The suffix is appended, not swapped for an existing extension; otherwise "a.b" would become
  // "a.bin" and could share a file with another track.
  EXPECT_EQ(cache::gi_cache_file("/c", "a.b"), std::filesystem::path("/c/a.b.bin"));
  using std::string_view_literals::operator""sv;
  // The sv suffix keeps the embedded zero byte: "a\0b"sv has length 3, whereas a plain C string
  // would end at "a" and be an acceptable name.
  for (const std::string_view bad : {""sv, "."sv, ".."sv, "../x"sv, "a/b"sv, "a\\b"sv, "a\0b"sv, "/etc"sv}) {
    EXPECT_FALSE(cache::gi_cache_file("/c", bad)) << bad;
  }
}

TEST(GiCache, KeyCoversTheSceneAndItsPrefix) {
  auto s = gi_scenes::scattered(5, 3);
  const auto key = cache::gi_cache_key(s);
  EXPECT_EQ(key, reference_key(s));
  EXPECT_EQ(cache::gi_cache_key(gi::GiScene{}), reference_key(gi::GiScene{}));
  auto albedo = s;
  // The smallest possible step in the last triangle's albedo must already change the key.
  albedo.albedo[4][2] = std::nextafter(albedo.albedo[4][2], 2.0f);
  auto no_sun = s;
  no_sun.sun.reset();
  auto fewer = s;
  // Both receiver arrays shrink together, as they are read in parallel.
  fewer.receiver_positions.pop_back();
  fewer.receiver_normals.pop_back();
  for (const auto* other : {&albedo, &no_sun, &fewer}) EXPECT_NE(cache::gi_cache_key(*other), key);
}

TEST(GiCache, WriteThenRead) {
  kvq_testkit::TempDir dir;
  const auto path = dir.path() / "a" / "b" / "alps.bin";  // parents made
  // A stale temporary file from a cut write is replaced.
  std::filesystem::create_directories(path.parent_path());
  put_file(dir.path() / "a" / "b" / "alps.tmp", {1, 2, 3});
  ASSERT_TRUE(cache::write_gi_cache(path, 0x1122334455667788ull, kSamples));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a" / "b" / "alps.tmp"));
  const auto bytes = file_bytes(path);
  // A header of 20 bytes and two records of five 4-byte floats: 20 + 2 * 20 = 60.
  ASSERT_EQ(bytes.size(), 60u);
  // The header is four magic bytes, a 32-bit version, the 64-bit key and a 32-bit record count,
  // all low byte first. The key's bytes all differ, so a wrong order would show.
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20)),
            (std::vector<std::uint8_t>{'K', 'G', 'I', '1', 1, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 2,
                                       0, 0, 0}));
  EXPECT_EQ(cache::read_gi_cache(path, 0x1122334455667788ull, 2), kSamples);
  // An empty bake: a header alone.
  const auto empty = dir.path() / "e.bin";
  ASSERT_TRUE(cache::write_gi_cache(empty, 5, {}));
  EXPECT_EQ(std::filesystem::file_size(empty), 20u);
  // A valid empty file yields an empty vector, which is distinct from the empty optional of a
  // miss.
  EXPECT_EQ(cache::read_gi_cache(empty, 5, 0), std::vector<gi::GiSample>{});
  // A folder where the file's parent should be fails the write.
  put_file(dir.path() / "plain", {0});
  EXPECT_FALSE(cache::write_gi_cache(dir.path() / "plain" / "x.bin", 5, kSamples));
}

TEST(GiCache, DamagedOrForeignFilesMiss) {
  kvq_testkit::TempDir dir;
  const auto path = dir.path() / "t.bin";
  ASSERT_TRUE(cache::write_gi_cache(path, 9, kSamples));
  const auto good = file_bytes(path);
  // Each edit starts from a fresh copy of the good bytes, so damage doesn't build up and each miss
  // has a single cause.
  auto edit = [&](auto change) {
    auto b = good;
    change(b);
    put_file(path, b);
    return cache::read_gi_cache(path, 9, 2);
  };
  // The unchanged file must read back, or the misses below would prove nothing.
  EXPECT_TRUE(edit([](auto&) {}));
  // One byte too few or too many is a miss, so the size must match the record count exactly.
  EXPECT_FALSE(edit([](auto& b) { b.pop_back(); }));
  EXPECT_FALSE(edit([](auto& b) { b.push_back(0); }));
  EXPECT_FALSE(edit([](auto& b) { b[4] = 2; }));    // version 2
  EXPECT_FALSE(edit([](auto& b) { b[0] = 'k'; }));  // magic
  EXPECT_FALSE(edit([](auto& b) { b[8] = 8; }));    // key
  EXPECT_FALSE(edit([](auto& b) {                   // a NaN record value
    const auto nan = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
    // The second record starts at 20 + 20 = 40, and 12 bytes further is its fourth float, 0.25 in
    // the good file.
    for (int i = 0; i < 4; ++i) b[40 + 12 + i] = static_cast<std::uint8_t>(nan >> (8 * i));
  }));
  // The last edit left a NaN in the file; with the good bytes back, only the count of 3 can cause
  // the next miss.
  put_file(path, good);
  EXPECT_FALSE(cache::read_gi_cache(path, 9, 3));  // another receiver count
  EXPECT_FALSE(cache::read_gi_cache(dir.path() / "missing.bin", 9, 2));
  EXPECT_FALSE(cache::read_gi_cache(dir.path(), 9, 2));  // a folder
}

}  // namespace gi_cache_test
