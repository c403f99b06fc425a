/*
 * Reads replays and re-simulation packages and fills in what they leave out from the car
 * catalogue. The two sides treat failure differently: the replay readers return nothing or leave
 * the record as it was, while the re-simulation setup ends the process with a JSON line that gives
 * the reason. That setup runs in a fixed order of package bytes, text check, parse, catalogue and
 * simulation, and each step relies on the one before having succeeded.
 */
#include "open_driftmoor/app/replay.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_replay/resim/package.hpp"
#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/title_rpl.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/diag.hpp"
#include "open_driftmoor/guard.hpp"

namespace open_driftmoor::app::replay {

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and be taken for control bytes;
    // as unsigned they pass through, which keeps UTF-8 text whole.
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

// Does not return: it ends the process with exit code 3. Callers depend on that, since they
// dereference the failed value on the next line without an else branch.
void report_not_run(const std::optional<std::string>& report_path, std::string_view reason) {
  const std::string line = not_run_json(reason);
  if (report_path) {
    // The stream closes at the end of this block. std::exit does not destroy local objects, so the
    // report has to be complete before it is called.
    std::ofstream out(*report_path, std::ios::binary | std::ios::trunc);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  // An orderly end: the next start must not take this one for a crash.
  guard::guard_finish();
  diag::flush_log();
  std::exit(3);
}

// Tries the program's own format first and the title's format second; bytes that fit neither give
// nullopt.
std::optional<kvq_game::replay::ReplayRecord> read_rpl_file(std::span<const std::uint8_t> bytes) {
  if (auto own = kvq_game::replay::read_prpl_replay(bytes)) return own;
  if (auto title = kvq_game::replay::convert_title_rpl(bytes)) {
    KVQ_LOG_INFO("open_driftmoor::app::replay", "original-format .rpl", field("track", title->track_name));
    return title;
  }
  return std::nullopt;
}

// Fills in file name, spec name and colour only for a record that has a car type but no car file
// name. If the catalogue can't be read or lacks the id, the record stays unchanged.
void resolve_replay_car(kvq_game::replay::ReplayRecord& setup, const std::filesystem::path& car_catalogue) {
  if (!setup.car_file_name.empty() || setup.local_car_type == 0) return;
  auto bytes = kvq_formats::files::read_file(car_catalogue);
  if (!bytes) {
    KVQ_LOG_WARN("open_driftmoor::app::replay", "kvq5.car", field("error", bytes.error().message()));
    return;
  }
  const auto db = kvq_formats::career::parse_car_db(*bytes);
  if (!db) return;
  // The id is kept as a signed 16-bit value, so car 40000 is stored as -25536 and this cast
  // restores it.
  const auto* entry = catalogue::find_by_id(*db, static_cast<std::uint16_t>(setup.local_car_type));
  if (!entry) return;
  setup.car_file_name = std::string(catalogue::model_name(*entry));
  setup.car_spec_name = std::string(catalogue::sim_name(*entry));
  const auto colours = catalogue::colour_set(*entry, 0);
  setup.car_colour = colours ? colours->exterior : kvq_game::replay::Rgb{212, 16, 16};
}

// A missing file, a failed read and a failed parse all give nullopt without a log line, so the
// caller decides how much it matters.
std::optional<std::vector<kvq_formats::career::CarDbEntry>> install_car_catalogue(const kvq_assets::GameDataRoot& root) {
  const auto path = kvq_formats::files::find_file_nocase(kvq_assets::fe_data_dir(root), "Data/kvq5.car");
  if (!path) return std::nullopt;
  const auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return std::nullopt;
  auto db = kvq_formats::career::parse_car_db(*bytes);
  if (!db) return std::nullopt;
  return std::move(*db);
}

kvq_game::resim::run::ResimRun load_resim_setup(const kvq_assets::GameDataRoot& root,
                                                const std::filesystem::path& package,
                                                const std::optional<std::string>& report_path) {
  namespace resim = kvq_game::resim;
  auto bytes = kvq_formats::files::read_file(package, resim::package::kMaxResimPackageBytes);
  if (!bytes) report_not_run(report_path, "package unreadable: " + bytes.error().message());
  // The view borrows the bytes read above and copies nothing.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!kvq_formats::text::is_valid_utf8(text)) report_not_run(report_path, "package unreadable: not UTF-8 text");
  auto setup = resim::package::read_resim_setup(*bytes);
  if (!setup) report_not_run(report_path, "package: " + setup.error());

  const auto catalogue = install_car_catalogue(root);
  if (!catalogue) report_not_run(report_path, "this install has no car catalogue (kvq5.car)");

  auto run = resim::run::resimulate_race(*setup, *catalogue);
  if (!run) report_not_run(report_path, run.error());
  return std::move(*run);
}

}  // namespace open_driftmoor::app::replay
