#pragma once

// The re-simulation reports: the one-line JSON report of a re-simulation
// that cannot start or does not run to its report.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_replay/replay/record.hpp"
#include "kvq_replay/resim/run.hpp"
#include <string>
#include <string_view>

namespace open_driftmoor::app::replay {

// The text as a JSON string literal: line feed, double quote and backslash
// escaped by a backslash, other codes below 0x20 as \u00XX, everything else
// (0x7F and above too) as it stands.
std::string json_quote(std::string_view text);

// {"status":"not_run","reason":<reason>} and a line feed.
std::string not_run_json(std::string_view reason);

// Writes the not-run report to `report_path` (when given; a failure is
// ignored) and to the standard error stream, ends the guard, flushes the log
// and ends the process with exit code 3.
[[noreturn]] void report_not_run(const std::optional<std::string>& report_path,
                                 std::string_view reason);

// A replay file's content in the program's own format, else the title's
// .rpl format (converted, one INFO line); none when neither reads it.
std::optional<kvq_game::replay::ReplayRecord> read_rpl_file(std::span<const std::uint8_t> bytes);

// Completes a set-up that names a car only by its catalogue id: car name,
// physics name and colour from the first entry with that id. An unreadable
// catalogue costs one WARN; never fails.
void resolve_replay_car(kvq_game::replay::ReplayRecord& setup, const std::filesystem::path& car_catalogue);

// The install's car catalogue, FEData/Data/kvq5.car found without regard to
// case; none when it cannot be read or parsed.
std::optional<std::vector<kvq_formats::career::CarDbEntry>> install_car_catalogue(const kvq_assets::GameDataRoot& root);

// The re-simulation launch plan of the --resim package: the package read
// (at most kMaxResimPackageBytes, UTF-8 text), the install's car catalogue
// (FEData/Data/kvq5.car, found without regard to case) and the run made of
// both. Any failure ends the process through report_not_run; it returns only
// with a usable plan.
kvq_game::resim::run::ResimRun load_resim_setup(const kvq_assets::GameDataRoot& root,
                                                const std::filesystem::path& package,
                                                const std::optional<std::string>& report_path);

}  // namespace open_driftmoor::app::replay
