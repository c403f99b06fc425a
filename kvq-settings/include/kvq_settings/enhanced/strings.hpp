#pragma once

// The texts the system adds for its enhancements, in English and Russian,
// under their string ids, and the conversion of added texts into the title's
// 8-bit character set.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_settings/enhanced/settings.hpp"

namespace kvq_game::enhanced::strings {

enum class Language : std::uint8_t { English, Russian };

inline constexpr std::uint32_t kEnhancementsTitleId = 900001;
inline constexpr std::uint32_t kAsInTheOriginalId = 900002;
inline constexpr std::uint32_t kNoEnhancementsId = 900003;
inline constexpr std::uint32_t kSwitchedLiveId = 900004;
inline constexpr std::uint32_t kEnhancementsButtonId = 900005;
inline constexpr std::uint32_t kDefaultsId = 900006;
inline constexpr std::uint32_t kMoreId = 900007;
inline constexpr std::uint32_t kFirstPageId = 900008;
inline constexpr std::uint32_t kLightId = 900009;
inline constexpr std::uint32_t kRowNameBase = 900100;     // + row
inline constexpr std::uint32_t kRowHelpBase = 900200;     // + row
inline constexpr std::uint32_t kRowOptionBase = 900300;   // + 8 * row + option
inline constexpr std::uint32_t kUpscalerOffId = 900060;   // row 34, option 0
inline constexpr std::uint32_t kUpscalerFsrId = 900062;   // row 34, option 2
inline constexpr std::uint32_t kExtraLabelBase = 903000;  // + key
inline constexpr std::uint32_t kExtraHelpBase = 903010;   // + key
inline constexpr std::uint32_t kExtraOptionBase = 903100; // + 10 * key + option
inline constexpr std::uint32_t kTabNameBase = 903300;     // + tab
inline constexpr std::uint32_t kInactiveBase = 903400;    // + 3 * record + upscaler kind

// Appends `utf8` as characters that each stand for one byte of the title's
// character set: Latin-1 and the Windows-1252 extras stay, U+0080..U+009F
// become the Windows-1252 character of that byte, Cyrillic letters move to
// their Windows-1251 byte values, anything else becomes "?".
void encode_cp1252(std::string_view utf8, std::string& out);
std::string encode_cp1252(std::string_view utf8);

// Why a row is inactive, with the upscaler's name for kind 1 (MetalFX) or 2
// (FSR 3.1); other kinds name a generic upscaler.
std::string enhancement_help_text(const settings::InactiveReason& reason, unsigned upscaler_kind,
                                  Language language);

// The option ids of table row `row` (the upscaler row offers "off" and
// "FSR 3.1" only) and of extra row `key`.
std::span<const std::uint32_t> row_option_ids(std::size_t row);
std::span<const std::uint32_t> extra_option_ids(std::uint8_t key);

// Every enhancement text in registration order, in the chosen language and
// not yet converted.
void for_each_enhancement_string(
    Language language, const std::function<void(std::uint32_t id, std::string_view text)>& visit);

// Every enhancement text in the language of the title's own texts, converted
// for its fonts, put into both id maps of the tables (replacing what they
// held under those ids).
kvq_formats::fe_strings::FeStringTables register_enhancement_strings(
    kvq_formats::fe_strings::FeStringTables tables);
void register_enhancement_string(kvq_formats::fe_strings::FeStringTables& tables, std::uint32_t id,
                                 std::string_view en, std::string_view ru, Language language);

// The photo-mode depth-of-field help line `index` (0 to 4) converted for the
// title's fonts; empty for other indices.
std::string dof_help_text(Language language, std::size_t index);
std::string dof_help_text(const kvq_formats::fe_strings::FeStringTables& tables, std::size_t index);

// The language test on the title's front-end text 1500: Cyrillic when it
// holds characters U+00C0..U+00FF (but U+00D7 and U+00F7) and more of them
// than ASCII letters. A missing text is not Cyrillic.
bool fe_text_is_cyrillic(std::optional<std::string_view> text);
bool fe_texts_are_cyrillic(const kvq_formats::fe_strings::FeStringTables& tables);
Language fe_language(const kvq_formats::fe_strings::FeStringTables& tables);

}  // namespace kvq_game::enhanced::strings
