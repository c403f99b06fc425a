#include "kvq_world/world/walls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvq_testkit/log_capture.hpp"

namespace world_walls_test {

namespace {

using namespace kvq_game::world::walls;
using kvq_formats::edg::EdgRecord;

EdgRecord edge(std::uint32_t kind, float x0, float y0, float z0, float x1, float y1, float z1) {
  return EdgRecord{kind, {x0, y0, z0, x1, y1, z1}};
}

TEST(WallClass, ByKind) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t wall_class;
  };
  for (const Case c : {Case{0x00, 5}, Case{0x10, 0}, Case{0x20, 1}, Case{0x30, 2}, Case{0x40, 3},
                       Case{0x50, 4}, Case{0x60, 5}, Case{0xF0, 5}, Case{0x23, 5}, Case{0x41, 5}}) {
    EXPECT_EQ(wall_class_of(c.kind), c.wall_class) << int{c.kind};
  }
}

TEST(WallSegments, FieldsStubAndDrops) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The kind is the record's first byte; the rest of the tag word is not read.
  const EdgRecord edges[] = {
      edge(0x1240, 1, 4, 2, 5, 2, 8),          // kept, class 3
      edge(0x23, 0, 9, 0, 150, 7, 0),          // 150 units: stub at the second end
      edge(0x10, 3, 1, 3, 3, 2, 3.0005f),      // 0.0005 long: dropped
      edge(0x10, 0, nan, 0, 1, 0, 0),          // not finite: dropped
      edge(0x10, 0, 0, 0, inf, 0, 0),          // not finite: dropped
      edge(0x50, 10, 0, 10, 10, 0, -95),       // 105 in z: stub
      edge(0x50, 1e30f, 0, 0, 1e30f, 0, 50),   // a wild but finite coordinate is kept
  };
  const auto walls = wall_segments(edges);
  ASSERT_EQ(walls.size(), 4u);

  const WallSegment& a = walls[0];
  EXPECT_EQ(a.start, (PointXZ{1, 2}));
  EXPECT_EQ(a.end, (PointXZ{5, 8}));
  EXPECT_EQ(a.start_y, 4.0f);
  EXPECT_EQ(a.end_y, 2.0f);
  EXPECT_EQ(a.level, 3.0f);
  EXPECT_EQ(a.low, 2.0f);
  EXPECT_EQ(a.high, 4.0f);
  EXPECT_EQ(a.wall_class, 3);

  const WallSegment& stub = walls[1];
  EXPECT_EQ(stub.start, (PointXZ{150, 0}));
  EXPECT_EQ(stub.end, (PointXZ{151, 0}));
  EXPECT_EQ(stub.start_y, 7.0f);
  EXPECT_EQ(stub.end_y, 7.0f);
  EXPECT_EQ(stub.level, 7.0f);
  EXPECT_EQ(stub.wall_class, 5);

  EXPECT_EQ(walls[2].start, (PointXZ{10, -95}));
  EXPECT_EQ(walls[2].end, (PointXZ{11, -95}));
  EXPECT_EQ(walls[3].start, (PointXZ{1e30f, 0}));
}

TEST(WallGrid, EmptyTrackHasOneCell) {
  const WallGrid g = build_wall_grid({}, kWallCellSize);
  EXPECT_TRUE(g.segments.empty());
  EXPECT_EQ(g.columns, 1u);
  EXPECT_EQ(g.rows, 1u);
  ASSERT_EQ(g.cells.size(), 1u);
  EXPECT_TRUE(g.cells[0].empty());
  EXPECT_EQ(g.origin, (PointXZ{0, 0}));
}

TEST(WallGrid, FilesEachWallInItsRectangle) {
  // Ends span x -10..50, z 5..95: 2 columns, 3 rows from (-10, 5).
  const EdgRecord edges[] = {
      edge(0x10, -10, 0, 5, 15, 0, 5),   // row 0, columns 0
      edge(0x20, 15, 0, 30, 50, 0, 60),  // x 25..60 from origin: columns 0-1, rows 0-1 (z 25..55)
      edge(0x30, 50, 0, 95, 50, 0, 50),  // on the far edges: last column, rows 1-3 clamped to 1-2
  };
  const WallGrid g = build_wall_grid(edges, kWallCellSize);
  EXPECT_EQ(g.origin, (PointXZ{-10, 5}));
  EXPECT_EQ(g.columns, 2u);
  EXPECT_EQ(g.rows, 3u);
  ASSERT_EQ(g.cells.size(), 6u);
  using L = std::vector<std::uint32_t>;
  EXPECT_EQ(g.cells[0], (L{0, 1}));  // c0 r0
  EXPECT_EQ(g.cells[1], (L{1}));     // c1 r0
  EXPECT_EQ(g.cells[2], (L{1}));     // c0 r1
  EXPECT_EQ(g.cells[3], (L{1, 2}));  // c1 r1
  EXPECT_EQ(g.cells[4], (L{}));      // c0 r2
  EXPECT_EQ(g.cells[5], (L{2}));     // c1 r2: the far corner stays inside
}

TEST(WallGrid, ExactExtentOnCellBoundary) {
  // 0..60 is exactly two cells; an end at 60 goes to the last column, not a third.
  const EdgRecord edges[] = {edge(0x10, 0, 0, 0, 60, 0, 0), edge(0x10, 60, 0, 0, 60, 0, 1)};
  const WallGrid g = build_wall_grid(edges, kWallCellSize);
  EXPECT_EQ(g.columns, 2u);
  EXPECT_EQ(g.rows, 1u);
  using L = std::vector<std::uint32_t>;
  EXPECT_EQ(g.cells, (std::vector<L>{{0}, {0, 1}}));
}

TEST(WallGrid, WildCoordinateGivesOneCellAndOneWarning) {
  kvq_testkit::LogCapture log;
  const EdgRecord edges[] = {edge(0x10, 0, 0, 0, 10, 0, 0), edge(0x10, 1e30f, 0, 0, 1e30f, 0, 10),
                             edge(0x10, -3e38f, 0, 0, -3e38f, 0, 10)};
  const WallGrid g = build_wall_grid(edges, kWallCellSize);
  EXPECT_EQ(g.segments.size(), 3u);
  EXPECT_EQ(g.columns, 1u);
  EXPECT_EQ(g.rows, 1u);
  ASSERT_EQ(g.cells.size(), 1u);
  EXPECT_EQ(g.cells[0], (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(log.count({"WARN", "kvq_game::world::walls", "one cell holds every wall"}), 1u);
}

TEST(WallGrid, CellCapIsOnTheProduct) {
  // 2048 × 2048 cells is the cap itself; one more row passes it.
  const float side = 2048 * kWallCellSize;
  const EdgRecord at_cap[] = {edge(0x10, 0, 0, 0, 1, 0, 0), edge(0x10, side, 0, side, side - 1, 0, side)};
  const WallGrid g = build_wall_grid(at_cap, kWallCellSize);
  EXPECT_EQ(g.columns * g.rows, kMaxWallCells);
  EXPECT_EQ(g.cells.back(), (std::vector<std::uint32_t>{1}));

  const EdgRecord over[] = {edge(0x10, 0, 0, 0, 1, 0, 0),
                            edge(0x10, side, 0, side + kWallCellSize, side - 1, 0, side + kWallCellSize)};
  EXPECT_EQ(build_wall_grid(over, kWallCellSize).cells.size(), 1u);
}

}  // namespace

}  // namespace world_walls_test
