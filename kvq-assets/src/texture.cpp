/*
 * Turns the bytes of an SHPI image file into decoded textures, one per directory entry and in
 * directory order. The public calls parse the directory, hold the pixel bytes its headers ask for
 * against a budget, and then have the entries decoded on the calling thread or in contiguous
 * chunks on workers. Those workers share the directory and the file bytes by reference, so they
 * are joined before the call returns. A separate step takes a finished texture and reduces a copy
 * of its levels to coarser colours for two pixel kinds.
 */
#include "kvq_assets/texture.hpp"

#include <algorithm>
#include <bit>
#include <thread>

#include "kvq_base/processors.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_formats/refpack.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_assets::texture {
namespace {

using kvq_formats::fsh::ShpiBlock;
using kvq_formats::fsh::ShpiFile;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kTextKind = 0x6F;

// The text starts 8 bytes past the block's position, ends at a NUL inside the data and must be
// valid UTF-8. If one of these fails, the entry has no text but still decodes. The first block of
// the kind decides; a later one is not tried.
std::optional<std::string> entry_text(const std::vector<ShpiBlock>& blocks, Bytes data) {
  const auto it = std::find_if(blocks.begin(), blocks.end(),
                               [](const ShpiBlock& b) { return b.kind == kTextKind; });
  if (it == blocks.end()) return std::nullopt;
  // Comparing the position first keeps the unsigned subtraction from wrapping.
  if (it->position >= data.size() || data.size() - it->position <= 8) return std::nullopt;
  const Bytes rest = data.subspan(static_cast<std::size_t>(it->position + 8));
  const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  if (nul == rest.end()) return std::nullopt;
  const Bytes text = rest.first(static_cast<std::size_t>(nul - rest.begin()));
  if (!kvq_formats::text::is_valid_utf8(
          std::string_view(reinterpret_cast<const char*>(text.data()), text.size())))
    return std::nullopt;
  return std::string(text.begin(), text.end());
}

// Caps the level count a header claims by how often its width can halve. The claim is misc[3]
// without its low 12 bits, plus one; the fit is floor(log2(width / 4)) + 2. Width 64 gives quarter
// 16, bit width 5 and a fit of 6, for widths 64 down to 2. over_budget and decode_entry both ask
// here, so the budget and the decoder work from the same limit.
std::uint32_t level_limit(const ShpiBlock& b, bool mips) {
  if (!mips) return 1;
  const std::uint32_t quarter = static_cast<std::uint32_t>(b.width) >> 2;
  if (quarter == 0) return 1;
  const std::uint32_t stored = static_cast<std::uint32_t>(b.misc[3] >> 12) + 1;
  const auto fit = static_cast<std::uint32_t>(std::bit_width(quarter) - 1) + 2;
  return std::min(stored, fit);
}

Result<DecodedTexture> decode_entry(const std::filesystem::path& path, const ShpiFile& dir,
                                    Bytes data, std::size_t i, bool mips) {
  const auto& entry = dir.entries[i];
  if (entry.blocks.empty()) kvq_base::panic("SHPI entry without its image header");
  const ShpiBlock& b = entry.blocks.front();
  auto levels = kvq_formats::fsh::decode_shpi_levels(dir, data, i, level_limit(b, mips));
  if (!levels) return std::unexpected(AssetError::format(path, std::move(levels.error())));
  if (levels->empty()) kvq_base::panic("SHPI entry decoded without a level");

  DecodedTexture t;
  const auto& first = levels->front();
  t.width = first.width;
  t.height = first.height;
  // has_alpha depends on the first level alone. Rounding down to whole RGBA pixels leaves a
  // trailing partial pixel out of the scan.
  const std::size_t whole = first.pixels.size() / 4 * 4;
  for (std::size_t k = 3; k < whole; k += 4) {
    if (first.pixels[k] != 255) {
      t.has_alpha = true;
      break;
    }
  }
  t.levels.reserve(levels->size());
  for (auto& level : *levels) t.levels.push_back(std::move(level.pixels));
  t.name = entry.name;
  t.kind = b.kind;
  // The same word is kept in two forms: signed here, where 0xFFFF reads as -1, and as stored in
  // center_x_word.
  t.center_x = static_cast<std::int16_t>(b.misc[0]);
  t.center_y = static_cast<std::int16_t>(b.misc[1]);
  t.center_x_word = b.misc[0];
  t.offset_x = b.misc[2] & 0x0FFF;
  // The bits above the low 12 are the level count that level_limit reads, so 0x3005 means offset 5
  // and four stored levels.
  t.offset_y = b.misc[3] & 0x0FFF;
  t.text = entry_text(entry.blocks, data);
  return t;
}

// RGBA bytes the entry's header asks for at `levels` levels.
std::uint64_t header_bytes(const ShpiBlock& b, std::uint32_t levels) {
  std::uint64_t total = 0;
  for (std::uint32_t l = 0; l < levels && l < 16; ++l) {
    // A side stops halving at 1: an 8 by 2 image at three levels counts 64 + 16 + 8 = 88 bytes.
    const std::uint64_t w = std::max<std::uint64_t>(1, b.width >> l);
    const std::uint64_t h = std::max<std::uint64_t>(1, b.height >> l);
    total += w * h * 4;
  }
  return total;
}

// Entries may name the same image data, so one small file could decode into
// gigabytes. Each byte of a file decodes into at most kFshDecodeFactor bytes
// (a packed 8-bit pixel at the packer's largest expansion); the entries
// together may ask for no more.
constexpr std::uint64_t kFshDecodeFactor = 4 * kvq_formats::refpack::kRefPackMaxExpansion;

std::optional<AssetError> over_budget(const std::filesystem::path& path, const ShpiFile& file,
                                      Bytes data, bool mips) {
  const std::uint64_t limit = kFshDecodeFactor * data.size();
  std::uint64_t asked = 0;
  for (const auto& entry : file.entries) {
    if (entry.blocks.empty()) continue;
    const ShpiBlock& b = entry.blocks.front();
    asked += header_bytes(b, level_limit(b, mips));
    // Testing after each entry ends the sum as soon as the limit is passed, and decode_file calls
    // this before it decodes a pixel.
    if (asked > limit) {
      return AssetError::format(path, kvq_formats::bytes::FormatError::size_mismatch(
                                          "SHPI decoded textures", asked, limit));
    }
  }
  return std::nullopt;
}

Result<std::vector<DecodedTexture>> decode_file(const std::filesystem::path& path, Bytes data,
                                                std::size_t processors, bool mips) {
  auto dir = kvq_formats::fsh::parse_shpi_directory(data);
  if (!dir) return std::unexpected(AssetError::format(path, std::move(dir.error())));
  const ShpiFile& file = *dir;
  if (auto e = over_budget(path, file, data, mips)) return std::unexpected(std::move(*e));
  // The callback refers to this function's locals, which works because decode_entries does not
  // return while a worker is running.
  return decode_entries(path, file.entries.size(), processors, [&](std::size_t i) {
    return decode_entry(path, file, data, i, mips);
  });
}

// One chunk's entries in order, up to its first failure.
struct ChunkResult {
  std::vector<DecodedTexture> textures;
  std::optional<AssetError> failure;
};

ChunkResult decode_chunk(std::size_t from, std::size_t to, const EntryDecoder& decode) {
  ChunkResult out;
  out.textures.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    auto t = decode(i);
    if (!t) {
      // Stopping here makes this the chunk's lowest failing index. decode_entries discards the
      // textures already gathered when it sees the failure.
      out.failure = std::move(t.error());
      break;
    }
    out.textures.push_back(std::move(*t));
  }
  return out;
}

}  // namespace

