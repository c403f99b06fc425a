/*
 * Supplies the English and Russian texts of the enhancement settings and stores them in the game's
 * front-end string tables. Registration reads the language from a text the tables already hold,
 * then walks the settings texts, encodes each one and stores it under its numeric id. The source
 * texts are UTF-8; in the tables, Cyrillic letters take the Latin-1 code points that match their
 * Windows-1251 bytes. The language check counts those same code points, so the encoder and the
 * check have to change together. The option ids are computed once and shared by registration and
 * lookup.
 */
#include "kvq_settings/enhanced/strings.hpp"

#include <array>

#include "kvq_formats/text.hpp"

namespace kvq_game::enhanced::strings {
namespace {

using settings::ENHANCEMENT_TABLE;
using settings::EXTRA_ROWS;
using settings::INACTIVE_REASONS;

struct TextPair {
  std::uint32_t id;
  std::string_view en;
  std::string_view ru;
};

// In registration order: "light" comes before the page buttons.
constexpr std::array<TextPair, 9> kFixedTexts = {{
    {kEnhancementsTitleId, "enhancements", "улучшения"},
    {kAsInTheOriginalId, "as in the original", "как в оригинале"},
    {kNoEnhancementsId, "no enhancements yet", "улучшений пока нет"},
    {kSwitchedLiveId, "switched live", "действуют сразу"},
    {kEnhancementsButtonId, "enhancements", "улучшения"},
    {kDefaultsId, "defaults", "по умолчанию"},
    {kLightId, "light", "легкий"},
    {kMoreId, "more...", "дальше..."},
    {kFirstPageId, "first page...", "сначала..."},
}};

struct ExtraTexts {
  std::string_view label_en;
  std::string_view label_ru;
  std::string_view help_en;
  std::string_view help_ru;
};

// Indexed by the `key` of an EXTRA_ROWS entry, so the order here follows the keys. The two `scale`
// entries differ: key 1 speaks of a share in percent, key 2 of a ratio, so 50 % in one is 2x in
// the other.
constexpr std::array<ExtraTexts, 4> kExtraTexts = {{
    {"mode", "режим",
     "temporal: the scene is drawn jittered with motion vectors and MetalFX builds the picture "
     "from several frames (sharper, smooth edges; replaces MSAA and SMAA); simple: a plain "
     "enlargement of one frame (faster, a little softer)",
     "временной: сцена рисуется со сдвигом и векторами движения, а MetalFX собирает картинку из "
     "нескольких кадров (четче, гладкие края; заменяет MSAA и SMAA); простой: обычное растяжение "
     "одного кадра (быстрее, чуть мягче)"},
    {"scale", "масштаб",
     "the share of the window's size the scene is drawn at: 1:1 only smooths the edges (temporal "
     "mode), 67 / 59 / 50 % draw less and save GPU work. The render scale setting is not used "
     "while an upscaler is on",
     "доля размера окна, в которой рисуется сцена: 1:1 только сглаживает края (временной режим), "
     "67 / 59 / 50 % рисуют меньше и экономят работу видеокарты. Масштаб рендера не действует, "
     "пока включен апскейлер"},
    {"scale", "масштаб",
     "the ratio of the window's size to the size the scene is drawn at: 1:1 only smooths the "
     "edges, 1.5x / 1.7x / 2x draw less and save GPU work. The render scale setting is not used "
     "while an upscaler is on",
     "во сколько раз размер окна больше размера, в котором рисуется сцена: 1:1 только сглаживает "
     "края, 1.5x / 1.7x / 2x рисуют меньше и экономят работу видеокарты. Масштаб рендера не "
     "действует, пока включен апскейлер"},
    {"graphics", "графика",
     "enhanced: the rows below are on; as in the original: the original's picture, the rows "
     "below are kept for the way back. The same as the 0 key; the choice is remembered for the "
     "next start",
     "улучшенная: действуют строки ниже; как в оригинале: картинка оригинала, строки ниже "
     "сохраняются, чтобы к ним вернуться. То же, что клавиша 0; выбор запоминается до следующего "
     "запуска"},
}};

constexpr std::array<settings::OptionLabel, 5> kDofHelp = {{
    {"F depth of field, 1 / 2 focus, 3 / 4 aperture, 5 focus on the car",
     "F глубина резкости, 1 / 2 фокус, 3 / 4 диафрагма, 5 фокус на машине"},
    {"pad: X depth of field, d-pad left / right focus",
     "геймпад: X глубина резкости, крестовина влево / вправо фокус"},
    {"depth of field", "глубина резкости"},
    {"off", "выкл"},
    {"focus", "фокус"},
}};

// Position of the upscaler row in ENHANCEMENT_TABLE. It has to follow when rows are added or moved
// before it, because option_id_lists and for_each_enhancement_string treat this row differently.
constexpr std::size_t kUpscalerRow = 34;
// The title's own front-end text that tells its language.
constexpr std::uint32_t kLanguageSampleId = 1500;

std::string_view pick(Language language, std::string_view en, std::string_view ru) {
  return language == Language::Russian ? ru : en;
}

// One code point from the front of `s`; a malformed sequence yields U+FFFD
// and consumes one byte.
char32_t next_code_point(std::string_view& s) {
  // `s` must not be empty, as the first byte is read with no length check; both callers loop only
  // while text is left.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  std::size_t len = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    s.remove_prefix(1);
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
  }
  // `len` is still 0 for a stray continuation byte or an impossible lead byte. A sequence cut off
  // by the end of the text fails here too, so the loop does not read past it.
  bool ok = len != 0 && s.size() >= len;
  for (std::size_t i = 1; ok && i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) ok = false;
    // Each continuation byte adds six bits. For Я, bytes D0 AF, the lead byte leaves 0x10, and
    // (0x10 << 6) | 0x2F gives 0x42F.
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  if (ok && ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
             (c >= 0xD800 && c <= 0xDFFF))) {
    ok = false;
  }
  if (!ok) {
    // Dropping one byte only keeps a good character right after a broken lead byte: C3 41 yields
    // U+FFFD and then A.
    s.remove_prefix(1);
    return 0xFFFD;
  }
  s.remove_prefix(len);
  return c;
}

