// Boxes of painted regions: pixels touching at a side or a corner are one
// region; separate regions, frame edges and an empty plane.
#include <gtest/gtest.h>

#include <string>

#include "tools/ocula-watch/painted_boxes.h"
#include "tools/ocula-watch/watch_run.h"

namespace ocula_watch {
namespace {

// Writes the rows one after another without padding, 1 for '#' and 0 for anything else, so the
// plane holds width x height bytes.
std::vector<uint8_t> Plane(const std::vector<std::string>& rows) {
  std::vector<uint8_t> p;
  for (const auto& r : rows)
    for (char c : r) p.push_back(c == '#');
  return p;
}

// Keeps the boxes in the order given, so the comparison covers their order too: in "4,0 2x1;0,2
// 2x1;" the upper region comes first although it lies further right.
std::string Text(const std::vector<Box>& boxes) {
  std::string s;
  for (const auto& b : boxes)
    s += std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" + std::to_string(b.height) + ";";
  return s;
}

TEST(PaintedBoxes, OneBoxPerRegion) {
  struct Case {
    std::vector<std::string> rows;
    const char* boxes;
  } cases[] = {
      {{"......", "......"}, ""},
      {{"##....", "##...#"}, "0,0 2x2;5,1 1x1;"},
      {{"#.....", ".#....", "..#..."}, "0,0 3x3;"},  // corners join
      {{"#.#...", "#.#...", "###..."}, "0,0 3x3;"},  // a U is one region
      {{"....##", "......", "##...."}, "4,0 2x1;0,2 2x1;"},
      {{"######", "######"}, "0,0 6x2;"},
  };
  for (const auto& c : cases) {
    // The width is taken from the first row, so all rows of a case must be equally long.
    int w = static_cast<int>(c.rows[0].size()), h = static_cast<int>(c.rows.size());
    EXPECT_EQ(Text(PaintedBoxes(Plane(c.rows), w, h)), c.boxes) << c.rows[0];
  }
  // Three bytes for a 2 x 2 plane that needs four: the result is empty, although every byte
  // present is painted.
  EXPECT_TRUE(PaintedBoxes(std::vector<uint8_t>(3, 1), 2, 2).empty()) << "a plane shorter than its size";
}

// The dot in the directory "run.1" and the leading dot of ".hidden" do not start an extension, so
// the name goes at the end there.
TEST(CameraOutputPath, NameBeforeTheExtensionWithSeveralCameras) {
  struct Case {
    const char* path;
    bool several;
    const char* out;
  } cases[] = {
      {"out.mp4", false, "out.mp4"},
      {"out.mp4", true, "out-gate.mp4"},
      {"/v/run.1/out.mp4", true, "/v/run.1/out-gate.mp4"},
      {"/v/run.1/out", true, "/v/run.1/out-gate"},
      {"/v/.hidden", true, "/v/.hidden-gate"},
  };
  for (const auto& c : cases) EXPECT_EQ(CameraOutputPath(c.path, "gate", c.several), c.out) << c.path;
}

}  // namespace
}  // namespace ocula_watch
