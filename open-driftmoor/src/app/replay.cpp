/*
 * Reads replay files into a common record, completes the record's car details and loads
 * re-simulation packages. A replay file is tried in this program's format first and in the
 * original title's format second. Failures in the replay and car lookups return to the caller,
 * while a package that can't be loaded writes a small JSON report and ends the process.
 */
#include "open_driftmoor/app/replay.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_game/replay/prpl.hpp"
#include "kvq_game/replay/title_rpl.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/diag.hpp"
#include "open_driftmoor/guard.hpp"

namespace open_driftmoor::app::replay {

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    // char may be signed, and a byte such as 0xC3 would then be negative and pass for a control
    // character in the test below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20) {
      out += fmt::format("\\u{:04x}", u);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string not_run_json(std::string_view reason) {
  return "{\"status\":\"not_run\",\"reason\":" + json_quote(reason) + "}\n";
}

// Does not return: the process ends with exit code 3. The report goes to stderr in every case, and
// to the file as well when a path is given.
void report_not_run(const std::optional<std::string>& report_path, std::string_view reason) {
  const std::string line = not_run_json(reason);
  if (report_path) {
    // The block closes the stream before std::exit, which does not destroy local objects, so the
    // report is flushed to the file.
    std::ofstream out(*report_path, std::ios::binary | std::ios::trunc);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  // An orderly end: the next start must not take this one for a crash.
  guard::guard_finish();
  diag::flush_log();
  std::exit(3);
}

std::optional<kvq_game::replay::ReplayRecord> read_rpl_file(std::span<const std::uint8_t> bytes) {
  if (auto own = kvq_game::replay::read_prpl_replay(bytes)) return own;
  if (auto title = kvq_game::replay::convert_title_rpl(bytes)) {
    KVQ_LOG_INFO("open_driftmoor::app::replay", "original-format .rpl", field("track", title->track_name));
    return title;
  }
  return std::nullopt;
}

// Fills in the car's names and colour from the catalogue when the record has just a type number. A
// record that already names its file, or has type 0, is left alone. The fields are written after
// the lookup succeeds, so an unreadable catalogue or an unknown id changes nothing.
void resolve_replay_car(kvq_game::replay::ReplayRecord& setup, const std::filesystem::path& car_catalogue) {
  if (!setup.car_file_name.empty() || setup.local_car_type == 0) return;
  auto bytes = kvq_formats::files::read_file(car_catalogue);
  if (!bytes) {
    KVQ_LOG_WARN("open_driftmoor::app::replay", "kvq5.car", field("error", bytes.error().message()));
    return;
  }
  const auto db = kvq_formats::career::parse_car_db(*bytes);
  if (!db) return;
  const auto* entry = catalogue::find_by_id(*db, static_cast<std::uint16_t>(setup.local_car_type));
  if (!entry) return;
  setup.car_file_name = std::string(catalogue::model_name(*entry));
  setup.car_spec_name = std::string(catalogue::sim_name(*entry));
  const auto colours = catalogue::colour_set(*entry, 0);
  // Colour set 0 supplies the exterior colour, with a fixed red for an entry that has no such set.
  setup.car_colour = colours ? colours->exterior : kvq_game::replay::Rgb{212, 16, 16};
}

std::expected<ResimSetup, std::string> read_resim_setup(std::string_view) {
  return std::unexpected(std::string("the re-simulation set-up reader is not built yet"));
}

ResimPlan load_resim_setup(const std::filesystem::path& package, const std::optional<std::string>& report_path) {
  // A package is a small JSON text; a huge file is not one.
  auto bytes = kvq_formats::files::read_file(package, std::uint64_t{64} << 20);
  // The dereferences of bytes and setup further down rely on report_not_run not returning.
  if (!bytes) report_not_run(report_path, "package unreadable: " + bytes.error().message());
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto setup = read_resim_setup(text);
  if (!setup) report_not_run(report_path, "package: " + setup.error());
  return ResimPlan{*setup};
}

}  // namespace open_driftmoor::app::replay
