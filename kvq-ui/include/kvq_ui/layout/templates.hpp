#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/lc.hpp"

// The control class templates of FEData/Controls, one per file, shared by
// every screen of an opened front end.
namespace kvq_game::layout::templates {

using kvq_formats::lc::ControlTemplates;

// Never fails: a folder that cannot be listed gives an empty table.
ControlTemplates load_control_templates(const kvq_assets::GameDataRoot& root);

// The table built from the listed files. Files are taken in byte order of
// their names, so of two that declare one class the later name wins on
// every machine.
ControlTemplates read_control_template_files(std::span<const std::filesystem::path> listing);

// The whole file decoded from Windows-1252; none when it cannot be read.
std::optional<std::string> control_template_entry(const std::filesystem::path& path);

// Whether a file name has the extension ctr or scr (any case).
bool is_control_template_name(std::string_view file_name);

}  // namespace kvq_game::layout::templates
