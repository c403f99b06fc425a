/*
 * Checks environment lookups, UTF-8 validation and folder choice. Fixed maps stand in for the
 * environment in most cases, so results do not depend on the machine; one test sets and unsets a
 * real variable to show that lookups are live.
 */
#include "kvq_platform/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using kvq_platform::env::Environment;
namespace fs = std::filesystem;

TEST(Environment, SetEmptyAndUnsetAreDistinct) {
  // FF can never occur in UTF-8, so BAD separates get, which returns raw bytes, from get_utf8.
  const auto env = Environment::from_map({{"A", "x"}, {"E", ""}, {"BAD", "\xFF"}});
  EXPECT_EQ(env.get("A"), "x");
  EXPECT_EQ(env.get("E"), "");
  EXPECT_EQ(env.get("U"), std::nullopt);
  EXPECT_EQ(env.get_nonempty("E"), std::nullopt);
  EXPECT_EQ(env.get_nonempty("A"), "x");
  EXPECT_EQ(env.get("BAD"), "\xFF");
  EXPECT_EQ(env.get_utf8("BAD"), std::nullopt);
}

TEST(Environment, ProcessReadsTheLiveEnvironment) {
  ::setenv("KVQ_PLATFORM_TEST_VAR", "", 1);
  EXPECT_EQ(Environment::process().get("KVQ_PLATFORM_TEST_VAR"), "");
  ::setenv("KVQ_PLATFORM_TEST_VAR", "v\xC3", 1);
  // The value ends in a lone lead byte, which must come through untouched.
  EXPECT_EQ(kvq_platform::env::var_bytes("KVQ_PLATFORM_TEST_VAR"), "v\xC3");
  ::unsetenv("KVQ_PLATFORM_TEST_VAR");
  EXPECT_EQ(Environment::process().get("KVQ_PLATFORM_TEST_VAR"), std::nullopt);
  EXPECT_EQ(kvq_platform::env::var_bytes(""), std::nullopt);
  // The explicit length keeps the NUL inside the name; a plain literal would stop at "A".
  EXPECT_EQ(kvq_platform::env::var_bytes(std::string_view("A\0B", 3)), std::nullopt);
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
  using kvq_platform::env::is_valid_utf8;
  EXPECT_TRUE(is_valid_utf8(""));
  // Covers sequences of one, two, three and four bytes.
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  // In order: a stray continuation byte, an overlong slash, a cut-off pair, an overlong three-byte
  // form, the surrogate U+D800, U+110000, a lead byte past F4, and a cut-off triple.
  const char* bad[] = {"\x80", "\xC0\xAF", "\xC3", "\xE0\x80\x80", "\xED\xA0\x80",
                       "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82"};
  for (const char* b : bad) EXPECT_FALSE(is_valid_utf8(b)) << b;
}

TEST(Folders, FollowTheXdgVariablesThenHome) {
  using namespace kvq_platform::env;
  const auto full = Environment::from_map(
      {{"HOME", "/home/p"}, {"XDG_DATA_HOME", "/xdg/data"}, {"XDG_PICTURES_DIR", "/xdg/pics"}});
  EXPECT_EQ(user_data_folder(full), fs::path("/xdg/data"));
  EXPECT_EQ(pictures_folder(full), fs::path("/xdg/pics"));
  EXPECT_EQ(profile_folder(full), fs::path("/home/p"));

  // An empty data folder and a relative pictures folder must both give way to HOME.
  const auto home_only = Environment::from_map(
      {{"HOME", "/home/p"}, {"XDG_DATA_HOME", ""}, {"XDG_PICTURES_DIR", "relative/pics"}});
  EXPECT_EQ(user_data_folder(home_only), fs::path("/home/p/.local/share"));
  EXPECT_EQ(pictures_folder(home_only), fs::path("/home/p/Pictures"));

  const auto nothing = Environment::from_map({{"HOME", ""}});
  EXPECT_EQ(user_data_folder(nothing), std::nullopt);
  EXPECT_EQ(pictures_folder(nothing), std::nullopt);
  EXPECT_EQ(profile_folder(nothing), std::nullopt);
}

TEST(Folders, ExecutableAndCanonicalPaths) {
  const auto exe = kvq_platform::env::executable_folder();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(fs::is_directory(*exe));

  // Steps up from the folder and back into it by name, so the resolved path must be the folder
  // itself.
  const auto canon = kvq_platform::env::canonical_path(*exe / "." / ".." / exe->filename());
  ASSERT_TRUE(canon);
  EXPECT_EQ(*canon, fs::canonical(*exe));
  EXPECT_EQ(kvq_platform::env::canonical_path("/no/such/folder/anywhere"), std::nullopt);
}

}  // namespace
