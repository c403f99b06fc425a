/*
 * Runs the parts shop, the repair list and the install list for the current garage car. The row
 * builders fill entries for display and refs of the same length, while the selections keep only
 * row numbers, so an action rebuilds its rows and looks the number up in refs. run_shop_action
 * receives the button callbacks: it first ties the lists to the current car, then edits them or
 * calls the career's shop functions. Pending sales name a spare by its index in career.spares, so
 * fitting or removing a part also has to correct the shopping list.
 */
#include "open_driftmoor/app/shop.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <utility>

#include "kvq_game/career/economy.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/shop/parts_rows.hpp"

namespace open_driftmoor::app::shop {
namespace {

namespace cat = kvq_game::career::catalogues;
namespace ks = kvq_game::career::shop;
using fe_lists::HeadingItem;
using fe_lists::ListItem;
using fe_lists::RowItem;
using fe_lists::track_records::ListCell;
using kvq_game::career::catalogues::PartRecord;
using parts_rows::part_name_text;
using parts_rows::text_or_empty;

constexpr std::uint32_t kAllPartsTitleText = 2550;
constexpr std::uint32_t kSparesTitleText = 2551;
constexpr std::uint32_t kFittedText = 2552;
constexpr std::uint32_t kInStockText = 2565;

// Emits the category headers and part rows of one list.
template <class Ref>
class ShopRowWriter {
 public:
  // The writer keeps references, so the output and the texts must outlive it. headers_ carries its
  // state from part to part, which is why the catalogue and the spares sections each make a writer
  // of their own.
  ShopRowWriter(ShopListRows<Ref>& out, const FeStringTables& texts) : out_(out), texts_(texts) {}

  void part(const PartRecord& part, std::string first, ListCell second, Ref ref, Ref header_ref) {
    // A heading is added with a ref of its own, so entries and refs grow together: a part that
    // opens a category adds two of each, any other part one. A category id of 0 gives a heading
    // without text.
    if (const auto id = headers_.before(cat::part_category(part))) {
      out_.entries.emplace_back(HeadingItem{*id == 0 ? std::string() : text_or_empty(texts_, *id), 0});
      out_.refs.push_back(header_ref);
    }
    RowItem row;
    row.row.cells.reserve(2);
    row.row.cells.push_back(ListCell{"", std::move(first), 3.0f});
    row.row.cells.push_back(std::move(second));
    out_.entries.emplace_back(std::move(row));
    out_.refs.push_back(std::move(ref));
  }
  void part(const PartRecord& p, std::string first, ListCell second, Ref ref) {
    // The copy is taken before ref is moved from. The heading thus carries the same ref as the
    // part below it, and choosing the heading acts on that part.
    Ref header_ref = ref;
    part(p, std::move(first), std::move(second), std::move(ref), std::move(header_ref));
  }

