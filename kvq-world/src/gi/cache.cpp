/*
 * Stores baked samples in one file per track and reads them back only if they belong to the same
 * scene. gi_cache_key hashes the scene's contents, write_gi_cache puts that key in the header, and
 * parse_gi_cache compares it before it hands out samples. Any mismatch or read problem is an
 * ordinary miss with no reason given, whereas a failed write reports its error. The header has the
 * magic, version, key and count at bytes 0, 4, 8 and 16, all numbers little-endian.
 */
#include "kvq_world/gi/cache.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/bytes.hpp"

namespace kvq_game::gi::cache {

KVQ_LOG_TARGET("kvq_game::gi::cache");

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'K', 'G', 'I', '1'};
// The hash state after the fixed prefix: version 1, 256 rays, length 60.0.
constexpr std::uint64_t kKeyPrefixState = 0x25198AC414A02D15ull;

// FNV-1a over 64 bits, fed low byte first, so the key is the same on machines of either byte
// order. Floats enter by their bits: 0.0 and -0.0 give different keys.
struct Fnv {
  // The starting state is a fixed number and does not follow changes to the ray count or length.
  // It has to be recomputed with them, or files from the old settings would still match.
  std::uint64_t h = kKeyPrefixState;
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFFu;
      h *= 0x100000001B3ull;
    }
  }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void vec(const Vec3& v) {
    for (const float f : v) f32(f);
  }
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Shifting fixes the byte order on any machine: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An error code of 0 would read as success, so a failure that set no errno is reported as EIO.
std::error_code last_error() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

}  // namespace

std::filesystem::path gi_cache_dir(const kvq_platform::env::Environment& env) {
  // The first setting found wins. This one names the folder itself, while the save folder and the
  // user data folder get a subfolder.
  if (auto dir = env.get("KVQ_GI_DIR")) return std::filesystem::path(*dir);
  if (auto save = env.get_utf8("KVQ5_SAVE_DIR")) return std::filesystem::path(*save) / "gi";
  return kvq_assets::user_data_dir(env) / "gi";
}

// The name becomes part of a path, so one that could lead to another folder is refused. "oval"
// gives oval.bin inside the folder.
std::expected<std::filesystem::path, std::string> gi_cache_file(const std::filesystem::path& folder,
                                                                std::string_view track_name) {
  const bool plain = !track_name.empty() && track_name != "." && track_name != ".." &&
                     track_name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
  if (!plain) return std::unexpected("the track name is not a plain file name");
  return folder / (std::string(track_name) + ".bin");
}

// The order of the arrays is part of the key, so reordering these loops turns existing files into
// misses.
std::uint64_t gi_cache_key(const GiScene& scene) {
  Fnv f;
  for (const auto& p : scene.positions) f.vec(p);
  for (const auto& a : scene.albedo) f.vec(a);
  for (const auto& t : scene.triangles) {
    for (const std::uint32_t i : t) f.u32(i);
  }
  for (const float o : scene.opacity) f.f32(o);
  // The shorter length bounds the loop, so neither array is read past its end.
  const std::size_t n = std::min(scene.receiver_positions.size(), scene.receiver_normals.size());
  for (std::size_t i = 0; i < n; ++i) {
    f.vec(scene.receiver_positions[i]);
    f.vec(scene.receiver_normals[i]);
  }
  f.u32(static_cast<std::uint32_t>(scene.receiver_count()));
  // Hashed only when present, so a scene that gains, loses or moves its sun gets a new key.
  if (scene.sun) f.vec(*scene.sun);
  return f.h;
}

std::vector<GiSample> read_gi_records(std::span<const std::uint8_t> bytes, std::size_t count) {
  // Counts whole records only. Input shorter than the header holds none, and the test also keeps
  // the unsigned subtraction from wrapping.
  const std::size_t held = bytes.size() < kHeaderSize ? 0 : (bytes.size() - kHeaderSize) / kRecordSize;
  const std::size_t n = std::min(count, held);
  std::vector<GiSample> out(n);
  if constexpr (std::endian::native == std::endian::little) {
    // The records are the samples' own bytes on this machine.
    static_assert(sizeof(GiSample) == kRecordSize);
    // Skipped for zero records, where the input may end before the header does.
    if (n != 0) std::memcpy(out.data(), bytes.data() + kHeaderSize, n * kRecordSize);
  } else {
    for (std::size_t r = 0; r < n; ++r) {
      const std::size_t at = kHeaderSize + kRecordSize * r;
      std::array<float, 5> v;
      for (std::size_t k = 0; k < 5; ++k) v[k] = std::bit_cast<float>(kvq_formats::bytes::le_u32(bytes, at + 4 * k));
      // The field order must match the one write_gi_cache uses.
      out[r] = {v[0], v[1], v[2], v[3], v[4]};
    }
  }
  return out;
}

