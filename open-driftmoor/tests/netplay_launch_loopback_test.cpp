#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/app/events.hpp"
#include "open_driftmoor/app/net/race_chat.hpp"
#include "open_driftmoor/app/net/race_launch.hpp"
#include "open_driftmoor/app/net/voice.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/barrier.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/pictures.hpp"
#include "open_driftmoor/netplay/players.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "race_fixture.hpp"

namespace netplay_launch_loopback_test {
namespace {

using namespace open_driftmoor::netplay;
namespace nr = open_driftmoor::app::net::race;
namespace sv = open_driftmoor::app::services;
namespace opt = kvq_net::options;
namespace tn = kvq_testkit::net;
namespace tf = kvq_testkit::fsh;
using open_driftmoor::app::state::AppState;
using session::Bytes;

// A machine's launch clock over its own session clock: a sleep moves the
// clock and yields a moment of real time so the other machine's datagrams
// can arrive.
class MachineClock final : public sv::LaunchClock {
 public:
  explicit MachineClock(tn::ManualClock c) : clock_(std::move(c)) {}
  sv::LaunchInstant now() override { return clock_.now(); }
  void sleep(std::chrono::nanoseconds d) override {
    clock_.advance_ns(d.count());
    ++sleeps;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  std::uint64_t sleeps = 0;

 private:
  tn::ManualClock clock_;
};

struct Machine {
  tn::ManualClock clock;
  MachineClock launch_clock{clock};
  sv::LaunchWait wait;
  std::unique_ptr<AppState> app = std::make_unique<AppState>();
  Machine() {
    wait.clock = &launch_clock;
    app->session_mode = 1;  // an unattended run that races
    app->session_seconds = 20.0f;
  }
  session::NetSession& s() { return *app->net_session; }
};

Bytes picture(std::uint8_t shade) {
  std::vector<std::uint8_t> rgba(8 * 8 * 4, shade);
  tf::ShpiFilePlan plan;
  plan.entries.push_back({"pict", {tf::image_block_rgba(tf::PixelFormat::Argb32, 8, 8, rgba)}, std::nullopt});
  return tf::write_shpi(plan).bytes;
}

Bytes frame(std::uint16_t seq, const Bytes& payload) {
  // Sized first: g++ 12 misreads an insert after a braced list as out of bounds.
  Bytes f(7 + payload.size(), 0);
  f[0] = '=';
  f[3] = static_cast<std::uint8_t>(seq >> 8);
  f[4] = static_cast<std::uint8_t>(seq);
  f[6] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), f.begin() + 7);
  return f;
}

class LaunchOnLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    session::OpenContext hc;
    hc.clock = m[0].clock.clock();
    auto host = session::open_session({"host:0", {'H', 'o', 's', 't'}, "race", 0, "3.5"}, hc);
    ASSERT_TRUE(host) << host.error().text;
    port = host->net.endpoint.local_port;
    m[0].app->net_session.emplace(std::move(*host));
    session::OpenContext cc;
    cc.clock = m[1].clock.clock();
    auto client = session::open_session({fmt::format("join:127.0.0.1:{}", port), {'C', 'l'}, "race", 0, "3.5"}, cc);
    ASSERT_TRUE(client) << client.error().text;
    m[1].app->net_session.emplace(std::move(*client));
    settle([&] { return session::in_running_room(m[1].s()) && m[0].s().awaiting_greeting.empty(); }, 400);
    ASSERT_TRUE(session::in_running_room(m[1].s()));
  }
  void settle(const std::function<bool()>& done, int rounds) {
    for (int n = 0; n < rounds && !done(); ++n) {
      for (auto& x : m) {
        x.clock.advance_ms(5);
        (void)pump::pump_session_events(x.s());
      }
    }
  }
  // What each machine's launch does, both at once: the network start, its
  // own launch options and picture, the barrier before the first frame,
  // the race start after it, then a second of pumping.
  void launch_both() {
    std::array<std::thread, 2> threads;
    for (std::size_t k = 0; k < 2; ++k) {
      threads[k] = std::thread([this, k] {
        auto& x = m[k];
        barrier::bind_launch_session(*x.app, x.wait);
        const opt::OptionMap own{{opt::kAbs, {10 + static_cast<std::uint32_t>(k)}}};
        sent_options[k] = launch::send_launch_record(x.s(), barrier::apply_own_launch_options(x.s(), own));
        x.app->launch_session->add_seat_file(0, picture(static_cast<std::uint8_t>(0x40 + k)));
        nr::launch_barrier_wait(*x.app, x.wait, {});
        nr::after_first_frame(*x.app, x.wait, std::nullopt);
        for (int n = 0; n < 500; ++n) {
          x.launch_clock.sleep(std::chrono::milliseconds(2));
          (void)pump::pump_session_events(x.s());
        }
      });
    }
    for (auto& t : threads) t.join();
  }

  std::array<Machine, 2> m;
  std::uint16_t port = 0;
  std::array<bool, 2> sent_options{};
};

