/*
 * Checks how errors gain context, how typed errors turn into Error, and how a chain of messages is
 * written as one line. Small stand-alone error types and two functions returning std::expected
 * supply the success and failure paths for KVQ_TRY and with_context.
 */
#include "kvq_base/error.hpp"

#include <gtest/gtest.h>

#include "kvq_base/try.hpp"

namespace {

using kvq_base::Error;

// Offers message() alone, so an Error made from it has no causes.
struct DiskError {
  std::string message() const { return "disk full"; }
};

std::expected<int, DiskError> write_block(bool ok) {
  if (!ok) return std::unexpected(DiskError{});
  return 7;
}

std::expected<int, Error> save(bool ok) {
  // On failure this returns from save with the DiskError converted to Error; on success written
  // holds 7, so save(true) gives 8.
  KVQ_TRY(int written, write_block(ok));
  return written + 1;
}

TEST(Error, ContextAddsOuterMessagesOutermostFirst) {
  Error inner("BIGF count: file truncated at offset 0x8 (needed 4 bytes)");
  // inner is an lvalue, so the first context call copies it; the second works on that temporary
  // and moves it along.
  Error outer = inner.context("reading cars.viv").context("loading the car list");

  EXPECT_EQ(outer.message(), "loading the car list");
  ASSERT_EQ(outer.causes().size(), 2u);
  EXPECT_EQ(outer.causes()[0], "reading cars.viv");
  EXPECT_EQ(outer.causes()[1], inner.message());
  EXPECT_EQ(outer.full_message(),
            "loading the car list: reading cars.viv: BIGF count: file truncated at offset 0x8 "
            "(needed 4 bytes)");
  // The copy that was wrapped is unchanged.
  EXPECT_TRUE(inner.causes().empty());
  EXPECT_EQ(inner.full_message(), inner.message());
}

TEST(Error, ConvertsFromTypedErrorThroughTry) {
  Error direct = DiskError{};
  EXPECT_EQ(direct.full_message(), "disk full");

  auto failed = save(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error("disk full"));
  EXPECT_EQ(save(true).value(), 8);
}

TEST(Error, WithContextWrapsOnlyFailures) {
  auto failed = kvq_base::with_context(write_block(false), "saving profile");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full_message(), "saving profile: disk full");

  auto fine = kvq_base::with_context(write_block(true), "saving profile");
  EXPECT_EQ(fine.value(), 7);

  // The void case has no value to pass through, so it is checked separately.
  std::expected<void, Error> void_failed = std::unexpected(Error("no space"));
  auto wrapped = kvq_base::with_context(std::move(void_failed), "writing kvq5.trk");
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().full_message(), "writing kvq5.trk: no space");
}

}  // namespace

namespace {

// Also offers causes(), which the conversion to Error must carry over behind the message.
struct ChainedError {
  std::string message() const { return "cannot read car.viv"; }
  std::vector<std::string> causes() const { return {"permission denied"}; }
};

TEST(Error, TypedErrorBringsItsOwnCauses) {
  const kvq_base::Error e = ChainedError{};
  EXPECT_EQ(e.full_message(), "cannot read car.viv: permission denied");
  EXPECT_EQ(e.context("loading").full_message(), "loading: cannot read car.viv: permission denied");
}

// A message that already ends with its cause, as a file error's
// "PATH: REASON" over the cause REASON, gives the cause once; a cause that
// only ends the message's text without the separator is still written.
TEST(Error, ACauseTheMessageEndsWithIsWrittenOnce) {
  struct Case {
    std::string message;
    std::vector<std::string> causes;
    std::string full;
  };
  // In "car: a: b" the cause "a: b" follows ": " and is skipped; "b" is then compared with "a: b",
  // the skipped entry, and is skipped too. "badcause" ends with "cause", but the two characters
  // before it are "ad", so the cause is written.
  const Case cases[] = {
      {"/d/alps.crp: CRP entry data: invalid offset 0x4800",
       {"CRP entry data: invalid offset 0x4800"},
       "/d/alps.crp: CRP entry data: invalid offset 0x4800"},
      {"car: a: b", {"a: b", "b"}, "car: a: b"},
      {"badcause", {"cause"}, "badcause: cause"},
  };
  for (const auto& c : cases) {
    const Error e(c.message, c.causes);
    EXPECT_EQ(e.full_message(), c.full) << c.message;
    // The added message does not end with the next one, so wrapping must add a prefix and leave
    // the rest alone.
    EXPECT_EQ(e.context("track").full_message(), "track: " + c.full) << c.message;
  }
}

}  // namespace