std::optional<std::vector<GiSample>> read_gi_cache(const std::filesystem::path& path, std::uint64_t key,
                                                   std::size_t count) {
  // The file keeps the count in 32 bits, so a larger one cannot match.
  if (count > 0xFFFFFFFFu) return std::nullopt;
  const std::uint64_t expected = kHeaderSize + std::uint64_t{kRecordSize} * count;
  // The size first: a file of any other size is a miss, and is never read.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size != expected) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  // One byte more than expected shows a file that grew since; the buffer is
  // filled by the read, so it is not zeroed first.
  const auto capacity = static_cast<std::size_t>(expected) + 1;
  const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[capacity]);
  const std::size_t got = std::fread(bytes.get(), 1, capacity, file);
  // Asked before the close, after which the stream may no longer be used. A read that is merely
  // short passes here and fails the size test in parse_gi_cache.
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  if (read_error) return std::nullopt;
  return parse_gi_cache(std::span<const std::uint8_t>(bytes.get(), got), key, count);
}

// Each size test comes before the reads it covers, so truncated input is refused without reading
// past its end.
std::optional<std::vector<GiSample>> parse_gi_cache(std::span<const std::uint8_t> b, std::uint64_t key,
                                                    std::size_t count) {
  if (b.size() < 4 || !std::equal(kMagic.begin(), kMagic.end(), b.begin())) return std::nullopt;
  if (b.size() < 8 || kvq_formats::bytes::le_u32(b, 4) != kVersion) return std::nullopt;
  if (b.size() < 20 ||
      (std::uint64_t{kvq_formats::bytes::le_u32(b, 8)} | (std::uint64_t{kvq_formats::bytes::le_u32(b, 12)} << 32)) != key) {
    return std::nullopt;
  }
  // The length must match exactly, with nothing after the last record: three samples need a
  // 20-byte header and 60 bytes of records, 80 in all.
  if (kvq_formats::bytes::le_u32(b, 16) != count || b.size() != kHeaderSize + std::uint64_t{kRecordSize} * count) {
    return std::nullopt;
  }
  auto samples = read_gi_records(b, count);
  // A non-finite value would reach the vertex colours.
  for (const auto& s : samples) {
    if (!(std::isfinite(s.bounce_red) && std::isfinite(s.bounce_green) && std::isfinite(s.bounce_blue) &&
          std::isfinite(s.sky) && std::isfinite(s.sun))) {
      return std::nullopt;
    }
  }
  return samples;
}

// Builds the whole image in memory, writes it to a temporary file beside the target and renames
// that into place. A reader therefore does not meet a half-written file under the final name.
std::expected<void, std::error_code> write_gi_cache(const std::filesystem::path& path, std::uint64_t key,
                                                    std::span<const GiSample> samples) {
  std::vector<std::uint8_t> image(kMagic.begin(), kMagic.end());
  image.reserve(kHeaderSize + kRecordSize * samples.size());
  put_u32(image, kVersion);
  put_u32(image, static_cast<std::uint32_t>(key));
  put_u32(image, static_cast<std::uint32_t>(key >> 32));
  put_u32(image, static_cast<std::uint32_t>(samples.size()));
  for (const auto& s : samples) {
    for (const float v : {s.bounce_red, s.bounce_green, s.bounce_blue, s.sky, s.sun}) {
      put_u32(image, std::bit_cast<std::uint32_t>(v));
    }
  }
  std::error_code ec;
  // A bare file name has no parent to create.
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec);
  }
  auto temporary = path;
  temporary.replace_extension("tmp");
  // Cleared so that last_error does not report a leftover from an earlier call.
  errno = 0;
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return std::unexpected(last_error());
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  std::error_code write_ec = written ? std::error_code{} : last_error();
  // Buffered data may reach the disk only on closing, so a full disk can first show here. An
  // earlier write error is kept, as it is nearer the cause.
  if (std::fclose(file) != 0 && !write_ec) write_ec = last_error();
  if (write_ec) {
    // Uses the other error variable, so the result of the clean-up does not replace the write
    // error that is returned.
    std::filesystem::remove(temporary, ec);
    return std::unexpected(write_ec);
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

void warn_not_cached(const std::filesystem::path& path, std::string_view error) {
  KVQ_WARN("ENHANCEMENT E32: the bake could not be cached", field("path", display(path.string())),
           field("error", error));
}

}  // namespace kvq_game::gi::cache
