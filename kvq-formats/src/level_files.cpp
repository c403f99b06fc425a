/*
 * Reads fixed-layout binary tables of levels and keys, and comma-separated number lists.
 * read_spl_levels falls back to defaults when its file is missing or short, while the two parse
 * functions for binary data report an error. The list parsers share for_each_piece and magnitude,
 * and skip pieces that are not numbers in range.
 */
#include "kvq_formats/level_files.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "kvq_base/try.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::level_files {
namespace {

constexpr std::string_view kSplLabel = ".spl";
constexpr std::string_view kKeyLabel = ".key";

// Digits after an optional sign, as the magnitude; none on any other text or
// when it exceeds `max`.
std::optional<std::uint64_t> magnitude(std::string_view v, std::uint64_t max) {
  if (v.empty()) return std::nullopt;
  std::uint64_t acc = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying so that acc cannot wrap. With max 2147483647 and acc 214748364,
    // digit 7 passes and digit 8 fails. max must be at least 9, or max - d could wrap.
    if (acc > (max - d) / 10) return std::nullopt;
    acc = acc * 10 + d;
  }
  return acc;
}

template <class F>
void for_each_piece(std::string_view text, F&& f) {
  while (true) {
    const auto comma = text.find(',');
    // Blank pieces reach f as well; magnitude turns them down.
    f(text::strip_white_space(text.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

SplLevels default_spl_levels() {
  return SplLevels{{80, 127, 127, 127, 127, 95, 20, 127, 127, 127, 70, 70, 70, 0, 0}};
}

SplLevels read_spl_levels(const std::filesystem::path& folder, bool replay) {
  const auto path = files::find_file_nocase(folder, replay ? "replay.spl" : "game.spl");
  if (!path) return default_spl_levels();
  const auto bytes = files::read_file(*path);
  // 60 bytes hold fifteen four-byte levels; extra bytes are ignored.
  if (!bytes || bytes->size() < 60) return default_spl_levels();
  SplLevels out;
  for (std::size_t i = 0; i < out.levels.size(); ++i) out.levels[i] = bytes::le_u32(*bytes, 4 * i);
  return out;
}

Result<EngineSplRecord> parse_engine_spl(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  EngineSplRecord out;
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    KVQ_TRY(out.values[i], r.u32_at(4 * i, kSplLabel));
  }
  return out;
}

Result<std::vector<KeyEntry>> parse_key_file(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  KVQ_TRY(const std::uint32_t version, r.u32_at(0, kKeyLabel));
  if (version != 1) return fail(FormatError::unsupported_version(kKeyLabel, version, "1"));
  KVQ_TRY(const std::uint32_t count, r.u32_at(4, kKeyLabel));
  // Bounds the loop before the first entry is read.
  if (count > kMaxKeyEntries) {
    return fail(FormatError::unexpected_value(kKeyLabel, 4, "<= 4096 keys", std::to_string(count)));
  }
  std::vector<KeyEntry> out;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Entries take 8 bytes from offset 8: the second has its position at 16 and its value at 20.
    KVQ_TRY(const std::int32_t position, r.i32_at(8 + 8 * i, kKeyLabel));
    KVQ_TRY(const float value, r.f32_at(12 + 8 * i, kKeyLabel));
    // A negative position drops the entry, though its bytes must still be present.
    if (position >= 0) out.push_back(KeyEntry{position, value});
  }
  // Stable sorting keeps file order among equal positions.
  std::stable_sort(out.begin(), out.end(),
                   [](const KeyEntry& a, const KeyEntry& b) { return a.position < b.position; });
  // The caller gets a non-empty list even when no entry survives.
  if (out.empty()) return default_key_entries();
  return out;
}

std::vector<KeyEntry> default_key_entries() { return {{0, 600.0f}, {100000, 600.0f}}; }

std::vector<std::uint64_t> parse_uint_list(std::string_view text) {
  std::vector<std::uint64_t> out;
  for_each_piece(text, [&](std::string_view p) {
    if (p.starts_with('+')) p.remove_prefix(1);
    // Skipped pieces leave no gap: "1,x,3" gives two values, so list positions can shift.
    if (auto v = magnitude(p, std::numeric_limits<std::uint64_t>::max())) out.push_back(*v);
  });
  return out;
}

std::vector<std::int32_t> parse_int_list(std::string_view text) {
  std::vector<std::int32_t> out;
  for_each_piece(text, [&](std::string_view p) {
    bool negative = false;
    if (p.starts_with('+') || p.starts_with('-')) {
      negative = p.front() == '-';
      p.remove_prefix(1);
    }
    // The negative limit is one larger, so -2147483648 is kept and 2147483648 is skipped.
    const std::uint64_t max = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (auto v = magnitude(p, max)) {
      // Negates while unsigned, since 2147483648 does not fit an int32.
      out.push_back(negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(*v))
                             : static_cast<std::int32_t>(*v));
    }
  });
  return out;
}

}  // namespace kvq_formats::level_files
