/*
 * Converts session descriptions, join requests and leave records to and from their byte layouts,
 * and builds and splits the '~'-separated Latin-1 texts they carry. Numbers are big-endian apart
 * from one description field, and each reader mirrors its writer's offsets, so the two must change
 * together. Text from fixed-width fields is first cut at its first zero byte and then split at
 * '~'. The version check on a join builds on that same splitting, with allowance for text that
 * filled its field.
 */
#include "kvq_net/comm.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq_formats/text.hpp"

namespace kvq_net::comm {
namespace {

namespace text = kvq_formats::text;
using Bytes = std::span<const std::uint8_t>;

void put_be16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}
void put_be32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put_le32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t be16(Bytes d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
std::uint32_t be32(Bytes d, std::size_t at) {
  // The top byte is widened to unsigned first, because as a promoted int a value of 0x80 or more
  // would be shifted into the sign bit.
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
         (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}
std::uint32_t le32(Bytes d, std::size_t at) {
  return std::uint32_t{d[at]} | (std::uint32_t{d[at + 1]} << 8) | (std::uint32_t{d[at + 2]} << 16) |
         (std::uint32_t{d[at + 3]} << 24);
}

// The bytes before the first zero byte (all of them when there is none).
Bytes until_zero(Bytes b) {
  return b.first(static_cast<std::size_t>(std::find(b.begin(), b.end(), std::uint8_t{0}) - b.begin()));
}

// Copies `from` up to its first zero byte and at most `limit` bytes.
void copy_text(Bytes from, std::span<std::uint8_t> to, std::size_t limit) {
  const auto t = until_zero(from);
  std::copy_n(t.begin(), std::min(t.size(), limit), to.begin());
}

constexpr std::uint8_t kTilde = '~';

bool white(std::uint8_t b) { return text::is_white_space(char32_t{b}); }

// The first word of `b`: leading white space skipped, up to the next.
Bytes first_word(Bytes b) {
  std::size_t i = 0;
  while (i < b.size() && white(b[i])) ++i;
  std::size_t j = i;
  while (j < b.size() && !white(b[j])) ++j;
  return b.subspan(i, j - i);
}

std::string latin1(Bytes b) {
  std::string out;
  text::decode_latin1(b, out);
  return out;
}

// The position of the first '~' at or after `from`, or the end.
std::size_t next_tilde(Bytes b, std::size_t from) {
  return static_cast<std::size_t>(std::find(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), kTilde) -
                                  b.begin());
}

}  // namespace

SessionIdentityText format_session_identity(const Guid& g) {
  const auto& d = g.data4;
  const std::string s = fmt::format("QZGAME:{:08x}.{:04x}{:04x}.{:02x}{:02x}{:02x}{:02x}.{:02x}{:02x}{:02x}{:02x}",
                                    g.data1, g.data2, g.data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  SessionIdentityText out{};
  std::copy_n(s.begin(), std::min(s.size(), out.size() - 1), out.begin());
  return out;
}

// The formatted text has 42 characters, so the block can't hold it all: at most it reaches the
// first hex digit of data4[3]. Guids that differ only after that give the same block, and a full
// block has no closing zero byte.
std::array<std::uint8_t, 32> session_identity_block(const Guid& guid) {
  const auto t = format_session_identity(guid);
  std::array<std::uint8_t, 32> out{};
  copy_text(t, out, out.size());
  return out;
}

std::string DescriptionTooShort::message() const {
  return fmt::format("session description too short: {} bytes (needed {})", found, needed);
}

std::array<std::uint8_t, kSessionDescriptionSize> write_session_description(const SessionDescription& d) {
  std::array<std::uint8_t, kSessionDescriptionSize> out{};
  put_be32(out, 0, d.id);
  std::copy(d.host_address.begin(), d.host_address.end(), out.begin() + 4);
  put_be32(out, 24, d.guid.data1);
  put_be16(out, 28, d.guid.data2);
  put_be16(out, 30, d.guid.data3);
  std::copy(d.guid.data4.begin(), d.guid.data4.end(), out.begin() + 32);
  std::copy(d.game_name.begin(), d.game_name.end(), out.begin() + 40);
  // The one little-endian number in the layout.
  put_le32(out, 72, d.session_value1);
  // The low half goes first, each half big-endian: 0x11223344 is written as 33 44 11 22.
  put_be16(out, 76, static_cast<std::uint16_t>(d.session_value2));
  put_be16(out, 78, static_cast<std::uint16_t>(d.session_value2 >> 16));
  put_be32(out, 80, d.reserved1);
  put_be32(out, 84, d.reserved2);
  put_be32(out, 88, d.max_players);
  // Bytes 92 to 107 are left zero here and skipped by the reader.
  put_be32(out, 108, d.live_mask);
  return out;
}

std::expected<SessionDescription, DescriptionTooShort> read_session_description(Bytes b) {
  // This is the only length check, so the minimum has to cover byte 111, the last one read below.
  // Bytes beyond that are ignored.
  if (b.size() < kSessionDescriptionMinimum) return std::unexpected(DescriptionTooShort{b.size()});
  SessionDescription d;
  d.id = be32(b, 0);
  std::copy_n(b.begin() + 4, 20, d.host_address.begin());
  d.guid.data1 = be32(b, 24);
  d.guid.data2 = be16(b, 28);
  d.guid.data3 = be16(b, 30);
  std::copy_n(b.begin() + 32, 8, d.guid.data4.begin());
  std::copy_n(b.begin() + 40, 32, d.game_name.begin());
  d.session_value1 = le32(b, 72);
  d.session_value2 = std::uint32_t{be16(b, 76)} | (std::uint32_t{be16(b, 78)} << 16);
  d.reserved1 = be32(b, 80);
  d.reserved2 = be32(b, 84);
  d.max_players = be32(b, 88);
  d.live_mask = be32(b, 108);
  return d;
}

// Appends to `out` and keeps what it already holds, so a caller can put other bytes in front. A
// slot of -1 travels as four 0xFF bytes and reads back as -1.
void write_leave_record(std::vector<std::uint8_t>& out, std::uint32_t join_id, const AddressRecord& address,
                        std::int32_t own_slot) {
  std::array<std::uint8_t, kLeaveRecordSize> r{};
  put_be32(r, 0, join_id);
  std::copy(address.begin(), address.end(), r.begin() + 4);
  put_be32(r, 24, static_cast<std::uint32_t>(own_slot));
  out.insert(out.end(), r.begin(), r.end());
}

std::optional<LeaveRecord> read_leave_record(Bytes b) {
  if (b.size() < kLeaveRecordSize) return std::nullopt;
  LeaveRecord r;
  r.join_id = be32(b, 0);
  std::copy_n(b.begin() + 4, 20, r.address.begin());
  r.own_slot = static_cast<std::int32_t>(be32(b, 24));
  return r;
}

JoinRequest build_join_payload(std::uint32_t join_id, const AddressRecord& host_address,
                               const AddressRecord& local_address, Bytes first_text, Bytes player_name_text) {
  JoinRequest j;
  j.join_id = join_id;
  j.host_address = host_address;
  std::copy(local_address.begin(), local_address.end(), j.payload.begin());
  // The text may fill bytes 20 to 70 and the name starts at 72, so byte 71 is never written here
  // and the longest text can't run into the name.
  copy_text(first_text, std::span(j.payload).subspan(20, 51), 51);
  copy_text(player_name_text, std::span(j.payload).subspan(72, 19), 19);
  return j;
}

std::array<std::uint8_t, 32> game_name_or_default(std::string_view name, std::string_view suffix) {
  std::vector<std::uint8_t> t;
  text::encode_latin1(name.empty() ? std::string_view("Game") : name, [&](std::uint8_t b) { t.push_back(b); },
                      31);
  t.push_back(kTilde);
  t.insert(t.end(), suffix.begin(), suffix.end());
  std::array<std::uint8_t, 32> out{};
  // Stops at 31 bytes so that the last one stays zero. The name comes first, so a long one pushes
  // out the suffix: 28 name bytes and a 3-byte suffix need 32 with the '~', and the suffix loses
  // its last byte.
  std::copy_n(t.begin(), std::min<std::size_t>(t.size(), 31), out.begin());
  return out;
}

// The parts should hold no '~' of their own, since split_name_parts takes the first two it meets
// as the separators.
std::vector<std::uint8_t> join_name_parts(std::string_view name, std::string_view second,
                                          std::string_view third) {
  std::vector<std::uint8_t> out;
  const auto put = [&](std::uint8_t b) { out.push_back(b); };
  text::encode_latin1(name, put);
  out.push_back(kTilde);
  text::encode_latin1(second, put);
  out.push_back(kTilde);
  text::encode_latin1(third, put);
  out.push_back(0);
  return out;
}

// Missing parts stay empty. Only the third is reduced to its first word, so "Ann~1.0~2.0 x" gives
// "Ann", "1.0" and "2.0".
NameParts split_name_parts(Bytes bytes) {
  const Bytes t = until_zero(bytes);
  const std::size_t first = next_tilde(t, 0);
  NameParts p;
  p.name = latin1(t.first(first));
  if (first == t.size()) return p;
  const std::size_t second = next_tilde(t, first + 1);
  p.second = latin1(t.subspan(first + 1, second - first - 1));
  if (second < t.size()) p.third = latin1(first_word(t.subspan(second + 1)));
  return p;
}

NameSuffix split_name_suffix(Bytes bytes) {
  const Bytes t = until_zero(bytes);
  const std::size_t first = next_tilde(t, 0);
  NameSuffix s;
  s.name = latin1(t.first(first));
  // Later '~' bytes stay in the suffix: "Game~a~b" gives "Game" and "a~b".
  if (first < t.size()) s.suffix = latin1(first_word(t.subspan(first + 1)));
  return s;
}

// `field` must be the whole fixed-width field, not text already trimmed at its zero byte, because
// a missing zero is how cut-off text is recognised.
bool join_text_names_version(Bytes field, std::string_view version) {
  const Bytes t = until_zero(field);
  const std::size_t first = next_tilde(t, 0);
  const bool cut = t.size() == field.size();
  // Without a '~' no version is visible; that passes only if the name filled the field and may
  // have pushed the version out.
  if (first == t.size()) return cut;
  const NameParts parts = split_name_parts(t);
  const std::string rest = latin1(t.subspan(first + 1));
  for (const std::string_view lead : {version, kShippedVersion}) {
    if (parts.second == lead && parts.third == version) return true;
    // Cut text passes if what remains is a beginning of the expected text. With version "1.2", a
    // full field ending in "~1.2~1" matches the start of "1.2~1.2"; the same text followed by a
    // zero byte is complete and fails.
    if (cut && fmt::format("{}~{}", lead, version).starts_with(rest)) return true;
  }
  return false;
}

// Counts up to the first '~' or zero byte, so "Game~ab" gives 4; with neither it is the full 32.
std::size_t name_length(std::span<const std::uint8_t, 32> name) {
  std::size_t n = 0;
  while (n < name.size() && name[n] != 0 && name[n] != kTilde) ++n;
  return n;
}

// Returns text, not a number, so long runs can't overflow and leading zeros survive. "12ab" gives
// "12", and "-5" gives an empty string.
std::string leading_digits(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  return std::string(s.substr(0, n));
}

// Unlike the splitters, this doesn't stop at a zero byte; only `limit` and the size bound it.
std::string latin1_text(Bytes bytes, std::size_t limit) {
  return latin1(bytes.first(std::min(limit, bytes.size())));
}

std::string fill_format(std::string_view format, std::span<const std::string> values) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        // A "%s" with no value left disappears, and surplus values are ignored. Inserted values
        // aren't scanned again, so a '%' inside one stays as it is.
        if (next < values.size()) out += values[next++];
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    // Other '%' sequences and a lone final '%' are copied unchanged: "%s has %d%%" with "Ann"
    // gives "Ann has %d%".
    out += format[i];
  }
  return out;
}

}  // namespace kvq_net::comm
