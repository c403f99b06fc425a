/*
 * Checks the text record of pipeline sets that one start leaves for the next: its format, its key,
 * its place on disk and its use through KeptSets. The first tests work on strings and made-up
 * environments; the later ones open the same file again to play a further start. A noted set is in
 * the file at once, under the key given to `open`, and a start with another key doesn't see it.
 */
#include "kvq_renderer/gpu/pipeline_record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace pipeline_record_tests {

using kvq_platform::env::Environment;
using namespace kvq_renderer::gpu::pipeline_record;

// A view only: the string has to outlive the parse.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PipelineRecord, RoundTripAndRefusedFiles) {
  const Record r{0x0123456789abcdefull, {0x1f820004ull, 0x1ffff0101ull}};
  const std::string text = format_record(r);
  EXPECT_EQ(parse_record(bytes_of(text)), r);
  EXPECT_EQ(parse_record(bytes_of(format_record(Record{7, {}}))), (Record{7, {}}));

  const std::string head = "open-driftmoor pipeline record 1\nkey 0123456789abcdef\n";
  // One bad line refuses the whole record; the good lines before it aren't kept.
  const std::string refused[] = {
      "",
      text.substr(0, text.size() - 1),                  // cut before its last line's end
      head + "set 1f820004\n",                          // not 16 digits
      head + "set 000000001f82000g\n",                  // not hex
      head + "sat 000000001f820004\n",
      "open-driftmoor pipeline record 2\nkey 0123456789abcdef\n",
      "open-driftmoor pipeline record 1\r\nkey 0123456789abcdef\r\n",
      std::string(kMaxRecordBytes + 1, 'x'),
  };
  for (const auto& bad : refused) {
    SCOPED_TRACE(bad.substr(0, 80));
    EXPECT_FALSE(parse_record(bytes_of(bad)));
  }
}

TEST(PipelineRecord, KeyChangesWithAnyPart) {
  const std::string_view a[] = {"shader", "29.0", "llvmpipe"};
  const std::string_view b[] = {"shader", "29.0", "radv"};
  // Joined together, the first two parts read "shader29.0" just as in `a`, so the key must also
  // depend on where one part ends.
  const std::string_view c[] = {"shade", "r29.0", "llvmpipe"};
  EXPECT_EQ(record_key(a), record_key(a));
  EXPECT_NE(record_key(a), record_key(b));
  EXPECT_NE(record_key(a), record_key(c));
}

TEST(PipelineRecord, FileInTheUsersCacheFolder) {
  EXPECT_EQ(record_file(Environment::from_map({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}})),
            std::filesystem::path("/c/open-driftmoor/pipelines.txt"));
  // A relative cache folder is passed over in favour of the one under HOME.
  EXPECT_EQ(record_file(Environment::from_map({{"XDG_CACHE_HOME", "rel"}, {"HOME", "/h"}})),
            std::filesystem::path("/h/.cache/open-driftmoor/pipelines.txt"));
  EXPECT_EQ(record_file(Environment::from_map({})), std::nullopt);
  EXPECT_TRUE(driver_cache_disabled(Environment::from_map({{"MESA_SHADER_CACHE_DISABLE", "true"}})));
  EXPECT_FALSE(driver_cache_disabled(Environment::from_map({{"MESA_SHADER_CACHE_DISABLE", "false"}})));
}

TEST(PipelineRecord, ASecondStartKnowsTheSetsOfTheFirst) {
  kvq_testkit::TempDir dir;
  // Neither folder exists yet, so the first note has to create them.
  const auto file = dir.path() / "cache" / "open-driftmoor" / "pipelines.txt";
  {
    auto first = KeptSets::open(file, 42);
    EXPECT_EQ(first.earlier_count(), 0u);
    first.note(1);
    first.note(2);
    // A repeated set is kept once, which is why the next start reports 2 earlier sets.
    first.note(1);
    EXPECT_FALSE(first.made_before(1));  // made by this start, not an earlier one
  }
  {
    kvq_testkit::LogCapture log;
    auto second = KeptSets::open(file, 42);
    EXPECT_TRUE(second.made_before(1));
    EXPECT_TRUE(second.made_before(2));
    EXPECT_FALSE(second.made_before(3));
    EXPECT_EQ(log.count({"pipeline cache:", "earlier_sets=2", "dropped=\"no\""}), 1u);
    second.note(3);
  }
  EXPECT_EQ(KeptSets::open(file, 42).earlier_count(), 3u);
  {
    // Other shaders or another adapter: the record starts again.
    kvq_testkit::LogCapture log;
    auto other = KeptSets::open(file, 43);
    EXPECT_EQ(other.earlier_count(), 0u);
    EXPECT_EQ(log.count("the shader sources or the adapter changed"), 1u);
    other.note(9);
  }
  // The note under key 43 replaced the record for 42. This open finds nothing but leaves the file
  // alone, as the next line still finds set 9.
  EXPECT_FALSE(KeptSets::open(file, 42).made_before(1));
  EXPECT_TRUE(KeptSets::open(file, 43).made_before(9));
  // A driver that keeps nothing: nothing counts as made before.
  EXPECT_FALSE(KeptSets::open(file, 43, false).made_before(9));
}

TEST(PipelineRecord, TwoStartsAtOnceKeepEachOthersSets) {
  kvq_testkit::TempDir dir;
  const auto file = dir.path() / "pipelines.txt";
  auto a = KeptSets::open(file, 5);
  auto b = KeptSets::open(file, 5);
  a.note(1);
  b.note(2);
  // `a` opened before set 2 was written, so writing only what it knows would drop that set. The
  // count of 3 shows that a note keeps what the file has gained.
  a.note(3);
  const auto next = KeptSets::open(file, 5);
  EXPECT_EQ(next.earlier_count(), 3u);
  EXPECT_FALSE(b.made_before(1));  // what the other start made is not this one's earlier work
}

TEST(PipelineRecord, TornOrUnwritableRecord) {
  kvq_testkit::TempDir dir;
  // Cut inside the key line, so the file counts as no record, and the next note writes a whole
  // one.
  const auto torn = dir.write("torn.txt", "open-driftmoor pipeline record 1\nkey 00000000000000");
  auto kept = KeptSets::open(torn, 0);
  EXPECT_EQ(kept.earlier_count(), 0u);
  kept.note(5);
  EXPECT_TRUE(KeptSets::open(torn, 0).made_before(5));

  // The record's folder is a file: the start goes on with one warning.
  const auto blocked = dir.write("file", "x") / "pipelines.txt";
  kvq_testkit::LogCapture log;
  auto lost = KeptSets::open(blocked, 0);
  lost.note(1);
  lost.note(2);
  // Both notes fail to write, but only one warning is logged.
  EXPECT_EQ(log.count("pipeline record not written"), 1u);
}

}  // namespace pipeline_record_tests
