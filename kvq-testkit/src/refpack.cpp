/*
 * Writes RefPack streams and makes input for them. RefPackWriter encodes single commands and
 * panics on values a command cannot hold. refpack_compress drives it: MatchFinder looks for
 * earlier copies of the coming bytes, unmatched bytes wait as literals, and each match is written
 * with the shortest command that fits. A terminator ends the stream, after which the compressed
 * size can be filled into the header. compressible_bytes produces seeded test data with matches at
 * all distance scales.
 */
#include "kvq_testkit/refpack.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "kvq_base/panic.hpp"

namespace kvq_testkit {
namespace {

// Must stay a power of two, because MatchFinder wraps positions with kWindow - 1.
constexpr std::size_t kWindow = 131072;  // the longest distance a command holds
constexpr std::size_t kMaxLength = 1028;  // the longest copy a command holds
constexpr unsigned kHashBits = 16;
// Matches at least this long are taken at once, without looking one further.
constexpr std::size_t kLazyLimit = 64;

// Panics with the offending value, as in "RefPackWriter: length 2 out of range".
void check(bool ok, std::string_view what, std::size_t value) {
  if (!ok) kvq_base::panic(fmt::format("RefPackWriter: {} {} out of range", what, value));
}

// 3-byte copies start at distance 1025, 4-byte ones at 16385.
std::size_t min_length(std::size_t distance) {
  // A shorter match has no command at that distance: 4 bytes at distance 20000 cannot be written,
  // 5 can.
  return distance <= 1024 ? 3 : distance <= 16384 ? 4 : 5;
}

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
};

// Hash chains over 3-byte prefixes: head_ holds the newest position of a
// hash plus one, prev_ each position's older neighbour in its chain.
class MatchFinder {
 public:
  MatchFinder(std::span<const std::uint8_t> in, unsigned max_chain)
      : in_(in), head_(std::size_t{1} << kHashBits, 0), prev_(kWindow, 0),
        max_chain_(std::max(max_chain, 1u)) {}

  void insert(std::size_t i) {
    // Fewer than 3 bytes remain, too few to hash. Callers keep i within the input, so the
    // subtraction cannot wrap.
    if (in_.size() - i < 3) return;
    const std::uint32_t h = hash(i);
    prev_[i & (kWindow - 1)] = head_[h];
    head_[h] = static_cast<std::uint32_t>(i + 1);
  }

  // The longest match at i that some command can encode; the nearest wins a tie.
  Match find(std::size_t i) const {
    Match best;
    const std::size_t avail = in_.size() - i;
    if (avail < 3) return best;
    const std::size_t limit = std::min(kMaxLength, avail);
    const std::uint8_t* cur = in_.data() + i;
    std::uint32_t cand = head_[hash(i)];
    // max_chain_ bounds the work on input where many positions share a hash, at the price of
    // missing older, perhaps longer matches.
    for (unsigned chain = max_chain_; cand != 0 && chain > 0; --chain) {
      const std::size_t j = cand - 1;
      const std::size_t distance = i - j;
      // Slots further back may already hold newer positions.
      if (distance > kWindow) break;
      const std::uint8_t* ref = in_.data() + j;
      // A candidate can only beat the best if it also agrees at this index, so most are dropped
      // after one comparison. The index stays in range because the search ends once best.length
      // reaches limit.
      if (ref[best.length] == cur[best.length]) {
        // The source may run into the bytes being matched: at distance 1 a run of equal bytes
        // matches as one long copy.
        std::size_t len = 0;
        while (len < limit && ref[len] == cur[len]) ++len;
        if (len > best.length && len >= min_length(distance)) {
          best = {len, distance};
          if (len == limit) break;
        }
      }
      cand = prev_[j & (kWindow - 1)];
    }
    return best;
  }

