#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Ini texts: "[section]" headers and "key=value" lines, looked up without
// regard to ASCII case. Parsing never fails; it keeps what it understands.
namespace kvq_formats::ini {

using IniEntry = std::pair<std::string, std::string>;

struct IniSection {
  // As written after trimming; may be empty.
  std::string name;
  // Keys may repeat; nothing is merged.
  std::vector<IniEntry> entries;
};

class IniFile {
 public:
  IniFile() = default;
  explicit IniFile(std::vector<IniSection> sections);
  IniFile(const IniFile& other) : IniFile(other.sections_) {}
  IniFile(IniFile&&) noexcept = default;
  IniFile& operator=(const IniFile& other) { return *this = IniFile(other); }
  IniFile& operator=(IniFile&&) noexcept = default;

  // Sections in file order; sections of one name stay separate.
  const std::vector<IniSection>& sections() const noexcept { return sections_; }

  // The first section of the name (ASCII case ignored). The name index is
  // built on the first call, once, and may be asked from any thread.
  const IniSection* section(std::string_view name) const;

 private:
  struct Index;
  std::vector<IniSection> sections_;
  std::shared_ptr<Index> index_;
};

IniFile parse_ini(std::string_view text);

const IniSection* ini_section(const IniFile& file, std::string_view name);
std::optional<std::string_view> ini_get(const IniSection& section, std::string_view key);
// A trimmed decimal with an optional sign; nothing on any other text or overflow.
std::optional<std::int64_t> ini_get_int(const IniSection& section, std::string_view key);
// A comma-separated list of floats; nothing when any piece fails to read.
std::optional<std::vector<float>> ini_get_list(const IniSection& section, std::string_view key);
// The collector of ini_get_list: every comma-separated piece read as a float.
std::optional<std::vector<float>> collect_split_numbers(std::string_view value);

// A table of numbered objects: records that each begin with a name, and
// key=value entries; both looked up by the decimal text of a number.
struct IniNumberedTable {
  std::vector<IniSection> records;
  std::vector<IniEntry> entries;
};
const IniSection* ini_section_numbered(const IniNumberedTable& table, std::int32_t n);
std::optional<std::string_view> ini_get_numbered(const IniNumberedTable& table, std::int32_t n);

}  // namespace kvq_formats::ini
