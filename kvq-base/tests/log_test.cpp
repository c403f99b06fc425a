/*
 * Tests the logger from the formatting of one line up to several threads logging at once. The
 * first tests call the formatting and filter functions directly and touch no shared state. The
 * LogEvents tests go through the logging macros and the process-wide sinks and filter, so their
 * fixture adds a capturing sink before each test and takes it away afterwards.
 */
#include "kvq_base/log.hpp"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace log = kvq_base::log;
using log::Level;
using log::LevelFilter;

// The target used by the macros that take none, such as KVQ_DEBUG and KVQ_INFO; the expected lines
// below contain it.
KVQ_LOG_TARGET("kvq_formats::bigf");

// Builds a fixed UTC time, so the expected stamps do not depend on the clock or time zone.
std::chrono::system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s,
                                         int us) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
         microseconds{us};
}

TEST(Log, LineFormat) {
  // A string field is quoted and escaped, while one wrapped in display is written raw, spaces
  // included. Optionals show as Some(...) or None.
  std::vector<log::Field> fields = {
      log::field("entries", 3),
      log::field("name", std::string("a \"b\"\n")),
      log::field("path", log::display(std::string("C:/x y"))),
      log::field("ok", true),
      log::field("ratio", -0.5),
      log::field("log", std::optional<std::string>("p.log")),
      log::field("none", std::optional<int>()),
  };
  EXPECT_EQ(log::format_line(at(2024, 5, 1, 12, 3, 4, 56), Level::Info, "kvq_formats::bigf",
                             "archive opened", fields),
            "2024-05-01T12:03:04.000056Z  INFO kvq_formats::bigf: archive opened entries=3 "
            "name=\"a \\\"b\\\"\\n\" path=C:/x y ok=true ratio=-0.5 log=Some(\"p.log\") "
            "none=None\n");

  struct Case {
    Level level;
    const char* text;
  };
  // Level names are padded on the left to five characters, so INFO and WARN gain a space and the
  // targets line up.
  for (auto c : {Case{Level::Trace, "TRACE"}, Case{Level::Debug, "DEBUG"},
                 Case{Level::Info, " INFO"}, Case{Level::Warn, " WARN"},
                 Case{Level::Error, "ERROR"}}) {
    EXPECT_EQ(log::format_line(at(1999, 12, 31, 23, 59, 59, 999999), c.level, "t", "m", {}),
              fmt::format("1999-12-31T23:59:59.999999Z {} t: m\n", c.text));
  }
}

TEST(Log, TextEscapes) {
  EXPECT_EQ(log::quoted("tab\there\\ \x01\x7f caf\xc3\xa9"),
            "\"tab\\there\\\\ \\u{1}\\u{7f} caf\xc3\xa9\"");
  // A character is quoted with apostrophes, so here the apostrophe is the one that needs a
  // backslash.
  EXPECT_EQ(log::render('\''), "'\\''");
  // An eight-bit integer must print as a number, not as the character with that code.
  EXPECT_EQ(log::render(std::uint8_t{200}), "200");
}

TEST(Log, FilterDirectives) {
  struct Case {
    const char* directives;
    const char* target;
    LevelFilter expected;
  };
  // The two rows with bigf=trace listed before kvq_formats=error need the most specific target to
  // win. In the rejected rows the default must be info even where a valid "trace" or "debug" came
  // first, which shows that no part of a bad text is kept.
  const Case cases[] = {
      {"info", "kvq_game", LevelFilter::Info},
      {"", "kvq_game", LevelFilter::Info},
      {"TRACE", "kvq_game", LevelFilter::Trace},
      {"Off", "kvq_game", LevelFilter::Off},
      {"kvq_formats=debug", "kvq_formats", LevelFilter::Debug},
      {"kvq_formats=debug", "kvq_formats::bigf", LevelFilter::Debug},
      {"kvq_formats=debug", "kvq_formatsx", LevelFilter::Info},
      {"kvq_formats=debug", "kvq_game", LevelFilter::Info},
      {"warn,kvq_formats::bigf=trace", "kvq_formats::bigf", LevelFilter::Trace},
      {"warn,kvq_formats::bigf=trace", "kvq_formats::fsh", LevelFilter::Warn},
      {"kvq_formats::bigf=trace,kvq_formats=error", "kvq_formats::bigf::dir", LevelFilter::Trace},
      {"kvq_formats::bigf=trace,kvq_formats=error", "kvq_formats::fsh", LevelFilter::Error},
      {" kvq_formats=debug , open_driftmoor::app=trace,", "open_driftmoor::app::simulate",
       LevelFilter::Trace},
      {"error,error=warn", "error", LevelFilter::Warn},
      // Anything that does not parse as a whole is "info".
      {"garbage", "kvq_game", LevelFilter::Info},
      {"debug,kvq_formats=loud", "kvq_game", LevelFilter::Info},
      {"trace,kvq-formats=debug", "kvq_game", LevelFilter::Info},
      {"trace,=debug", "kvq_game", LevelFilter::Info},
      {"trace,kvq_formats:bigf=debug", "kvq_game", LevelFilter::Info},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log::Filter::parse(c.directives).level_for(c.target), c.expected)
        << '"' << c.directives << "\" for " << c.target;
  }
  // parse hides the failure behind the default filter, so the rejection itself is checked through
  // try_parse.
  EXPECT_FALSE(log::Filter::try_parse("garbage"));
  EXPECT_EQ(log::Filter::parse("warn,kvq_formats=trace").max_level(), LevelFilter::Trace);
}

