// The lobby link: its records and requests, the address setting, the link's
// deadline, and a whole session against a fake lobby server on loopback.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "kvq_net/comm.hpp"
#include "kvq_net/lobby.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "lobby_socket.hpp"
#include "open_driftmoor/build_identity.hpp"
#include "open_driftmoor/career_ui.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace netplay_internet_test {

using namespace open_driftmoor::netplay;
using internet::JoinRequestResult;
using session::Bytes;
using session::NetSession;
namespace tn = kvq_testkit::net;
namespace udp = kvq_platform::udp;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

using open_driftmoor::testing::holds;

class RecordingResolver final : public udp::Resolver {
 public:
  std::vector<udp::SocketAddress> answer;
  std::vector<std::pair<std::string, std::uint16_t>> asked;
  std::expected<std::vector<udp::SocketAddress>, udp::SocketError> resolve(std::string_view host,
                                                                           std::uint16_t port) override {
    asked.emplace_back(std::string(host), port);
    return answer;
  }
};

// A lobby server: a test socket that reads the client's datagrams and answers
// with the records a lobby sends.
struct FakeLobby : open_driftmoor::testing::LobbySocket {
  // A sequenced frame's own payload: '=', four header bytes, the length, the payload.
  bool heard_message(const Bytes& message) const {
    return std::any_of(heard.begin(), heard.end(), [&](const Bytes& d) {
      return d.size() >= 7 + message.size() && d[0] == '=' && d[6] == message.size() &&
             std::equal(message.begin(), message.end(), d.begin() + 7);
    });
  }
  void send_record(const udp::SocketAddress& to, const Bytes& record) {
    Bytes d{'<'};
    d.insert(d.end(), record.begin(), record.end());
    ASSERT_TRUE(socket.send(to, d));
  }
  // Admits the join it heard last.
  void accept(const udp::SocketAddress& to) {
    const auto j = std::find_if(heard.rbegin(), heard.rend(), [](const Bytes& d) { return !d.empty() && d[0] == 'j'; });
    ASSERT_NE(j, heard.rend());
    Bytes answer{'a', (*j)[1], (*j)[2], (*j)[3], (*j)[4]};
    answer.resize(answer.size() + 20, 0);
    for (std::uint8_t b : {0, 0, 0, 1, 0, 0, 0, 0}) answer.push_back(b);
    ASSERT_TRUE(socket.send(to, answer));
  }
};

udp::SocketAddress client_address(const NetSession& s) {
  return udp::SocketAddress::v4({127, 0, 0, 1}, s.net.endpoint.local_port);
}

session::OpenContext manual(const tn::ManualClock& clock) {
  session::OpenContext c;
  c.clock = clock.clock();
  return c;
}

void pump(NetSession& s, const tn::ManualClock& clock, int rounds = 3) {
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    clock.advance_ms(5);
    (void)pump::pump_session(s, 0);
  }
}

// A client that did not link: enough for the local rules.
NetSession unlinked(const tn::ManualClock& clock, std::string version = "3.5") {
  auto s = internet::lobby_link({std::nullopt, "Ann", "acct", "pw", std::move(version)}, manual(clock));
  EXPECT_TRUE(s);
  return std::move(*s);
}

kvq_net::lobby::LobbyGame listed_game(std::uint32_t id, std::string version, std::uint32_t players) {
  kvq_net::lobby::LobbyGame g;
  g.name = "Race";
  g.suffix = std::move(version);
  g.id = id;
  g.players = players;
  return g;
}

TEST(LobbyRecords, SignOnRecord) {
  const std::string account(40, 'x');
  const Bytes r = internet::sign_on_record(account, "0123456789");
  ASSERT_EQ(r.size(), 41u);
  EXPECT_EQ(r[0], 'c');
  EXPECT_EQ(Bytes(r.begin() + 1, r.begin() + 33), Bytes(32, 'x'));
  EXPECT_EQ(r[33], '~');
  EXPECT_EQ(Bytes(r.begin() + 34, r.end()), bytes_of("0123456"));
  // No password, no '~'; one byte a character, '?' past Latin-1.
  EXPECT_EQ(internet::sign_on_record("Zo\u00eb\u20ac", ""), (Bytes{'c', 'Z', 'o', 0xEB, '?'}));
}

