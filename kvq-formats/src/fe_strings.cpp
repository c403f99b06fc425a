/*
 * Reads numbered texts from LOCH binary files or from a CSV table and answers lookups by id. For a
 * binary file, parse_loc_header checks and wraps the bytes, then build_fe_string_tables walks the
 * id table and resolves each id through a string number, a table start and a relative offset. The
 * CSV side fills the same FeStringTables from one language column, and the lookup functions try
 * its maps in turn. loc_table_strings stands apart and lists one table by position, without ids.
 */
#include "kvq_formats/fe_strings.hpp"

#include <algorithm>

#include "kvq_formats/text.hpp"

namespace kvq_formats::fe_strings {
namespace {

using bytes::le_u16;
using bytes::le_u32;

constexpr std::string_view kLabel = "loc";

bool fits(std::span<const std::uint8_t> d, std::uint64_t offset, std::uint64_t n) {
  // Subtracting after the first test keeps offset + n from wrapping when the offset is huge.
  return offset <= d.size() && n <= d.size() - offset;
}

Result<void> check_loch(std::span<const std::uint8_t> d) {
  const auto magic = bytes::as_bytes("LOCH");
  // std::equal reads four bytes from d, so the length test has to come first.
  if (d.size() < 4 || !std::equal(magic.begin(), magic.end(), d.begin())) {
    return fail(FormatError::unknown_magic(kLabel, 0, magic, d.size() < 4 ? d.first(0) : d.first(4)));
  }
  return {};
}

// The bytes from `start` to the first NUL or the end; `start` <= size.
std::span<const std::uint8_t> c_string(std::span<const std::uint8_t> d, std::uint64_t start) {
  const auto rest = d.subspan(static_cast<std::size_t>(start));
  const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  return rest.first(static_cast<std::size_t>(nul - rest.begin()));
}

// Turns an id into an index into a table's offset words. With bit 0 of byte 8 clear the id is the
// index itself; otherwise a binary search runs over 4-byte pairs of id and number, which must be
// sorted by id. The caller makes sure of at least 12 bytes.
std::optional<std::uint32_t> string_number(std::span<const std::uint8_t> d, std::uint16_t id) {
  if ((d[8] & 1) == 0) return id;
  const std::uint64_t t = le_u32(d, 4);
  if (t + 12 > d.size()) return std::nullopt;
  const std::uint32_t count = le_u32(d, static_cast<std::size_t>(t + 8));
  std::uint64_t lo = 0;
  std::uint64_t hi = count;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const std::uint64_t at = t + 16 + 4 * mid;
    if (!fits(d, at, 4)) return std::nullopt;
    const std::uint16_t entry = le_u16(d, static_cast<std::size_t>(at));
    if (entry == id) return le_u16(d, static_cast<std::size_t>(at + 2));
    if (entry < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

// Follows a chain of offsets: table slot, table start s, offset word, text. The 32-bit offsets are
// widened to 64 bits, so the sums cannot wrap before they are compared with the size.
std::optional<std::span<const std::uint8_t>> loc_string(const LocFile& f, std::uint16_t id) {
  const std::span<const std::uint8_t> d = f.bytes;
  if (d.size() < 12) return std::nullopt;
  const auto number = string_number(d, id);
  if (!number) return std::nullopt;
  const std::uint64_t slot = 16 + 4 * std::uint64_t{f.table};
  if (slot + 4 > d.size()) return std::nullopt;
  const std::uint64_t s = le_u32(d, static_cast<std::size_t>(slot));
  if (s + 16 > d.size()) return std::nullopt;
  // Read as signed: a count with the top bit set is negative and rejects every number.
  const auto count = static_cast<std::int32_t>(le_u32(d, static_cast<std::size_t>(s + 12)));
  if (static_cast<std::int64_t>(*number) >= count) return std::nullopt;
  const std::uint64_t word = s + 16 + 4 * std::uint64_t{*number};
  if (word + 4 > d.size()) return std::nullopt;
  // Text offsets count from the table start, not from the file start. A start equal to the size
  // passes and gives an empty string.
  const std::uint64_t start = s + le_u32(d, static_cast<std::size_t>(word));
  if (start > d.size()) return std::nullopt;
  return c_string(d, start);
}

// The ids of the id table in file order, neighbours that repeat dropped.
std::vector<std::uint16_t> table_ids(std::span<const std::uint8_t> d) {
  std::vector<std::uint16_t> ids;
  if (d.size() < 8) return ids;
  const std::uint64_t t = le_u32(d, 4);
  const std::uint64_t count = t + 12 > d.size() ? 0 : le_u32(d, static_cast<std::size_t>(t + 8));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = t + 16 + 4 * i;
    if (!fits(d, at, 4)) break;
    const std::uint16_t id = le_u16(d, static_cast<std::size_t>(at));
    if (!ids.empty() && ids.back() == id) continue;
    ids.push_back(id);
  }
  return ids;
}

// Ids that resolve to no text get no entry, which keeps them distinct from empty texts.
void fill(const LocFile& f, std::unordered_map<std::uint32_t, std::string>& out) {
  for (std::uint16_t id : table_ids(f.bytes)) {
    const auto s = loc_string(f, id);
    if (!s) continue;
    std::string decoded;
    text::decode_cp1252(*s, decoded);
    out.insert_or_assign(id, std::move(decoded));
  }
}

using CsvRecord = std::vector<std::string>;

// A quoted part may hold commas and line breaks, and a doubled quote in it stands for one quote.
// Text after the closing quote joins the same field, so "a"b gives ab. A blank line yields a
// record with one empty field; no record is without fields, and parse_fe_strings_csv relies on
// that when it reads r[0].
std::vector<CsvRecord> csv_records(std::string_view s) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  std::size_t i = 0;
  const auto end_record = [&] {
    record.push_back(std::move(field));
    field.clear();
    records.push_back(std::move(record));
    record.clear();
  };
  while (i < s.size()) {
    // One field, starting at i.
    if (s[i] == '"') {
      ++i;
      while (i < s.size()) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(s[i++]);
      }
    }
    while (i < s.size() && s[i] != ',' && s[i] != '\n' && s[i] != '\r') field.push_back(s[i++]);
    if (i == s.size()) break;
    if (s[i] == ',') {
      record.push_back(std::move(field));
      field.clear();
      ++i;
      // With a comma as the last byte the record stays open, and the final end_record adds the
      // empty field, so "a," gives two fields.
      if (i == s.size()) break;
      continue;
    }
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    ++i;
    end_record();
  }
  if (!record.empty() || !field.empty()) end_record();
  return records;
}

bool is_target(std::string_view list, std::string_view target) {
  std::size_t pos = 0;
  while (true) {
    const auto bar = list.find('|', pos);
    const auto piece = text::strip_white_space(list.substr(pos, bar - pos));
    if (text::equals_ascii_nocase(piece, target)) return true;
    if (bar == std::string_view::npos) return false;
    pos = bar + 1;
  }
}

}  // namespace

