/*
 * Reads the entry directory that follows the 16-byte CRP header, where entry i sits at 16 + 16 *
 * i. parse_crp_header checks the magic, collects the leading level entries, then the material
 * entries up to the lowest-placed article sub-entry. crp_article_entries needs that result and a
 * buffer of the same length to list the sub-entries of each article level. Both read through
 * read_crp_entry, and crp_entry_data turns an entry into a view of its bytes, which stays valid
 * only as long as the file buffer.
 */
#include "kvq_formats/crp/directory.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <limits>
#include <string>

#include "kvq_base/try.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::crp {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

bool printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

bool all_printable(std::span<const std::uint8_t> b) {
  return std::all_of(b.begin(), b.end(), printable);
}

std::uint32_t code_of(std::span<const std::uint8_t> b) {
  return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

// 16 + 16 × index, kept at the top of the range for indices no file can reach.
std::uint64_t entry_pos(std::uint64_t index) {
  return index > (kMax - 16) / 16 ? kMax : 16 + 16 * index;
}

// The data end of any entry, saturating where a hand-made entry would wrap.
std::uint64_t data_end_of(const CrpEntry& e) {
  const std::uint64_t pos = entry_pos(e.index);
  if (pos > kMax - e.offset) return kMax;
  // Offsets count from the entry's own position: index 2 sits at 48, so an offset of 32 puts its
  // data at 80.
  const std::uint64_t start = pos + e.offset;
  return start > kMax - e.data_len() ? kMax : start + e.data_len();
}

// The entry's code as its letters read, each byte as the character of the
// same code point: "mt" for a part entry stored "tm", "Arti" for "itrA".
std::string code_text(const CrpEntry& e) {
  std::array<std::uint8_t, 4> letters{};
  std::size_t n = 0;
  if (const auto* t = std::get_if<CrpTagId>(&e.id)) {
    for (int shift = 0; shift < 32; shift += 8) {
      letters[n++] = static_cast<std::uint8_t>(t->code >> shift);
    }
  } else {
    const auto& p = std::get<CrpPartId>(e.id);
    letters[n++] = static_cast<std::uint8_t>(p.code & 0xFF);
    letters[n++] = static_cast<std::uint8_t>(p.code >> 8);
  }
  std::string out;
  text::decode_latin1(std::span<const std::uint8_t>(letters).first(n), out);
  return out;
}

std::string hex_byte_list(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ", ";
    out += fmt::format("{:02x}", bytes[i]);
  }
  out += "]";
  return out;
}

}  // namespace

Result<CrpEntry> read_crp_entry(std::span<const std::uint8_t> file, std::uint64_t index) {
  const std::uint64_t pos = entry_pos(index);
  // The first test keeps pos + 16 from wrapping when entry_pos has returned its top value.
  if (pos > kMax - 16 || pos + 16 > file.size()) {
    return bytes::fail(FormatError::truncated("CRP entry", pos, 16));
  }
  const auto raw = file.subspan(static_cast<std::size_t>(pos), 16);
  CrpEntry e;
  // Four printable bytes make a tag, anything else a part entry. A part's code is little-endian
  // and its id big-endian: bytes 74 6D 00 02 give code 0x6D74 and id 2. With a printable code, a
  // part whose id bytes are both printable too is read as a tag.
  if (all_printable(raw.first(4))) {
    e.id = CrpTagId{code_of(raw)};
  } else {
    e.id = CrpPartId{bytes::le_u16(raw, 0),
                     static_cast<std::uint16_t>((raw[2] << 8) | raw[3])};
  }
  e.info = bytes::le_u32(raw, 4);
  e.count = bytes::le_u32(raw, 8);
  e.offset = bytes::le_u32(raw, 12);
  e.index = index;
  // An article entry has no range check here; crp_article_entries checks its sub-entries one at a
  // time as it reads them.
  if (!e.is_article() && e.data_end() > file.size()) {
    return bytes::fail(FormatError::invalid_offset("CRP entry data", e.data_end(), file.size()));
  }
  return e;
}

Result<std::span<const std::uint8_t>> crp_entry_data(const CrpEntry& entry,
                                                     std::span<const std::uint8_t> file) {
  const std::uint64_t end = data_end_of(entry);
  if (end > file.size()) {
    return bytes::fail(FormatError::invalid_offset("CRP entry data", end, file.size()));
  }
  const std::uint64_t len = entry.data_len();
  // Having passed the check, end cannot be the saturated value, so end - len is the true start of
  // the data.
  return file.subspan(static_cast<std::size_t>(end - len), static_cast<std::size_t>(len));
}