class Capture final : public log::Sink {
 public:
  void write(std::string_view line) override {
    std::lock_guard lock(mutex);
    // Copies the text, because the view points into a buffer that the logging thread reuses for
    // its next line.
    lines.emplace_back(line);
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class LogEvents : public testing::Test {
 protected:
  void SetUp() override { log::add_sink(capture); }
  // Sinks and filter outlive a test, so both are put back; otherwise a strict filter set here
  // would silence later tests.
  void TearDown() override {
    log::remove_sink(capture);
    log::set_filter(log::Filter());
  }
  std::shared_ptr<Capture> capture = std::make_shared<Capture>();
};

TEST_F(LogEvents, DisabledEventsEvaluateNothing) {
  // Lets debug through for bigf and just warn and error elsewhere, so the trace line and the info
  // line for fsh are both off, each for a different reason.
  log::set_filter(log::Filter::parse("warn,kvq_formats::bigf=debug"));
  int evaluated = 0;
  auto counted = [&] { return ++evaluated; };

  KVQ_TRACE("hidden", field("n", counted()));
  KVQ_LOG_INFO("kvq_formats::fsh", "hidden", field("n", counted()));
  // The field arguments contain the call to counted, so a count of zero shows that a disabled
  // macro does not evaluate them.
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(capture->lines.empty());

  KVQ_DEBUG("shown", field("n", counted()), field("path", display("a b")));
  KVQ_LOG_WARN("kvq_formats::fsh", "no fields");
  EXPECT_EQ(evaluated, 1);
  ASSERT_EQ(capture->lines.size(), 2u);
  EXPECT_TRUE(capture->lines[0].ends_with("Z DEBUG kvq_formats::bigf: shown n=1 path=a b\n"))
      << capture->lines[0];
  EXPECT_TRUE(capture->lines[1].ends_with("Z  WARN kvq_formats::fsh: no fields\n"))
      << capture->lines[1];
}

TEST_F(LogEvents, RemovedSinkGetsNothing) {
  // TearDown removes the same sink again, which does nothing the second time.
  log::remove_sink(capture);
  KVQ_ERROR("after removal");
  EXPECT_TRUE(capture->lines.empty());
}

// Each thread formats its lines in a buffer it keeps: a line after a longer
// one, or after one past the kept room, holds its own text and nothing more.
TEST_F(LogEvents, EachLineHoldsItsOwnText) {
  const std::string long_message(300, 'l');
  // 70 KiB is more than the 64 KiB a thread's buffer may keep, so this line makes the buffer be
  // released.
  const std::string outsized(70 * 1024, 'o');
  // The order matters: a short line after a long one would show leftover text, and the line after
  // the outsized one starts from a fresh buffer.
  const std::string messages[] = {long_message, "short", outsized, "after outsized", ""};
  // Ten characters of date, the T, eight of time, the point, six digits and the Z make 27.
  constexpr std::size_t kStamp = 27;  // "2024-05-01T12:03:04.000056Z"
  auto tail = [](std::string_view message, std::string_view fields) {
    // Two spaces come before INFO: one separates it from the stamp and the other is padding.
    return fmt::format("  INFO kvq_formats::bigf: {}{}\n", message, fields);
  };
  for (const auto& m : messages) KVQ_INFO(m, field("n", 7));
  ASSERT_EQ(capture->lines.size(), std::size(messages));
  for (std::size_t i = 0; i < std::size(messages); ++i) {
    EXPECT_EQ(capture->lines[i].substr(kStamp), tail(messages[i], " n=7")) << i;
  }

  // Two threads at once: every line whole, each thread's in its order.
  capture->lines.clear();
  constexpr int kLines = 200;
  const std::string_view who[] = {"own", "other"};
  // Alternating long and short messages makes each thread shrink and refill its buffer on every
  // other line.
  auto message = [&](int i) { return i % 2 == 0 ? std::string_view(long_message) : std::string_view("short"); };
  auto run = [&](std::string_view name) {
    for (int i = 0; i < kLines; ++i) KVQ_INFO(message(i), field("who", display(name)), field("i", i));
  };
  std::thread other(run, who[1]);
  run(who[0]);
  other.join();
  ASSERT_EQ(capture->lines.size(), 2u * kLines);
  // next[t] is the number of the line expected next from thread t. The threads may interleave
  // freely, but a line must equal the next one of either thread, so a mixed, repeated or
  // out-of-order line matches neither.
  int next[2] = {0, 0};
  for (const auto& line : capture->lines) {
    const std::string_view text = std::string_view(line).substr(kStamp);
    bool matched = false;
    for (int t = 0; t < 2 && !matched; ++t) {
      const int i = next[t];
      if (i < kLines && text == tail(message(i), fmt::format(" who={} i={}", who[t], i))) {
        // Ends the inner loop, so one line advances one thread's count.
        matched = true;
        next[t] += 1;
      }
    }
    EXPECT_TRUE(matched) << line;
  }
  // Both counts together must reach 400, so each thread's 200 lines were found.
  EXPECT_EQ(next[0] + next[1], 2 * kLines);
}

}  // namespace