TEST_F(LaunchOnLoopback, TwoSessionsStartPassEveryBarrierAndTradeOptionsAndPictures_end_to_end) {
  kvq_testkit::LogCapture log;
  launch_both();
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    auto& s = m[k].s();
    EXPECT_EQ(s.race_mask, 0b11);
    EXPECT_FALSE(s.awaiting_go);  // the room's go came
    EXPECT_TRUE(s.go_value.has_value());
    EXPECT_EQ(s.barrier_bits, 0);
    EXPECT_EQ(s.barrier_marks_dropped, 0u);
    EXPECT_TRUE(s.race_link.clock.running);  // the race link was reset
    EXPECT_TRUE(sent_options[k]);
    EXPECT_FALSE(s.back_in_front_end);
    // The other machine's launch options, in its seat's band.
    const std::uint32_t other_seat = static_cast<std::uint32_t>(1 - k);
    ASSERT_TRUE(s.options.car_options.contains(other_seat));
    EXPECT_EQ(opt::option_int(s.options.car_options[other_seat], opt::kAbs), 10 + other_seat);
    // The other player's picture reaches the loading screen's markers.
    auto front = kvq_renderer::front::new_headless_front(640, 480);
    const auto markers = pictures::load_remote_pictures(s, front);
    ASSERT_EQ(markers.size(), 2u);  // one per seat, this machine's own included
    EXPECT_TRUE(markers[other_seat].with_picture);
    EXPECT_EQ(markers[other_seat].picture_width, 8.0f);
    EXPECT_EQ(s.pictures.at(static_cast<std::uint32_t>(1 - k)).found, 1u);
  }
  // Each machine: the two PLAYGAME barriers, the one before the first frame, three after it.
  EXPECT_EQ(log.count("launch barrier passed (0xBD \u00d74)"), 12u);
  EXPECT_EQ(log.count("left without the other players"), 0u);
  EXPECT_EQ(log.count("no 0xC5 came"), 0u);
  EXPECT_EQ(log.count("no 0xB3 came"), 0u);

  // A stranger's forged marks and options, as if from the client's id: the
  // transport drops them and nothing changes.
  tn::HostileSender stranger(tn::Family::V4);
  const auto host_address = tn::loopback(tn::Family::V4, port);
  const auto client_address = tn::endpoint_address(m[1].s().net, tn::Family::V4);
  const auto options_before = m[0].s().options.car_options;
  const auto drops_before = m[0].s().net.drops.unknown_sender;
  const Bytes forged_option{0xBC, 0, 0, 0, 0x3A, 0x02, 0, 0, 1, 0, 0, 0, 99, 0, 0, 0};
  for (std::uint16_t seq = 1; seq < 4; ++seq) {
    for (const auto& to : {host_address, client_address}) {
      ASSERT_TRUE(stranger.send(to, frame(seq, Bytes{0xBD, 0, 0, 1})));
      ASSERT_TRUE(stranger.send(to, frame(seq, Bytes{0xBD, 0, 0, 0})));
      ASSERT_TRUE(stranger.send(to, frame(seq, forged_option)));
    }
  }
  settle([] { return false; }, 10);
  for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(m[k].s().barrier_bits, 0) << k;
  EXPECT_EQ(m[0].s().options.car_options, options_before);
  EXPECT_GE(m[0].s().net.drops.unknown_sender, drops_before + 9);
  EXPECT_GE(m[1].s().net.drops.unknown_sender, 9u);
}

// An environment variable set for one test and put back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// SDL keeps the audio driver it started with while anything holds its audio
// (the program's own loaders, which another test may have started, live to
// the process's end): the driver named is started for the test and the old
// one given back after it.
class ScopedAudioDriver {
 public:
  explicit ScopedAudioDriver(const char* name) : old_(kvq_platform::audio::restart_sdl_audio(name)) {}
  ~ScopedAudioDriver() {
    if (old_) kvq_platform::audio::restart_sdl_audio(old_->empty() ? nullptr : old_->c_str());
  }
  ScopedAudioDriver(const ScopedAudioDriver&) = delete;
  ScopedAudioDriver& operator=(const ScopedAudioDriver&) = delete;

