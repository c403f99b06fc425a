/*
 * Turns a set of enhancement levels into the pages of the enhancements panel: which rows are
 * shown, how they split into pages, and the layout text that draws one page. Rows flow from
 * page_sections through enhancement_pages, get their ids and accessors from
 * enhancement_widget_binding, and end up as numbered sections in build_enhancement_page_layout.
 * The number of pages depends on the levels, so a page index has meaning only together with the
 * levels it was made for. The one piece of state kept here is the index of the shown page. The
 * remaining functions recognise layout names and look for a layouts folder on disk.
 */
#include "kvq_settings/enhanced/panel.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include <fmt/format.h>

#include "kvq_base/ascii.hpp"
#include "kvq_settings/enhanced/strings.hpp"

namespace kvq_game::enhanced::panel {
namespace {

using settings::ENHANCEMENT_TABLE;
using settings::EnhancementLevels;
using namespace strings;

// Positions in ENHANCEMENT_TABLE, which also give the rows their text ids, so a row that moves in
// the table must be changed here too.
constexpr std::size_t kMetalFxRow = 31;    // E34
constexpr std::size_t kEdrRow = 32;        // E33
constexpr std::size_t kUpscalerRow = 34;   // E38
constexpr std::size_t kSharpnessRow = 35;  // E39
constexpr std::uint8_t kFsrScaleKey = 2;
constexpr std::uint8_t kViewKey = 3;
constexpr unsigned kFsrUpscaler = 2;
constexpr unsigned kFirstSection = 900;

// Zero-based. It may lie past the end once a change of levels has left fewer pages;
// current_enhancement_page cuts it down on reading.
std::atomic<std::size_t> g_shown_page{0};

// Builds the groups of rows that should stay together on a page: first the view row by itself,
// then for each tab a heading followed by its rows. In a heading row the value is the tab's index,
// in a table row it is the position in ENHANCEMENT_TABLE, and an extra row is told by its key
// instead.
std::vector<std::vector<PageRow>> page_sections(const EnhancementLevels& levels) {
  std::vector<std::vector<PageRow>> sections;
  sections.push_back({PageRow{kExtraRow, kViewKey, 0}});
  const bool fsr = levels.level[kUpscalerRow] == kFsrUpscaler;
  for (std::size_t t = 0; t < settings::ENHANCEMENT_TABS.size(); ++t) {
    std::vector<PageRow> section{PageRow{kHeadingRow, 0, t}};
    for (std::size_t position : settings::ENHANCEMENT_TABS[t].rows) {
      // These two rows get no control on the panel, but they keep their table positions and their
      // levels.
      if (position == kMetalFxRow || position == kEdrRow) continue;
      section.push_back(PageRow{kTableRow, 0, position});
      // The FSR scale and sharpness rows are added here only while the upscaler level is 2, so
      // switching the upscaler can change the number of rows and of pages.
      if (position == kUpscalerRow && fsr) {
        section.push_back(PageRow{kExtraRow, kFsrScaleKey, 0});
        section.push_back(PageRow{kTableRow, 0, kSharpnessRow});
      }
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

// Drops one trailing ".lay" and then one trailing ".LAY".
std::string_view layout_stem(std::string_view name) {
  // The order matters: "a.LAY.lay" loses both endings, while "a.lay.LAY" loses just the last one.
  // Mixed case such as ".Lay" is kept.
  if (name.ends_with(".lay")) name.remove_suffix(4);
  if (name.ends_with(".LAY")) name.remove_suffix(4);
  return name;
}

// An unsigned decimal: an optional "+", digits only, leading zeros allowed,
// no overflow.
std::optional<std::uint64_t> parse_page_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, because unsigned arithmetic would wrap without notice and
    // a huge number could then pass as a small page number.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

class SectionWriter {
 public:
  void begin(unsigned number) {
    // The leading line break keeps the header on a line of its own even when the text before it
    // does not end with one.
    fmt::format_to(std::back_inserter(text_), "\n[section.{}]\n", number);
  }
  template <class T>
  void line(std::string_view key, const T& value) {
    fmt::format_to(std::back_inserter(text_), "{}={}\n", key, value);
  }
  void pos(unsigned x, std::size_t y) {
    fmt::format_to(std::back_inserter(text_), "pos={},{}\n", x, y);
  }
  // Moves the text out, so this must be the last call on a writer.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

void write_none_section(SectionWriter& w) {
  w.begin(kFirstSection);
  w.line("id", "REAL.LABEL");
  w.line("name", "ID_ENHNONE");
  w.line("state", "normal");
  w.pos(320, 124);
  w.line("fontPathName", "univers8b.ffn");
  w.line("foreColor", "0xff000000");
  w.line("backColor", "0x00000000");
  w.line("stringID", kNoEnhancementsId);
  w.line("align", 1);
  w.line("transon", "FADE");
  w.line("transoff", "SAME");
}

}  // namespace

// Packs the sections into pages in order. A section that does not fit in the rest of the current
// page starts a new one, so a heading stays with its rows; only a section longer than a whole page
// is cut into pieces. Each page has at least one row, because the view row fills the first and a
// new page is added just before rows go into it.
std::vector<Page> enhancement_pages(const EnhancementLevels& levels) {
  std::vector<Page> pages(1);
  for (const auto& section : page_sections(levels)) {
    if (!pages.back().empty() && pages.back().size() + section.size() > kRowsPerPage) {
      pages.emplace_back();
    }
    for (std::size_t start = 0; start < section.size(); start += kRowsPerPage) {
      const std::size_t n = std::min(kRowsPerPage, section.size() - start);
      // True only for the second and later pieces of a long section, when the piece before has
      // filled the page.
      if (pages.back().size() + n > kRowsPerPage) pages.emplace_back();
      pages.back().insert(pages.back().end(), section.begin() + static_cast<std::ptrdiff_t>(start),
                          section.begin() + static_cast<std::ptrdiff_t>(start + n));
    }
  }
  return pages;
}

// A binding without an accessor marks a row that has no control, such as a heading; the layout
// code and the page comparison both test for that.
RowBinding enhancement_widget_binding(const PageRow& row, const EnhancementLevels& levels) {
  RowBinding binding;
  if (row.kind == kTableRow && row.value < ENHANCEMENT_TABLE.size()) {
    const auto p = static_cast<std::uint32_t>(row.value);
    const std::string_view id = ENHANCEMENT_TABLE[p].id;
    binding.accessor = "Enh." + std::string(id);
    binding.label_id = kRowNameBase + p;
    if (const auto inactive = settings::enhancement_inactive_reason(levels, id)) {
      // Each record owns three consecutive texts, one per upscaler kind: record 4 with kind 2
      // gives 3 * 4 + 2 = 14, so help id 903414.
      const std::size_t text = 3 * inactive->record + inactive->upscaler_kind;
      binding.help_id = kInactiveBase + static_cast<std::uint32_t>(text);
      binding.inactive = 1;
    } else {
      binding.help_id = kRowHelpBase + p;
    }
  } else if (row.kind == kExtraRow && row.key < settings::EXTRA_ROWS.size()) {
    binding.accessor = std::string(settings::EXTRA_ROWS[row.key].accessor);
    binding.label_id = kExtraLabelBase + row.key;
    binding.help_id = kExtraHelpBase + row.key;
  }
  return binding;
}

// Tells whether the two sets of levels would give different pages, and so whether a shown layout
// is out of date. A change of level alone does not count: it must add, remove or move rows, or
// change a row's help text or greyed state.
bool enhancement_pages_differ(const EnhancementLevels& a, const EnhancementLevels& b) {
  const auto pages_a = enhancement_pages(a);
  const auto pages_b = enhancement_pages(b);
  if (pages_a.size() != pages_b.size()) return true;
  for (std::size_t p = 0; p < pages_a.size(); ++p) {
    if (pages_a[p].size() != pages_b[p].size()) return true;
    for (std::size_t i = 0; i < pages_a[p].size(); ++i) {
      const PageRow& ra = pages_a[p][i];
      const PageRow& rb = pages_b[p][i];
      if (ra.kind != rb.kind) return true;
      if (ra.kind == kExtraRow ? ra.key != rb.key : ra.value != rb.value) return true;
      // Each row is bound with its own side's levels, since the same row can be active under one
      // set and inactive under the other.
      const RowBinding ba = enhancement_widget_binding(ra, a);
      const RowBinding bb = enhancement_widget_binding(rb, b);
      if (ba.accessor.has_value() != bb.accessor.has_value()) return true;
      if (ba.accessor && (ba != bb)) return true;
    }
  }
  return false;
}

// Writes the page in three passes, first the combo boxes, then the labels, then the shaded boxes,
// with section numbers running on from 900 without gaps. The page index is zero-based.
std::string build_enhancement_page_layout(const EnhancementLevels& levels, std::size_t page_index) {
  const auto pages = enhancement_pages(levels);
  SectionWriter w;
  if (page_index >= pages.size() || pages[page_index].empty()) {
    write_none_section(w);
    return w.take();
  }
  const Page& page = pages[page_index];
  std::vector<RowBinding> bindings;
  bindings.reserve(page.size());
  for (const PageRow& row : page) bindings.push_back(enhancement_widget_binding(row, levels));

  unsigned section = kFirstSection;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const RowBinding& b = bindings[i];
    // A heading is skipped but still counts in i, so controls, labels and boxes share one row
    // grid: for i = 2 they sit at y = 160, 162 and 161.
    if (!b.accessor) continue;
    w.begin(section++);
    w.line("id", "KVQ5.ComboBoxSlider");
    w.line("name", "ID_COMBOBOX");
    w.line("state", b.inactive != 0 ? "disabled" : "normal");
    w.pos(330, 18 * i + 124);
    w.line("destination", "");
    w.line("stemleftheight", 0);
    w.line("stemrightheight", 0);
    w.line("offset", 0);
    w.line("callback", "");
    w.line("accessor", *b.accessor);
    w.line("width", 190);
    w.line("height", 15);
    w.line("selectionboxwidth", "");
    w.line("selectionboxslidedirection", "");
    w.line("selectionboxmaxheight", 160);
    w.line("portpad", 4);
    w.line("helptext", b.help_id);
    w.line("transon", "FADE");
    w.line("transoff", "SAME");
    w.line("nolabel", 1);
    w.line("usesmallfont", 1);
    w.line("GraphicsSpecialCaseWidth", "");
    w.line("dropshadow", 1);
    w.line("glintybox", 2);
    w.line("stringID", 0);
  }
  for (std::size_t i = 0; i < page.size(); ++i) {
    const bool heading = page[i].kind == kHeadingRow;
    const RowBinding& b = bindings[i];
    w.begin(section++);
    w.line("id", "REAL.LABEL");
    w.line("name", "ID_LABEL");
    w.line("state", "normal");
    w.pos(320, 18 * i + 126);
    w.line("fontPathName", "univers8b.ffn");
    w.line("foreColor", heading ? "0xff7a2a00" : b.inactive != 0 ? "0xff8a8a8a" : "0xff000000");
    w.line("backColor", "0x00000000");
    // A heading takes its text from the tab index held in its value; its binding is empty.
    w.line("stringID", heading ? kTabNameBase + static_cast<std::uint32_t>(page[i].value)
                               : b.label_id);
    w.line("align", 2);
    w.line("transon", "FADE");
    w.line("transoff", "SAME");
  }
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (!bindings[i].accessor) continue;
    w.begin(section++);
    w.line("id", "KVQ5.GOURAUDBOX");
    w.line("name", "ID_GOURAUDBOX");
    w.line("state", "normal");
    w.pos(96, 18 * i + 125);
    w.line("size", "230,13");
    w.line("cUL", "0x00ffffff");
    w.line("cUR", "0x80ffffff");
    w.line("cBL", "0x00ffffff");
    w.line("cBR", "0x80ffffff");
    w.line("transon", "FADE");
    w.line("transoff", "SAME");
    for (std::string_view key : {"ULoffX", "ULoffY", "URoffX", "URoffY", "BLoffX", "BLoffy",
                                 "BRoffX", "BRoffY", "swrenderoff"}) {
      w.line(key, 0);
    }
  }
  if (pages.size() > 1) {
    const bool last = page_index + 1 == pages.size();
    w.begin(section);
    w.line("id", "KVQ5.GOTOBUTTON");
    w.line("name", "ID_ENHMOREBUTTON");
    w.line("state", "normal");
    w.pos(453, 424);
    w.line("stringID", last ? kFirstPageId : kMoreId);
    w.line("destination", "");
    w.line("stemleftheight", 0);
    w.line("stemrightheight", 0);
    w.line("offset", 0);
    // The callback counts pages from 1 while page_index counts from 0. With three pages, index 0
    // gives ENHPAGE2, index 1 gives ENHPAGE3, and the last page goes back to ENHPAGE1.
    w.line("callback", fmt::format("ENHPAGE{}", last ? 1 : page_index + 2));
    w.line("transon", "FADE");
    w.line("transoff", "SAME");
    w.line("width", 126);
    w.line("height", 16);
    w.line("medium", 4);
    w.line("dropshadow", 2);
    w.line("maincolor", "0x00000000");
    w.line("hovercolor", "0x00000000");
    w.line("disabledcolor", "0x30FF0000");
    w.line("glintybox", 1);
  }
  return w.take();
}

std::string insert_layout_sections(std::string_view base, std::string_view generated) {
  // The closing bracket is part of the search text, so "[section.10]" is not taken for the first
  // section. Without a match the new sections go to the end.
  const std::size_t at = base.find("[section.1]");
  std::string out;
  if (at == std::string_view::npos) {
    out.reserve(base.size() + generated.size());
    out.append(base).append(generated);
    return out;
  }
  out.reserve(base.size() + generated.size() + 1);
  out.append(base.substr(0, at)).append(generated).append("\n").append(base.substr(at));
  return out;
}

// Maps "enhancements" to index 0 and "enhancements2.lay" to index 1, ignoring ASCII case in the
// prefix.
std::optional<std::size_t> enhancement_page_index(std::string_view name,
                                                  const EnhancementLevels& levels) {
  const std::string_view stem = layout_stem(name);
  constexpr std::string_view kPrefix = "enhancements";
  if (stem.size() < kPrefix.size() || !kvq_base::ascii::iequals(stem.substr(0, kPrefix.size()), kPrefix)) {
    return std::nullopt;
  }
  std::size_t index = 0;
  if (stem.size() > kPrefix.size()) {
    const auto number = parse_page_number(stem.substr(kPrefix.size()));
    // The first page has no number in its name, so "enhancements1" and "enhancements0" are
    // refused; this also keeps the subtraction below from wrapping.
    if (!number || *number < 2) return std::nullopt;
    index = static_cast<std::size_t>(*number - 1);
  }
  if (index >= enhancement_pages(levels).size()) return std::nullopt;
  return index;
}

std::optional<std::size_t> is_enhancement_page_layout(std::string_view name) {
  return enhancement_page_index(name, settings::current_enhancement_levels());
}

bool is_graphics_layout(std::string_view name) { return kvq_base::ascii::iequals(layout_stem(name), "graphics"); }

bool is_graphicstabs_layout(std::string_view name) {
  return kvq_base::ascii::iequals(layout_stem(name), "graphicstabs");
}

std::size_t current_enhancement_page() {
  const std::size_t count = enhancement_pages(settings::current_enhancement_levels()).size();
  if (count == 0) return 0;
  // Relaxed order is enough because the index is used by itself and announces no other data.
  return std::min(g_shown_page.load(std::memory_order_relaxed), count - 1);
}

void set_shown_enhancement_page(std::size_t index) {
  g_shown_page.store(index, std::memory_order_relaxed);
}

// The order is the priority. The folder from the environment comes first, then the "enhanced"
// places, then the "remaster" ones; with an executable folder that makes up to nine candidates,
// without one up to three.
std::vector<std::filesystem::path> remaster_dir_candidates(
    const std::optional<std::filesystem::path>& remaster_env, const std::filesystem::path& data_root,
    const std::optional<std::filesystem::path>& exe_dir) {
  std::vector<std::filesystem::path> candidates;
  if (remaster_env) candidates.push_back(*remaster_env / "layouts");
  for (std::string_view name : {"enhanced", "remaster"}) {
    candidates.push_back(data_root / name / "layouts");
    if (exe_dir) {
      candidates.push_back(*exe_dir / name / "layouts");
      candidates.push_back(*exe_dir / "../Resources" / name / "layouts");
      candidates.push_back(*exe_dir / "../.." / name / "layouts");
    }
  }
  return candidates;
}

std::optional<std::filesystem::path> first_existing_dir(
    const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    // With the error code a path that cannot be examined counts as no folder, and the search goes
    // on instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_remaster_dir(
    const kvq_assets::GameDataRoot& root, const kvq_platform::env::Environment& env,
    const std::optional<std::filesystem::path>& exe_dir) {
  std::optional<std::filesystem::path> remaster_env;
  if (auto dir = env.get("KVQ5_REMASTER_DIR")) remaster_env = std::filesystem::path(*dir);
  return first_existing_dir(remaster_dir_candidates(remaster_env, root.path, exe_dir));
}

}  // namespace kvq_game::enhanced::panel
