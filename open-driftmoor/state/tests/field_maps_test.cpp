/*
 * Checks the text maps that tell where each field lies in a binary record, and the part list read
 * with such a map. A map goes from text, parsed directly or found in a list of folders, to one
 * optional word index and kind per field. The part catalogue then needs every part field to be
 * present, so an incomplete map yields no parts at all.
 */
#include "open_driftmoor/main/player_car/field_maps.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kvq_testkit/career.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/sim_entry.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace fm = open_driftmoor::main::player_car::field_maps;
namespace specs = kvq_physics::specs;

// The testkit's .sim order; part field i at word 36 + i (all f32, kind u32).
std::string complete_field_maps_text() {
  const auto sim = kvq_testkit::sim_entry::sim_field_map();
  std::string text = "[sim]\n";
  for (std::size_t i = 0; i < specs::kSimFieldCount; ++i) {
    const auto& w = *sim.fields[i];
    // Each line reads name = index:kind, for example mass = 3:f32. The dereference above relies on
    // the testkit's map having an entry for every field.
    text += fmt::format("{} = {}:{}\n", specs::kSimFieldNames[i], w.index,
                        w.kind == specs::SimWordKind::U32 ? "u32" : "f32");
  }
  text += "[prt]\n";
  for (std::size_t i = 0; i < fm::kPartFieldCount; ++i)
    text += fmt::format("{} = {}:{}\n", fm::kPartFieldNames[i], 36 + i, i == 0 ? "u32" : "f32");
  return text;
}

TEST(FieldMaps, AbsentBadLineAndComplete) {
  {
    // An empty folder is no error: the result has no file and its fields stay unset.
    kvq_testkit::TempDir dir;
    const std::filesystem::path folders[] = {dir.path()};
    const auto maps = fm::load_field_maps(folders);
    EXPECT_FALSE(maps.file);
    EXPECT_FALSE(maps.sim.fields[0]);
  }
  {
    kvq_testkit::LogCapture log;
    // Only the mass line is taken. Word 70, the name nosuch and the kind i8 are each turned down
    // with a log line of their own, and a bad line does not undo the good one before it.
    const auto maps = fm::parse_field_maps("[sim]\nmass = 3:f32\ngrip = 70:f32\nnosuch = 1:u32\nwheelbase_mm = 4:i8\n");
    ASSERT_TRUE(maps.sim.fields[0]);
    EXPECT_EQ(maps.sim.fields[0]->index, 3);
    EXPECT_EQ(maps.sim.fields[1], std::nullopt);
    EXPECT_EQ(log.count("field map line skipped"), 3u);
  }
  {
    kvq_testkit::TempDir first;
    kvq_testkit::TempDir second;
    // The first folder is empty, so the search must go on to the second and find the file under
    // this mixed-case name.
    second.write("Field-Maps.INI", complete_field_maps_text());
    const std::filesystem::path folders[] = {first.path(), second.path()};
    const auto maps = fm::load_field_maps(folders);
    ASSERT_TRUE(maps.file);
    const auto expected = kvq_testkit::sim_entry::sim_field_map();
    for (std::size_t i = 0; i < specs::kSimFieldCount; ++i) {
      ASSERT_TRUE(maps.sim.fields[i]) << specs::kSimFieldNames[i];
      EXPECT_EQ(maps.sim.fields[i]->index, expected.fields[i]->index);
      EXPECT_EQ(maps.sim.fields[i]->kind, expected.fields[i]->kind);
    }
    for (const auto& f : maps.prt.fields) EXPECT_TRUE(f);
  }
}

TEST(FieldMaps, PartCatalogueMapsCompletePartsAndSkipsTheRest) {
  const auto maps = fm::parse_field_maps(complete_field_maps_text());
  auto rec = kvq_testkit::prt_db_record();
  // The id at byte 0 and the name at byte 40 lie outside the mapped words, which start at byte 4 *
  // 36 = 144.
  rec.poke_u16(0, 42);
  kvq_testkit::poke_text(rec, 40, "Turbo");
  rec.poke_u32(4 * 36, 6);          // kind
  rec.poke_f32(4 * 37, 35.0f);      // condition
  rec.poke_f32(4 * 38, 90.0f);      // damage constant
  // Zones are stored as floats but compared as whole numbers: 1.0 becomes 1.
  rec.poke_f32(4 * 39, 1.0f);       // zones[0]
  rec.poke_f32(4 * 49, 12.5f);      // mass change
  // The same record twice gives two parts, so equal ids are not merged.
  const auto file = kvq_testkit::db_file({&rec, &rec});
  const auto parts = fm::part_catalogue(file, maps.prt);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].part_id, 42);
  EXPECT_EQ(parts[0].kind, 6);
  EXPECT_EQ(parts[0].condition, 35.0f);
  EXPECT_EQ(parts[0].damage_constant, 90.0f);
  EXPECT_EQ(parts[0].zones[0], 1);
  EXPECT_EQ(parts[0].zones[1], 0);
  EXPECT_EQ(parts[0].mass_change, 12.5f);
  EXPECT_EQ(parts[0].name, "Turbo");

  kvq_testkit::LogCapture log;
  EXPECT_TRUE(fm::part_catalogue(file, fm::PartFieldMap{}).empty());
  // One log line covers the whole file, although it holds two records.
  EXPECT_EQ(log.count("parts without a complete field map skipped"), 1u);
}

}  // namespace