Result<CrpFile> parse_crp_header(std::span<const std::uint8_t> file) {
  const std::uint64_t len = file.size();
  if (len < 4) return bytes::fail(FormatError::truncated("CRP header", 0, 16));

  CrpFile crp;
  const auto magic = file.first(4);
  if (std::equal(magic.begin(), magic.end(), bytes::as_bytes("karT").begin())) {
    crp.kind = CrpKindTrack{};
  } else if (std::equal(magic.begin(), magic.end(), bytes::as_bytes(" raC").begin())) {
    crp.kind = CrpKindCar{};
  } else if (all_printable(magic)) {
    crp.kind = CrpKindOther{code_of(magic)};
  } else {
    return bytes::fail(
        FormatError::unknown_magic("CRP", 0, bytes::as_bytes("karT / raC "), magic));
  }

  if (len < 8) return bytes::fail(FormatError::truncated("CRP +4", 4, 4));
  if (len < 12) return bytes::fail(FormatError::truncated("CRP +8", 8, 4));
  if (len < 16) return bytes::fail(FormatError::truncated("CRP +12", 12, 4));
  crp.article_word = bytes::le_u32(file, 4);
  crp.word_8 = bytes::le_u32(file, 8);
  crp.word_12 = bytes::le_u32(file, 12);

  // Level entries: the leading run of entries whose ids are all printable.
  for (std::uint64_t i = 0; 16 * i + 20 <= len; ++i) {
    if (!all_printable(file.subspan(static_cast<std::size_t>(16 + 16 * i), 4))) break;
    // The loop has only made sure of the four id bytes, so a printable id on a cut-off entry ends
    // in an error here: with 40 bytes, entry 1 at 32 has its id but not all 16 bytes.
    KVQ_TRY(auto entry, read_crp_entry(file, i));
    crp.levels.push_back(entry);
  }
  if (crp.levels.empty()) {
    // len is at least 16 here, so the subtraction cannot go below zero; a file of exactly 16 bytes
    // shows an empty list.
    const auto shown = file.subspan(16, static_cast<std::size_t>(std::min<std::uint64_t>(len, 32) - 16));
    return bytes::fail(FormatError::unexpected_value(
        "CRP", 16, "at least one 4-char-tag level entry", hex_byte_list(shown)));
  }

  // The material table ends where the first article's sub-entries begin.
  std::uint64_t table_end = crp.levels.size();
  bool any_article = false;
  std::uint64_t articles = 0;
  for (const CrpEntry& e : crp.levels) {
    if (!e.is_article()) continue;
    ++articles;
    // The first article replaces the starting value instead of being compared with it, or the
    // smaller level count would win and no material entry would be read. With 3 levels and
    // articles starting at 10 and 7, the table is entries 3 to 6.
    table_end = any_article ? std::min(table_end, e.first_sub_entry()) : e.first_sub_entry();
    any_article = true;
  }
  for (std::uint64_t k = crp.levels.size(); k < table_end; ++k) {
    KVQ_TRY(auto entry, read_crp_entry(file, k));
    if (!entry.is_part(part_code("mt")) && !entry.is_part(part_code("sn")) &&
        !entry.is_part(part_code("sf"))) {
      return bytes::fail(FormatError::unexpected_value("CRP material table", 16 + 16 * k,
                                                       "mt/sn/sf entry", code_text(entry)));
    }
    crp.materials.push_back(entry);
  }

  // The count is held above the low five bits, which are not checked: 98 is 3 << 5 plus 2, so it
  // asks for 3 articles.
  if (articles != crp.article_word >> 5) {
    return bytes::fail(FormatError::unexpected_value("CRP header article count", 4,
                                                     fmt::format("{} << 5 | flags", articles),
                                                     bytes::hex(crp.article_word)));
  }
  crp.file_len = len;
  return crp;
}

Result<std::vector<CrpArticleEntries>> crp_article_entries(const CrpFile& crp,
                                                           std::span<const std::uint8_t> file) {
  if (file.size() != crp.file_len) {
    return bytes::fail(FormatError::size_mismatch("CRP data buffer", crp.file_len, file.size()));
  }
  // Articles may name overlapping runs of sub-entries; together they list at
  // most a few times the entries the file can hold.
  // No allowance: honest articles list each entry once, and every entry
  // listed is a whole record in the result.
  CrpCopyLimit limit(file.size() / 16, "CRP article entries", 0);
  std::vector<CrpArticleEntries> out;
  for (std::size_t level = 0; level < crp.levels.size(); ++level) {
    const CrpEntry& arti = crp.levels[level];
    if (!arti.is_article()) continue;
    CrpArticleEntries article;
    article.level = level;
    // count is a 32-bit number straight from the file, so the reservation is capped by the entries
    // the file has room for.
    article.entries.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(arti.count, file.size() / 16)));
    const std::uint64_t first = arti.first_sub_entry();
    for (std::uint64_t j = 0; j < arti.count; ++j) {
      KVQ_TRY(auto entry, read_crp_entry(file, first + j));
      KVQ_TRY_VOID(limit.take(1));
      article.entries.push_back(entry);
    }
    out.push_back(std::move(article));
  }
  return out;
}

}  // namespace kvq_formats::crp
