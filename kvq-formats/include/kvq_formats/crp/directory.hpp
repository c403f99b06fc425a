#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_formats/bytes.hpp"

// CRP track and car files: header, directory entries and the material table.
namespace kvq_formats::crp {

// A four-character code as the program compares it: the most significant
// byte is the first stored byte ("Arti" is stored "itrA", so 0x69747241).
constexpr std::uint32_t tag_code(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[0]));
}
// A two-character part code ("mt" is stored "tm"): byte 2 × 256 + byte 3.
constexpr std::uint16_t part_code(const char (&code)[3]) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(code[1]) << 8) |
                                    static_cast<unsigned char>(code[0]));
}

struct CrpTagId {
  std::uint32_t code;  // see tag_code
  friend bool operator==(const CrpTagId&, const CrpTagId&) = default;
};
struct CrpPartId {
  std::uint16_t part_id;  // bytes 0-1
  std::uint16_t code;     // see part_code
  friend bool operator==(const CrpPartId&, const CrpPartId&) = default;
};
using CrpEntryId = std::variant<CrpTagId, CrpPartId>;

// One 16-byte directory entry and its position in the directory.
struct CrpEntry {
  CrpEntryId id;
  std::uint32_t info = 0;
  std::uint32_t count = 0;
  std::uint32_t offset = 0;
  std::uint64_t index = 0;

  bool is_tag(std::uint32_t code) const {
    const auto* t = std::get_if<CrpTagId>(&id);
    return t != nullptr && t->code == code;
  }
  bool is_part(std::uint16_t code) const {
    const auto* p = std::get_if<CrpPartId>(&id);
    return p != nullptr && p->code == code;
  }
  bool is_part(std::uint16_t code, std::uint16_t part_id) const {
    const auto* p = std::get_if<CrpPartId>(&id);
    return p != nullptr && p->code == code && p->part_id == part_id;
  }
  bool is_article() const { return is_tag(tag_code("Arti")); }
  // Level of detail of a part entry: info bits 3-6.
  std::uint8_t lod() const { return static_cast<std::uint8_t>((info >> 3) & 15); }
  std::uint64_t data_start() const { return 16 + 16 * index + offset; }
  std::uint64_t data_len() const { return info >> 8; }
  std::uint64_t data_end() const { return data_start() + data_len(); }
  // Directory index of an article's first sub-entry.
  std::uint64_t first_sub_entry() const { return index + offset; }

  friend bool operator==(const CrpEntry&, const CrpEntry&) = default;
};

// The first entry of `entries` with the tag `code` (see tag_code), or none.
inline const CrpEntry* first_tag(std::span<const CrpEntry> entries, std::uint32_t code) {
  for (const CrpEntry& e : entries) {
    if (e.is_tag(code)) return &e;
  }
  return nullptr;
}

struct CrpKindTrack {
  friend bool operator==(const CrpKindTrack&, const CrpKindTrack&) = default;
};
struct CrpKindCar {
  friend bool operator==(const CrpKindCar&, const CrpKindCar&) = default;
};
struct CrpKindOther {
  std::uint32_t code;  // the four magic bytes, first stored byte most significant
  friend bool operator==(const CrpKindOther&, const CrpKindOther&) = default;
};
using CrpKind = std::variant<CrpKindTrack, CrpKindCar, CrpKindOther>;

// A validated header and directory; holds no bytes of the file.
struct CrpFile {
  CrpKind kind;
  std::uint32_t article_word = 0;
  std::uint32_t word_8 = 0;
  std::uint32_t word_12 = 0;
  std::vector<CrpEntry> levels;
  std::vector<CrpEntry> materials;
  std::uint64_t file_len = 0;
};

struct CrpArticleEntries {
  std::vector<CrpEntry> entries;
  std::size_t level = 0;  // position of the article's "Arti" entry in `levels`
};

// Entries may share sub-entries or data, and records may point many headers
// at the same pool bytes, so decoded output could outgrow the file many times
// over. Calls that collect across entries (or copy pool bytes) refuse to
// produce more than this many times what the file (or record) holds, plus
// kCrpCopyAllowance bytes, so that a small honest file whose records share
// one pool is never refused.
inline constexpr std::uint64_t kCrpCopyFactor = 4;
inline constexpr std::uint64_t kCrpCopyAllowance = std::uint64_t{1} << 20;

// What one call may copy out of data that its records can share: at most
// kCrpCopyFactor times `base` plus `allowance`. take() fails with
// SizeMismatch (`what`, declared: all taken so far, actual: the limit) once
// the total passes it.
class CrpCopyLimit {
 public:
  CrpCopyLimit(std::uint64_t base, std::string_view what,
               std::uint64_t allowance = kCrpCopyAllowance)
      : limit_(base > (UINT64_MAX - allowance) / kCrpCopyFactor
                   ? UINT64_MAX
                   : base * kCrpCopyFactor + allowance),
        what_(what) {}
  Result<void> take(std::uint64_t n) {
    used_ = n > UINT64_MAX - used_ ? UINT64_MAX : used_ + n;
    if (used_ > limit_) return bytes::fail(FormatError::size_mismatch(what_, used_, limit_));
    return {};
  }
  std::uint64_t limit() const noexcept { return limit_; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::string_view what_;
};

// What all the reads of one file may decode together. Entries may share data
// (many articles naming one geometry record, many level entries one record),
// so the per-call caps alone let a file's decoded size grow with the square
// of its length. A loader makes one budget per file and passes it to every
// call that decodes entry data; each call takes what it decodes (the bytes it
// reads or copies, plus kCrpRecordCost for each record it keeps) and, once
// the budget is spent, fails with the SizeMismatch of its own cap: its label,
// declared: what it asked for, actual: what was left. An honest file decodes
// each byte about once and stays far below the budget.
inline constexpr std::uint64_t kCrpFileFactor = 16;
// The fields and list headers of one decoded record, charged beyond its bytes.
inline constexpr std::uint64_t kCrpRecordCost = 512;

class CrpFileBudget {
 public:
  explicit CrpFileBudget(std::uint64_t file_len)
      : left_(file_len > (UINT64_MAX - kCrpCopyAllowance) / kCrpFileFactor
                  ? UINT64_MAX
                  : file_len * kCrpFileFactor + kCrpCopyAllowance) {}
  Result<void> take(std::uint64_t n, std::string_view what) {
    if (n > left_) return bytes::fail(FormatError::size_mismatch(what, n, left_));
    left_ -= n;
    return {};
  }
  std::uint64_t left() const noexcept { return left_; }

 private:
  std::uint64_t left_;
};

Result<CrpFile> parse_crp_header(std::span<const std::uint8_t> file);
Result<CrpEntry> read_crp_entry(std::span<const std::uint8_t> file, std::uint64_t index);
// Fails with SizeMismatch ("CRP article entries", declared: the sub-entries
// asked for so far, actual: the limit) when all articles together would list
// more than kCrpCopyFactor × (file length ÷ 16) sub-entries.
Result<std::vector<CrpArticleEntries>> crp_article_entries(const CrpFile& crp,
                                                           std::span<const std::uint8_t> file);

// The entry's data after the validity check: InvalidOffset "CRP entry data"
// (offset the data end, len the file length) when it ends beyond the file.
Result<std::span<const std::uint8_t>> crp_entry_data(const CrpEntry& entry,
                                                     std::span<const std::uint8_t> file);

}  // namespace kvq_formats::crp