 private:
  std::uint32_t hash(std::size_t i) const {
    const std::uint32_t v = static_cast<std::uint32_t>(in_[i]) |
                            (static_cast<std::uint32_t>(in_[i + 1]) << 8) |
                            (static_cast<std::uint32_t>(in_[i + 2]) << 16);
    // The top bits are used because all three bytes can affect them. Collisions do no harm, since
    // find compares the bytes themselves.
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  std::span<const std::uint8_t> in_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> prev_;
  unsigned max_chain_;
};

// Literal runs of multiples of 4 until at most 3 pending bytes are left,
// which ride on the next copy or the terminator.
void flush_runs(RefPackWriter& w, std::span<const std::uint8_t> in, std::size_t& from,
                std::size_t to) {
  while (to - from >= 4) {
    // Rounds down to a multiple of 4, at most 112: 123 pending bytes become runs of 112 and 8,
    // with 3 left over. from moves along, so the caller knows where the rest starts.
    const std::size_t k = std::min<std::size_t>(112, (to - from) & ~std::size_t{3});
    w.literals(in.subspan(from, k));
    from += k;
  }
}

// splitmix64: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Both ends are included, and hi must not be below lo.
  std::size_t between(std::size_t lo, std::size_t hi) { return lo + below(hi - lo + 1); }

 private:
  std::uint64_t s_;
};

}  // namespace

RefPackWriter& RefPackWriter::header(std::uint8_t flags, std::uint32_t decompressed_size,
                                     std::uint32_t compressed_size) {
  const bool wide = (flags & kRefPackWideSizes) != 0;
  auto size = [&](std::uint32_t v) {
    if (wide) {
      out_.u32_be(v);
    } else {
      check(v <= 0xFFFFFF, "3-byte size", v);
      out_.u24_be(v);
    }
  };
  out_.u8(flags).u8(0xFB);
  // The compressed size comes first when present, at offset 2, and refpack_compress relies on that
  // place.
  if ((flags & kRefPackCompressedSize) != 0) size(compressed_size);
  size(decompressed_size);
  return *this;
}

// Two bytes: the first holds the top two distance bits, the length and the literal count, the
// second the low distance bits. Length 5 at distance 300 with 2 literals: dm = 299 = 0x12B, which
// gives 0x2A 0x2B.
RefPackWriter& RefPackWriter::copy2(std::span<const std::uint8_t> literals, std::size_t length,
                                    std::size_t distance) {
  check(literals.size() <= 3, "literal count", literals.size());
  check(length >= 3 && length <= 10, "length", length);
  check(distance >= 1 && distance <= 1024, "distance", distance);
  const std::size_t dm = distance - 1;
  out_.u8(static_cast<std::uint8_t>(((dm >> 3) & 0x60) | ((length - 3) << 2) | literals.size()));
  out_.u8(static_cast<std::uint8_t>(dm & 0xFF));
  out_.bytes(literals);
  return *this;
}

// The literal count moves to the second byte, above six distance bits. Length 20 at distance 5000
// with 1 literal: dm = 0x1387, which gives 0x90 0x53 0x87.
RefPackWriter& RefPackWriter::copy3(std::span<const std::uint8_t> literals, std::size_t length,
                                    std::size_t distance) {
  check(literals.size() <= 3, "literal count", literals.size());
  check(length >= 4 && length <= 67, "length", length);
  check(distance >= 1 && distance <= 16384, "distance", distance);
  const std::size_t dm = distance - 1;
  out_.u8(static_cast<std::uint8_t>(0x80 | (length - 4)));
  out_.u8(static_cast<std::uint8_t>((literals.size() << 6) | (dm >> 8)));
  out_.u8(static_cast<std::uint8_t>(dm & 0xFF));
  out_.bytes(literals);
  return *this;
}

// Distance takes 17 bits and length 10, and the high bits of both share the first byte. Length 300
// at distance 100000 without literals: dm = 0x1869F and lm = 0x127, which gives 0xD4 0x86 0x9F
// 0x27.
RefPackWriter& RefPackWriter::copy4(std::span<const std::uint8_t> literals, std::size_t length,
                                    std::size_t distance) {
  check(literals.size() <= 3, "literal count", literals.size());
  check(length >= 5 && length <= 1028, "length", length);
  check(distance >= 1 && distance <= 131072, "distance", distance);
  const std::size_t dm = distance - 1;
  const std::size_t lm = length - 5;
  out_.u8(static_cast<std::uint8_t>(0xC0 | ((dm >> 16) << 4) | ((lm >> 8) << 2) |
                                    literals.size()));
  out_.u8(static_cast<std::uint8_t>((dm >> 8) & 0xFF));
  out_.u8(static_cast<std::uint8_t>(dm & 0xFF));
  out_.u8(static_cast<std::uint8_t>(lm & 0xFF));
  out_.bytes(literals);
  return *this;
}

