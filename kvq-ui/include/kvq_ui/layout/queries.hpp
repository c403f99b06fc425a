#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_assets/texture.hpp"
#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widget_kind.hpp"
#include "kvq_ui/text.hpp"
#include "kvq_renderer/images.hpp"

// Small questions the screen operations ask of a screen's elements, and the
// pictures of a decoded FSH file. Indices are own element indices unless
// said otherwise; results are in element order.
namespace kvq_game::layout::queries {

using records::ArtPicture;
using screen::Screen;
using widget_kind::WidgetKind;

// Every element of one of the kinds with its `accessor` (own, else its
// template's).
std::vector<std::pair<std::optional<std::string>, std::uint64_t>> kind_accessor_entries(
    const Screen& screen, std::span<const WidgetKind> kinds);

// Every KVQ5.CheckBox with an own, non-empty `boolaccessor`.
std::vector<std::pair<std::uint64_t, std::string>> checkbox_accessor_entries(const Screen& screen);

struct ElementSource {
  std::string text;
  std::uint64_t element = 0;
  bool from_othersource = false;
  friend bool operator==(const ElementSource&, const ElementSource&) = default;
};
// The own `othersource` when non-empty, else the own `accessor`.
std::optional<ElementSource> element_sources(const Screen& screen, std::uint64_t element);

// (element, name index) for each element whose own `name` equals one of the
// names without regard to ASCII case (the first such name).
std::vector<std::pair<std::uint64_t, std::uint64_t>> match_element_names(const Screen& screen,
                                                                         std::span<const std::string_view> names);
// Appends a panel's pairs with the panel's index offset added.
void offset_element_pairs(std::vector<std::pair<std::uint64_t, std::uint64_t>>& out,
                          std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs, std::uint64_t offset);

// The own non-empty `panel` of the element.
std::optional<std::string> element_panel_name(const Screen& screen, std::uint64_t element);

struct TabCandidate {
  float x = 0.0f, y = 0.0f;  // element_pos
  std::uint64_t element = 0;
  friend bool operator==(const TabCandidate&, const TabCandidate&) = default;
};
// Every tab button neither disabled nor hidden, for pad navigation.
std::vector<TabCandidate> pad_tab_candidates(const Screen& screen);

// Each index of the set naming an own element, with its position.
std::vector<std::pair<std::uint64_t, std::pair<float, float>>> element_positions_of(const Screen& screen,
                                                                                   const screen::ElementSet& set);

// Each index of `set` naming an own KVQ5.PANEL that is not in `excluded`.
std::vector<std::uint64_t> panel_elements_of(const Screen& screen, const screen::ElementSet& set,
                                             const screen::ElementSet& excluded);

// Every line of every entry wrapped at the list width less 8 in the font.
std::vector<std::string> wrap_list_entries(std::span<const std::string> entries, const text::FeFont& font,
                                           float list_width);

struct SweepTally {
  std::uint64_t count = 0;
  std::int32_t x = 0, y = 0;  // where the key was first seen
};
// "KEY  x12 e.g. (100,40)", in ascending key order.
std::vector<std::string> sweep_report_lines(std::span<const std::pair<std::string, SweepTally>> tally);

// (element, next frame) per playing movie, in map order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> movie_element_entries(const Screen& screen);

// The size of the first key the picture cache holds.
std::optional<std::pair<float, float>> first_cached_picture_size(const Screen& screen,
                                                                 std::span<const records::PictureKeyView> keys);

// Whether each element's class template lists the state "hover"; the hit
// test reads it.
std::vector<bool> element_hover_flags(const Screen& screen);

struct SublayoutElement {
  std::string_view class_name;  // KVQ5.PANEL or KVQ5.RADIOGROUP
  std::uint64_t element = 0;
  std::string file;  // the own non-empty `filename`
};
std::vector<SublayoutElement> collect_sublayout_elements(const Screen& screen);

// Sets the hit-test mode on the screen and every panel below it.
void set_hit_test_mode(Screen& screen, bool on);

// A `transon` or `transoff` word, trimmed, without regard to case: same 1,
// left 2, right 4, top 8, bottom 16, fade 32; anything else 0.
std::uint32_t parse_transition_directions(std::string_view text);

// The class name at a global element index; "?" past the last element.
std::string_view element_class_at(const Screen& screen, std::uint64_t global);

// The first entry named exactly `name`, uploaded when it has pixels.
std::optional<ArtPicture> named_fsh_picture(kvq_renderer::images::ImageUpload& upload,
                                            std::span<const kvq_assets::texture::DecodedTexture> entries,
                                            std::string_view name);
// Every entry with pixels, uploaded, in entry order.
std::vector<ArtPicture> fsh_pictures(kvq_renderer::images::ImageUpload& upload,
                                     std::span<const kvq_assets::texture::DecodedTexture> entries);
// One entry's first level as a one-level image; none without pixels.
std::optional<ArtPicture> upload_entry_picture(kvq_renderer::images::ImageUpload& upload,
                                               const kvq_assets::texture::DecodedTexture& entry);

// ---- the front end's element collectors ----
// Those over "screen and panels" report global element indexes (own
// elements first, then each panel's in key order, recursively); the others
// own positions. Class names compare byte for byte; nothing is cached.

struct ClassElement {
  std::uint64_t element = 0;
  std::int64_t number = 0;  // the own `number`, 0 when absent or not an integer
  friend bool operator==(const ClassElement&, const ClassElement&) = default;
};
std::vector<ClassElement> collect_class_elements(const Screen& screen, std::string_view class_name);

// KVQ5.CarSettingSlider elements with a non-empty own `accessor`.
std::vector<std::pair<std::uint64_t, std::string>> collect_car_setting_sliders(const Screen& screen);
// KVQ5.GouraudIndicatorBar elements with a source (`element_sources`), the
// element field holding the global index.
std::vector<ElementSource> collect_indicator_bars(const Screen& screen);

struct CarViewElement {
  std::uint64_t element = 0;
  std::optional<std::string> accessor, othersource;
  std::int64_t position_type = 0;  // `positiontype`, saturated; 0 when absent
  std::uint8_t fade = 0;           // the running transition's fade, 0 to 255
  bool damage = false;             // `damage` present and not 0
  friend bool operator==(const CarViewElement&, const CarViewElement&) = default;
};
// The KVQ5.3DCAR elements of the screen itself.
std::vector<CarViewElement> collect_car_views(const Screen& screen);
// The same appended to `out`; a list kept from frame to frame allocates only
// for texts too long to keep in place.
void append_car_views(const Screen& screen, std::vector<CarViewElement>& out);

struct CarLogoSource {
  std::uint64_t element = 0;
  std::optional<std::string> accessor, othersource;  // own, non-empty
  friend bool operator==(const CarLogoSource&, const CarLogoSource&) = default;
};
// The KVQ5.CarLogo elements of the screen itself.
std::vector<CarLogoSource> collect_car_logo_sources(const Screen& screen);
// The KVQ5.CHATDISPLAYBOX elements of the screen itself.
std::vector<std::uint64_t> chat_display_boxes(const Screen& screen);

}  // namespace kvq_game::layout::queries