Result<LocFile> parse_loc_header(std::vector<std::uint8_t> bytes) {
  if (auto ok = check_loch(bytes); !ok) return fail(ok.error());
  if (bytes.size() < 16) return fail(FormatError::truncated(kLabel, 0, 16));
  const std::uint16_t table = le_u16(bytes, 14);
  return LocFile{std::move(bytes), table};
}

FeStringTables build_fe_string_tables(const LocFile& fe, const LocFile* hud) {
  FeStringTables t;
  fill(fe, t.fe_texts);
  t.all_texts = t.fe_texts;
  if (hud != nullptr) {
    fill(*hud, t.hud_texts);
    // Set even if the file gave no texts: it stops hud_text_by_id from falling back to the other
    // maps.
    t.hud_from_loc = true;
  }
  return t;
}

FeStringTables parse_fe_strings_csv(std::span<const std::uint8_t> bytes, std::uint32_t language) {
  std::string decoded;
  text::decode_cp1252(bytes, decoded);
  // Column 0 holds the id, so language 0 is column 1. The 64-bit sum keeps the largest language
  // value from wrapping to column 0.
  const std::uint64_t column = std::uint64_t{language} + 1;
  FeStringTables t;
  for (const CsvRecord& r : csv_records(decoded)) {
    const auto id = text::read_u32_word(text::strip_white_space(r[0]));
    if (!id || column >= r.size()) continue;
    const std::string& value = r[static_cast<std::size_t>(column)];
    // The last row for an id wins here, while try_emplace below lets the first one win. Two rows
    // for id 5 with A and then B, both for fe, leave B in all_texts and A in fe_texts.
    t.all_texts.insert_or_assign(*id, value);
    if (r.size() >= 10) {
      if (is_target(r[9], "fe")) t.fe_texts.try_emplace(*id, value);
      if (is_target(r[9], "hud")) t.hud_texts.try_emplace(*id, value);
    }
  }
  return t;
}

