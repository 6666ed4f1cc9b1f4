// a=control URLs resolved against the description's base.
#include <gtest/gtest.h>

#include <string>

#include "talkline/transport/rtsp_control_url.h"

namespace talkline {
namespace {

TEST(RtspControlUrl, ResolvesAgainstTheBase) {
  struct Case {
    const char* base;
    const char* control;
    const char* url;
  } const cases[] = {
      // The GStreamer server's form: a base ending in '/', relative streams.
      {"rtsp://127.0.0.1:8554/onvif/", "stream=1", "rtsp://127.0.0.1:8554/onvif/stream=1"},
      {"rtsp://127.0.0.1:8554/onvif/", "*", "rtsp://127.0.0.1:8554/onvif/"},
      {"rtsp://127.0.0.1:8554/onvif/", "", "rtsp://127.0.0.1:8554/onvif/"},
      // A base without the '/': the control still goes below it.
      {"rtsp://cam/live", "trackID=2", "rtsp://cam/live/trackID=2"},
      {"rtsp://cam/live?ch=1", "trackID=2", "rtsp://cam/live/trackID=2"},
      {"rtsp://cam", "track1", "rtsp://cam/track1"},
      // From the root, and absolute.
      {"rtsp://cam:554/live/main", "/audio/back", "rtsp://cam:554/audio/back"},
      {"rtsp://cam:554", "/audio", "rtsp://cam:554/audio"},
      {"rtsp://[::1]:554/x/", "/y", "rtsp://[::1]:554/y"},
      {"rtsp://cam/live", "rtsp://10.0.0.9/back", "rtsp://10.0.0.9/back"},
      {"rtsp://cam/live", "RTSP://cam/Back", "RTSP://cam/Back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.control);
    EXPECT_EQ(ResolveRtspControl(c.base, c.control), c.url);
  }
}

TEST(RtspControlUrl, BaseIsContentBaseThenLocationThenRequest) {
  const std::string base = "rtsp://cam/b/", location = "rtsp://cam/l/", request = "rtsp://cam/r";
  const std::string relative = "b/";
  EXPECT_EQ(RtspDescriptionBase(&base, &location, request), base);
  EXPECT_EQ(RtspDescriptionBase(nullptr, &location, request), location);
  EXPECT_EQ(RtspDescriptionBase(nullptr, nullptr, request), request);
  // A base that is no absolute URL cannot serve.
  EXPECT_EQ(RtspDescriptionBase(&relative, nullptr, request), request);
}

}  // namespace
}  // namespace talkline