// Maps a Unicode code point to the one that stands for it in the string tables; what fits nowhere
// becomes a question mark. The mapping can't be undone: Я (U+042F) becomes 0xC0 + 0x1F = U+00DF,
// which is also the code of ß.
char32_t encode_one(char32_t c) {
  using kvq_formats::text::cp1252_byte;
  using kvq_formats::text::cp1252_code_point;
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  if (c >= 0x80 && c <= 0x9F) return cp1252_code_point(static_cast<std::uint8_t>(c));
  if (cp1252_byte(c)) return c;  // one of the Windows-1252 extras
  // Windows-1251 keeps А..я at 0xC0..0xFF and Ё, ё beside Е, е.
  if (c >= 0x0410 && c <= 0x044F) return 0xC0 + (c - 0x0410);
  // Е (U+0415) and е (U+0435) map to 0xC5 and 0xE5 as well, so Ё and Е look the same once encoded.
  if (c == 0x0401) return 0xC5;
  if (c == 0x0451) return 0xE5;
  return U'?';
}

// Fixed-size lists of option ids, each with its count of used slots. The widths 8 and 10 are also
// the id steps in option_id_lists: a row must not have more options than that, and a change of
// width has to be made in both places.
struct OptionIdLists {
  std::array<std::array<std::uint32_t, 8>, settings::kEnhancementCount> rows{};
  std::array<std::size_t, settings::kEnhancementCount> row_counts{};
  std::array<std::array<std::uint32_t, 10>, 4> extras{};
  std::array<std::size_t, 4> extra_counts{};
};

// Built on the first call and kept in a static, so the spans that row_option_ids and
// extra_option_ids hand out stay valid after they return.
const OptionIdLists& option_id_lists() {
  static const OptionIdLists lists = [] {
    OptionIdLists l;
    for (std::size_t i = 0; i < ENHANCEMENT_TABLE.size(); ++i) {
      if (i == kUpscalerRow) {
        // The upscaler row has ids of its own and just two of them, however many options its table
        // entry lists.
        l.rows[i][0] = kUpscalerOffId;
        l.rows[i][1] = kUpscalerFsrId;
        l.row_counts[i] = 2;
        continue;
      }
      const std::size_t n = ENHANCEMENT_TABLE[i].options.size();
      for (std::size_t k = 0; k < n; ++k) {
        // Each row owns a block of eight ids: option 2 of row 10 gets kRowOptionBase + 82.
        l.rows[i][k] = kRowOptionBase + static_cast<std::uint32_t>(8 * i + k);
      }
      l.row_counts[i] = n;
    }
    for (const auto& extra : EXTRA_ROWS) {
      for (std::size_t k = 0; k < extra.options.size(); ++k) {
        l.extras[extra.key][k] = kExtraOptionBase + static_cast<std::uint32_t>(10 * extra.key + k);
      }
      l.extra_counts[extra.key] = extra.options.size();
    }
    return l;
  }();
  return lists;
}