TEST(LobbyRecords, GameNameFieldAndDescriptionRequest) {
  const auto cut = internet::game_name_field(std::string(40, 'n'), "3.5");
  EXPECT_TRUE(std::all_of(cut.begin(), cut.begin() + 31, [](std::uint8_t b) { return b == 'n'; }));
  EXPECT_EQ(cut[31], 0);  // '~' and the version fall past the 31 bytes
  const auto empty = internet::game_name_field("", "3.5");
  EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 9), (Bytes{'G', 'a', 'm', 'e', '~', '3', '.', '5', 0}));

  const auto m = internet::description_request("Ann", "3.5", 1, 2, 0x1234, 0xABCD);
  ASSERT_EQ(m.size(), 80u);
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), (Bytes{0xB4, 0, 0, 0}));
  EXPECT_TRUE(std::all_of(m.begin() + 4, m.begin() + 24, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(Bytes(m.begin() + 24, m.begin() + 32), (Bytes{'A', 'n', 'n', '~', '3', '.', '5', 0}));
  EXPECT_EQ(Bytes(m.begin() + 56, m.begin() + 64), (Bytes{0, 1, 2, 0, 0x34, 0x12, 0xCD, 0xAB}));
  EXPECT_EQ(Bytes(m.begin() + 72, m.end()), (Bytes{8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LobbyRecords, ResolveLobbyAddress) {
  struct Case {
    std::string text;
    std::optional<udp::SocketAddress> want;
    std::optional<std::pair<std::string, std::uint16_t>> lookup;
  };
  const auto v4 = [](std::array<std::uint8_t, 4> ip, std::uint16_t port) { return udp::SocketAddress::v4(ip, port); };
  const Case cases[] = {
      {"10.1.2.3", v4({10, 1, 2, 3}, 9442), std::nullopt},
      {" 10.1.2.3.7000 ", v4({10, 1, 2, 3}, 7000), std::nullopt},
      {"300.1.2.3.70000", v4({44, 1, 2, 3}, 4464), std::nullopt},
      {"10.1.2.3:7000", v4({10, 9, 9, 9}, 7000), std::pair<std::string, std::uint16_t>{"10.1.2.3", 7000}},
      {"lobby.example", v4({10, 9, 9, 9}, 9442), std::pair<std::string, std::uint16_t>{"lobby.example", 9442}},
      {"1.2.3.4.5.6", v4({10, 9, 9, 9}, 9442), std::pair<std::string, std::uint16_t>{"1.2.3.4.5.6", 9442}},
      {"4294967296.1.1.1", v4({10, 9, 9, 9}, 9442), std::pair<std::string, std::uint16_t>{"4294967296.1.1.1", 9442}},
      {"name:port", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    RecordingResolver r;
    // The lookup's first IPv4 answer; IPv6 answers are passed over.
    r.answer = {udp::SocketAddress::v6({}, 1), v4({10, 9, 9, 9}, c.lookup ? c.lookup->second : 0)};
    EXPECT_EQ(internet::resolve_lobby_address(c.text, r), c.want) << c.text;
    if (c.lookup) {
      ASSERT_EQ(r.asked.size(), 1u) << c.text;
      EXPECT_EQ(r.asked[0], *c.lookup) << c.text;
    } else {
      EXPECT_TRUE(r.asked.empty()) << c.text;
    }
  }
  RecordingResolver nothing;
  nothing.answer = {udp::SocketAddress::v6({}, 1)};
  EXPECT_EQ(internet::resolve_lobby_address("v6only.example", nothing), std::nullopt);
}

TEST(LobbyAddressSetting, VariableThenFileThenDefault) {
  using kvq_platform::env::Environment;
  kvq_testkit::TempDir dir;
  const auto none = Environment::from_map({});
  EXPECT_EQ(open_driftmoor::career_ui::lobby_address(none, dir.path()), "lobby.invalid:9442");

  dir.write("lobby.txt", "# lobby\r\naddressbook=x\r\n  address = 10.0.0.2:7000  \r\naddress=second\n");
  const auto blank = Environment::from_map({{"KVQ_LOBBY_ADDRESS", "  "}});
  EXPECT_EQ(open_driftmoor::career_ui::lobby_address(blank, dir.path()), "10.0.0.2:7000");
  const auto not_text = Environment::from_map({{"KVQ_LOBBY_ADDRESS", "\xff"}});
  EXPECT_EQ(open_driftmoor::career_ui::lobby_address(not_text, dir.path()), "10.0.0.2:7000");
  const auto set = Environment::from_map({{"KVQ_LOBBY_ADDRESS", " 1.2.3.4:5 "}});
  EXPECT_EQ(open_driftmoor::career_ui::lobby_address(set, dir.path()), "1.2.3.4:5");

  // A line without a value is passed over; the first with one wins.
  dir.write("lobby.txt", "address =   \naddress\t=b\naddress=c");
  EXPECT_EQ(open_driftmoor::career_ui::lobby_address(none, dir.path()), "b");
  dir.write("lobby.txt", "addressbook=x\n");
  EXPECT_EQ(open_driftmoor::career_ui::lobby_address(none, dir.path()), "lobby.invalid:9442");
}

TEST(LobbyRequests, LocalRulesWithoutAServer) {
  tn::ManualClock clock;
  NetSession s = unlinked(clock, "3.50");
  s.lobby->lists.games = {listed_game(5, "3.5", 1), listed_game(6, "3.50", 8)};
  EXPECT_EQ(internet::send_join_request(s, 0), JoinRequestResult::WrongVersion);
  EXPECT_EQ(internet::send_join_request(s, 1), JoinRequestResult::Full);
  EXPECT_EQ(internet::send_join_request(s, 2), JoinRequestResult::NotSent);
  EXPECT_FALSE(s.lobby->request_pending);

  // Not in a running room: no CREATE.
  EXPECT_FALSE(internet::send_create(s, "Ann", 1));
  // Nothing pending, no game: the leave does nothing.
  s.changed = false;
  internet::leave_lobby_game(s);
  EXPECT_FALSE(s.changed);

  // The description values are kept for the host's own descriptions either way.
  internet::send_description(s, 1, 2, 3, 4);
  EXPECT_EQ(s.description_a, 0x00020100u);
  EXPECT_EQ(s.description_b, 0x00040003u);

  NetSession direct = std::move(s);
  direct.lobby.reset();
  EXPECT_EQ(internet::send_join_request(direct, 0), JoinRequestResult::NotSent);
  EXPECT_TRUE(internet::lobby_entry_rows(direct).empty());
  EXPECT_TRUE(internet::lobby_game_rows(direct).empty());
  EXPECT_FALSE(internet::selected_lobby_address(direct));
}

TEST(LobbyRequests, LinkFailsAfterSixteenSeconds) {
  tn::ManualClock clock;
  kvq_testkit::LogCapture log;
  NetSession s = unlinked(clock);
  EXPECT_EQ(log.count("lobby link: the address does not resolve (the connect runs out its deadline)"), 1u);
  EXPECT_FALSE(s.pending_join);
  clock.advance_ns(internet::kLinkDeadlineNs);
  EXPECT_FALSE(internet::link_failed(s));
  clock.advance_ns(1);
  EXPECT_TRUE(internet::link_failed(s));

  s.link = session::LinkJoined{};
  EXPECT_FALSE(internet::link_failed(s));
  s.comm_state = 4;
  EXPECT_TRUE(internet::link_failed(s));
  s.comm_state = 14;
  s.host_link_lost = true;
  EXPECT_TRUE(internet::link_failed(s));
  s.link = session::LinkRefused{};
  s.host_link_lost = false;
  EXPECT_FALSE(internet::link_failed(s));
  s.is_client = false;
  s.host_link_lost = true;
  EXPECT_FALSE(internet::link_failed(s));
}

// The probe state follows the list: a listed entry gets one probe, its
// "no measurement" result makes it reachable at the join time, and an entry
// that leaves takes its state with it.
TEST(LobbyRequests, ProbesFollowTheEntryList) {
  tn::ManualClock clock;
  NetSession s = unlinked(clock);
  s.link = session::LinkJoined{};
  clock.advance_ms(250);
  Bytes entry{0xB8, 0, 0, 3, 0, 1, 0, 2};
  for (char c : std::string_view("10.0.0.9.7000.Bob\x1b[2J")) entry.push_back(static_cast<std::uint8_t>(c));
  entry.push_back(0);
  records::handle_net_record(s, entry);
  internet::lobby_step(s);
  EXPECT_EQ(s.lobby->join_time_ms, 250u);
  EXPECT_EQ(s.lobby->probes.size(), 1u);
  EXPECT_TRUE(internet::lobby_entry_rows(s).empty());  // the result is taken on the next step
  internet::lobby_step(s);
  const auto rows = internet::lobby_entry_rows(s);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (internet::LobbyEntryRow{3, "10.0.0.9.7000.Bob?[2J", 1, 2, 250}));
  EXPECT_EQ(internet::selected_lobby_address(s), udp::SocketAddress::v4({10, 0, 0, 9}, 7000));
  s.lobby->selection = 9;  // clamped to the last reachable entry
  EXPECT_EQ(internet::selected_lobby_address(s), udp::SocketAddress::v4({10, 0, 0, 9}, 7000));
  EXPECT_EQ(s.lobby->probes.size(), 1u);  // probed once

  records::handle_net_record(s, Bytes{0xB9, 0, 0, 3});
  internet::lobby_step(s);
  EXPECT_TRUE(s.lobby->probes.empty());
  EXPECT_TRUE(s.lobby->reach.empty());
  EXPECT_FALSE(internet::selected_lobby_address(s));
}

// A whole link against a lobby on loopback: the sign-on, the running room,
// a listed game joined, the lobby's id, a leave and a CREATE. The secret
// reaches the lobby's address and nothing else: no log line, no other peer.
TEST(LobbyLinkLoopback, SignOnListJoinLeaveAndCreate) {
  kvq_testkit::LogCapture log;
  tn::ManualClock clock;
  FakeLobby lobby;
  const std::string account = "account-id-of-ann";
  const std::string password = "hunter2";
  auto linked = internet::lobby_link({lobby.address(), "Ann", account, password, "3.5"}, manual(clock));
  ASSERT_TRUE(linked) << linked.error().message();
  NetSession& s = *linked;
  const Bytes sign_on = internet::sign_on_record(account, password);
  lobby.drain();
  ASSERT_FALSE(lobby.heard.empty());
  EXPECT_EQ(lobby.heard[0][0], 'j');
  EXPECT_TRUE(holds(lobby.heard[0], sign_on));
  EXPECT_TRUE(holds(lobby.heard[0], bytes_of("Ann~3.5~3.5")));
  EXPECT_EQ(log.count("lobby link: 'j' sent (0x48E1A0 kind 1)"), 1u);

  // Unanswered, the join goes again a second later, still to the lobby alone.
  lobby.heard.clear();
  clock.advance_ms(1000);
  (void)pump::pump_session(s, 0);
  lobby.drain();
  ASSERT_FALSE(lobby.heard.empty());
  EXPECT_EQ(lobby.heard.back()[0], 'j');
  EXPECT_TRUE(holds(lobby.heard.back(), sign_on));

  lobby.accept(client_address(s));
  pump(s, clock);
  ASSERT_TRUE(s.link && std::holds_alternative<session::LinkJoined>(*s.link));
  EXPECT_EQ(s.own_id, session::kNoPlayer);  // the lobby's 0xB2 gives the id
  lobby.drain();
  EXPECT_TRUE(lobby.heard_holding(sign_on));  // the hello

  lobby.send_record(client_address(s), Bytes{0xC6, 0, 0, 14});
  lobby.send_record(client_address(s),
                    records::encode_description_message(5, kvq_net::comm::game_name_or_default("Bob's", "3.5"), 0, 0, 2));
  pump(s, clock);
  EXPECT_TRUE(session::in_running_room(s));
  // The running room tells the lobby this build, once.
  const Bytes identity = internet::build_identity_message(open_driftmoor::build::identity_text());
  EXPECT_EQ(identity.front(), 0xC7);
  EXPECT_EQ(identity.back(), 0);
  pump(s, clock);
  lobby.drain();
  EXPECT_TRUE(lobby.heard_message(identity));
  EXPECT_EQ(log.count("lobby link: build identity sent (0xC7, port-only)"), 1u);
  ASSERT_EQ(internet::lobby_game_rows(s).size(), 1u);
  EXPECT_EQ(internet::lobby_game_rows(s)[0].name, "Bob's");
  EXPECT_EQ(internet::lobby_game_rows(s)[0].players, 2u);

  lobby.heard.clear();
  EXPECT_EQ(internet::send_join_request(s, 0), JoinRequestResult::Sent);
  pump(s, clock);
  lobby.drain();
  EXPECT_TRUE(lobby.heard_message(Bytes{0xB6, 0, 0, 5}));

  lobby.send_record(client_address(s), Bytes{0xB2, 0, 0, 1});
  pump(s, clock);
  EXPECT_EQ(s.own_id, 1);
  EXPECT_EQ(s.room.own_id, 1);
  EXPECT_TRUE(internet::lobby_game_rows(s).empty());  // 0xB2 empties the list
  EXPECT_FALSE(internet::send_create(s, "Ann's", 1));  // already in a game

  lobby.heard.clear();
  internet::leave_lobby_game(s);
  pump(s, clock);
  lobby.drain();
  EXPECT_TRUE(lobby.heard_message(Bytes{0xBA}));
  EXPECT_EQ(s.own_id, session::kNoPlayer);
  EXPECT_EQ(s.room.own_id, -1);
  EXPECT_FALSE(s.lobby->request_pending);

  lobby.heard.clear();
  EXPECT_TRUE(internet::send_create(s, "Ann's", 1));
  EXPECT_EQ(s.lobby->own_game, (session::LobbyOwnGame{"Ann's", "3.5", 1, 0, 0, 0}));
  pump(s, clock);
  lobby.drain();
  EXPECT_TRUE(lobby.heard_message(internet::description_request("Ann's", "3.5", 1, 0, 0, 0)));

  // Once the lobby seats this machine in its game, changed set-up values
  // are described again; unchanged ones are not.
  lobby.send_record(client_address(s), Bytes{0xB2, 0, 0, 0});
  pump(s, clock);
  ASSERT_EQ(s.room.own_id, 0);
  lobby.heard.clear();
  internet::send_description(s, 1, 2, 300, 4);
  internet::send_description(s, 1, 2, 300, 4);
  pump(s, clock);
  lobby.drain();
  const Bytes described = internet::description_request("Ann's", "3.5", 1, 2, 300, 4);
  EXPECT_EQ(std::count_if(lobby.heard.begin(), lobby.heard.end(), [&](const Bytes& d) { return holds(d, described); }),
            1);

  // A join aimed anywhere but the lobby carries the plain label.
  FakeLobby other;
  s.pending_join = session::PendingJoin{bytes_of("Ann"), other.address(), clock.now()};
  clock.advance_ms(1000);
  (void)pump::pump_session(s, 0);
  other.drain();
  ASSERT_FALSE(other.heard.empty());
  EXPECT_FALSE(other.heard_holding(sign_on));
  EXPECT_FALSE(other.heard_holding(bytes_of(password)));
  EXPECT_TRUE(other.heard_holding(bytes_of("Player")));

  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(line.find(account), std::string::npos) << line;
  }
}

}  // namespace netplay_internet_test
