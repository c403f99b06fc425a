/*
 * Turns the [KVQ5] section of an ini text into a Kvq5IniSettings. load_kvq5_ini finds and reads
 * the file, decodes it and hands the text to parse_kvq5_ini, which overwrites a field when its key
 * is present. A missing file, section or key therefore leaves the initial values in place.
 */
#include "kvq_formats/kvq5ini.hpp"

#include <array>

#include "kvq_formats/files.hpp"
#include "kvq_formats/ini.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::kvq5ini {
namespace {

constexpr std::array<std::string_view, 7> kLanguages = {
    "ENGLISH", "FRENCH", "GERMAN", "ITALIAN", "SPANISH", "SWEDISH", "PORTBRZL"};

// The longest prefix of at most `n` bytes that does not end inside a UTF-8
// character.
std::string_view cut_utf8(std::string_view s, std::size_t n) {
  // Past this return s[n] is a valid index, which the loop relies on.
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<std::uint8_t>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

std::string_view strip_matching_quotes(std::string_view v) {
  // The size test keeps a lone quote as it is, and a value whose two ends differ also comes back
  // whole.
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

std::int32_t title_int(std::string_view v) {
  v = text::strip_white_space(v);
  bool negative = false;
  if (v.starts_with('-')) {
    negative = true;
    v.remove_prefix(1);
  }
  // Unsigned arithmetic makes long numbers wrap instead of overflowing: 4294967297 gives 1.
  // Reading stops at the first non-digit, so 12abc gives 12 and abc gives 0.
  std::uint32_t acc = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    acc = acc * 10u + static_cast<std::uint32_t>(c - '0');
  }
  if (negative) acc = 0u - acc;
  return static_cast<std::int32_t>(acc);
}

std::uint16_t kvq5_language_index(std::string_view name) {
  for (std::size_t i = 0; i < kLanguages.size(); ++i) {
    if (text::equals_ascii_nocase(name, kLanguages[i])) return static_cast<std::uint16_t>(i);
  }
  // An unknown name shares index 0 with ENGLISH.
  return 0;
}

Kvq5IniSettings parse_kvq5_ini(std::string_view s) {
  Kvq5IniSettings out;
  const ini::IniFile file = ini::parse_ini(s);
  const ini::IniSection* sec = ini::ini_section(file, "KVQ5");
  if (sec == nullptr) return out;
  if (auto v = ini::ini_get(*sec, "BrakkaDriver")) {
    out.driver = std::string(cut_utf8(strip_matching_quotes(*v), 15));
  }
  if (auto v = ini::ini_get(*sec, "Language")) {
    out.language = kvq5_language_index(strip_matching_quotes(*v));
  }
  if (auto v = ini::ini_get(*sec, "CpuLimit")) out.cpu_limit = title_int(*v);
  const std::pair<std::string_view, bool*> switches[] = {
      {"NoMovies", &out.no_movies},
      {"Fog", &out.fog},
      {"Filtering", &out.filtering},
      {"CarControl", &out.car_control},
      {"WindowedMode", &out.windowed_mode},
      {"SingleProcAffinity", &out.single_proc_affinity},
      {"NoErrorReporting", &out.no_error_reporting},
  };
  for (const auto& [key, field] : switches) {
    // A present key counts as true for a non-zero number; a word such as yes reads as 0 and clears
    // the switch.
    if (auto v = ini::ini_get(*sec, key)) *field = title_int(*v) != 0;
  }
  return out;
}

Kvq5IniSettings load_kvq5_ini(const std::filesystem::path& folder) {
  const auto path = files::find_file_nocase(folder, "kvq5.ini");
  if (!path) return {};
  const auto bytes = files::read_file(*path);
  if (!bytes) return {};
  return parse_kvq5_ini(text::decode_utf8_lossy(*bytes));
}

}  // namespace kvq_formats::kvq5ini