// Puts `first` in place of the first {} and `second` in place of any later one. Names go straight
// to the output and are not scanned again, so braces inside a name stay as they are.
std::string insert_names(std::string_view pattern, std::string_view first,
                         std::string_view second = {}) {
  std::string out;
  bool used_first = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "{}") {
      out += used_first ? second : first;
      used_first = true;
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

std::string_view row_name(std::string_view id, Language language) {
  if (const auto row = settings::find_enhancement_row(id)) {
    return pick(language, ENHANCEMENT_TABLE[*row].name_en, ENHANCEMENT_TABLE[*row].name_ru);
  }
  return id;
}

}  // namespace

// Appends to `out` without clearing it. Each mapped code point is written as UTF-8 again, so the
// result is not a string of single Windows-1252 bytes: Я ends up as the two bytes C3 9F.
void encode_cp1252(std::string_view utf8, std::string& out) {
  // Malformed input counts as U+FFFD, one for each maximal bad piece.
  const std::string clean = kvq_formats::text::decode_utf8_lossy(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
  std::string_view rest = clean;
  while (!rest.empty()) kvq_formats::text::append_utf8(encode_one(next_code_point(rest)), out);
}

std::string encode_cp1252(std::string_view utf8) {
  std::string out;
  encode_cp1252(utf8, out);
  return out;
}

// Explains in one sentence why a row has no effect. The upscaler kind only picks a name: 1 is
// MetalFX, 2 is FSR 3.1, other values give the generic word. The result is plain UTF-8 and still
// has to be encoded before it goes into the tables.
std::string enhancement_help_text(const settings::InactiveReason& reason, unsigned upscaler_kind,
                                  Language language) {
  const bool ru = language == Language::Russian;
  const std::string_view upscaler = upscaler_kind == 1   ? "MetalFX"
                                    : upscaler_kind == 2 ? "FSR 3.1"
                                                         : pick(language, "upscaler", "апскейлер");
  if (const auto* needs = std::get_if<settings::Needs>(&reason)) {
    return insert_names(ru ? "не действует: нужен «{}»" : "inactive: needs '{}'",
                        row_name(needs->id, language));
  }
  if (std::holds_alternative<settings::UpscalerSetsRenderSize>(reason)) {
    return insert_names(ru ? "не действует: включен апскейлер ({}), он сам задает размер"
                           : "inactive: the upscaler ({}) sets the render size itself",
                        upscaler);
  }
  if (std::holds_alternative<settings::TemporalReplacesAntiAliasing>(reason)) {
    return insert_names(ru ? "не действует: временной апскейлер ({}) заменяет сглаживание"
                           : "inactive: a temporal upscaler ({}) replaces the anti-aliasing",
                        upscaler);
  }
  if (std::holds_alternative<settings::TemporalNeedsHdr>(reason)) {
    return insert_names(
        ru ? "не действует: временному {} нужно HDR-изображение: нужен «{}» (или «простой» MetalFX)"
           : "inactive: the temporal {} works on the HDR image: needs '{}' (or MetalFX 'simple')",
        upscaler, row_name("E7", language));
  }
  // Any reason not tested above ends here, so a new kind of InactiveReason needs its own branch to
  // get its own text.
  return std::string(ru ? "недоступно: нет папки hd_textures"
                        : "not available: no hd_textures folder");
}

std::span<const std::uint32_t> row_option_ids(std::size_t row) {
  const OptionIdLists& l = option_id_lists();
  if (row >= l.rows.size()) return {};
  return std::span<const std::uint32_t>(l.rows[row]).first(l.row_counts[row]);
}

std::span<const std::uint32_t> extra_option_ids(std::uint8_t key) {
  const OptionIdLists& l = option_id_lists();
  if (key >= l.extras.size()) return {};
  return std::span<const std::uint32_t>(l.extras[key]).first(l.extra_counts[key]);
}

// Hands out every text with its id, not yet encoded. A text may be gone once `visit` returns,
// since the inactive reasons are built in a local string; a visitor that keeps it must copy it.
void for_each_enhancement_string(
    Language language, const std::function<void(std::uint32_t id, std::string_view text)>& visit) {
  for (const TextPair& t : kFixedTexts) visit(t.id, pick(language, t.en, t.ru));
  for (std::size_t t = 0; t < settings::ENHANCEMENT_TABS.size(); ++t) {
    const auto& tab = settings::ENHANCEMENT_TABS[t];
    visit(kTabNameBase + static_cast<std::uint32_t>(t), pick(language, tab.name_en, tab.name_ru));
  }
  for (const auto& extra : EXTRA_ROWS) {
    const ExtraTexts& texts = kExtraTexts[extra.key];
    visit(kExtraLabelBase + extra.key, pick(language, texts.label_en, texts.label_ru));
    visit(kExtraHelpBase + extra.key, pick(language, texts.help_en, texts.help_ru));
  }
  for (const auto& extra : EXTRA_ROWS) {
    const auto ids = extra_option_ids(extra.key);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      visit(ids[k], pick(language, extra.options[k].en, extra.options[k].ru));
    }
  }
  for (std::size_t r = 0; r < INACTIVE_REASONS.size(); ++r) {
    for (unsigned u = 0; u < 3; ++u) {
      const std::string text = enhancement_help_text(INACTIVE_REASONS[r].reason, u, language);
      // Three ids for each reason, one per upscaler kind: reason 20 with kind 2 gets kInactiveBase
      // + 62. A reason that doesn't mention the upscaler has the same text under all three.
      visit(kInactiveBase + static_cast<std::uint32_t>(3 * r + u), text);
    }
  }
  for (std::size_t i = 0; i < ENHANCEMENT_TABLE.size(); ++i) {
    const auto& entry = ENHANCEMENT_TABLE[i];
    const auto row = static_cast<std::uint32_t>(i);
    visit(kRowNameBase + row, pick(language, entry.name_en, entry.name_ru));
    visit(kRowHelpBase + row, pick(language, entry.help_en, entry.help_ru));
    const auto ids = row_option_ids(i);
    for (std::size_t p = 0; p < ids.size(); ++p) {
      // The upscaler row never offers MetalFX: its second id is FSR 3.1.
      const std::size_t option = (i == kUpscalerRow && p == 1) ? 2 : p;
      visit(ids[p], pick(language, entry.options[option].en, entry.options[option].ru));
    }
  }
}

