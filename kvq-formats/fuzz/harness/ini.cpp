// Ini texts and kvq5.ini settings, decoded as UTF-8 with replacements.
#include "kvq_formats/ini.hpp"
#include "kvq_formats/kvq5ini.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Decodes the input once and feeds that one text to both parsers, then reads a few entries back
// through the typed getters.
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats;
  const std::string text = text::decode_utf8_lossy(in);
  kvq_fuzz::keep(kvq5ini::parse_kvq5_ini(text));
  const ini::IniFile f = ini::parse_ini(text);
  // The caps hold the typed reads to 4 x 4 x 2 = 32, however many sections and entries the text
  // has.
  for (std::size_t i = 0; i < f.sections().size() && i < 4; ++i) {
    const ini::IniSection& s = f.sections()[i];
    kvq_fuzz::keep(ini::ini_section(f, s.name));
    for (std::size_t j = 0; j < s.entries.size() && j < 4; ++j) {
      kvq_fuzz::keep(ini::ini_get_int(s, s.entries[j].first));
      kvq_fuzz::keep(ini::ini_get_list(s, s.entries[j].first));
    }
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
