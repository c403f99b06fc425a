// The build identity: the configured values' shape, the stand-in commit of a
// tree without a repository, and the text the lobby server is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "open_driftmoor/build_identity.hpp"

namespace build_identity_test {

using namespace open_driftmoor;

bool lower_hex(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(BuildIdentity, ConfiguredValuesHaveTheirShape) {
  const std::string_view commit = build::configured_commit();
  EXPECT_TRUE(commit.empty() || (commit.size() == 12 && lower_hex(commit))) << commit;
  EXPECT_EQ(build::configured_source_hash().size(), 16u);
  EXPECT_TRUE(lower_hex(build::configured_source_hash())) << build::configured_source_hash();
}

TEST(BuildIdentity, CommitWithAndWithoutARepository) {
  struct Case {
    std::string_view configured, id;
  } const cases[] = {
      {"c07f7c3e3c95", "c07f7c3e3c95"},                       // a repository's
      {"", "000000000000"},                                   // no repository
      {"c07f7c3e3c9", "000000000000"},                        // short
      {"c07f7c3e3c95e3c95", "000000000000"},                  // long
      {"C07F7C3E3C95", "000000000000"},                       // not as git writes it
      {"@KVQ_BUILD_COMMIT@", "000000000000"},                 // never substituted
  };
  for (const auto& c : cases) EXPECT_EQ(build::commit_id(c.configured), c.id) << c.configured;
}

TEST(BuildIdentity, TextNamesProgramVersionCommitAndSources) {
  EXPECT_EQ(build::identity_text("c07f7c3e3c95", "0123456789abcdef"),
            "OpenDriftmoor 0.2.0 c07f7c3e3c95 sim=1 src=0123456789abcdef");
  EXPECT_EQ(build::identity_text(std::string(300, 'a'), "0123456789abcdef").size(), 194u);
  const std::string own = build::identity_text();
  EXPECT_EQ(own, build::identity_text(build::commit_id(build::configured_commit()), build::configured_source_hash()));
  EXPECT_EQ(own.size(), std::string_view("OpenDriftmoor 0.2.0  sim=1 src=").size() + 12 + 16);
}

}  // namespace build_identity_test
