// The LAN browser: probing, the found-session list, the address history,
// the lenient address reading, the direct openers and the browse listing;
// real sessions answer on 127.0.0.1 and ::1.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>

#include "kvq_net/comm.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/lobby.hpp"
#include "open_driftmoor/netplay/pump.hpp"

namespace netplay_lobby_test {

using namespace open_driftmoor::netplay;
using lobby::LanBrowser;
namespace comm = kvq_net::comm;
namespace ns = kvq_net::session;
namespace sk = kvq_net::socket;
namespace tn = kvq_testkit::net;
namespace udp = kvq_platform::udp;

udp::SocketAddress v4(std::array<std::uint8_t, 4> ip, std::uint16_t port) { return udp::SocketAddress::v4(ip, port); }

// Answers every lookup with the same list and notes what was asked, so a test can tell an address
// read straight from the text from one that needed a lookup. An empty list is a successful answer
// without addresses, not an error.
class LanResolver final : public udp::Resolver {
 public:
  std::vector<udp::SocketAddress> answer;
  std::vector<std::pair<std::string, std::uint16_t>> asked;
  std::expected<std::vector<udp::SocketAddress>, udp::SocketError> resolve(std::string_view host,
                                                                           std::uint16_t port) override {
    asked.emplace_back(std::string(host), port);
    return answer;
  }
};

// A browser on the manual clock that probes nothing unless told.
lobby::BrowserContext quiet(const tn::ManualClock& clock, std::string probe = "off", std::uint16_t port = 9442) {
  // Time in the browser moves only when the test advances this clock. Tests declare the clock
  // before the browser, so it is destroyed after it.
  lobby::BrowserContext c;
  c.clock = clock.clock();
  c.switches.probe = std::move(probe);
  c.port = port;
  c.game_version = "3.5";
  return c;
}

LanBrowser browser(const tn::ManualClock& clock, std::string name = "ANA") {
  auto b = lobby::open_lan_browser(name, quiet(clock));
  // The ASSERT macros return void, so they cannot be used in a function that returns a value. The
  // error text is read only when the check fails.
  EXPECT_TRUE(b) << b.error().message();
  return std::move(*b);
}

// Builds the event a host's reply would raise. `from` is where the datagram came from, `named` the
// address the host gives for itself; the two can differ. Each bit of `mask` is a joined player,
// and the host comes on top: 0 lists as 1 player, 0b11 as 3.
ns::event::Found answer(const udp::SocketAddress& from, std::string_view name,
                        std::optional<udp::SocketAddress> named = std::nullopt, std::uint32_t mask = 0) {
  ns::event::Found f;
  f.from = from;
  f.describe.game_name = comm::game_name_or_default(name, "3.5");
  f.describe.max_players = 8;
  f.describe.live_mask = mask;
  if (named) f.describe.host_address = *sk::address_record(*named);
  return f;
}

// Polls until a found session shows, pumping `host` between polls.
template <class PumpHost>
void poll_until_found(LanBrowser& b, PumpHost&& pump_host) {
  // Ends after 200 polls, so a host that never shows leaves `found` empty for the caller's check
  // instead of hanging the test.
  for (int i = 0; i < 200 && b.found.empty(); ++i) {
    // The poll sends the probe, the pumped host answers it, and a later poll picks the answer up,
    // so at least two rounds are needed. The sleep is real time because the datagrams cross real
    // sockets, whatever the manual clock says.
    lobby::poll_lan_browser(b);
    pump_host();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(LanBrowser, ProbesAtOnceThenOnceASecond) {
  tn::ManualClock clock;
  tn::HostileSender host(tn::Family::V4);
  // Probing goes to the port this plain socket was given, so each probe to the loopback target
  // lands where the test can count it.
  auto b = lobby::open_lan_browser("ANA", quiet(clock, "loopback", host.address().port));
  ASSERT_TRUE(b);
  // Empties the socket and counts the datagrams that begin with 'w', so every call reports only
  // what came since the last one.
  const auto probes = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int n = 0;
    while (auto d = host.receive()) n += (!d->empty() && (*d)[0] == 'w') ? 1 : 0;
    return n;
  };
  lobby::poll_lan_browser(*b);
  EXPECT_EQ(probes(), 1);
  // One millisecond short of the interval nothing goes out; the next millisecond completes the
  // second and the probe is sent.
  clock.advance_ms(999);
  lobby::poll_lan_browser(*b);
  EXPECT_EQ(probes(), 0);
  clock.advance_ms(1);
  lobby::poll_lan_browser(*b);
  EXPECT_EQ(probes(), 1);

  // A typed address is probed too: a socket address as given, a bare IPv4
  // address on the port; anything else not at all.
  tn::HostileSender typed(tn::Family::V4);
  // The spaces around the address check that typed text is trimmed. The loopback target is still
  // probed in the same poll, hence the one probe counted at `host` as well.
  b->current_address = fmt::format(" 127.0.0.1:{} ", typed.address().port);
  clock.advance_ms(1000);
  lobby::poll_lan_browser(*b);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(typed.receive());
  EXPECT_EQ(probes(), 1);
  b->current_address = "127.0.0.1";
  clock.advance_ms(1000);
  lobby::poll_lan_browser(*b);
  EXPECT_EQ(probes(), 2);  // the loopback target and the typed address, on the same port
}

// A failed kind 0 probe warns even when a kind 2 probe went out, and a sent kind 0 probe keeps a
// failed kind 2 quiet. With kind 2 alone its failure warns, and with no probes at all nothing has
// failed.
TEST(LanBrowser, NoProbeWarningRule) {
  const auto result = [](std::uint8_t kind, bool ok) {
    sk::ProbeResult r{v4({127, 0, 0, 1}, 1), kind, std::size_t{33}};
    if (!ok) r.sent = std::unexpected(sk::NetError{udp::ErrorKind::Other, "refused", std::nullopt});
    return r;
  };
  struct Case {
    std::vector<sk::ProbeResult> results;
    bool warn;
  };
  const Case cases[] = {
      {{result(0, false), result(2, true)}, true},
      {{result(0, true), result(2, false)}, false},
      {{result(0, true), result(2, true)}, false},
      {{result(2, false)}, true},
      {{}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lobby::probes_all_failed(cases[i].results), cases[i].warn) << i;
  }
}

// Probes of IPv4 targets from an IPv6-only socket fail without leaving the
// machine: the warning comes once per browser.
TEST(LanBrowser, FailingProbesWarnOnce) {
  if (!udp::ipv6_loopback_available()) GTEST_SKIP() << "no ::1 on this machine";
  kvq_testkit::LogCapture log;
  tn::ManualClock clock;
  auto c = quiet(clock, "loopback", 9);
  c.bind = tn::loopback(tn::Family::V6);
  auto b = lobby::open_lan_browser("ANA", c);
  ASSERT_TRUE(b);
  lobby::poll_lan_browser(*b);
  clock.advance_ms(1000);
  lobby::poll_lan_browser(*b);
  // Both polls try to probe, as a full second lies between them, so a count of one shows that the
  // second failure stayed silent.
  EXPECT_EQ(log.count({"WARN netplay: no probe could be sent", "Local Network", "kind=2", "to=127.0.0.1:9"}), 1u);
  EXPECT_TRUE(b->no_probe_warning_given);
}

TEST(LanBrowser, SeventeenthSessionPushesOutTheOldest) {
  tn::ManualClock clock;
  auto b = browser(clock);
  for (std::uint16_t i = 0; i < 17; ++i) {
    // Only the port differs between these answers, and that is enough to make them separate
    // sessions despite the same name and IP.
    lobby::take_probe_answer(b, answer(v4({127, 0, 0, 1}, static_cast<std::uint16_t>(1000 + i)), "G"), clock.now());
  }
  ASSERT_EQ(b.found.size(), lobby::kMaxFoundSessions);
  // The newest session goes to the front: ports 1000 to 1016 arrive in turn, so 1016 leads, 1001
  // is last and 1000 is gone.
  EXPECT_EQ(b.found.front().address.port, 1016);
  EXPECT_EQ(b.found.back().address.port, 1001);
  // The maps keyed by address must lose the entry together with the list, or they would grow with
  // every session pushed out.
  EXPECT_FALSE(b.last_heard.contains(v4({127, 0, 0, 1}, 1000)));
  EXPECT_FALSE(b.ping_ms.contains(v4({127, 0, 0, 1}, 1000)));
  EXPECT_EQ(b.last_heard.size(), 16u);
}

TEST(LanBrowser, ExpiryAndSelectionClamp) {
  tn::ManualClock clock;
  auto b = browser(clock);
  const std::int64_t t0 = clock.now();
  for (std::uint16_t i = 0; i < 3; ++i) {
    // The three sessions are heard at t0, t0 + 1 s and t0 + 2 s, so they expire one at a time.
    lobby::take_probe_answer(b, answer(v4({127, 0, 0, 1}, static_cast<std::uint16_t>(2000 + i)), "G"), clock.now());
    clock.advance_ms(1000);
  }
  b.selection = 2;  // the oldest, heard at t0
  // The clock stands at t0 + 3 s here and moves to t0 + 7.4 s. Port 2000 has then been silent for
  // 7.4 s and stays; at 7.5 s it goes, while port 2001, silent for 6.5 s, remains.
  clock.advance_ns(t0 + 7'400'000'000 - clock.now());
  lobby::poll_lan_browser(b);
  EXPECT_EQ(b.found.size(), 3u);
  EXPECT_EQ(b.selection, 2u);
  clock.advance_ms(100);
  lobby::poll_lan_browser(b);
  ASSERT_EQ(b.found.size(), 2u);
  EXPECT_EQ(b.found.back().address.port, 2001);
  // Index 2 no longer exists in a list of two, so the selection falls back to the last entry.
  EXPECT_EQ(b.selection, 1u);
  EXPECT_FALSE(b.last_heard.contains(v4({127, 0, 0, 1}, 2000)));
}

TEST(LanBrowser, LoopbackAnswerGivesWayToTheNetworkAddress) {
  tn::ManualClock clock;
  auto b = browser(clock);
  const auto lan = v4({192, 168, 1, 5}, 9442);
  const auto loop = v4({127, 0, 0, 1}, 9442);
  // Probing is off, so the probe time is set by hand. Ping is counted from it: the loopback answer
  // comes after 3 ms and the network one after 3 + 4 = 7 ms.
  b.last_probe = clock.now();
  clock.advance_ms(3);
  lobby::take_probe_answer(b, answer(loop, "Bob", lan), clock.now());
  clock.advance_ms(4);
  // The first answer already named this address as its host, which is how the two are known to be
  // one session. The entry moves to the network address, and the loopback keys leave both maps.
  lobby::take_probe_answer(b, answer(lan, "Bob", lan, 0b11), clock.now());
  ASSERT_EQ(b.found.size(), 1u);
  EXPECT_EQ(b.found[0].address, lan);
  EXPECT_EQ(b.ping_ms.at(lan), 7u);
  EXPECT_FALSE(b.ping_ms.contains(loop));
  EXPECT_FALSE(b.last_heard.contains(loop));

  clock.advance_ms(5);
  // A later loopback answer keeps the session alive by renewing the time it was last heard, but
  // changes neither its address nor its ping, although 12 ms have passed since the probe.
  lobby::take_probe_answer(b, answer(loop, "Bob", lan, 0b11), clock.now());
  ASSERT_EQ(b.found.size(), 1u);
  EXPECT_EQ(b.found[0].address, lan);
  EXPECT_EQ(b.last_heard.at(lan), clock.now());
  EXPECT_EQ(b.ping_ms.at(lan), 7u);
  EXPECT_FALSE(b.ping_ms.contains(loop));

  const auto rows = lobby::lan_session_rows(b);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Bob");
  EXPECT_EQ(rows[0].version, "3.5");
  EXPECT_EQ(rows[0].address, "192.168.1.5:9442");
  EXPECT_EQ(rows[0].players, 3u);
  EXPECT_EQ(rows[0].slots, 8u);
  EXPECT_EQ(rows[0].ping_ms, 7u);

  // Hosts bound to every interface name 0.0.0.0: that names no host, so two
  // of them on one port stay two sessions.
  const auto any = v4({0, 0, 0, 0}, 9442);
  lobby::take_probe_answer(b, answer(v4({192, 168, 1, 6}, 9442), "C", any), clock.now());
  lobby::take_probe_answer(b, answer(v4({192, 168, 1, 7}, 9442), "D", any), clock.now());
  EXPECT_EQ(b.found.size(), 3u);

  // Nanoseconds in, whole milliseconds out: 12 s would be 12000 and is capped at 9999, 1,999,999
  // ns is cut down to 1, and a negative time gives 0 instead of wrapping to a huge unsigned value.
  EXPECT_EQ(lobby::ping_time_ms(12'000'000'000), 9999u);
  EXPECT_EQ(lobby::ping_time_ms(1'999'999), 1u);
  EXPECT_EQ(lobby::ping_time_ms(-5), 0u);
}

TEST(LanBrowser, AddressHistory) {
  // The history is shared by the whole process. A browser takes its list and index from it when
  // opened, so it must be set before that.
  lobby::set_address_history({"a.example", "b.example"}, 1);
  tn::ManualClock clock;
  auto b = browser(clock);
  EXPECT_EQ(b.history, (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(b.history_index, 1u);

  lobby::add_history_address(b, "   ");
  EXPECT_EQ(b.history.size(), 2u);
  // A new address is trimmed, put in front, selected and made the current one, and the shared
  // history is updated too. Blank text, as above, changes nothing.
  lobby::add_history_address(b, " 10.0.0.7 ");
  EXPECT_EQ(b.history.front(), "10.0.0.7");
  EXPECT_EQ(b.history_index, 0u);
  EXPECT_EQ(b.current_address, "10.0.0.7");
  EXPECT_EQ(lobby::address_history(), (lobby::AddressHistory{{"10.0.0.7", "a.example", "b.example"}, 0}));
  // An entry without a port of its own takes the browser's port.
  EXPECT_EQ(lobby::history_socket_address(b), v4({10, 0, 0, 7}, 9442));

  // Three entries make 2 the last valid index. A valid choice is also written to the shared
  // history, an invalid one returns nothing.
  EXPECT_EQ(lobby::select_history_address(b, 3), std::nullopt);
  EXPECT_EQ(lobby::select_history_address(b, 2), "b.example");
  EXPECT_EQ(lobby::address_history().second, 2u);

  // With this off the browser's own list still takes the address, as the lookup of the selected
  // entry shows; only the shared history stays at three.
  b.remember_history = false;
  lobby::add_history_address(b, "[::1]:7000");
  EXPECT_EQ(lobby::address_history().first.size(), 3u);  // not written back
  EXPECT_EQ(lobby::history_socket_address(b), udp::parse_socket_address("[::1]:7000"));
  b.history_index = 9;
  EXPECT_EQ(lobby::history_socket_address(b), std::nullopt);
  // Leaves the shared history empty for tests that run later in the same process.
  lobby::set_address_history({}, 0);
}

TEST(LanBrowser, ParseAddressText) {
  struct Case {
    std::string text;
    std::optional<udp::SocketAddress> want;
    bool looked_up;
  };
  // Four dotted parts are enough to skip the lookup; a fifth is the port and a sixth is ignored.
  // Numbers keep their low bits: 300 becomes 300 - 256 = 44, and -1 becomes 255 as a byte but
  // 65535 as a port. A colon port of 70000 does not fit, so the default is used.
  const Case cases[] = {
      {"192.168.1.20", v4({192, 168, 1, 20}, 9442), false},
      {"192.168.1.20.7000", v4({192, 168, 1, 20}, 7000), false},
      {"192.168.1.20:70000", v4({192, 168, 1, 20}, 9442), false},
      {"300.1.1.1", v4({44, 1, 1, 1}, 9442), false},
      {" 1. +2.\t-1.4.-1x", v4({1, 2, 255, 4}, 65535), false},
      {"99999999999999999999.1.1.1", v4({255, 1, 1, 1}, 9442), false},
      {"1.2.3.4.5.6", v4({1, 2, 3, 4}, 5), false},
      {"10.0.0", v4({10, 9, 9, 9}, 9442), true},
      {"host.example", v4({10, 9, 9, 9}, 9442), true},
  };
  for (const auto& c : cases) {
    LanResolver r;
    // The IPv6 address comes first to show that it is passed over for the IPv4 one.
    r.answer = {udp::SocketAddress::v6({}, 9442), v4({10, 9, 9, 9}, 9442)};
    EXPECT_EQ(lobby::parse_address_text(c.text, 9442, r), c.want) << c.text;
    EXPECT_EQ(r.asked.size(), c.looked_up ? 1u : 0u) << c.text;
    if (c.looked_up) {
      EXPECT_EQ(r.asked[0], (std::pair<std::string, std::uint16_t>{c.text, 9442}));
    }
  }
  LanResolver none;
  EXPECT_EQ(lobby::parse_address_text("", 9442, none), std::nullopt);
  EXPECT_EQ(lobby::parse_address_text("nowhere", 9442, none), std::nullopt);
}

TEST(LanBrowser, GameNamesAndListing) {
  tn::ManualClock clock;
  auto b = browser(clock, "ANA");
  EXPECT_EQ(lobby::browser_game_name(b), "ANA'S RACE");
  EXPECT_EQ(lobby::browse_listing_text(lobby::lan_session_rows(b)), "0 session(s):\n");

  // The name comes from the network and ends up on a terminal, so the escape and bell bytes must
  // each turn into '?'. Being the selected session, it also replaces the default game name.
  lobby::take_probe_answer(b, answer(v4({127, 0, 0, 1}, 9442), "Evil\x1b[2J\x07"), clock.now());
  EXPECT_EQ(lobby::browser_game_name(b), "Evil?[2J?");
  // Without a ping entry the row has no value, and the listing prints a dash instead of a number.
  b.ping_ms.clear();
  auto rows = lobby::lan_session_rows(b);
  rows.push_back({"Bob", "10.0.0.2:9442", "3.5", 12u, 2, 8, 0, 0});
  EXPECT_EQ(lobby::browse_listing_text(rows),
            "2 session(s):\n  Evil?[2J?   1/8   127.0.0.1:9442   ping -\n  Bob   2/8   10.0.0.2:9442   ping 12\n");
  b.selection = 5;
  EXPECT_EQ(lobby::browser_game_name(b), "ANA'S RACE");
}

// A host opened the program's way answers a browser's probe on 127.0.0.1;
// the browser's openers reach it.
TEST(LanBrowserLoopback, HostAnswersOnIpv4AndTheOpenersReachIt) {
  tn::ManualClock clock;
  // Port 0 lets the system pick a free one when the host opens; the port it really got is read
  // back from the endpoint below.
  auto c = quiet(clock, "off", 0);
  c.game_version = "3.5";
  auto b = lobby::open_lan_browser("Cy", c);
  ASSERT_TRUE(b);
  auto host = lobby::open_session_from_fe(*b, "A very long game name");
  ASSERT_TRUE(host) << host.error().text;
  // The 21 characters are cut to 15, and the browser later lists the same shortened name.
  EXPECT_EQ(lobby::game_name_text(*host), "A very long gam");
  EXPECT_FALSE(host->is_client);

  // Probing is turned on only now, because the host's port was not known when the browser was
  // opened. Polls read the context afresh, so the change takes effect.
  b->context.switches.probe = "loopback";
  b->context.port = host->net.endpoint.local_port;
  poll_until_found(*b, [&] {
    clock.advance_ms(20);
    (void)pump::pump_session(*host, 0);
  });
  ASSERT_EQ(b->found.size(), 1u);
  EXPECT_EQ(b->found[0].address, v4({127, 0, 0, 1}, host->net.endpoint.local_port));
  const auto rows = lobby::lan_session_rows(*b);
  EXPECT_EQ(rows[0].name, "A very long gam");
  EXPECT_EQ(rows[0].players, 1u);
  EXPECT_EQ(rows[0].slots, session::kPeerPlaces);
  EXPECT_TRUE(rows[0].ping_ms);

  auto joined = lobby::join_found_session(*b, b->found[0].address);
  ASSERT_TRUE(joined) << joined.error().text;
  // The opener returns with the join still under way. Nothing pumps the handshake here; the test
  // checks only that it is aimed at the address found.
  ASSERT_TRUE(joined->pending_join);
  EXPECT_EQ(joined->pending_join->host, b->found[0].address);

  auto named = lobby::open_named_session("host:0", "Ann", c);
  ASSERT_TRUE(named) << named.error().text;
  EXPECT_EQ(lobby::game_name_text(*named), "Ann's race");
}

TEST(LanBrowserLoopback, HostAnswersOnIpv6) {
  if (!udp::ipv6_loopback_available()) GTEST_SKIP() << "no ::1 on this machine";
  tn::ManualClock clock;
  auto endpoint = sk::open_udp_endpoint(tn::loopback(tn::Family::V6));
  ASSERT_TRUE(endpoint);
  auto host = ns::new_host_session(std::move(*endpoint), comm::game_name_or_default("Six", "3.5"),
                                   comm::session_identity_block(comm::kApplicationGuid), 9, clock.clock());
  const auto host_address = tn::endpoint_address(host, tn::Family::V6);
  auto c = quiet(clock);
  c.bind = udp::SocketAddress::v6({}, 0);
  auto b = lobby::open_lan_browser("Cy", c);
  ASSERT_TRUE(b);
  // Probing stays "off", so this typed address is the only target, which shows that typed
  // addresses are probed whatever the switch says.
  b->current_address = host_address.to_string();
  poll_until_found(*b, [&] {
    clock.advance_ms(20);
    (void)ns::pump_socket(host);
  });
  ASSERT_EQ(b->found.size(), 1u);
  EXPECT_EQ(b->found[0].address, host_address);
  EXPECT_EQ(lobby::lan_session_rows(*b)[0].name, "Six");
}

// The whole browse run against a host on loopback: the host is pumped
// between the run's polls.
TEST(LanBrowserLoopback, BrowseListingFindsTheHost) {
  tn::ManualClock clock;
  session::OpenContext oc;
  oc.clock = clock.clock();
  auto host = session::open_session({"host:0", {'H', 'o'}, "Ho's race", 0, "3.5"}, oc);
  ASSERT_TRUE(host);
  auto c = quiet(clock, "loopback", host->net.endpoint.local_port);
  int polls = 0;
  // Each callback moves the clock 20 ms. After 14 polls 280 ms have passed, short of 290, and the
  // 15th brings it to 300 and ends the run. The host must be pumped here too, or no probe would be
  // answered.
  const auto listing = lobby::browse_listing(0.29f, c, [&] {
    ++polls;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)pump::pump_session(*host, 0);
    clock.advance_ms(20);
  });
  ASSERT_TRUE(listing);
  EXPECT_EQ(polls, 15);
  // The comparison stops before the port, which the system chose.
  EXPECT_TRUE(listing->starts_with("1 session(s):\n  Ho's race   1/9   127.0.0.1:")) << *listing;
  // No duration, NaN and a negative one must all return without waiting: no callback moves the
  // manual clock here, so a run that waited for time to pass would never end.
  EXPECT_EQ(lobby::browse_listing(std::nullopt, c).value(), "0 session(s):\n");
  EXPECT_EQ(lobby::browse_listing(std::nanf(""), c).value(), "0 session(s):\n");
  EXPECT_EQ(lobby::browse_listing(-1.0f, c).value(), "0 session(s):\n");
}

}  // namespace netplay_lobby_test
