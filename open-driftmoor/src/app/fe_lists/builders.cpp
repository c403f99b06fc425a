/*
 * Answers requests for named front-end lists from the current AppState and carries out shop button
 * actions on it. shop_list and network_list compare the name with those they know, build the rows
 * from the career or network session, and return nullopt when the name is not theirs or the state
 * behind it is absent. Two classes without data members put these functions and the shop's row
 * actions behind the ListBuilders and RowServices interfaces. What they read or change lives in
 * AppState or in the career session reached through it.
 */
#include "open_driftmoor/app/fe_lists/builders.hpp"

#include <string_view>

#include "kvq_game/career/economy.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/fe_colour.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/list_texts.hpp"
#include "open_driftmoor/app/shop.hpp"
#include "open_driftmoor/app/shop/parts_rows.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/netplay/lobby.hpp"

namespace open_driftmoor::app::fe_lists::builders {
namespace {

using state::AppState;

// The row field has a value even while the selection is inactive, so the flag decides whether a
// list gets a highlighted row at all.
std::optional<std::uint64_t> active_row(const shop::RowSelection& s) {
  return s.active ? std::optional(s.row) : std::nullopt;
}

// Works for row types that keep their items in a member called entries. Rows is taken by value so
// that the items can be moved out of it.
template <class Rows>
ListValue list_of(Rows rows, std::optional<std::uint64_t> selected) {
  return ListValue{std::move(rows.entries), selected};
}

// Nullopt means there is no such list now: no career, an unknown name, or a parts shop without
// rows to build. An empty ListValue means the list exists but has nothing in it.
std::optional<ListValue> shop_list(const AppState& app, std::string_view name) {
  const auto* session = career_session(app);
  if (session == nullptr || !app.career) return std::nullopt;
  const shop::ShopCareer c{session->career, session->catalogues, app.career->selected_garage_index()};
  const auto& texts = fe_texts(app);
  const auto& s = app.fe.shop;
  if (name == "Parts.AllParts") {
    auto rows = shop::build_parts_shop_rows(c, texts, app.fe.shop_sections);
    if (!rows) return std::nullopt;
    // This list's cursor is app.fe.shop_selection, which set_shop_cursor writes; the four lists
    // below take theirs from app.fe.shop instead.
    return list_of(std::move(*rows), app.fe.shop_selection);
  }
  if (name == "Parts.OwnedDamageRepairList")
    return list_of(shop::build_damage_repair_rows(c, texts), active_row(s.damage_selection));
  if (name == "Parts.ShoppingList")
    return list_of(shop::build_shopping_list_rows(s, c, texts), active_row(s.shopping_selection));
  if (name == "Parts.RepairShoppingList")
    return list_of(shop::build_repair_list_rows(s, c, texts), active_row(s.repair_selection));
  if (name == "Parts.InstallList")
    return list_of(shop::build_install_list_rows(c, texts), active_row(s.install_selection));
  if (name == "Parts.UsedDamageList") {
    const auto car = shop::current_car(session->career, c.selected);
    // Without a current car the list is still known, so it comes back empty and not as nullopt.
    if (!car) return ListValue{};
    const auto parts = kvq_game::career::economy::fitted_catalogue_parts(session->career, session->catalogues, *car);
    auto rows = shop::parts_rows::parts_list_rows(parts, session->career, *car, texts,
                                                  shop::parts_rows::Column::Damage);
    // These rows sit in a member called rows, not entries, so list_of does not fit. The list has
    // no selected row.
    return ListValue{std::move(rows.rows), std::nullopt};
  }
  return std::nullopt;
}

// A test that fails lets the name fall through to the later ones. Comms.ServerList relies on this:
// an internet lobby answers it first, and the LAN browser answers only when there is no lobby.
// None of these lists sets a selected row here.
std::optional<ListValue> network_list(const AppState& app, std::string_view name) {
  const auto& texts = fe_texts(app);
  const auto* session = app.net_session ? &*app.net_session : nullptr;
  const bool lobby = session != nullptr && session->lobby != nullptr;
  std::uint64_t counter = 0;
  ListValue v;
  if (name == "Comms.GamesList" && lobby) {
    std::vector<list_texts::LobbyGameRecord> games;
    for (const auto& g : netplay::internet::lobby_game_rows(*session))
      games.push_back({g.name, g.first, g.byte1, g.version});
    list_texts::lobby_game_rows(games, texts, counter, v.items);
    return v;
  }
  if (name == "Comms.ServerList" && lobby) {
    std::vector<list_texts::LobbyServerRecord> servers;
    // One 64-bit word carries three numbers: the ping from bit 0, high from bit 32 and low from
    // bit 48. A ping of 80 with high 2 and low 3 becomes 80 + 2 * 2^32 + 3 * 2^48. Each must fit
    // its gap, or it would spill into the next.
    for (const auto& e : netplay::internet::lobby_entry_rows(*session))
      servers.push_back({e.name, std::uint64_t{e.ping_ms} | (std::uint64_t{e.high} << 32) | (std::uint64_t{e.low} << 48)});
    list_texts::lobby_server_rows(servers, counter, v.items);
    return v;
  }
  if (name == "Comms.PlayerList" && session) {
    // The room's players; a player's slot records (indexed by player id)
    // are its seat's car, colour and readiness.
    std::vector<list_texts::PlayerRecord> players;
    for (const auto& p : session->room.players) {
      list_texts::PlayerRecord r;
      r.name = p.name;
      r.id = p.id;
      // Only an id that indexes a slot record becomes a seat. With 4 records, ids 0 to 3 get one,
      // while -1 and 4 keep the record's default.
      if (p.id >= 0 && static_cast<std::size_t>(p.id) < session->slot_records.size())
        r.seat = static_cast<std::uint32_t>(p.id);
      players.push_back(std::move(r));
    }
    list_texts::PlayerListSession seats;
    // Seat k comes from slot record k, which matches the seat numbers given to the players above.
    // The loop ends at the shorter of the two arrays.
    for (std::size_t k = 0; k < seats.seats.size() && k < session->slot_records.size(); ++k) {
      const auto& row = session->slot_records[k];
      seats.seats[k] = {row.car_name, row.colour, row.ready};
    }
    seats.seat_mask = session->race_mask;
    for (const auto& [id, ping] : session->pings) seats.pings[id] = ping.value;
    list_texts::player_rows(players, seats, texts, counter, v.items);
    return v;
  }
  // An empty room gives nullopt here, whereas Comms.PlayerList still returns a value for it.
  if (name == "Comms.LobbyPlayerList" && session && !session->room.players.empty()) {
    // The room's players numbered with their pings.
    std::vector<fe_colour::LobbyPlayer> players;
    // Player ids and the ping keys below go through the same cast to uint32_t, so a player still
    // meets his own ping: an id of -1 becomes 4294967295 on both sides.
    for (const auto& p : session->room.players)
      players.push_back({p.name, static_cast<std::uint32_t>(p.id)});
    fe_colour::PingTable pings;
    for (const auto& [id, ping] : session->pings) pings[static_cast<std::uint32_t>(id)] = ping.value;
    std::vector<fe_colour::ListRow> rows;
    fe_colour::lobby_player_rows(players, 0, pings, rows);
    for (auto& row : rows) v.items.emplace_back(fe_lists::RowItem{std::move(row)});
    return v;
  }
  if (name == "Comms.ServerList" && app.fe.lan_browser) {
    std::vector<list_texts::LanSessionRecord> found;
    // The ping goes over as a flag and a number, so that an unmeasured ping (0, 0) stays distinct
    // from a measured 0 ms (1, 0).
    for (const auto& r : netplay::lobby::lan_session_rows(*app.fe.lan_browser))
      found.push_back({r.name, r.players, r.ping_ms ? 1u : 0u, r.ping_ms.value_or(0)});
    list_texts::lan_session_rows(found, counter, v.items);
    return v;
  }
  return std::nullopt;
}

class ProgramListBuilders final : public ListBuilders {
 public:
  std::vector<std::string> controller_names(const AppState& app, bool pads_only) const override {
    return controllers::controller_names(app, pads_only);
  }
  std::optional<ListValue> shop_rows(const AppState& app, std::string_view name) const override {
    return shop_list(app, name);
  }
  std::optional<ListValue> network_rows(const AppState& app, std::string_view name) const override {
    return network_list(app, name);
  }
};

// Has no fields, which is what lets shop_row_services hand the same object to every caller.
class ShopRowServices final : public fe_rows::RowServices {
 public:
  std::set<std::string, std::less<>> quick_fix_picks(const AppState& app) const override {
    std::set<std::string, std::less<>> out;
    // Being present in the selection makes a part a pick; the value stored beside the name is not
    // looked at.
    for (const auto& [name, value] : app.fe.menu.quick_fix_selection) out.insert(name);
    return out;
  }
  bool used_car_parts_view(const AppState& app) const override { return app.fe.menu.show_parts; }
  void bind_shop_states(AppState& app, std::size_t car, bool garage_empty) override {
    // An empty garage is passed on as no car, since index 0 would otherwise stand for a real one.
    shop::rekey_lists(app.fe.shop, garage_empty ? std::nullopt : std::optional<std::size_t>(car));
  }
  void refresh_shop_buttons(AppState& app) override {
    const auto* session = career_session(app);
    // The screen is dereferenced below, so without one, or without a career, the call does
    // nothing.
    if (session == nullptr || !app.career || !app.fe.fe_screen) return;
    const shop::ShopCareer c{session->career, session->catalogues, app.career->selected_garage_index()};
    shop::refresh_shop_buttons(app.fe.shop, c, fe_texts(app), app.fe.shop_sections, app.fe.shop_selection,
                               *app.fe.fe_screen);
  }
  // Gives 0 when the selected install entry holds the Fitted alternative and 1 when it holds
  // another. Nullopt means no career or no selected entry.
  std::optional<std::uint8_t> selected_install_part(const AppState& app) const override {
    const auto* session = career_session(app);
    if (session == nullptr || !app.career) return std::nullopt;
    const shop::ShopCareer c{session->career, session->catalogues, app.career->selected_garage_index()};
    const auto entry = shop::selected_install_entry(app.fe.shop, c, fe_texts(app));
    if (!entry) return std::nullopt;
    return std::holds_alternative<kvq_game::career::shop::Fitted>(*entry) ? 0 : 1;
  }
  fe_rows::ShopOutcome shop_button_action(AppState& app, std::string_view action,
                                          std::optional<std::uint64_t>& cursor) override {
    auto* session = career_session(app);
    if (session == nullptr || !app.career) return fe_rows::ShopOutcome::NotHandled;
    const auto outcome =
        shop::run_shop_action(app.fe.shop, session->career, session->catalogues, app.career->selected_garage_index(),
                              fe_texts(app), app.fe.shop_sections, cursor, action);
    switch (outcome) {
      case shop::ShopOutcome::Handled: return fe_rows::ShopOutcome::Handled;
      // A refusal still counts as handled, but with a notice; only an action that is not the
      // shop's, or a missing career, ends as NotHandled.
      case shop::ShopOutcome::Refused: return fe_rows::ShopOutcome::HandledWithNotice;
      case shop::ShopOutcome::NotShopAction: break;
    }
    return fe_rows::ShopOutcome::NotHandled;
  }
  std::optional<std::uint64_t> shop_cursor(const AppState& app) const override { return app.fe.shop_selection; }
  void set_shop_cursor(AppState& app, std::optional<std::uint64_t> cursor) override { app.fe.shop_selection = cursor; }
  // Needs app.fe.services to be set, as it is dereferenced without a test.
  void refresh_fe_lists(AppState& app) override { app.fe.services->refresh_fe_lists(app); }
};

}  // namespace

// The open screen's own strings win over the configured texts. The result is a reference into
// whichever was chosen, so fetch it again after a screen change and do not store it.
const kvq_formats::fe_strings::FeStringTables& fe_texts(const AppState& app) {
  return app.fe.fe_screen && app.fe.fe_screen->strings ? *app.fe.fe_screen->strings : app.prepared.config.texts;
}

// Each call makes a new object that the caller owns, unlike the shared one below.
std::unique_ptr<ListBuilders> program_list_builders() { return std::make_unique<ProgramListBuilders>(); }

// The object is built on the first call and lives until the program ends; callers must not delete
// it.
fe_rows::RowServices& shop_row_services() {
  static ShopRowServices services;
  return services;
}

}  // namespace open_driftmoor::app::fe_lists::builders
