// The parts shop screen: its five lists, buttons, row clicks and callbacks,
// and the garage's parts rows and repair groups.
#include "open_driftmoor/app/shop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/shop/parts_rows.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace shop_test {
namespace {

namespace sh = open_driftmoor::app::shop;
namespace ks = kvq_game::career::shop;
namespace rec = kvq_game::career::record;
namespace fl = open_driftmoor::app::fe_lists;
using kvq_testkit::career_model::CarSpec;
using kvq_testkit::career_model::PartSpec;
using Screen = kvq_game::layout::screen::Screen;

// The label is made from the id, so part 5 shows as "L5". The initial state is the damage in
// percent that a list shows when the car has no entry of its own for the part.
PartSpec part(std::int16_t id, std::int16_t category, std::string kind, std::uint32_t price,
              float initial_state = 0.0f) {
  PartSpec p;
  p.id = id;
  p.category = category;
  p.kind = std::move(kind);
  p.label = "L" + std::to_string(id);
  p.base_price = price;
  p.initial_state = initial_state;
  return p;
}

// A row's texts: a heading's text, or the two cells' texts joined by "|".
std::string row_text(const fl::ListItem& item) {
  // The brackets keep an empty heading visible as "[]", so that it cannot be mistaken for a row
  // without text.
  if (const auto* h = std::get_if<fl::HeadingItem>(&item)) return "[" + h->text + "]";
  const auto& cells = std::get<fl::RowItem>(item).row.cells;
  std::string out;
  // The bar is added only once some text is there, so an empty first cell leaves no leading bar.
  for (const auto& c : cells) out += (out.empty() ? "" : "|") + c.text;
  return out;
}
std::vector<std::string> texts_of(const std::vector<fl::ListItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(row_text(i));
  return out;
}

// Parts: 1 engine 1000, 2 brakes 500, 3 and 4 bodywork (categories 6 and
// 7), 5 and 6 of no category, 8 the body kit, 9 a second engine. Car 7
// takes 1 to 6 and 8.
struct ShopFixture : ::testing::Test {
  kvq_game::career::catalogues::GameCatalogues c = kvq_testkit::career_model::catalogues(
      {part(1, 1, "Engine", 1000), part(2, 2, "Brakes", 500, 20.0f), part(3, 6, "Panel", 100),
       part(4, 7, "Panel", 200), part(5, 0, "Misc", 10), part(6, 0, "Misc", 20), part(8, 10, "Body", 300),
       part(9, 1, "Engine", 3000)},
      {[] {
        CarSpec car;
        car.id = 7;
        // The name holds format signs of its own, to show that they are not expanded when the name
        // is put into the title.
        car.name = "Car %d%s";
        car.fitting = {1, 2, 3, 4, 5, 6, 8};
        return car;
      }()});
  rec::Career career;
  kvq_formats::fe_strings::FeStringTables texts;
  sh::PartsShopState shop;
  // The chosen row of the all-parts list. run_shop_action() takes it by reference and clears it
  // when a buy or sell uses the row.
  std::optional<std::uint64_t> selection;

