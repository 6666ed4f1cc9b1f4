// Microphone discovery, the driver check and the speaker volume, on a
// scripted backend.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "talkline.h"
#include "talkline/capture/device_selection.h"
#include "tests/talkline/support/capture_harness.h"
#include "tests/talkline/support/notice_recorder.h"
#include "tests/talkline/support/scripted_audio_backend.h"

namespace talkline_test {
namespace {

using namespace talkline;

constexpr uint32_t kMic = kLineSrcMicrophone;
constexpr uint32_t kLine = kLineSrcLine;

// One row of the selection table: what the scripted backend offers, then the microphone name,
// device and enumeration the selection must arrive at.
struct SelectionCase {
  const char* name;
  std::vector<ScriptedWaveIn> waveIns;
  std::vector<ScriptedCaptureDevice> devices;
  AudioResult enumerateResult;
  std::u16string expectedName;
  int expectedDevice;  // index into devices, -1: all zero
  // False where no microphone name was found: without a name to match, the capture devices are not
  // enumerated.
  bool enumerated;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

// 26 letters and 5 digits, the longest name kept whole. With "XYZ" added it has 34 units and is
// cut back to these 31, which still match the description that starts with them.
const std::u16string k31 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";  // 31 units

// A wave-in entry holds its mixer result, its source types and its name; a capture device its
// primary flag, id and description. In LineAtSource0MicAtSource1 the microphone comes second and
// is not found, so no name is set. In TwoMatchingDescriptionsLaterWins the name "Mic" occurs in
// entries 1 and 2, in "Front Mic two" not even at the start, and the later one wins: index 2, with
// the primary entry counted as 0.
std::vector<SelectionCase> Cases() {
  ScriptedCaptureDevice primary{true, {}, u"USB Mic A"};
  return {
      {"NoWaveInDevice", {}, {{false, MakeId(1), u"USB Mic A"}}, 0, u"", -1, false},
      {"LineAtSource0MicAtSource1", {{0, {kLine, kMic}, u"Card"}}, {{false, MakeId(1), u"Card"}}, 0, u"", -1, false},
      {"TwoMicrophonesLastWins",
       {{0, {kMic}, u"USB Mic A"}, {0, {kMic}, u"USB Mic B"}},
       {{false, MakeId(1), u"USB Mic A: capture"}, {false, MakeId(2), u"USB Mic B: capture"}},
       0, u"USB Mic B", 1, true},
      {"NameOf31BeginsLongerDescription",
       {{0, {kMic}, k31}},
       {{false, MakeId(1), k31 + u"567 (USB)"}},
       0, k31, 0, true},
      {"NameLongerThanFieldIsCut",
       {{0, {kMic}, k31 + u"XYZ"}},
       {{false, MakeId(1), k31 + u"!"}},
       0, k31, 0, true},
      {"TwoMatchingDescriptionsLaterWins",
       {{0, {kMic}, u"Mic"}},
       {primary, {false, MakeId(1), u"Mic one"}, {false, MakeId(2), u"Front Mic two"}, {false, MakeId(3), u"Line"}},
       0, u"Mic", 1 + 1, true},
      {"PrimaryEntrySkipped", {{0, {kMic}, u"USB Mic A"}}, {primary}, 0, u"USB Mic A", -1, true},
      {"FailingMixerSkipped",
       {{kAudioErrNoDriver, {kMic}, u"Broken"}, {0, {}, u"No source"}, {0, {kMic}, u"Good"}},
       {{false, MakeId(1), u"Broken"}, {false, MakeId(2), u"Good mic"}},
       0, u"Good", 1, true},
      {"NoDescriptionMatches", {{0, {kMic}, u"Headset"}}, {{false, MakeId(1), u"Webcam"}}, 0, u"Headset", -1, true},
      {"EnumerationFails",
       {{0, {kMic}, u"USB"}},
       {{false, MakeId(1), u"USB"}},
       kAudioErrGeneric, u"USB", -1, true},
  };
}

class SelectionTest : public ::testing::TestWithParam<SelectionCase> {};

// Runs one row through the selection, then through the driver check, which must create its capture
// with the same id.
TEST_P(SelectionTest, SelectsTheLastMatchingCaptureDevice) {
  const SelectionCase& c = GetParam();
  auto backend = std::make_shared<ScriptedAudioBackend>();
  backend->waveIns = c.waveIns;
  backend->devices = c.devices;
  backend->enumerateResult = c.enumerateResult;
  InstallAudioBackend(backend);
  // Read together with the current backend and handed to SelectCaptureDevice, so the selection
  // belongs to this installation.
  uint64_t generation = 0;
  auto current = CurrentAudioBackend(&generation);
  ASSERT_EQ(current.get(), backend.get());

  SelectCaptureDevice(*backend, generation);

  EXPECT_EQ(MicrophoneName(), c.expectedName);
  EXPECT_EQ(backend->enumerations, c.enumerated ? 1 : 0);
  // A row with -1 expects the default id, which covers no match, a skipped primary entry and a
  // failed enumeration alike.
  const DeviceId expected = c.expectedDevice < 0 ? kDefaultDeviceId : c.devices[c.expectedDevice].id;
  EXPECT_TRUE(SelectedCaptureDevice() == expected);

  // The driver check opens what was selected.
  EXPECT_EQ(AudioDriverReady(), 1);
  // An ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(backend->createdIds.empty());
  EXPECT_TRUE(backend->createdIds.back() == expected);
}

// The row names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SelectionTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The second scan still finds the name "Mic", but the only device is now "Other". Unless the
// selection were reset first, id 1 of the first scan would remain.
TEST(SelectionTest, ANewSelectionStartsFromTheDefault) {
  auto backend = std::make_shared<ScriptedAudioBackend>();
  backend->waveIns = {{0, {kMic}, u"Mic"}};
  backend->devices = {{false, MakeId(1), u"Mic"}};
  InstallAudioBackend(backend);
  uint64_t generation = 0;
  CurrentAudioBackend(&generation);
  SelectCaptureDevice(*backend, generation);
  ASSERT_TRUE(SelectedCaptureDevice() == MakeId(1));
  backend->devices = {{false, MakeId(2), u"Other"}};
  SelectCaptureDevice(*backend, generation);
  EXPECT_TRUE(SelectedCaptureDevice() == kDefaultDeviceId);
}

// No selection runs on the second backend: installing it is what must clear the old id, and its
// single create call then gets the default.
TEST(SelectionTest, AnotherBackendForgetsTheSelection) {
  auto backend = std::make_shared<ScriptedAudioBackend>();
  backend->waveIns = {{0, {kMic}, u"Mic"}};
  backend->devices = {{false, MakeId(1), u"Mic"}};
  InstallAudioBackend(backend);
  uint64_t generation = 0;
  CurrentAudioBackend(&generation);
  SelectCaptureDevice(*backend, generation);
  ASSERT_TRUE(SelectedCaptureDevice() == MakeId(1));
  auto next = std::make_shared<ScriptedAudioBackend>();
  InstallAudioBackend(next);
  EXPECT_TRUE(SelectedCaptureDevice() == kDefaultDeviceId);
  EXPECT_EQ(AudioDriverReady(), 1);
  ASSERT_EQ(next->createdIds.size(), 1u);
  EXPECT_TRUE(next->createdIds[0] == kDefaultDeviceId);
}

// Host threads run the driver check while a talk selects: the 16-byte value
// is never seen half written.
TEST(SelectionTest, SelectionIsReadWhole) {
  auto backend = std::make_shared<ScriptedAudioBackend>();
  backend->waveIns = {{0, {kMic}, u"Mic"}};
  InstallAudioBackend(backend);
  uint64_t generation = 0;
  CurrentAudioBackend(&generation);
  // Besides these two, the reader accepts the default id, which is what the installation leaves
  // until the first write.
  DeviceId a = MakeId(0x10), b = MakeId(0xA0);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // Misreads are counted rather than asserted here, so the reader runs on and the main thread
  // judges the total after the join.
  std::thread reader([&] {
    while (!done.load()) {
      DeviceId seen = SelectedCaptureDevice();
      if (!(seen == a || seen == b || seen == kDefaultDeviceId)) torn.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // Calls the enumeration callback directly, b first and then a in turn, so successive writes
    // change the value under the reader.
    CaptureDeviceFound(i % 2 ? &a : &b, u"Mic", u"", nullptr);
    ScanForMicrophone(*backend);
  }
  // Must come before the join, since the reader loops until it sees the flag. Nothing in between
  // may return early: destroying a thread that is still joinable ends the process.
  done.store(true);
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

struct DriverCase {
  AudioResult result;
  int32_t expected;
  const char* text;  // null: no box
};

TEST(DriverCheckTest, TextByResultCode) {
  // Four codes give the short text. The others share the longer one, and the bare -1 shows that a
  // code without a name here gets it too.
  const DriverCase cases[] = {
      {kAudioOk, 1, nullptr},
      {kAudioErrAllocated, 0, "Audio driver is not working."},
      {kAudioErrNoAggregation, 0, "Audio driver is not working."},
      {kAudioErrOutOfMemory, 0, "Audio driver is not working."},
      {kAudioErrInvalidParam, 0, "Audio driver is not working."},
      {kAudioErrNoDriver, 0, "Audio driver is not working or the microphone is not to plug in ( VISTA or Win7 )."},
      {kAudioErrGeneric, 0, "Audio driver is not working or the microphone is not to plug in ( VISTA or Win7 )."},
      {-1, 0, "Audio driver is not working or the microphone is not to plug in ( VISTA or Win7 )."},
  };
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(c.result);
    auto backend = std::make_shared<ScriptedAudioBackend>();
    backend->createResult = c.result;
    // A new backend for each code clears the selection and starts with an empty createdIds, which
    // the checks for one create call and the default id need.
    InstallAudioBackend(backend);
    // Lives for one round only, so boxes of earlier codes are not counted.
    NoticeRecorder notices;
    EXPECT_EQ(IsAudioDriverReady(), c.expected);
    ASSERT_EQ(backend->createdIds.size(), 1u);
    EXPECT_TRUE(backend->createdIds[0] == kDefaultDeviceId);  // before any talk: the default
    auto boxes = notices.Boxes();
    // Leaves the round before boxes[0] is read, as success must raise no box.
    if (!c.text) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TALKLINE_NOTICE_ERROR_BOX);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, c.text);
  }
}

}  // namespace
}  // namespace talkline_test