 private:
  ShopListRows<Ref>& out_;
  const FeStringTables& texts_;
  parts_rows::CategoryHeaders headers_;
};

ListCell money_cell(std::string_view element, std::int64_t amount, float offset) {
  return ListCell{std::string(element), std::to_string(amount), offset};
}

// The first "%s" replaced by the name as it stands: neither is a format.
std::string replace_first_placeholder(std::string text, std::string_view name) {
  // Only the first placeholder counts: "%s or %s" with the name A gives "A or %s". A text without
  // one comes back unchanged, and a "%s" inside the name is not expanded.
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

enum class RowKind : std::uint8_t { Neither, Buy, Sell };

// part_id has a meaning only for Buy and spare only for Sell. The default stands for a row that
// can be neither bought nor sold.
struct Classified {
  RowKind kind = RowKind::Neither;
  std::int16_t part_id = 0;
  std::size_t spare = 0;
};

// A category row stands for the first part or spare row after it.
Classified classify_row(const ShopListRows<ShopRowRef>& rows, std::uint64_t index) {
  // The search starts at the chosen row and moves down only over category rows. With a title at 0,
  // a category at 1 and part 57 at 2, the indexes 1 and 2 both give Buy with 57, while index 0
  // gives Neither.
  for (std::size_t i = static_cast<std::size_t>(index); i < rows.refs.size(); ++i) {
    const auto& ref = rows.refs[i];
    if (const auto* p = std::get_if<CataloguePartRow>(&ref)) return {RowKind::Buy, p->part_id, 0};
    if (const auto* s = std::get_if<SpareRow>(&ref)) return {RowKind::Sell, 0, s->spare};
    // A title ends the search, so a category at the end of one section cannot pick a row of the
    // next.
    if (std::holds_alternative<TitleRow>(ref)) return {};
    if (i != index && !std::holds_alternative<CategoryRow>(ref)) return {};
  }
  return {};
}

Classified classify_selection(const std::optional<ShopListRows<ShopRowRef>>& rows,
                              std::optional<std::uint64_t> selection) {
  // A selection can outlast the list it was made in, so a row number past the end counts as no
  // selection.
  if (!rows || !selection || *selection >= rows->refs.size()) return {};
  return classify_row(*rows, *selection);
}

bool spare_equals(const kvq_game::career::record::SparePart& spare, const ks::InstalledSpare& item) {
  // The states are compared by their bits, so only an exact copy matches: 0.0 and -0.0 differ, and
  // a NaN equals the same NaN.
  return spare.id == item.part_id && std::bit_cast<std::uint32_t>(spare.state) == std::bit_cast<std::uint32_t>(item.state);
}

// The last spare takes over the fitted-spare items that describe it.
void apply_newest_spare_rule(PartsShopState& shop, const Career& career) {
  // Only the last spare is looked at, so this may be called only right after a part has come back
  // as a spare. A pending sale whose part was meanwhile fitted to the car then refers to a spare
  // index again.
  if (career.spares.empty()) return;
  const std::size_t last = career.spares.size() - 1;
  for (auto& item : shop.shopping_list) {
    if (const auto* fitted = std::get_if<ks::InstalledSpare>(&item); fitted && spare_equals(career.spares[last], *fitted))
      item = ks::SellSpare{last};
  }
}

}  // namespace

void rekey_lists(PartsShopState& shop, std::optional<std::size_t> car) {
  // The flag keeps "no car" apart from the first car: without a car the key is {false, 0}, for
  // garage index 0 it is {true, 0}.
  const ListKey key{car.has_value(), car.value_or(0)};
  // The lists and their row numbers belong to one car, so another key empties them. The shopping
  // and the repair list keep separate keys, and the install selection goes with the shopping list.
  if (shop.shopping_key != key) {
    shop.shopping_list.clear();
    shop.shopping_selection = {};
    shop.install_selection = {};
    shop.shopping_key = key;
  }
  if (shop.repair_key != key) {
    shop.repair_list.clear();
    shop.damage_selection = {};
    shop.repair_selection = {};
    shop.repair_key = key;
  }
}

namespace {

ShopOutcome add_repair(PartsShopState& shop, const ShopCareer& c, std::size_t car, const FeStringTables& texts,
                       bool replace) {
  if (shop.damage_selection.active) {
    const auto rows = build_damage_repair_rows(c, texts);
    if (shop.damage_selection.row < rows.refs.size()) {
      const std::size_t before = shop.repair_list.size();
      ks::add_part_to_repair_list(c.career, c.catalogues, car, shop.repair_list,
                                  rows.refs[static_cast<std::size_t>(shop.damage_selection.row)], replace);
      // The selection is a row number in the repair list, so it is dropped once the list has
      // changed in length. A call that added nothing leaves it alone.
      if (shop.repair_list.size() != before) shop.repair_selection = {};
    }
  }
  // The damage selection is used up by the action, even when its row no longer existed.
  shop.damage_selection = {};
  return ShopOutcome::Handled;
}

ShopOutcome install_selected(PartsShopState& shop, Career& career, const GameCatalogues& catalogues, std::size_t car,
                             std::size_t selected, const FeStringTables& texts) {
  const ShopCareer c{career, catalogues, selected};
  const auto entry = selected_install_entry(shop, c, texts);
  if (const auto* stock = entry ? std::get_if<ks::InStock>(&*entry) : nullptr) {
    const std::size_t g = stock->spare;
    const std::size_t spares_before = career.spares.size();
    // The copy has to be taken before install_part, which removes the spare from the career. Its
    // id and state are needed afterwards to describe a sale that pointed at it. An index out of
    // range leaves the copy empty.
    const std::optional<kvq_game::career::record::SparePart> spare =
        g < career.spares.size() ? std::optional(career.spares[g]) : std::nullopt;
    // The sales are corrected only after a successful install. A refused one leaves the spares,
    // and so their indexes, as they were.
    if (ks::install_part(career, catalogues, car, g) && spare) {
      // Taking out spare g moves every later spare down by one. With g = 1 and pending sales of 0,
      // 1 and 3, the sale of 0 stays, 1 becomes an InstalledSpare with the copied id and state,
      // and 3 becomes 2. This has to come before the newest-spare rule, which writes an index that
      // is already final.
      for (auto& item : shop.shopping_list) {
        auto* sale = std::get_if<ks::SellSpare>(&item);
        if (sale == nullptr) continue;
        if (sale->spare == g)
          item = ks::InstalledSpare{spare->id, spare->state};
        else if (sale->spare > g)
          --sale->spare;
      }
      // The replaced part went back as the newest spare.
      if (career.spares.size() == spares_before) apply_newest_spare_rule(shop, career);
    }
  }
  shop.install_selection = {};
  return ShopOutcome::Handled;
}

ShopOutcome uninstall_selected(PartsShopState& shop, Career& career, const GameCatalogues& catalogues,
                               std::size_t car, std::size_t selected, const FeStringTables& texts) {
  const ShopCareer c{career, catalogues, selected};
  const auto entry = selected_install_entry(shop, c, texts);
  if (const auto* fitted = entry ? std::get_if<ks::Fitted>(&*entry) : nullptr) {
    const std::size_t spares_before = career.spares.size();
    ks::uninstall_part(career, catalogues, car, fitted->part_id);
    // A larger count shows that the part came back as a spare. Otherwise the last spare is an
    // older one and must not take over a pending sale.
    if (career.spares.size() > spares_before) apply_newest_spare_rule(shop, career);
  }
  shop.install_selection = {};
  return ShopOutcome::Handled;
}

}  // namespace

std::optional<std::size_t> current_car(const Career& career, std::size_t selected) {
  if (career.garage.empty()) return std::nullopt;
  // An index past the end is limited to the last car: 5 in a garage of three cars gives 2.
  return std::min(selected, career.garage.size() - 1);
}

std::optional<ShopListRows<ShopRowRef>> build_parts_shop_rows(const ShopCareer& c, const FeStringTables& texts,
                                                              std::uint16_t sections) {
  const auto car = current_car(c.career, c.selected);
  if (!car || c.catalogues.cars.empty()) return std::nullopt;
  const auto* entry = cat::find_car(c.catalogues, c.career.garage[*car].car_id);
  if (entry == nullptr) return std::nullopt;
  // The two open flags share one word, the catalogue in the low byte and the spares in the high
  // byte. 0x0100 closes the catalogue and opens the spares.
  const auto catalogue_open = static_cast<std::uint8_t>(sections & 0xFF);
  const auto spares_open = static_cast<std::uint8_t>(sections >> 8);

  ShopListRows<ShopRowRef> out;
  out.entries.emplace_back(
      HeadingItem{replace_first_placeholder(text_or_empty(texts, kAllPartsTitleText), entry->name), catalogue_open});
  // A title row stays even when its section is closed, but the rows below it are missing. Row
  // numbers therefore depend on sections, and a selection must be read with the same value the
  // list was shown with.
  out.refs.emplace_back(TitleRow{});
  const std::uint16_t year = c.career.year;
  if (catalogue_open != 0) {
    ShopRowWriter<ShopRowRef> w(out, texts);
    for (const PartRecord* part : kvq_game::career::economy::parts_fitting_car(c.career, c.catalogues, *entry))
      w.part(*part, part_name_text(*part, texts), money_cell("ID_PRICEPOS", ks::part_price_in_year(*part, year), -4.0f),
             CataloguePartRow{cat::part_id(*part)}, CategoryRow{});
  }
  out.entries.emplace_back(HeadingItem{text_or_empty(texts, kSparesTitleText), spares_open});
  out.refs.emplace_back(TitleRow{});
  if (spares_open != 0) {
    ShopRowWriter<ShopRowRef> w(out, texts);
    for (std::size_t i = 0; i < c.career.spares.size(); ++i) {
      // SpareRow keeps the index in career.spares and not the row's place in the list. If spare 0
      // is a body kit and spare 1 is an ordinary part, the first spare row refers to 1.
      const auto& spare = c.career.spares[i];
      const PartRecord* part = cat::find_part(c.catalogues, spare.id);
      if (part == nullptr || cat::is_body_kit(*part)) continue;
      w.part(*part, part_name_text(*part, texts),
             money_cell("ID_PRICEPOS", ks::spare_sale_value(*part, spare.state, year), -4.0f), SpareRow{i},
             CategoryRow{});
    }
  }
  return out;
}

// Refs are part ids here, and a heading carries the id of the first part below it. Fitted ids that
// are not in the catalogues get no row, so a row number is not an index into the car's parts.
ShopListRows<std::int16_t> build_damage_repair_rows(const ShopCareer& c, const FeStringTables& texts) {
  ShopListRows<std::int16_t> out;
  const auto car = current_car(c.career, c.selected);
  if (!car) return out;
  ShopRowWriter<std::int16_t> w(out, texts);
  for (const std::int16_t id : c.career.garage[*car].parts) {
    const PartRecord* part = cat::find_part(c.catalogues, id);
    if (part == nullptr) continue;
    const float state = kvq_game::career::economy::part_state_of(c.career, *car, *part);
    w.part(*part, text_or_empty(texts, cat::part_name_text_id(*part)),
           ListCell{"ID_DAMAGEPOS", std::to_string(ks::whole(state)) + " %", 3.0f}, id);
  }
  return out;
}

// Each ref is the item's index in the shopping list. Items without a known part get no row, so
// removing by row has to go through refs.
ShopListRows<std::size_t> build_shopping_list_rows(const PartsShopState& shop, const ShopCareer& c,
                                                   const FeStringTables& texts) {
  ShopListRows<std::size_t> out;
  ShopRowWriter<std::size_t> w(out, texts);
  for (std::size_t i = 0; i < shop.shopping_list.size(); ++i) {
    const auto& item = shop.shopping_list[i];
    const PartRecord* part = ks::shopping_item_part(c.career, c.catalogues, item);
    if (part == nullptr) continue;
    w.part(*part, part_name_text(*part, texts),
           money_cell("ID_PRICEPOS", ks::shopping_item_value(c.career, c.catalogues, item), -0.0f), i);
  }
  return out;
}

ShopListRows<std::size_t> build_repair_list_rows(const PartsShopState& shop, const ShopCareer& c,
                                                 const FeStringTables& texts) {
  ShopListRows<std::size_t> out;
  const auto car = current_car(c.career, c.selected);
  if (!car) return out;
  ShopRowWriter<std::size_t> w(out, texts);
  for (std::size_t i = 0; i < shop.repair_list.size(); ++i) {
    // The cost below depends on the item's replace flag, so the same part can show one price for
    // fixing and another for replacing.
    const auto& item = shop.repair_list[i];
    const PartRecord* part = cat::find_part(c.catalogues, item.part_id);
    if (part == nullptr) continue;
    w.part(*part, part_name_text(*part, texts),
           money_cell("ID_COSTPOS", ks::repair_cost(c.career, c.catalogues, *car, item.part_id, item.replace), -0.0f),
           i);
  }
  return out;
}

ShopListRows<InstallEntry> build_install_list_rows(const ShopCareer& c, const FeStringTables& texts) {
  ShopListRows<InstallEntry> out;
  const auto car = current_car(c.career, c.selected);
  if (!car) return out;
  ShopRowWriter<InstallEntry> w(out, texts);
  for (const auto& entry : ks::shop_part_list(c.career, c.catalogues, *car)) {
    const PartRecord* part = nullptr;
    if (const auto* fitted = std::get_if<ks::Fitted>(&entry)) {
      part = cat::find_part(c.catalogues, fitted->part_id);
    } else if (const auto& stock = std::get<ks::InStock>(entry); stock.spare < c.career.spares.size()) {
      part = cat::find_part(c.catalogues, c.career.spares[stock.spare].id);
    }
    // Covers both an id that the catalogues do not know and a stock entry whose spare index is out
    // of range, since part is still null in that case.
    if (part == nullptr) continue;
    const bool in_stock = std::holds_alternative<ks::InStock>(entry);
    ListCell second{"ID_INSTALLYPOS", text_or_empty(texts, in_stock ? kInStockText : kFittedText), 3.0f};
    if (in_stock) second.display_b = 128;
    w.part(*part, part_name_text(*part, texts), std::move(second), entry);
  }
  return out;
}

void refresh_shop_buttons(const PartsShopState& shop, const ShopCareer& c, const FeStringTables& texts,
                          std::uint16_t sections, std::optional<std::uint64_t> selection,
                          kvq_game::layout::screen::Screen& screen) {
  // The order of these names is shared with enabled below: find_elements_by_name returns the
  // position in kNames as the second value, and that position picks the flag. A name added or
  // moved here needs the same change there.
  static constexpr std::array<std::string_view, 10> kNames{
      "ID_BUYPARTBUTTON", "ID_PARTDESCRIPBUTTON", "ID_SELLPARTBUTTON", "ID_PURCHASEPART", "ID_REMOVEFROMLIST",
      "ID_FIXPART",       "ID_REPLACEPART",       "ID_ACCEPT",         "ID_REMOVEITEM",   "ID_CLEARLIST"};
  const auto kind = classify_selection(build_parts_shop_rows(c, texts, sections), selection).kind;
  const bool buyable = kind == RowKind::Buy;
  const bool sellable = kind == RowKind::Sell;
  const auto found = kvq_game::layout::buttons::find_elements_by_name(screen, kNames);
  // Position 7 is ID_ACCEPT. A screen that has this button works on the repair list, so its
  // ID_CLEARLIST follows that list; on other screens the same button follows the shopping list.
  const bool has_accept = std::any_of(found.begin(), found.end(), [](const auto& f) { return f.second == 7; });
  const std::array<bool, 10> enabled{buyable,
                                     buyable,
                                     sellable,
                                     !shop.shopping_list.empty(),
                                     shop.shopping_selection.active,
                                     shop.damage_selection.active,
                                     shop.damage_selection.active,
                                     !shop.repair_list.empty(),
                                     shop.repair_selection.active,
                                     has_accept ? !shop.repair_list.empty() : !shop.shopping_list.empty()};
  for (const auto& [index, which] : found)
    kvq_game::layout::state::set_element_disabled(screen, index, !enabled[static_cast<std::size_t>(which)]);
}

// The result tells whether the list name belongs to the shop, not whether the row was selected. A
// refused row in the damage list still returns true; false is left for unknown lists.
bool select_shop_list_row(PartsShopState& shop, const ShopCareer* c, const FeStringTables& texts,
                          std::string_view list, std::uint64_t row) {
  if (list == "Parts.InstallList") {
    shop.install_selection = {true, row};
  } else if (list == "Parts.ShoppingList") {
    shop.shopping_selection = {true, row};
  } else if (list == "Parts.RepairShoppingList") {
    shop.repair_selection = {true, row};
  } else if (list == "Parts.OwnedDamageRepairList") {
    // Without career data the row cannot be checked and is taken as it is. add_repair tests the
    // range again before it uses the number.
    if (c == nullptr) {
      shop.damage_selection = {true, row};
      return true;
    }
    const auto car = current_car(c->career, c->selected);
    if (!car) return true;
    const auto rows = build_damage_repair_rows(*c, texts);
    if (row >= rows.refs.size()) return true;
    const std::int16_t id = rows.refs[static_cast<std::size_t>(row)];
    const PartRecord* part = cat::find_part(c->catalogues, id);
    if (part == nullptr) return true;
    const bool damaged = kvq_game::career::economy::part_state_of(c->career, *car, *part) != 0.0f;
    const bool listed = std::any_of(shop.repair_list.begin(), shop.repair_list.end(),
                                    [id](const ks::RepairItem& r) { return r.part_id == id; });
    // An undamaged part, or one already on the repair list, leaves the former selection in place.
    if (damaged && !listed) shop.damage_selection = {true, row};
  } else {
    return false;
  }
  return true;
}

ShopOutcome run_shop_action(PartsShopState& shop, Career& career, const GameCatalogues& catalogues,
                            std::size_t selected, const FeStringTables& texts, std::uint16_t sections,
                            std::optional<std::uint64_t>& selection, std::string_view callback) {
  const auto car = current_car(career, selected);
  // This runs before any callback is looked at, so no action can work on lists made for another
  // car. It also happens for a callback that turns out not to be a shop action.
  rekey_lists(shop, car);
  const ShopCareer c{career, catalogues, selected};
  // Gives true when there is no current car. The branches that depend on one then return
  // NotShopAction before they dereference car.
  const auto needs_car = [&] { return !car.has_value(); };

  if (callback == "fixpart" || callback == "replacepart") {
    if (needs_car()) return ShopOutcome::NotShopAction;
    return add_repair(shop, c, *car, texts, callback == "replacepart");
  }
  if (callback == "clearlist") {
    shop.repair_list.clear();
    shop.repair_selection = {};
    return ShopOutcome::Handled;
  }
  if (callback == "removeitem") {
    if (shop.repair_selection.active) {
      // The selected row may be a heading or stand behind items that were skipped, so the rows are
      // rebuilt and the ref supplies the index to erase.
      const auto rows = build_repair_list_rows(shop, c, texts);
      if (shop.repair_selection.row < rows.refs.size()) {
        const std::size_t item = rows.refs[static_cast<std::size_t>(shop.repair_selection.row)];
        if (item < shop.repair_list.size()) shop.repair_list.erase(shop.repair_list.begin() + static_cast<std::ptrdiff_t>(item));
      }
    }
    shop.repair_selection = {};
    return ShopOutcome::Handled;
  }
  if (callback == "acceptlist") {
    if (needs_car()) return ShopOutcome::NotShopAction;
    // A refusal returns before the selection is cleared, so the player's marked row stays.
    if (!ks::repair_parts(career, catalogues, *car, shop.repair_list)) return ShopOutcome::Refused;
    shop.repair_selection = {};
    return ShopOutcome::Handled;
  }
  if (callback == "INSTALLPART") {
    if (needs_car()) return ShopOutcome::NotShopAction;
    return install_selected(shop, career, catalogues, *car, selected, texts);
  }
  if (callback == "UNINSTALLPART") {
    if (needs_car()) return ShopOutcome::NotShopAction;
    return uninstall_selected(shop, career, catalogues, *car, selected, texts);
  }
  if (callback == "BUYPARTCALLBACK" || callback == "SELLPARTCALLBACK") {
    // Built with the caller's sections value, so the row number means the same row as in the list
    // on screen. Without a car, or with one the catalogues do not know, there are no rows and the
    // callback is not handled.
    const auto rows = build_parts_shop_rows(c, texts, sections);
    if (!rows) return ShopOutcome::NotShopAction;
    const auto picked = classify_selection(rows, selection);
    if (callback == "BUYPARTCALLBACK" && picked.kind == RowKind::Buy) {
      ks::add_to_shopping_list(career, catalogues, shop.shopping_list, ks::Buy{picked.part_id});
      // The shop row is released only when it suited the button. Buying with a spare selected
      // changes nothing, keeps the selection and still counts as handled.
      selection.reset();
    } else if (callback == "SELLPARTCALLBACK" && picked.kind == RowKind::Sell) {
      ks::add_to_shopping_list(career, catalogues, shop.shopping_list, ks::SellSpare{picked.spare});
      selection.reset();
    }
    return ShopOutcome::Handled;
  }
  if (callback == "PURCHASECALLBACK") {
    if (!ks::checkout_shopping_list(career, catalogues, shop.shopping_list)) return ShopOutcome::Refused;
    shop.shopping_selection = {};
    return ShopOutcome::Handled;
  }
  if (callback == "CLEARLISTCALLBACK") {
    shop.shopping_list.clear();
    shop.shopping_selection = {};
    return ShopOutcome::Handled;
  }
  if (callback == "REMOVEITEMCALLBACK") {
    if (shop.shopping_selection.active) {
      const auto rows = build_shopping_list_rows(shop, c, texts);
      if (shop.shopping_selection.row < rows.refs.size()) {
        const std::size_t item = rows.refs[static_cast<std::size_t>(shop.shopping_selection.row)];
        if (item < shop.shopping_list.size()) {
          shop.shopping_list.erase(shop.shopping_list.begin() + static_cast<std::ptrdiff_t>(item));
          // Here the selection is dropped only when an item was really erased, whereas removeitem
          // above drops it in every case.
          shop.shopping_selection = {};
        }
      }
    }
    return ShopOutcome::Handled;
  }
  return ShopOutcome::NotShopAction;
}

std::optional<InstallEntry> selected_install_entry(const PartsShopState& shop, const ShopCareer& c,
                                                   const FeStringTables& texts) {
  if (!shop.install_selection.active) return std::nullopt;
  const auto rows = build_install_list_rows(c, texts);
  // The install list changes as parts are fitted or removed, so a stored row can lie past its end
  // and then selects nothing.
  if (shop.install_selection.row >= rows.refs.size()) return std::nullopt;
  // The entry is returned by value, because the rows it comes from end with this function.
  return rows.refs[static_cast<std::size_t>(shop.install_selection.row)];
}

}  // namespace open_driftmoor::app::shop
