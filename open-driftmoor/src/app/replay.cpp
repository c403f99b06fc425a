#include "open_driftmoor/app/replay.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "kvq_formats/files.hpp"
#include "open_driftmoor/diag.hpp"
#include "open_driftmoor/guard.hpp"

namespace open_driftmoor::app::replay {

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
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

void report_not_run(const std::optional<std::string>& report_path, std::string_view reason) {
  const std::string line = not_run_json(reason);
  if (report_path) {
    std::ofstream out(*report_path, std::ios::binary | std::ios::trunc);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  // An orderly end: the next start must not take this one for a crash.
  guard::guard_finish();
  diag::flush_log();
  std::exit(3);
}

std::expected<ResimSetup, std::string> read_resim_setup(std::string_view) {
  return std::unexpected(std::string("the re-simulation set-up reader is not built yet"));
}

ResimPlan load_resim_setup(const std::filesystem::path& package, const std::optional<std::string>& report_path) {
  // A package is a small JSON text; a huge file is not one.
  auto bytes = kvq_formats::files::read_file(package, std::uint64_t{64} << 20);
  if (!bytes) report_not_run(report_path, "package unreadable: " + bytes.error().message());
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto setup = read_resim_setup(text);
  if (!setup) report_not_run(report_path, "package: " + setup.error());
  return ResimPlan{*setup};
}

}  // namespace open_driftmoor::app::replay