void register_enhancement_string(kvq_formats::fe_strings::FeStringTables& tables, std::uint32_t id,
                                 std::string_view en, std::string_view ru, Language language) {
  std::string text = encode_cp1252(pick(language, en, ru));
  // This copy has to come before the move below, which may leave `text` empty.
  tables.all_texts.insert_or_assign(id, text);
  tables.fe_texts.insert_or_assign(id, std::move(text));
}

kvq_formats::fe_strings::FeStringTables register_enhancement_strings(
    kvq_formats::fe_strings::FeStringTables tables) {
  const Language language = fe_language(tables);
  for_each_enhancement_string(language, [&](std::uint32_t id, std::string_view text) {
    // The text is already in the chosen language, so it is passed for both and the second choice
    // changes nothing.
    register_enhancement_string(tables, id, text, text, language);
  });
  return tables;
}

std::string dof_help_text(const kvq_formats::fe_strings::FeStringTables& tables,
                          std::size_t index) {
  return dof_help_text(fe_language(tables), index);
}

// The result is already encoded, unlike that of enhancement_help_text. An index past the table
// gives an empty string.
std::string dof_help_text(Language language, std::size_t index) {
  if (index >= kDofHelp.size()) return {};
  return encode_cp1252(pick(language, kDofHelp[index].en, kDofHelp[index].ru));
}

// Expects text in the encoded form, where Cyrillic letters lie in U+00C0 to U+00FF, and asks
// whether they outnumber the ASCII letters. An encoded «Привет» has 6 against 0 and passes; "Café"
// has 1 against 3 and does not. A tie, an empty text or no text gives false.
bool fe_text_is_cyrillic(std::optional<std::string_view> text) {
  if (!text) return false;
  std::size_t upper = 0;
  std::size_t ascii_letters = 0;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const char32_t c = next_code_point(rest);
    // U+00D7 and U+00F7 are the signs × and ÷ in Latin-1. Encoded Ч and ч land on them too and so
    // are not counted.
    if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) ++upper;
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) ++ascii_letters;
  }
  return upper > 0 && ascii_letters < upper;
}

bool fe_texts_are_cyrillic(const kvq_formats::fe_strings::FeStringTables& tables) {
  return fe_text_is_cyrillic(kvq_formats::fe_strings::fe_text_by_id(tables, kLanguageSampleId));
}

Language fe_language(const kvq_formats::fe_strings::FeStringTables& tables) {
  return fe_texts_are_cyrillic(tables) ? Language::Russian : Language::English;
}

}  // namespace kvq_game::enhanced::strings
