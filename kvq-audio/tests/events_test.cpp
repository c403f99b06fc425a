/*
 * Checks the ring that holds the audio side's log events until emit_pending writes them as
 * ordinary log lines. Raising and writing are separate steps, so events can be lost or filtered in
 * between.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kvq_audio/mixer/events.hpp"
#include "kvq_base/log.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace events_tests {

using kvq_audio::mixer::AudioEventLog;
using kvq_audio::mixer::kAudioEventCapacity;
using kvq_base::log::Level;

TEST(AudioEvents, WrittenInOrderWithTheirFieldsAndOverflowReportedOnce) {
  AudioEventLog events;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(kAudioEventCapacity) + 76; ++i) {
    events.raise(Level::Info, "kvq_audio::mixer::voice", "patch start", {{"record", i}, {"sel", -3}});
  }
  EXPECT_EQ(events.lost(), 76u);
  kvq_testkit::LogCapture log;
  // The result counts events only; the warning about lost ones is an extra line at the end.
  EXPECT_EQ(events.emit_pending(), kAudioEventCapacity);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), kAudioEventCapacity + 1);
  EXPECT_NE(lines[0].find(" INFO kvq_audio::mixer::voice: patch start record=0 sel=-3\n"), std::string::npos);
  EXPECT_NE(lines[1023].find("record=1023 sel=-3"), std::string::npos);
  EXPECT_NE(lines.back().find(" WARN kvq_audio::mixer: audio log events lost lost=76\n"), std::string::npos);
  EXPECT_EQ(events.emit_pending(), 0u);
  EXPECT_EQ(log.lines().size(), kAudioEventCapacity + 1);  // reported once
  events.raise(Level::Warn, "kvq_audio::mixer", "x", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}});
  events.emit_pending();
  EXPECT_NE(log.lines().back().find("x a=1 b=2 c=3 d=4\n"), std::string::npos);  // at most four fields
}

TEST(AudioEvents, FilteredLevelsAreNotWritten) {
  AudioEventLog events;
  // Relies on a filter that stops Trace being in force.
  events.raise(Level::Trace, "kvq_audio::mixer::voice", "patch start", {});
  kvq_testkit::LogCapture log;
  events.emit_pending();  // skipped when raised, or when written
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace events_tests
