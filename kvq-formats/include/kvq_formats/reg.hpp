#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Registry exports: text files written by the registry editor's export
// command, placed beside the title so its registry settings can be read
// without a registry.
namespace kvq_formats::reg {

// A quoted string value, unescaped.
struct Str {
  std::string text;
  friend bool operator==(const Str&, const Str&) = default;
};
// Any other value exactly as written after the "=" ("dword:...", "hex:...").
struct Raw {
  std::string text;
  friend bool operator==(const Raw&, const Raw&) = default;
};
using RegData = std::variant<Str, Raw>;

struct RegValue {
  std::string name;
  RegData data;
};

struct RegKey {
  // What stands between the brackets of the key line.
  std::string path;
  std::vector<RegValue> values;
};

// Keys in file order; repeated paths and names are kept as separate records.
struct RegExport {
  std::vector<RegKey> keys;
};

// Reads an export: UTF-16LE after an FF FE mark, else ISO 8859-1. Lines it
// does not understand are skipped; it never fails.
RegExport parse_reg_export(std::span<const std::uint8_t> bytes);

// The data of the named value under the key path, both without regard to
// ASCII case; the last definition in the file wins.
const RegData* reg_lookup(const RegExport& exp, std::string_view key_path,
                          std::string_view value_name);

}  // namespace kvq_formats::reg
