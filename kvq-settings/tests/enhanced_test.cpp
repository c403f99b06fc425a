/*
 * Pins down the switch catalogue and the record of environment values. The first test ties a
 * switch's enum value, its index in the name table and both lookups to one position. The second
 * builds records from plain maps and leaves the process environment alone. The last works on the
 * real environment and on the shared record, which keeps what the first call of
 * ensure_env_switches read.
 */
#include "kvq_settings/enhanced.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

namespace {

using namespace kvq_game::enhanced;

TEST(SwitchCatalogue, HoldsTheNamesInTheirFixedOrder) {
  struct Row {
    std::size_t pos;
    std::string_view name;
    Switch id;
  };
  // A sample from across the table: a name inserted or moved shifts the positions after it and
  // fails here.
  const Row rows[] = {
      {0, "KVQ_AI_TRACE", Switch::kvq_ai_trace},
      {6, "KVQ_FE_CLOCK", Switch::kvq_fe_clock},
      {7, "KVQ_FE_CURSOR", Switch::kvq_fe_cursor},
      {17, "KVQ_FPS_CAP", Switch::kvq_fps_cap},
      {21, "KVQ_RENDER_THREAD", Switch::kvq_render_thread},
      {40, "KVQ_NET_PORT", Switch::kvq_net_port},
      {72, "KVQ_VIEW", Switch::kvq_view},
      {73, "KVQ5_PROFILE", Switch::kvq5_profile},
      {74, "KVQ5_RECORDS_SAVE", Switch::kvq5_records_save},
      {75, "KVQ_ALL_CARS", Switch::kvq_all_cars},
      {79, "KVQ_CAR_ID", Switch::kvq_car_id},
      {88, "KVQ_HUD_KEYS_1", Switch::kvq_hud_keys_1},
      {94, "KVQ_PLAY_INTRO", Switch::kvq_play_intro},
      {99, "KVQ_RESIM_GPU", Switch::kvq_resim_gpu},
      {106, "KVQ_TRAFFIC", Switch::kvq_traffic},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(static_cast<std::size_t>(r.id), r.pos) << r.name;
    EXPECT_EQ(kSwitchNames[r.pos], r.name);
    EXPECT_EQ(switch_name(r.id), r.name);
    EXPECT_EQ(switch_by_name(r.name), r.id);
  }
  EXPECT_EQ(switch_by_name("KVQ_NO_FOCUS"), std::nullopt);  // read where it acts, not recorded

  std::set<std::string_view> unique(kSwitchNames.begin(), kSwitchNames.end());
  EXPECT_EQ(unique.size(), kSwitchCount);
  std::size_t kvq5 = 0;
  for (auto n : kSwitchNames) {
    // The prefixes exclude each other: the fourth character is 5 in one and an underscore in the
    // other.
    if (n.starts_with("KVQ5_")) {
      ++kvq5;
    } else {
      EXPECT_TRUE(n.starts_with("KVQ_")) << n;
    }
  }
  EXPECT_EQ(kvq5, 2u);
}

TEST(EnvSwitches, SetEmptyUnsetAndBytesThatAreNotUtf8) {
  // In the KVQ_VIEW value the z ends the last hex escape; a letter from a to f would be read as
  // part of it.
  const auto s = EnvSwitches::from_map({{"KVQ_FPS_CAP", "144"},
                                        {"KVQ_RENDER_THREAD", ""},
                                        {"KVQ_CHOICE", " 3 \n"},
                                        {"KVQ_VIEW", "a\xED\xA0\x80z"},
                                        {"KVQ_NO_FOCUS", "1"}});
  EXPECT_EQ(s.raw(Switch::kvq_fps_cap), "144");
  EXPECT_EQ(s.text(Switch::kvq_fps_cap), "144");
  // Empty: present, handed to the reader's parser.
  EXPECT_TRUE(s.is_set(Switch::kvq_render_thread));
  EXPECT_EQ(s.text(Switch::kvq_render_thread), "");
  EXPECT_FALSE(s.equals(Switch::kvq_render_thread, "0"));
  // Unset: absent, distinct from empty.
  EXPECT_FALSE(s.is_set(Switch::kvq_net_port));
  EXPECT_EQ(s.text(Switch::kvq_net_port), std::nullopt);
  // An unset switch does not equal even the empty text, so a match needs presence too.
  EXPECT_FALSE(s.equals(Switch::kvq_net_port, ""));
  // Stored untrimmed.
  EXPECT_EQ(s.text(Switch::kvq_choice), " 3 \n");
  // An encoded surrogate is kept whole; as text it counts as absent.
  EXPECT_EQ(s.raw(Switch::kvq_view), "a\xED\xA0\x80z");
  EXPECT_EQ(s.text(Switch::kvq_view), std::nullopt);
  EXPECT_TRUE(s.equals(Switch::kvq_view, "a\xED\xA0\x80z"));

  std::size_t present = 0;
  // Five pairs went in; the empty value and the one that is not UTF-8 both count as present.
  for (std::size_t i = 0; i < kSwitchCount; ++i) present += s.is_set(static_cast<Switch>(i));
  EXPECT_EQ(present, 4u);  // the name outside the catalogue is not recorded
  EXPECT_EQ(EnvSwitches::from_map({}), EnvSwitches{});
}

// Has to make the process's first call of ensure_env_switches; after an earlier one, the values
// set here would come too late to be recorded.
TEST(EnvSwitches, ProcessRecordIsFilledOnceOnFirstUse) {
  ::setenv("KVQ_FE_CURSOR", "-1000,-1000", 1);
  ::unsetenv("KVQ_FE_CLOCK");
  ::setenv("KVQ5_PROFILE", "", 1);

  const EnvSwitches* seen[2] = {};
  // Both threads may make the first call at once. The environment is changed only while neither
  // runs, since setenv must not overlap another thread's getenv.
  std::thread a([&] { seen[0] = &ensure_env_switches(); });
  std::thread b([&] { seen[1] = &ensure_env_switches(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);

  const auto& first = ensure_env_switches();
  EXPECT_EQ(&first, seen[0]);
  EXPECT_EQ(first.text(Switch::kvq_fe_cursor), "-1000,-1000");
  EXPECT_FALSE(first.is_set(Switch::kvq_fe_clock));
  EXPECT_EQ(first.raw(Switch::kvq5_profile), "");

  // Later changes reach no reader.
  ::setenv("KVQ_FE_CLOCK", "5000", 1);
  ::setenv("KVQ_FE_CURSOR", "0,0", 1);
  EXPECT_FALSE(ensure_env_switches().is_set(Switch::kvq_fe_clock));
  EXPECT_EQ(ensure_env_switches().text(Switch::kvq_fe_cursor), "-1000,-1000");
  // A fresh read sees them: the record is what froze them.
  EXPECT_EQ(read_debug_env().text(Switch::kvq_fe_clock), "5000");
}

}  // namespace