RefPackWriter& RefPackWriter::literals(std::span<const std::uint8_t> literals) {
  const std::size_t k = literals.size();
  check(k >= 4 && k <= 112 && k % 4 == 0, "literal run", k);
  // 4 bytes give 0xE0 and 112 give 0xFB, just below the terminator's 0xFC to 0xFF. A longer run
  // would be read as a terminator.
  out_.u8(static_cast<std::uint8_t>(0xE0 | ((k - 4) >> 2)));
  out_.bytes(literals);
  return *this;
}

RefPackWriter& RefPackWriter::stop(std::span<const std::uint8_t> literals) {
  check(literals.size() <= 3, "literal count", literals.size());
  out_.u8(static_cast<std::uint8_t>(0xFC | literals.size()));
  out_.bytes(literals);
  return *this;
}

// Adds bytes without any check, so a stream can hold what the other methods refuse.
RefPackWriter& RefPackWriter::raw(std::span<const std::uint8_t> bytes) {
  out_.bytes(bytes);
  return *this;
}

std::vector<std::uint8_t> refpack_compress(std::span<const std::uint8_t> input,
                                           const RefPackOptions& options) {
  const std::size_t n = input.size();
  // Positions are stored plus one in 32 bits, so a larger input would overflow them.
  check(n <= 0xFFFFFFFFu, "input size", n);
  const std::uint32_t declared = options.declared_size.value_or(static_cast<std::uint32_t>(n));
  // The stream never grows past n + n/112 + a few bytes.
  const std::uint64_t largest = std::max<std::uint64_t>(declared, n + n / 64 + 16);
  // A width of 0 picks one from the larger of the declared size and the bound on the stream. An
  // input of 16600000 bytes fits 3 bytes, but its bound of 16859391 does not, so 4 are used.
  const unsigned width = options.size_width != 0 ? options.size_width
                         : largest > 0xFFFFFF    ? 4u
                                                 : 3u;
  check(width == 3 || width == 4, "size width", width);
  std::uint8_t flags = kRefPackBase | options.extra_flags;
  if (width == 4) flags |= kRefPackWideSizes;
  if (options.compressed_size) flags |= kRefPackCompressedSize;

  RefPackWriter w;
  // The compressed size is not known yet; 0 holds its place.
  w.header(flags, declared, 0);

  MatchFinder finder(input, options.max_chain);
  std::size_t i = 0;
  std::size_t pending = 0;  // first literal not yet written
  while (i < n) {
    Match m = finder.find(i);
    finder.insert(i);
    // A longer match one byte on is worth one more literal.
    while (m.length != 0 && m.length < kLazyLimit && i + 1 < n) {
      const Match next = finder.find(i + 1);
      if (next.length <= m.length) break;
      // pending stays behind, so the byte stepped over becomes a literal in front of the longer
      // match.
      ++i;
      finder.insert(i);
      m = next;
    }
    if (m.length == 0) {
      ++i;
      continue;
    }
    // Leaves at most 3 literals, the most a copy command can carry.
    flush_runs(w, input, pending, i);
    const auto lits = input.subspan(pending, i - pending);
    // The tests go from the shortest command to the longest. The lower length limits need no test
    // here, because find has already applied min_length for the distance.
    if (m.length <= 10 && m.distance <= 1024) {
      w.copy2(lits, m.length, m.distance);
    } else if (m.length <= 67 && m.distance <= 16384) {
      w.copy3(lits, m.length, m.distance);
    } else {
      w.copy4(lits, m.length, m.distance);
    }
    // Bytes inside the match are indexed too, so later matches can start there. Position i is
    // already in its chain; a second insert would link it to itself.
    for (std::size_t k = 1; k < m.length; ++k) finder.insert(i + k);
    i += m.length;
    pending = i;
  }
  flush_runs(w, input, pending, n);
  w.stop(input.subspan(pending, n - pending));

  if (options.compressed_size) {
    const std::size_t total = w.size();
    check(width == 4 || total <= 0xFFFFFF, "compressed size", total);
    auto& b = w.builder();
    for (unsigned k = 0; k < width; ++k) {
      // Big-endian, as the header writes it: with width 3, a total of 0x012345 puts 01, 23, 45 at
      // offsets 2 to 4.
      b.poke_u8(2 + k, static_cast<std::uint8_t>(total >> (8 * (width - 1 - k))));
    }
  }
  return w.take();
}