 private:
  std::optional<std::string> old_;
};

// The host's microphone under SDL's disk driver, through the program's own
// loaders and the frame's voice step: the client gets the coded frames and
// its own frame step plays them on its output.
TEST_F(LaunchOnLoopback, TheFramesVoiceStepSendsTheMicrophoneAndThePeerPlaysIt) {
  const auto path = std::filesystem::temp_directory_path() / ("kvq_app_mic_" + std::to_string(::getpid()) + ".raw");
  {
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < 48000 * 4; ++i) {
      const float v = 0.4f * std::sin(static_cast<float>(i) * 0.05f);
      f.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv input("SDL_DISKAUDIOFILEIN", path.string());
  ScopedAudioDriver disk("disk");
  {
    kvq_platform::audio::SdlAudioHost sdl;
    const auto env = kvq_platform::env::Environment::from_map({{"KVQ_MIC", "1"}});
    open_driftmoor::app::race_start::audio::DeviceAudioLoaders loaders(sdl, env, false);
    auto& h = m[0].s();
    auto& c = m[1].s();
    // Only the host's frame runs here: the client keeps what it got.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (c.voice.received.size() < 10 && std::chrono::steady_clock::now() < until) {
      open_driftmoor::app::net::voice::send_voice_packets(*m[0].app, loaders);
      settle([] { return false; }, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(h.voice.capture);
    ASSERT_GE(c.voice.received.size(), 10u);
    EXPECT_GT(c.voice.received.front()[2], 0);  // a gain: the sine came through

    auto [handle, rt] = kvq_audio::mixer::rt_cmd::new_mixer(44100, false);
    m[1].app->fe_audio.output = kvq_audio::mixer::output::AudioOutput{std::move(handle), 44100, nullptr};
    // The loaders keep a reference: the environment outlives them.
    const auto no_mic = kvq_platform::env::Environment::from_map({});
    open_driftmoor::app::race_start::audio::DeviceAudioLoaders quiet(sdl, no_mic, false);
    open_driftmoor::app::net::voice::send_voice_packets(*m[1].app, quiet);
    EXPECT_TRUE(c.voice.playback);
    EXPECT_TRUE(c.voice.received.empty());
    EXPECT_FALSE(c.voice.capture);  // no KVQ_MIC on the client
    // The streams go before the host that opened them.
    h.voice.capture.reset();
    h.voice.open_capture = {};
    c.voice.open_capture = {};
    kvq_audio::voicechat::stop_voice_playback(c.voice);
    m[1].app->fe_audio.output.reset();
  }
  std::filesystem::remove(path);
}

kvq_platform::window::ev::Keyboard key(kvq_platform::window::NamedKey n, kvq_platform::keys::KeyCode code,
                                      std::string text = {}) {
  kvq_platform::window::KeyEvent k;
  k.named = n;
  k.physical = code;
  k.text = std::move(text);
  k.pressed = true;
  return {k};
}

// Two machines racing on loopback, through the window's key handler and its
// real hooks: the client's player opens the chat line with Enter and types
// (the letters that reset and abort the car reach neither the car nor the
// race's keys), Escape closes the line without pausing, Enter sends; the
// next frames carry the line to the host's HUD list and back to the
// client's, where it stays for ten seconds.
TEST_F(LaunchOnLoopback, TheRaceChatLineGoesFromTheKeyboardToThePeersHud) {
  namespace win = kvq_platform::window;
  namespace rc = open_driftmoor::app::net::race_chat;
  using kvq_platform::keys::KeyCode;
  for (auto& x : m) open_driftmoor::testing::build_race(*x.app);
  auto& host = *m[0].app;
  auto& client = *m[1].app;
  const auto type = [&](AppState& app, std::string_view text) {
    for (const char c : text) {
      const auto code = c == 'r' ? KeyCode::KeyR : c == 'q' ? KeyCode::KeyQ : c == 'h' ? KeyCode::KeyH
                      : c == 'i' ? KeyCode::KeyI : c == 't' ? KeyCode::KeyT : c == 'a' ? KeyCode::KeyA
                      : c == 'e' ? KeyCode::KeyE : KeyCode::Space;
      open_driftmoor::app::events::window_event(
          app, nullptr, 1, key(c == ' ' ? win::NamedKey::Space : win::NamedKey::None, code, std::string(1, c)));
    }
  };
  const auto press = [&](AppState& app, win::NamedKey n, KeyCode code) {
    open_driftmoor::app::events::window_event(app, nullptr, 1, key(n, code));
  };

  press(client, win::NamedKey::Enter, KeyCode::Enter);
  ASSERT_TRUE(client.race_chat.open);
  type(client, "rq");
  EXPECT_EQ(client.race_chat.text, "rq");
  EXPECT_EQ(client.input.pressed_actions, 0u);  // no reset, no abort
  EXPECT_EQ(client.input.held_actions, 0u);
  press(client, win::NamedKey::Escape, KeyCode::Escape);
  EXPECT_FALSE(client.race_chat.open);
  EXPECT_FALSE(client.race.pause.paused);
  EXPECT_EQ(client.input.pressed_actions, 0u);

  press(client, win::NamedKey::Enter, KeyCode::Enter);
  type(client, "hi thar");
  press(client, win::NamedKey::Backspace, KeyCode::Backspace);
  press(client, win::NamedKey::Backspace, KeyCode::Backspace);
  type(client, "ere");
  press(client, win::NamedKey::Enter, KeyCode::Enter);
  EXPECT_FALSE(client.race_chat.open);
  EXPECT_TRUE(client.race_chat.send);

  rc::race_chat_frame(host, 1000);  // the host's race keeps the room's lines
  rc::race_chat_frame(client, 1000);
  settle([&] { return !host.net_session->chat_lines.empty() && !client.net_session->chat_lines.empty(); }, 100);
  rc::race_chat_frame(host, 1100);
  rc::race_chat_frame(client, 1100);
  ASSERT_EQ(host.race_chat.shown.size(), 1u);
  EXPECT_EQ(host.race_chat.shown[0].text, "Cl: hi there");
  ASSERT_EQ(client.race_chat.shown.size(), 1u);
  EXPECT_EQ(client.race_chat.shown[0].text, "Cl: hi there");
  rc::race_chat_frame(host, 1100 + rc::kShownMs - 1);
  EXPECT_EQ(host.race_chat.shown.size(), 1u);
  rc::race_chat_frame(host, 1100 + rc::kShownMs);
  EXPECT_TRUE(host.race_chat.shown.empty());

  // Paused, Enter is the pause menu's: no line opens.
  host.race.pause.paused = true;
  press(host, win::NamedKey::Enter, KeyCode::Enter);
  EXPECT_FALSE(host.race_chat.open);
  host.race.pause.paused = false;
  // A line still open when the race finishes takes no more keys.
  press(client, win::NamedKey::Enter, KeyCode::Enter);
  ASSERT_TRUE(client.race_chat.open);
  client.race.result_stored = true;
  type(client, "a");
  EXPECT_TRUE(client.race_chat.text.empty());
}

TEST_F(LaunchOnLoopback, VoicePacketsChatAndEjection) {
  using Packet = kvq_audio::voicechat::codec::VoicePacket;
  auto& h = m[0].s();
  auto& c = m[1].s();
  c.chat_shown = h.chat_shown = true;
  players::send_voice_packets(h, [](bool) { return std::vector<Packet>(2); });
  players::send_voice_packets(h, [](bool) { return std::vector<Packet>{}; });
  settle([&] { return c.voice.received.size() >= 10; }, 50);
  EXPECT_EQ(c.voice.received.size(), 10u);  // two 72-byte voice messages of five frames
  c.voice.received.clear();

  // Without a player id a client sends no chat; with one the host shows it.
  const std::uint8_t id = c.own_id;
  c.own_id = session::kNoPlayer;
  players::send_chat_line(c, "lost", "--");
  c.own_id = id;
  players::send_chat_line(c, "hallo", "--");
  settle([&] { return !h.chat_lines.empty(); }, 50);
  ASSERT_EQ(h.chat_lines.size(), 1u);
  EXPECT_EQ(h.chat_lines[0].text, "hallo");

  // The direct host ejects the client: comm state 9 to it alone, its place freed, 0xB1 to the room.
  settle([] { return false; }, 40);  // the peer's outbox idle again
  EXPECT_TRUE(launch::eject_player(h, 1));
  EXPECT_FALSE(h.net.slots[0].has_value());
  EXPECT_EQ(h.room.players.size(), 1u);
  settle([&] { return c.comm_state == 9u; }, 50);
  EXPECT_EQ(c.comm_state, 9u);
  EXPECT_FALSE(launch::eject_player(h, 1));  // the place is free now
}

}  // namespace
}  // namespace netplay_launch_loopback_test
