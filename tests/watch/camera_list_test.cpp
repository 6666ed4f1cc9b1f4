// The camera list: names made from inputs, NAME=INPUT, the cameras file
// (TOML) with its errors, and unique names.
#include <gtest/gtest.h>
#include <unistd.h>

#include "e2e/support/process.h"
#include "tools/ocula-watch/camera_list.h"
#include "tools/ocula-watch/camera_name.h"
#include "tools/ocula-watch/input_url.h"

namespace ocula_watch {
namespace {

struct NameCase {
  const char* input;
  const char* name;
};

TEST(CameraName, MadeFromTheInput) {
  const NameCase cases[] = {
      {"/videos/front-door.mp4", "front-door"},
      {"clip.tar.gz", "clip.tar"},
      {"relative/dir/yard", "yard"},
      {".hidden", ".hidden"},
      {"file:/srv/cam/gate.mkv", "gate"},
      {"-", "stdin"},
      {"rtsp://10.0.0.5:554/stream1", "10.0.0.5:554"},
      {"rtsp://admin:secret@10.0.0.5/live?channel=1", "10.0.0.5"},
      {"RTSP://Cam.Local:8554", "Cam.Local:8554"},
      {"udp://127.0.0.1:5004?timeout=1", "127.0.0.1:5004"},
      {"udp://@:5004", "udp-5004"},
      {"rtsp://[fe80::1%eth0]:554/s", "fe80::1%eth0:554"},
      {"/videos/a+b#c.mp4", "a_b_c"},
      {"/", "camera"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameFromInput(c.input), c.name) << c.input;
  EXPECT_EQ(NameFromInput(std::string(100, 'x') + ".mp4").size(), kMaxCameraNameBytes);
}

TEST(CameraName, GivenNamesAreChecked) {
  EXPECT_EQ(CheckCameraName("gate 2"), "");
  EXPECT_NE(CheckCameraName(""), "");
  EXPECT_NE(CheckCameraName("a/b").find("'/'"), std::string::npos);
  EXPECT_NE(CheckCameraName("a+b"), "");
  EXPECT_NE(CheckCameraName("a#"), "");
  EXPECT_NE(CheckCameraName("a\nb"), "");
  EXPECT_NE(CheckCameraName(std::string(65, 'x')), "");
}

TEST(InputUrl, PasswordsAreNeverShown) {
  const NameCase cases[] = {
      {"rtsp://admin:secret@10.0.0.5/live", "rtsp://admin:***@10.0.0.5/live"},
      {"rtsp://admin@10.0.0.5/live", "rtsp://admin@10.0.0.5/live"},
      {"http://u:p@[::1]:8080/a@b", "http://u:***@[::1]:8080/a@b"},
      {"rtsp://10.0.0.5/path?user=a:b@c", "rtsp://10.0.0.5/path?user=a:b@c"},
      {"/videos/a:b@c.mp4", "/videos/a:b@c.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactedInput(c.input), c.name) << c.input;
}

struct ArgumentCase {
  const char* argument;
  const char* name;  // "" when the argument is an input alone
  const char* input;
};

TEST(CameraList, NameEqualsInputOnTheCommandLine) {
  e2e::TempDir dir;
  std::string odd = dir.File("a=b.mp4");
  ASSERT_TRUE(e2e::WriteFile(odd, "x"));
  const ArgumentCase cases[] = {
      {"gate=rtsp://10.0.0.5/stream", "gate", "rtsp://10.0.0.5/stream"},
      {"yard=/videos/yard.mp4", "yard", "/videos/yard.mp4"},
      {"rtsp://10.0.0.5/live?channel=1", "", "rtsp://10.0.0.5/live?channel=1"},
      {"/videos/x=y.mp4", "", "/videos/x=y.mp4"},
      {"=rtsp://a/b", "", "=rtsp://a/b"},
      {"gate=", "", "gate="},
  };
  for (const auto& c : cases) {
    CameraConfig cam = CameraFromArgument(c.argument);
    EXPECT_EQ(cam.name, c.name) << c.argument;
    EXPECT_EQ(cam.input, c.input) << c.argument;
  }
  // An existing file whose name holds '=' is an input, not NAME=INPUT.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  CameraConfig file = CameraFromArgument("a=b.mp4");
  CameraConfig named = CameraFromArgument("a=c.mp4");
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(file.name, "");
  EXPECT_EQ(file.input, "a=b.mp4");
  EXPECT_EQ(named.name, "a");
  EXPECT_EQ(named.input, "c.mp4");
}

TEST(CameraList, MadeNamesAreMadeUniqueAndGivenOnesMustBe) {
  std::vector<CameraConfig> cams = {CameraFromArgument("/a/clip.mp4"), CameraFromArgument("/b/clip.mp4"),
                                    CameraFromArgument("clip=/c/x.mp4"), CameraFromArgument("/d/clip.avi")};
  std::string error;
  ASSERT_TRUE(NameCameras(&cams, &error)) << error;
  EXPECT_EQ(cams[0].name, "clip-2");
  EXPECT_EQ(cams[1].name, "clip-3");
  EXPECT_EQ(cams[2].name, "clip");
  EXPECT_EQ(cams[3].name, "clip-4");

  std::vector<CameraConfig> twice = {CameraFromArgument("gate=/a.mp4"), CameraFromArgument("gate=/b.mp4")};
  EXPECT_FALSE(NameCameras(&twice, &error));
  EXPECT_NE(error.find("two cameras are named 'gate'"), std::string::npos) << error;
}

TEST(CamerasFile, ReadsEveryKeyAndPlacesMasksBesideTheFile) {
  e2e::TempDir dir;
  std::string path = dir.File("cameras.toml");
  ASSERT_TRUE(e2e::WriteFile(path,
                             "# two cameras\n"
                             "[[camera]]\n"
                             "name = \"gate\"\n"
                             "url = \"rtsp://10.0.0.5/stream\"\n"
                             "mask = \"masks/gate.png\"\n"
                             "motion = true\n"
                             "tamper = false\n"
                             "tamper_confirm = 3\n"
                             "stall_timeout = 2.5\n"
                             "\n"
                             "[[camera]]\n"
                             "url = \"/videos/yard.mp4\"\n"
                             "mask = \"/etc/ocula/yard.png\"\n"
                             "stall_timeout = 10\n"));
  std::vector<CameraConfig> cams;
  std::string error;
  ASSERT_TRUE(LoadCamerasFile(path, &cams, &error)) << error;
  ASSERT_EQ(cams.size(), 2u);
  EXPECT_EQ(cams[0].name, "gate");
  EXPECT_EQ(cams[0].input, "rtsp://10.0.0.5/stream");
  EXPECT_EQ(cams[0].maskPath, dir.File("masks/gate.png"));
  EXPECT_EQ(cams[0].motion, std::optional<bool>(true));
  EXPECT_EQ(cams[0].tamper, std::optional<bool>(false));
  EXPECT_EQ(cams[0].tamperConfirm, std::optional<int>(3));
  EXPECT_EQ(cams[0].stallTimeout, std::optional<double>(2.5));
  EXPECT_EQ(cams[1].name, "");
  EXPECT_EQ(cams[1].maskPath, "/etc/ocula/yard.png");
  EXPECT_FALSE(cams[1].motion.has_value());
  EXPECT_FALSE(cams[1].tamperConfirm.has_value());
  EXPECT_EQ(cams[1].stallTimeout, std::optional<double>(10));
  ASSERT_TRUE(NameCameras(&cams, &error)) << error;
  EXPECT_EQ(cams[1].name, "yard");
}

struct BadFile {
  const char* name;
  const char* text;
  const char* message;  // part of the error, after "<path>:"
};

void PrintTo(const BadFile& f, std::ostream* os) { *os << f.name; }

class CamerasFileErrors : public ::testing::TestWithParam<BadFile> {};

TEST_P(CamerasFileErrors, NameTheLineAndTheFault) {
  e2e::TempDir dir;
  std::string path = dir.File("cameras.toml");
  ASSERT_TRUE(e2e::WriteFile(path, GetParam().text));
  std::vector<CameraConfig> cams;
  std::string error;
  EXPECT_FALSE(LoadCamerasFile(path, &cams, &error));
  EXPECT_EQ(error.rfind(path + ":", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CamerasFileErrors,
    ::testing::Values(
        BadFile{"syntax", "[[camera]]\nurl = \"a.mp4\nname = 1\n", "2:"},
        BadFile{"unknown_key", "[[camera]]\nurl = \"a.mp4\"\nchannel = 3\n", "3: unknown key 'channel'"},
        BadFile{"unknown_top_key", "cameras = 2\n", "1: unknown key 'cameras'"},
        BadFile{"no_url", "[[camera]]\nname = \"gate\"\n", "1: a camera needs a url"},
        BadFile{"empty_file", "# nothing\n", "no camera in it"},
        BadFile{"camera_not_tables", "camera = [1, 2]\n", "must be [[camera]] tables"},
        BadFile{"url_not_text", "[[camera]]\nurl = 5\n", "2: 'url' must be a text"},
        BadFile{"slash_in_name", "[[camera]]\nurl = \"a.mp4\"\nname = \"a/b\"\n", "3: the camera name 'a/b' holds a '/'"},
        BadFile{"motion_not_bool", "[[camera]]\nurl = \"a.mp4\"\nmotion = \"yes\"\n", "3: 'motion' must be true or false"},
        BadFile{"confirm_zero", "[[camera]]\nurl = \"a.mp4\"\ntamper_confirm = 0\n", "3: 'tamper_confirm' must be"},
        BadFile{"confirm_fraction", "[[camera]]\nurl = \"a.mp4\"\ntamper_confirm = 1.5\n", "'tamper_confirm' must be"},
        BadFile{"stall_negative", "[[camera]]\nurl = \"a.mp4\"\nstall_timeout = -1\n", "'stall_timeout' must be"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(CamerasFile, AFileThatCannotBeReadIsSaidSo) {
  std::vector<CameraConfig> cams;
  std::string error;
  EXPECT_FALSE(LoadCamerasFile("/nonexistent/cameras.toml", &cams, &error));
  EXPECT_NE(error.find("/nonexistent/cameras.toml"), std::string::npos) << error;
}

}  // namespace
}  // namespace ocula_watch