std::optional<std::string_view> fe_text_by_id(const FeStringTables& t, std::uint32_t id) {
  if (auto it = t.fe_texts.find(id); it != t.fe_texts.end()) return it->second;
  if (auto it = t.all_texts.find(id); it != t.all_texts.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string_view> hud_text_by_id(const FeStringTables& t, std::uint32_t id) {
  if (auto it = t.hud_texts.find(id); it != t.hud_texts.end()) return it->second;
  if (t.hud_from_loc) return std::nullopt;
  return fe_text_by_id(t, id);
}

// Id 0 gives an empty text without a lookup; any other id that is missing gives a fixed notice.
std::string fe_text_owned(const FeStringTables& t, std::uint32_t id) {
  if (id == 0) return {};
  const auto s = fe_text_by_id(t, id);
  return s ? std::string(*s) : std::string("Not Found");
}

Result<std::vector<std::string>> loc_table_strings(std::span<const std::uint8_t> d,
                                                   std::uint32_t table) {
  if (auto ok = check_loch(d); !ok) return fail(ok.error());
  std::uint64_t slot = 16;
  // A table number at or past the stored count keeps slot 16, the first table, rather than
  // failing.
  if (d.size() >= 16 && table < le_u32(d, 12)) slot = 16 + 4 * std::uint64_t{table};
  if (!fits(d, slot, 4)) return fail(FormatError::truncated(kLabel, slot, 4));
  const std::uint64_t s = le_u32(d, static_cast<std::size_t>(slot));
  const auto locl = bytes::as_bytes("LOCL");
  if (!fits(d, s, 4)) return fail(FormatError::unknown_magic(kLabel, s, locl, {}));
  const auto found = d.subspan(static_cast<std::size_t>(s), 4);
  if (!std::equal(locl.begin(), locl.end(), found.begin())) {
    return fail(FormatError::unknown_magic(kLabel, s, locl, found));
  }
  const std::uint64_t count = fits(d, s + 12, 4) ? le_u32(d, static_cast<std::size_t>(s + 12)) : 0;
  std::vector<std::string> out;
  // Each text needs a 4-byte offset word in the file, so size / 4 bounds the reserve whatever the
  // count claims.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, d.size() / 4)));
  for (std::uint64_t i = 0; i < count; ++i) {
    // A stored count past the offset words the file holds would give up to
    // 2^32 texts; the list ends at the first word outside the file.
    const std::uint64_t word = s + 16 + 4 * i;
    if (!fits(d, word, 4)) break;
    const std::uint64_t start = s + le_u32(d, static_cast<std::size_t>(word));
    std::string decoded;
    // An offset outside the file still adds an empty text, so later texts keep their index.
    if (start < d.size()) text::decode_cp1252(c_string(d, start), decoded);
    out.push_back(std::move(decoded));
  }
  return out;
}

}  // namespace kvq_formats::fe_strings
