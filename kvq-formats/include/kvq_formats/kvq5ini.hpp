#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// kvq5.ini: the title's own settings (section KVQ5), each with a default so a
// missing file, section or key never stops the program.
namespace kvq_formats::kvq5ini {

struct Kvq5IniSettings {
  std::string driver = "dx7z";  // at most 15 bytes
  std::int32_t cpu_limit = 0;
  std::uint16_t language = 0;  // 0 to 6, ENGLISH first
  bool no_movies = false;
  bool fog = true;
  bool filtering = true;
  bool car_control = false;
  bool windowed_mode = false;
  bool single_proc_affinity = false;
  bool no_error_reporting = false;
  friend bool operator==(const Kvq5IniSettings&, const Kvq5IniSettings&) = default;
};

// Reads "kvq5.ini" (any case) from the folder; defaults when it is missing or
// unreadable.
Kvq5IniSettings load_kvq5_ini(const std::filesystem::path& folder);
Kvq5IniSettings parse_kvq5_ini(std::string_view text);
// The ini file's number of a language name (ASCII case ignored); 0 for others.
std::uint16_t kvq5_language_index(std::string_view name);

// The value without one pair of matching ' or " quotes around it.
std::string_view strip_matching_quotes(std::string_view v);
// The title's integer reading: trimmed, an optional "-", then the leading
// digits with 32-bit wrap-around; 0 when there are none.
std::int32_t title_int(std::string_view v);

}  // namespace kvq_formats::kvq5ini