  void SetUp() override {
    career.year = 1950;
    career.money = 100000;
    // Ties each part to its name text: part 5 points at text 9005, which is "N5", so a full row
    // reads "L5 N5".
    for (auto& p : c.parts) p.word_4 = 9000u + p.part_id;
    texts.fe_texts = {{2550, "Parts for %s (%s)"}, {2551, "Spares"}, {2552, "Fitted"}, {2565, "Stock"},
                      {2554, "Engine"},             {2555, "Brakes"}, {2559, "Body"},   {810, "No"}};
    for (int id = 1; id <= 9; ++id) texts.fe_texts[9000u + id] = "N" + std::to_string(id);
    own({1, 2});
  }
  // The reference points into the garage vector, so another own() may invalidate it.
  rec::OwnedCar& own(std::vector<std::int16_t> parts) {
    auto& car = career.garage.emplace_back();
    car.car_id = 7;
    car.parts = std::move(parts);
    return car;
  }
  sh::ShopCareer view(std::size_t selected = 0) const { return {career, c, selected}; }
  // The sections word opens the two halves of the all-parts list: the low byte the catalogue, the
  // high byte the spares. The default 0x0101 opens both.
  sh::ShopOutcome act(std::string_view name, std::size_t selected = 0, std::uint16_t sections = 0x0101) {
    return sh::run_shop_action(shop, career, c, selected, texts, sections, selection, name);
  }
};

TEST_F(ShopFixture, AllPartsListsTheCatalogueThenTheSpares) {
  // Of the four spares two get a row: 8 is in category 10, which this list leaves out, and 99 is
  // not in the catalogue. An undamaged spare is priced at 80 percent, 800 for the engine of 1000,
  // while the brakes at 50 percent damage are worth 0.
  career.spares = {{2, 50.0f}, {8, 0.0f}, {99, 0.0f}, {1, 0.0f}};
  const auto rows = sh::build_parts_shop_rows(view(), texts, 0x0101);
  ASSERT_TRUE(rows);
  // The car's name goes in as it stands; only the first "%s" is replaced.
  EXPECT_EQ(texts_of(rows->entries),
            (std::vector<std::string>{"[Parts for Car %d%s (%s)]", "[]", "L5 N5|10", "L6 N6|20", "[Engine]",
                                      "L1 N1|1000", "[Brakes]", "L2 N2|500", "[Body]", "L3 N3|100", "L4 N4|200",
                                      "[Spares]", "[Brakes]", "L2 N2|0", "[Engine]", "L1 N1|800"}));
  // Entries and refs run in parallel, and a click is resolved through the ref at its row index. A
  // row added to one must be added to the other.
  ASSERT_EQ(rows->refs.size(), rows->entries.size());
  EXPECT_EQ(rows->refs[0], sh::ShopRowRef(sh::TitleRow{}));
  EXPECT_EQ(rows->refs[1], sh::ShopRowRef(sh::CategoryRow{}));
  EXPECT_EQ(rows->refs[2], sh::ShopRowRef(sh::CataloguePartRow{5}));  // the fitting parts' own order
  EXPECT_EQ(rows->refs[11], sh::ShopRowRef(sh::TitleRow{}));
  EXPECT_EQ(rows->refs[13], sh::ShopRowRef(sh::SpareRow{0}));
  // The ref is the spare's position in career.spares, not its rank among the rows shown, so the
  // two skipped spares still count.
  EXPECT_EQ(rows->refs[15], sh::ShopRowRef(sh::SpareRow{3}));
  const auto& price = std::get<fl::RowItem>(rows->entries[2]).row.cells[1];
  EXPECT_EQ(price.element, "ID_PRICEPOS");
  EXPECT_EQ(price.offset, -4.0f);
  EXPECT_EQ(price.display_b, 255);
  EXPECT_FALSE(price.number);
  EXPECT_EQ(std::get<fl::HeadingItem>(rows->entries[0]).flag, 1);

  // Closed sections keep only their titles, with their flags.
  const auto closed = sh::build_parts_shop_rows(view(), texts, 0x0100);
  ASSERT_TRUE(closed);
  // Just the catalogue half is closed here. Its title stays, and with the spares title, two
  // headings and two spare rows that makes 6.
  EXPECT_EQ(closed->entries.size(), 6u);
  EXPECT_EQ(std::get<fl::HeadingItem>(closed->entries[0]).flag, 0);
}

TEST_F(ShopFixture, OtherListsRowsAndReferences) {
  auto& car = career.garage[0];
  // The percentage is cut, not rounded: 37.9 shows as 37.
  car.part_state = {{1, 37.9f}};
  const auto damage = sh::build_damage_repair_rows(view(), texts);
  // The brakes have no entry: their initial state shows.
  EXPECT_EQ(texts_of(damage.entries), (std::vector<std::string>{"[Engine]", "N1|37 %", "[Brakes]", "N2|20 %"}));
  // A heading carries the id of the part below it, so a click on the heading picks that part.
  EXPECT_EQ(damage.refs, (std::vector<std::int16_t>{1, 1, 2, 2}));

  // Part 77 is not in the catalogue and gets no row, yet it keeps its place in the list: the refs
  // are list positions and go from 0 to 2. Buying shows as a negative amount and selling as a
  // positive one, here 80 percent of 500. Part 9 is listed although it does not fit the car.
  shop.shopping_list = {ks::Buy{9}, ks::Buy{77}, ks::SellSpare{0}};
  career.spares = {{2, 0.0f}};
  const auto shopping = sh::build_shopping_list_rows(shop, view(), texts);
  EXPECT_EQ(texts_of(shopping.entries), (std::vector<std::string>{"[Engine]", "L9 N9|-3000", "[Brakes]", "L2 N2|400"}));
  EXPECT_EQ(shopping.refs, (std::vector<std::size_t>{0, 0, 2, 2}));

  shop.repair_list = {{2, false}};
  const auto repair = sh::build_repair_list_rows(shop, view(), texts);
  ASSERT_EQ(repair.entries.size(), 2u);
  EXPECT_EQ(std::get<fl::RowItem>(repair.entries[1]).row.cells[1].element, "ID_COSTPOS");

  // A spare of the brakes that are already fitted is in stock, so the list shows both kinds.
  // In-stock rows are told apart by their text and by a display_b of 128 in place of 255.
  const auto install = sh::build_install_list_rows(view(), texts);
  ASSERT_FALSE(install.entries.empty());
  bool stock_seen = false;
  for (std::size_t i = 0; i < install.entries.size(); ++i) {
    const auto* row = std::get_if<fl::RowItem>(&install.entries[i]);
    if (row == nullptr) continue;
    const bool in_stock = std::holds_alternative<ks::InStock>(install.refs[i]);
    EXPECT_EQ(row->row.cells[1].text, in_stock ? "Stock" : "Fitted");
    EXPECT_EQ(row->row.cells[1].display_b, in_stock ? 128 : 255);
    stock_seen = stock_seen || in_stock;
  }
  EXPECT_TRUE(stock_seen);
}

TEST_F(ShopFixture, EmptyGarageAndAnIndexPastIt) {
  own({9});
  // Past the end: the last car.
  EXPECT_EQ(sh::build_damage_repair_rows(view(5), texts).refs, (std::vector<std::int16_t>{9, 9}));

  shop.shopping_list = {ks::Buy{1}};
  // The key says that the lists belong to car 1. The calls below are for car 0, which makes them
  // out of date.
  shop.shopping_key = {true, 1};
  career.garage.clear();
  // This list reports an empty garage with no value at all, while the other three come back as
  // empty lists.
  EXPECT_FALSE(sh::build_parts_shop_rows(view(), texts, 0x0101));
  EXPECT_TRUE(sh::build_damage_repair_rows(view(), texts).entries.empty());
  EXPECT_TRUE(sh::build_repair_list_rows(shop, view(), texts).entries.empty());
  EXPECT_TRUE(sh::build_install_list_rows(view(), texts).entries.empty());
  selection = 2;
  // With no car there is nothing to buy for, so the callback is not taken as a shop action, even
  // though it has already changed the lists.
  EXPECT_EQ(act("BUYPARTCALLBACK"), sh::ShopOutcome::NotShopAction);
  // That callback re-keyed the lists first: the other car's list is gone.
  EXPECT_TRUE(shop.shopping_list.empty());
  EXPECT_EQ(act("fixpart"), sh::ShopOutcome::NotShopAction);
  // Clearing needs no car, so it is handled even with the garage empty.
  EXPECT_EQ(act("clearlist"), sh::ShopOutcome::Handled);
  EXPECT_EQ(act("nothing"), sh::ShopOutcome::NotShopAction);
}

TEST_F(ShopFixture, BuyAndSellTakeOnlyTheirOwnRows) {
  career.spares = {{2, 10.0f}};
  // Rows: 0 title, 1 [], 2 part 5, 3 part 6, 4 [Engine], 5 part 1, ..., 11 spares
  // title, 12 [Brakes], 13 spare 0.
  struct Case {
    const char* what;
    const char* callback;
    std::uint64_t row;
    std::vector<ks::ShoppingItem> list;
  };
  // An empty expected list means that the row is of the wrong kind for the callback. The outcome
  // is Handled all the same, even for a row past the end, so callers cannot tell from it whether
  // anything was listed.
  const Case cases[] = {
      {"buy a catalogue row", "BUYPARTCALLBACK", 5, {ks::Buy{1}}},
      {"buy through its category", "BUYPARTCALLBACK", 4, {ks::Buy{1}}},
      {"an empty header stands for its part", "BUYPARTCALLBACK", 1, {ks::Buy{5}}},
      {"buy on a spare row", "BUYPARTCALLBACK", 13, {}},
      {"buy on the title", "BUYPARTCALLBACK", 0, {}},
      {"sell a spare row", "SELLPARTCALLBACK", 13, {ks::SellSpare{0}}},
      {"sell through its category", "SELLPARTCALLBACK", 12, {ks::SellSpare{0}}},
      {"sell on a catalogue row", "SELLPARTCALLBACK", 5, {}},
      {"past the rows", "BUYPARTCALLBACK", 99, {}},
  };
  for (const auto& k : cases) {
    // Starts each case from empty lists, or the item from the case before would still be there.
    shop = {};
    selection = k.row;
    EXPECT_EQ(act(k.callback), sh::ShopOutcome::Handled) << k.what;
    EXPECT_EQ(shop.shopping_list, k.list) << k.what;
    // The selection is used up only when an item was listed; a refused row stays selected.
    EXPECT_EQ(selection.has_value(), k.list.empty()) << k.what;
  }
}

TEST_F(ShopFixture, ButtonsFollowTheSelectionAndTheLists) {
  Screen s;
  // The root takes index 0, so the buttons are elements 1 to 5 in the order of the names below.
  // The numbers looked up in s.disabled are these indices.
  s.elements.push_back(kvq_formats::lc::LcElement{"KVQ5.SCREEN", "root", {}});
  // One name is in lower case, and its button must be found all the same.
  for (std::string n : {"ID_BUYPARTBUTTON", "id_sellpartbutton", "ID_PURCHASEPART", "ID_FIXPART", "ID_CLEARLIST"}) {
    kvq_formats::lc::LcElement e{"KVQ5.Button", n, {}};
    e.props.emplace("name", n);
    s.elements.push_back(std::move(e));
  }
  career.spares = {{2, 10.0f}};
  // Row 2 is catalogue part 5, which can be bought but not sold.
  sh::refresh_shop_buttons(shop, view(), texts, 0x0101, 2, s);
  EXPECT_FALSE(s.disabled.contains(1));  // buy
  EXPECT_TRUE(s.disabled.contains(2));   // sell
  EXPECT_TRUE(s.disabled.contains(3));   // nothing listed
  EXPECT_TRUE(s.disabled.contains(4));
  EXPECT_TRUE(s.disabled.contains(5));

  shop.shopping_list = {ks::Buy{1}};
  // Row 12 is the heading over the first spare, so it turns the two buttons round: a heading acts
  // for the part below it.
  sh::refresh_shop_buttons(shop, view(), texts, 0x0101, 12, s);
  EXPECT_TRUE(s.disabled.contains(1));
  EXPECT_FALSE(s.disabled.contains(2));
  EXPECT_FALSE(s.disabled.contains(3));
  EXPECT_FALSE(s.disabled.contains(5));  // no ID_ACCEPT: the shopping list decides

  // An undamaged part, or one already listed, cannot be picked for repair.
  const auto v = view();
  career.garage[0].part_state = {{1, 0.0f}, {2, 30.0f}};
  // True means that the named list belongs to this function, not that the row was taken. Row 1 is
  // the engine with 0 percent damage, so no selection becomes active.
  EXPECT_TRUE(sh::select_shop_list_row(shop, &v, texts, "Parts.OwnedDamageRepairList", 1));
  EXPECT_FALSE(shop.damage_selection.active);
  shop.repair_list = {{2, false}};
  // Row 3 is the brakes. They are damaged, but already on the repair list, so they are turned down
  // until that list is cleared further down.
  EXPECT_TRUE(sh::select_shop_list_row(shop, &v, texts, "Parts.OwnedDamageRepairList", 3));
  EXPECT_FALSE(shop.damage_selection.active);
  sh::refresh_shop_buttons(shop, view(), texts, 0x0101, std::nullopt, s);
  EXPECT_TRUE(s.disabled.contains(4));
  shop.repair_list.clear();
  EXPECT_TRUE(sh::select_shop_list_row(shop, &v, texts, "Parts.OwnedDamageRepairList", 3));
  EXPECT_TRUE(shop.damage_selection.active);
  sh::refresh_shop_buttons(shop, view(), texts, 0x0101, std::nullopt, s);
  EXPECT_FALSE(s.disabled.contains(4));
  // The all-parts list is not handled here; its row travels as the separate selection argument.
  EXPECT_FALSE(sh::select_shop_list_row(shop, &v, texts, "Parts.AllParts", 1));
}

TEST_F(ShopFixture, RepairListAndACarChange) {
  career.garage[0].part_state = {{2, 30.0f}};
  // Both keys must name car 0 already. Otherwise the first action would take the lists for another
  // car's and drop the damage selection before using it.
  shop.shopping_key = shop.repair_key = {true, 0};
  shop.damage_selection = {true, 3};
  EXPECT_EQ(act("replacepart"), sh::ShopOutcome::Handled);
  // The flag is true for a replacement and false for a plain repair.
  EXPECT_EQ(shop.repair_list, (std::vector<ks::RepairItem>{{2, true}}));
  EXPECT_FALSE(shop.damage_selection.active);
  career.money = 0;
  // Without the money nothing is carried out, and the list stays as it was so that the player can
  // try again.
  EXPECT_EQ(act("acceptlist"), sh::ShopOutcome::Refused);
  EXPECT_EQ(shop.repair_list.size(), 1u);

  shop.shopping_list = {ks::Buy{1}};
  shop.shopping_selection = {true, 1};
  own({});
  // Car 1 is now selected while the keys still say car 0, so both lists and the selection go
  // first, and there is no item left to remove. The new key is stored, so the next action for car
  // 1 finds its lists current.
  EXPECT_EQ(act("removeitem", 1), sh::ShopOutcome::Handled);
  EXPECT_TRUE(shop.shopping_list.empty());
  EXPECT_TRUE(shop.repair_list.empty());
  EXPECT_FALSE(shop.shopping_selection.active);
  EXPECT_EQ(shop.shopping_key, (sh::ListKey{true, 1}));
}

TEST_F(ShopFixture, AListedSpareFittedAndTakenOff) {
  // Car 7 does not take part 9 in the fixture, so without this the spare engine would not be
  // offered for fitting.
  c.cars[0].part_ids.push_back(9);
  career.spares = {{9, 5.0f}};  // a second engine, listed for sale
  shop.shopping_list = {ks::SellSpare{0}};
  shop.shopping_key = shop.repair_key = {true, 0};
  const auto install = sh::build_install_list_rows(view(), texts);
  std::size_t stock_row = 0;
  // Headings carry refs too, so the entry must also be a real row before its index is used.
  for (std::size_t i = 0; i < install.refs.size(); ++i)
    if (std::holds_alternative<ks::InStock>(install.refs[i]) && std::holds_alternative<fl::RowItem>(install.entries[i]))
      stock_row = i;
  shop.install_selection = {true, stock_row};
  EXPECT_EQ(act("INSTALLPART"), sh::ShopOutcome::Handled);
  // The old engine went back as the newest spare; the item stays with the fitted one.
  ASSERT_EQ(career.spares.size(), 1u);
  EXPECT_EQ(career.spares[0].id, 1);
  EXPECT_EQ(shop.shopping_list, (std::vector<ks::ShoppingItem>{ks::InstalledSpare{9, 5.0f}}));
  EXPECT_FALSE(shop.install_selection.active);

  const auto after = sh::build_install_list_rows(view(), texts);
  // The list is built afresh after the swap, because the old row numbers no longer hold. The
  // fitted engine is then found by its ref.
  for (std::size_t i = 0; i < after.refs.size(); ++i)
    if (after.refs[i] == sh::InstallEntry(ks::Fitted{9}) && std::holds_alternative<fl::RowItem>(after.entries[i]))
      shop.install_selection = {true, i};
  ASSERT_TRUE(shop.install_selection.active);
  EXPECT_EQ(act("UNINSTALLPART"), sh::ShopOutcome::Handled);
  ASSERT_EQ(career.spares.size(), 2u);
  // The engine taken off is added behind part 1, at position 1, and the sale item goes back to
  // naming a position.
  EXPECT_EQ(shop.shopping_list, (std::vector<ks::ShoppingItem>{ks::SellSpare{1}}));
}

TEST(PartsRows, HeadersDamageAndPrices) {
  // The parts are deliberately not in category order, since this builder keeps the order it is
  // given and adds a heading where the heading changes. Categories 6 and 7 share one heading, so
  // part 8 gets none of its own.
  auto c = kvq_testkit::career_model::catalogues(
      {part(1, 2, "Brakes", 100), part(2, 2, "Brakes", 200), part(3, 2, "Brakes", 300), part(4, 1, "Engine", 400),
       part(5, 0, "Misc", 1), part(6, 0, "Misc", 2), part(7, 6, "Panel", 3), part(8, 7, "Panel", 4)},
      {});
  kvq_formats::fe_strings::FeStringTables texts;
  texts.fe_texts = {{2554, "E"}, {2555, "B"}, {2559, "P"}};
  for (auto& p : c.parts) {
    p.word_4 = 100u + p.part_id;
    texts.fe_texts[100u + p.part_id] = "n" + std::to_string(p.part_id);
  }
  rec::Career career;
  auto& car = career.garage.emplace_back();
  car.part_state = {{1, 37.9f}};
  std::vector<const kvq_game::career::catalogues::PartRecord*> parts;
  // Pointers into c.parts, so that vector must not grow while the list is in use.
  for (const auto& p : c.parts) parts.push_back(&p);
  namespace pr = sh::parts_rows;
  const auto damage = pr::parts_list_rows(parts, career, 0, texts, pr::Column::Damage);
  EXPECT_EQ(texts_of(damage.rows), (std::vector<std::string>{"[B]", "n1|37 %", "n2|0 %", "n3|0 %", "[E]", "n4|0 %",
                                                              "[]", "n5|0 %", "n6|0 %", "[P]", "n7|0 %", "n8|0 %"}));
  // Positions in the given list, not part ids. A heading repeats the position of the first part
  // under it, which is why 0, 3, 4 and 6 appear twice.
  EXPECT_EQ(damage.parts, (std::vector<std::size_t>{0, 0, 1, 2, 3, 3, 4, 4, 5, 6, 6, 7}));
  // Car index 5 is past the single car and does no harm to a price row. The price column also puts
  // the label before the name, which the damage column leaves out.
  const auto price = pr::parts_list_rows(std::span(parts).subspan(0, 1), career, 5, texts, pr::Column::Price);
  EXPECT_EQ(texts_of(price.rows), (std::vector<std::string>{"[B]", "L1 n1|100"}));
  EXPECT_EQ(std::get<fl::RowItem>(price.rows[1]).row.cells[1].offset, -4.0f);

  ASSERT_TRUE(pr::repair_group_categories("OVERALL"));
  EXPECT_EQ(pr::repair_group_categories("OVERALL")->size(), 10u);
  EXPECT_EQ(std::vector<std::int16_t>(pr::repair_group_categories("BODYWORK")->begin(),
                                      pr::repair_group_categories("BODYWORK")->end()),
            (std::vector<std::int16_t>{6, 7}));
  // Group names are not part kinds: "Engine" names no group and gives no value.
  EXPECT_FALSE(pr::repair_group_categories("Engine"));
}

// The demo profile buys two parts through the shop's callbacks; the next
// save holds them.
TEST(ShopDemoProfile, TwoPartsBoughtAreInTheNextSave) {
  kvq_testkit::TempDir dir;
  const auto data = dir.path() / "title";
  kvq_testkit::demo::write_demo_data(data);
  kvq_testkit::demo::write_demo_profile(data);
  const auto save = kvq_testkit::demo::demo_save_folder(data);
  const auto env = kvq_platform::env::Environment::from_map({{"KVQ5_SAVE_DIR", save.string()}});
  auto s = open_driftmoor::career_ui::load_career_at_startup(kvq_assets::GameDataRoot{data}, env);
  ASSERT_TRUE(s);
  ASSERT_FALSE(s->career.garage.empty());
  // Enough money that the purchase cannot be refused for lack of it, and a known starting sum for
  // the check at the end.
  s->career.money = 1'000'000;
  // The demo car lists no part for the shop: it is offered its stock part.
  for (auto& car : s->catalogues.cars)
    if (car.car_id == s->career.garage[0].car_id) car.part_ids = car.stock_parts;
  const auto spares_before = s->career.spares.size();
  const kvq_formats::fe_strings::FeStringTables texts;
  sh::PartsShopState shop;
  // 0x0001 opens just the catalogue half. The text tables are empty, which does not stop the rows
  // from being built.
  const auto rows = sh::build_parts_shop_rows({s->career, s->catalogues, 0}, texts, 0x0001);
  ASSERT_TRUE(rows);
  std::optional<std::uint64_t> part_row;
  for (std::size_t i = 0; i < rows->refs.size() && !part_row; ++i)
    if (std::holds_alternative<sh::CataloguePartRow>(rows->refs[i])) part_row = i;
  ASSERT_TRUE(part_row) << "the demo car lists no catalogue part";
  // Read from the row itself, so the final check compares the money paid with the price on show.
  const auto price = std::stoll(std::get<fl::RowItem>(rows->entries[*part_row]).row.cells[1].text);
  for (int k = 0; k < 2; ++k) {
    // Set anew in each round, because a buy that lists its part clears the selection. The same
    // part may be listed twice.
    std::optional<std::uint64_t> selection = part_row;
    EXPECT_EQ(sh::run_shop_action(shop, s->career, s->catalogues, 0, texts, 0x0001, selection, "BUYPARTCALLBACK"),
              sh::ShopOutcome::Handled);
  }
  ASSERT_EQ(shop.shopping_list.size(), 2u);
  // The purchase works on the shopping list and needs no selected row.
  std::optional<std::uint64_t> none;
  EXPECT_EQ(sh::run_shop_action(shop, s->career, s->catalogues, 0, texts, 0x0001, none, "PURCHASECALLBACK"),
            sh::ShopOutcome::Handled);
  EXPECT_TRUE(shop.shopping_list.empty());
  open_driftmoor::career_ui::save_profile(*s);

  // Reads the profile back from disk, so the checks cover what was written and not the session in
  // memory.
  const auto file = kvq_game::career::save_folder::read_sav_profile(save, s->profile);
  ASSERT_TRUE(file);
  const auto saved = kvq_game::career::sav_career::sav_career_mapping(*file, s->catalogues);
  // Bought parts go to the spares and are not fitted, so two purchases add two spares.
  EXPECT_EQ(saved.spares.size(), spares_before + 2);
  EXPECT_EQ(saved.money, 1'000'000 - 2 * price);
}

}  // namespace
}  // namespace shop_test
