#include "open_driftmoor/app/replay.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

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

}  // namespace open_driftmoor::app::replay
