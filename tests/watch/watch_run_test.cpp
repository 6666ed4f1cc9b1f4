// The run's output paths: one camera keeps the given path, several get
// their names before the extension.
#include <gtest/gtest.h>

#include <string>

#include "tools/ocula-watch/watch_run.h"

namespace ocula_watch {
namespace {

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