// Both divisions round up. With four workers, nine entries make chunks of 3 and need only 3 of
// them, while ten entries make 3, 3, 3 and 1. nullopt means that the calling thread should do the
// work itself.
std::optional<ChunkPlan> chunk_plan(std::size_t entries, std::size_t processors) {
  if (entries < kParallelEntries || processors < 2) return std::nullopt;
  const std::size_t workers = std::min(processors, kMaxWorkers);
  const std::size_t chunk = (entries + workers - 1) / workers;
  return ChunkPlan{chunk, (entries + chunk - 1) / chunk};
}

// With a plan, decode_entry is called from several threads at once, so it must not change shared
// state without a lock.
Result<std::vector<DecodedTexture>> decode_entries(const std::filesystem::path& path,
                                                   std::size_t entries, std::size_t processors,
                                                   const EntryDecoder& decode_entry) {
  const auto plan = chunk_plan(entries, processors);
  if (!plan) {
    auto all = decode_chunk(0, entries, decode_entry);
    if (all.failure) return std::unexpected(std::move(*all.failure));
    return std::move(all.textures);
  }

  std::vector<kvq_base::JoinHandle<ChunkResult>> workers;
  workers.reserve(plan->chunks);
  for (std::size_t k = 0; k < plan->chunks; ++k) {
    const std::size_t from = k * plan->chunk;
    const std::size_t to = std::min(from + plan->chunk, entries);
    // The bounds are copied because they change with each turn of the loop; the callback outlives
    // the workers and can be shared.
    workers.push_back(kvq_base::spawn_joinable(
        "", [from, to, &decode_entry] { return decode_chunk(from, to, decode_entry); }));
  }

  std::vector<DecodedTexture> out;
  out.reserve(entries);
  std::optional<AssetError> failure;
  // Joining in chunk order keeps the textures in entry order and reports the failure of the
  // earliest chunk, as the serial path would.
  for (auto& worker : workers) {
    // Every worker is joined, also after a failure: none outlives the call.
    auto done = worker.join();
    if (failure) continue;
    if (!done) {
      failure = AssetError::worker(path);
      continue;
    }
    if (done->failure) {
      failure = std::move(done->failure);
      continue;
    }
    for (auto& t : done->textures) out.push_back(std::move(t));
  }
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

Result<std::vector<DecodedTexture>> decode_fsh_textures(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> data) {
  return decode_file(path, data, kvq_base::usable_processors(), false);
}
Result<std::vector<DecodedTexture>> decode_fsh_textures(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> data,
                                                        std::size_t processors) {
  return decode_file(path, data, processors, false);
}
// Unlike decode_fsh_textures, which stops at one level per entry, this asks for as many levels as
// level_limit allows.
Result<std::vector<DecodedTexture>> decode_fsh_mip_textures(const std::filesystem::path& path,
                                                            std::span<const std::uint8_t> data) {
  return decode_file(path, data, kvq_base::usable_processors(), true);
}
Result<std::vector<DecodedTexture>> decode_fsh_mip_textures(const std::filesystem::path& path,
                                                            std::span<const std::uint8_t> data,
                                                            std::size_t processors) {
  return decode_file(path, data, processors, true);
}

// Works on a copy, so the texture keeps its full colours. Kinds other than the two handled here
// come back unchanged.
std::vector<std::vector<std::uint8_t>> quantize_texture_levels(const DecodedTexture& texture) {
  auto levels = texture.levels;
  if (texture.kind == 0x78) {
    for (auto& level : levels) {
      const std::size_t whole = level.size() / 4 * 4;
      for (std::size_t i = 0; i < whole; i += 4) {
        std::uint8_t* px = &level[i];
        // Near-black becomes fully transparent, with green tested at 6 bits and the others at 5:
        // (7, 3, 7) is cleared, while (7, 4, 7) turns into opaque black.
        if ((px[0] >> 3) == 0 && (px[2] >> 3) == 0 && (px[1] >> 2) == 0) {
          px[0] = px[1] = px[2] = px[3] = 0;
          continue;
        }
        // Keeps the top 5 bits and repeats the highest 3 below them, so 0x9A becomes 0x9C and 255
        // stays 255.
        for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((px[c] & 0xF8) | (px[c] >> 5));
        px[3] = 255;
      }
    }
  } else if (texture.kind == 0x7D) {
    for (auto& level : levels) {
      // Each channel, alpha included, keeps its top 4 bits and repeats them: 0x9A becomes 0x99.
      for (auto& v : level) v = static_cast<std::uint8_t>((v & 0xF0) | (v >> 4));
    }
  }
  return levels;
}

}  // namespace kvq_assets::texture
