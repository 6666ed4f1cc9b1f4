// The rtsp:// URL of the RTSP talk: host forms, the default port, the path,
// and the texts it refuses, the over-long one among them.
#include <gtest/gtest.h>

#include <string>

#include "talkline/transport/rtsp_url.h"

namespace talkline {
namespace {

// Feeds URL texts to ParseRtspUrl and compares the returned code and the parsed fields with a
// table row. Accepted rows spell out the parts; refused rows expect an empty host, path and text,
// and port 554. Shorter tests cover a null pointer, both sides of the length limit, and the host
// and port text built from a parsed URL.
struct UrlCase {
  const char* text;
  RtspUrlError error;
  const char* host;
  bool ipv6;
  uint16_t port;
  const char* path;
};

TEST(RtspUrl, ReadsHostPortAndPath) {
  // A missing path reads as /, and a query straight after the host gets a / in front, so cam?q
  // gives /?q. An IPv6 zone may follow %25 or a bare % but may not be empty. Port 000000554 is
  // refused although its value is in range.
  const UrlCase cases[] = {
      {"rtsp://192.168.1.20/onvif", RtspUrlError::None, "192.168.1.20", false, 554, "/onvif"},
      {"rtsp://127.0.0.1:8554/a/b?x=1", RtspUrlError::None, "127.0.0.1", false, 8554, "/a/b?x=1"},
      {"RTSP://Camera-1.local", RtspUrlError::None, "Camera-1.local", false, 554, "/"},
      {"rtsp://[::1]:5540/onvif", RtspUrlError::None, "::1", true, 5540, "/onvif"},
      {"rtsp://[fe80::1%25eth0]/x", RtspUrlError::None, "fe80::1%eth0", true, 554, "/x"},
      {"rtsp://[fe80::1%lo]/x", RtspUrlError::None, "fe80::1%lo", true, 554, "/x"},
      {"rtsp://[fe80::1%]/x", RtspUrlError::Host, "", false, 554, ""},
      {"rtsp://cam?q", RtspUrlError::None, "cam", false, 554, "/?q"},
      {"rtsp://cam:65535/", RtspUrlError::None, "cam", false, 65535, "/"},
      {"", RtspUrlError::Missing, "", false, 554, ""},
      {"http://cam/onvif", RtspUrlError::Scheme, "", false, 554, ""},
      {"rtsp:/cam", RtspUrlError::Scheme, "", false, 554, ""},
      {"rtsp://cam/a b", RtspUrlError::Characters, "", false, 554, ""},
      {"rtsp://cam/a\r\nX: y", RtspUrlError::Characters, "", false, 554, ""},
      {"rtsp://cam/\xc3\xa9", RtspUrlError::Characters, "", false, 554, ""},
      {"rtsp://admin:pw@cam/", RtspUrlError::UserInfo, "", false, 554, ""},
      {"rtsp:///onvif", RtspUrlError::Host, "", false, 554, ""},
      {"rtsp://[::1/onvif", RtspUrlError::Host, "", false, 554, ""},
      {"rtsp://[]/", RtspUrlError::Host, "", false, 554, ""},
      {"rtsp://[cam]/", RtspUrlError::Host, "", false, 554, ""},
      {"rtsp://[::1]x/", RtspUrlError::Host, "", false, 554, ""},
      {"rtsp://c<a>m/", RtspUrlError::Host, "", false, 554, ""},
      {"rtsp://cam:/", RtspUrlError::Port, "", false, 554, ""},
      {"rtsp://cam:0/", RtspUrlError::Port, "", false, 554, ""},
      {"rtsp://cam:65536/", RtspUrlError::Port, "", false, 554, ""},
      {"rtsp://cam:55x/", RtspUrlError::Port, "", false, 554, ""},
      {"rtsp://cam:000000554/", RtspUrlError::Port, "", false, 554, ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Made anew for each row, so that no check can pass on a value left by the row before.
    RtspUrl url;
    ASSERT_EQ(ParseRtspUrl(c.text, &url), c.error);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.ipv6, c.ipv6);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.text, c.error == RtspUrlError::None ? c.text : "");
  }
}

TEST(RtspUrl, NullIsMissing) {
  RtspUrl url;
  EXPECT_EQ(ParseRtspUrl(nullptr, &url), RtspUrlError::Missing);
}

TEST(RtspUrl, TakesUpTo1023BytesAndRefusesLongerOnesWhole) {
  const std::string prefix = "rtsp://127.0.0.1/";
  // The prefix is 17 bytes, so 1006 letters fill the text to exactly 1023; the byte added below
  // makes 1024.
  std::string longest = prefix + std::string(kRtspUrlMaxLength - prefix.size(), 'a');
  RtspUrl url;
  ASSERT_EQ(ParseRtspUrl(longest.c_str(), &url), RtspUrlError::None);
  EXPECT_EQ(url.text.size(), 1023u);
  std::string over = longest + "b";
  // url still holds the accepted text here, so the empty text expected next shows that a refusal
  // clears an earlier result.
  EXPECT_EQ(ParseRtspUrl(over.c_str(), &url), RtspUrlError::TooLong);
  EXPECT_TRUE(url.text.empty());
  EXPECT_STREQ(RtspUrlErrorText(RtspUrlError::TooLong), "the URL is longer than 1023 bytes");
}

TEST(RtspUrl, HostPortForNotices) {
  RtspUrl url;
  // The host is stored without brackets, so HostPort has to put them back for IPv6.
  ASSERT_EQ(ParseRtspUrl("rtsp://[::1]/x", &url), RtspUrlError::None);
  EXPECT_EQ(url.HostPort(), "[::1]:554");
  ASSERT_EQ(ParseRtspUrl("rtsp://cam:99/x", &url), RtspUrlError::None);
  EXPECT_EQ(url.HostPort(), "cam:99");
}

}  // namespace
}  // namespace talkline