std::vector<std::uint8_t> compressible_bytes(std::size_t size, std::uint64_t seed) {
  Rng rng(seed);
  std::vector<std::string> words(1500);
  static constexpr char kLetters[] = "etaoinshrdlucmfwypvbgkqjxz";
  for (auto& word : words) {
    const std::size_t len = rng.between(2, 10);
    // Low letter indices are more likely, as in a real text.
    for (std::size_t k = 0; k < len; ++k) word.push_back(kLetters[rng.below(rng.below(26) + 1)]);
  }
  // A few words are far more common than the rest.
  auto word = [&]() -> const std::string& {
    return words[rng.below(rng.below(rng.below(words.size()) + 1) + 1)];
  };

  std::vector<std::uint8_t> out;
  // The last piece may run past size and is cut off at the end. The longest, a 2500-byte repeat,
  // fits in the extra room, so the buffer is not reallocated.
  out.reserve(size + 4096);
  auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  while (out.size() < size) {
    const std::size_t kind = rng.below(100);
    if (kind < 55) {
      // A sentence.
      const std::size_t count = rng.between(4, 16);
      for (std::size_t k = 0; k < count; ++k) {
        std::string w = word();
        if (k == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        put(w);
        put(k + 1 == count ? (rng.below(4) == 0 ? ".\n" : ". ") : (rng.below(8) == 0 ? ", " : " "));
      }
    } else if (kind < 70) {
      // A record line: fixed keys, varying values.
      put(fmt::format("id={:06}; name={}; value={}; flags=0x{:04x}\n", rng.below(1000000),
                      word(), rng.below(100000), rng.below(0x10000)));
    } else if (kind < 87 && !out.empty()) {
      // A repeat of earlier output, from one of four distance scales.
      static constexpr std::size_t kNear[] = {1, 1025, 16385, 131073};
      static constexpr std::size_t kFar[] = {1024, 16384, 131072, 1u << 20};
      std::size_t scale = rng.below(4);
      while (scale > 0 && out.size() < kNear[scale]) --scale;
      const std::size_t distance =
          rng.between(kNear[scale], std::min(kFar[scale], out.size()));
      const std::size_t pick = rng.below(10);
      const std::size_t length = pick < 6   ? rng.between(6, 40)
                                 : pick < 9 ? rng.between(40, 300)
                                            : rng.between(300, 2500);
      const std::size_t from = out.size() - distance;
      for (std::size_t k = 0; k < length; ++k) {
        const std::uint8_t b = out[from + k];  // may repeat bytes this loop adds
        out.push_back(b);
      }
    } else if (kind < 93) {
      // Noise.
      const std::size_t count = rng.between(4, 48);
      for (std::size_t k = 0; k < count; ++k) out.push_back(static_cast<std::uint8_t>(rng.next()));
    } else {
      // A run of a short pattern.
      const std::size_t period = rng.between(1, 6);
      const std::size_t length = rng.between(8, 400);
      std::uint8_t pattern[6];
      for (auto& b : pattern) b = static_cast<std::uint8_t>(rng.next());
      for (std::size_t k = 0; k < length; ++k) out.push_back(pattern[k % period]);
    }
  }
  out.resize(size);
  return out;
}

}  // namespace kvq_testkit
