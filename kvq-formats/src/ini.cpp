/*
 * Parses INI text into sections of keys and values and looks them up without regard to ASCII case.
 * parse_ini copies the strings it keeps, so the result does not depend on the source text. Section
 * names are indexed at the first lookup, while keys are found by scanning a section in order and
 * converted on request; where either repeats, the first one wins.
 */
#include "kvq_formats/ini.hpp"

#include <limits>
#include <mutex>

#include "kvq_formats/text.hpp"

namespace kvq_formats::ini {

struct IniFile::Index {
  std::once_flag once;
  // Holds positions rather than pointers, so it stays right if the sections move in memory.
  std::unordered_map<std::string, std::size_t> by_name;
};

IniFile::IniFile(std::vector<IniSection> sections)
    : sections_(std::move(sections)), index_(std::make_shared<Index>()) {}

const IniSection* IniFile::section(std::string_view name) const {
  if (!index_) return nullptr;
  // call_once lets several threads share a const file, whichever of them makes the first lookup.
  std::call_once(index_->once, [this] {
    for (std::size_t i = 0; i < sections_.size(); ++i)
      index_->by_name.try_emplace(text::ascii_lower(sections_[i].name), i);
  });
  const auto it = index_->by_name.find(text::ascii_lower(name));
  return it == index_->by_name.end() ? nullptr : &sections_[it->second];
}

IniFile parse_ini(std::string_view s) {
  std::vector<IniSection> sections;
  while (true) {
    const auto lf = s.find('\n');
    const std::string_view line = text::strip_white_space(s.substr(0, lf));
    // Marks count only at the start of a line: "a=1 ;x" keeps "1 ;x" as its value.
    const bool comment = line.starts_with(';') || line.starts_with('#') || line.starts_with("//");
    if (line.empty() || comment) {
      // skipped
    } else if (line.starts_with('[')) {
      std::string_view name = line.substr(1);
      while (name.ends_with(']')) name.remove_suffix(1);
      sections.push_back(IniSection{std::string(text::strip_white_space(name)), {}});
    } else if (const auto eq = line.find('='); eq != std::string_view::npos) {
      // Entries ahead of the first header go into a section without a name.
      if (sections.empty()) sections.emplace_back();
      // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c".
      sections.back().entries.emplace_back(std::string(text::strip_white_space(line.substr(0, eq))),
                                           std::string(text::strip_white_space(line.substr(eq + 1))));
    }
    if (lf == std::string_view::npos) break;
    s.remove_prefix(lf + 1);
  }
  return IniFile(std::move(sections));
}

const IniSection* ini_section(const IniFile& file, std::string_view name) {
  return file.section(name);
}

std::optional<std::string_view> ini_get(const IniSection& section, std::string_view key) {
  for (const auto& [k, v] : section.entries) {
    if (text::equals_ascii_nocase(k, key)) return v;
  }
  return std::nullopt;
}

std::optional<std::int64_t> ini_get_int(const IniSection& section, std::string_view key) {
  const auto value = ini_get(section, key);
  if (!value) return std::nullopt;
  std::string_view v = text::strip_white_space(*value);
  bool negative = false;
  if (v.starts_with('+') || v.starts_with('-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return std::nullopt;
  // Accumulate the magnitude negatively so that the least value reads too.
  std::int64_t acc = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // Refuses a digit that would take `acc` below the minimum. For digit 8 the bound is
    // -922337203685477580, which still passes and lands exactly on the minimum; digit 9 is refused
    // there.
    if (acc < (kMin + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (negative) return acc;
  // The minimum has no positive counterpart, so 9223372036854775808 reads only with a minus sign.
  if (acc == kMin) return std::nullopt;
  return -acc;
}

std::optional<std::vector<float>> collect_split_numbers(std::string_view value) {
  std::vector<float> out;
  while (true) {
    const auto comma = value.find(',');
    const auto n = text::read_float_word(text::strip_white_space(value.substr(0, comma)));
    // One item that is not a number fails the whole list, since dropping it would shift those
    // after it.
    if (!n) return std::nullopt;
    out.push_back(*n);
    if (comma == std::string_view::npos) return out;
    value.remove_prefix(comma + 1);
  }
}

std::optional<std::vector<float>> ini_get_list(const IniSection& section, std::string_view key) {
  const auto value = ini_get(section, key);
  if (!value) return std::nullopt;
  return collect_split_numbers(*value);
}

const IniSection* ini_section_numbered(const IniNumberedTable& table, std::int32_t n) {
  // Compared as text, so 7 matches "7" but not "07".
  const std::string name = std::to_string(n);
  for (const auto& r : table.records) {
    if (text::equals_ascii_nocase(r.name, name)) return &r;
  }
  return nullptr;
}

std::optional<std::string_view> ini_get_numbered(const IniNumberedTable& table, std::int32_t n) {
  const std::string key = std::to_string(n);
  for (const auto& [k, v] : table.entries) {
    if (text::equals_ascii_nocase(k, key)) return v;
  }
  return std::nullopt;
}

}  // namespace kvq_formats::ini
