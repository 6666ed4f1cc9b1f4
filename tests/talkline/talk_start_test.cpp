// What a start call stores in TalkParams and the credentials, what a stop
// call leaves alone, and the capture gain. Each start call takes 1000 ms.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "talkline.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/worker_threads.h"

namespace talkline {
namespace {

// One start call and its expected outcome: the fields up to password are the arguments, the stored
// ones what the globals must hold afterwards. http selects AudioRecord_SendClient2, the call that
// also takes a user name and password.
struct StartCase {
  const char* name;
  bool http;
  const char* host;
  int32_t port;
  int32_t codec;
  int32_t codecOption;
  int32_t record;
  const char16_t* recordDir;
  const char* userName;
  const char* password;
  // what the start must store
  const char* storedHost;
  uint16_t storedPort;
  uint8_t storedRecordFlag;
  const char16_t* storedDir;
  const char* storedUser;
  const char* storedPassword;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the struct's raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartFills : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override { ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1); }
  void TearDown() override {
    // Command 0 stops the talk. Waiting for the workers matters because the next case overwrites
    // the globals with Scribble, which must not happen under a running talk.
    AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
    EXPECT_TRUE(WaitForWorkers(10000));
  }
};

// Garbage everywhere first, so that every field is seen to be written.
void Scribble() {
  // 0x77 is not zero, so the text arrays are left without a terminator and an expected empty text
  // or zero flag cannot match by luck.
  std::memset(&g_talkParams, 0x77, sizeof g_talkParams);
  std::memset(&g_credentials, 0x77, sizeof g_credentials);
}

TEST_P(StartFills, Fields) {
  const StartCase& c = GetParam();
  Scribble();
  // The UDP call has no credential parameters. The "ignored" texts of the Udp case are therefore
  // never passed, and both stored credentials must come out empty.
  if (c.http)
    AudioRecord_SendClient2(1, c.host, c.port, c.codec, c.codecOption, c.record, c.recordDir, c.userName,
                            c.password);
  else
    AudioRecord_SendClient(1, c.host, c.port, c.codec, c.codecOption, c.record, c.recordDir);
  EXPECT_EQ(g_talkState.runFlag.load(), 1);
  EXPECT_STREQ(g_talkParams.host, c.storedHost);
  EXPECT_EQ(g_talkParams.port, c.storedPort);
  EXPECT_EQ(g_talkParams.codec, c.codec);
  EXPECT_EQ(g_talkParams.codecOption, c.codecOption);
  EXPECT_EQ(g_talkParams.recordFlag, c.storedRecordFlag);
  // Compared as strings because EXPECT_STREQ does not take char16_t text, and EXPECT_EQ on the
  // bare pointers would compare addresses.
  EXPECT_EQ(std::u16string(g_talkParams.recordDir), std::u16string(c.storedDir));
  EXPECT_STREQ(g_credentials.userName, c.storedUser);
  EXPECT_STREQ(g_credentials.password, c.storedPassword);
  // The values depend on each other: 2 channels of 16 bits make a block of 4 bytes, and 8000
  // blocks a second make 32000 bytes.
  const CaptureFormat& f = g_talkParams.format;
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 8000u);
  EXPECT_EQ(f.avgBytesPerSec, 32000u);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.extraSize, 0);
}

// The talks these cases start really run (a silent capture and a sender), so
// every UDP host is the loopback address (no name lookup, no traffic leaves the
// machine), and a recording directory that does not exist keeps the
// recordings from being written anywhere.
const char16_t kNoDir[] = u"/nonexistent-talkline-test-dir";
// These strings must be defined above kStartCases. The table stores their c_str() pointers, and
// objects in one source file are initialised in order of definition, so a table placed earlier
// would read strings not yet constructed.
const std::string kLongHost(2000, 'h');
const std::u16string kLongDir(2000, u'd');
const std::string kLongUser(100, 'u');
const std::string kLongPassword(100, 'p');
// The lengths expected to survive the cut: 1023 units for host and directory, 39 for the user name
// and 35 for the password. TextsThatJustFit passes texts of exactly these lengths and expects them
// back whole.
const std::string kHostCut(1023, 'h');
const std::u16string kDirCut(1023, u'd');
const std::string kUserCut(39, 'u');
const std::string kPasswordCut(35, 'p');
const std::string kHostFits(1023, 'H');

// The port keeps its low 16 bits: 65537 is 0x10001 and is stored as 1, while -1 becomes 65535. The
// record argument becomes a flag: 1 and 5 give 1, while 0 and -1 give 0. Null texts are stored as
// empty ones.
const StartCase kStartCases[] = {
    {"Udp", false, "127.0.0.1", 8080, 0, 1, 1, kNoDir, "ignored", "ignored",  //
     "127.0.0.1", 8080, 1, kNoDir, "", ""},
    {"Http", true, "cam.local", 80, 1, 4, 0, u"", "admin", "secret",  // HTTP looks no name up
     "cam.local", 80, 0, u"", "admin", "secret"},
    {"PortLow16Bits", false, "127.0.0.1", 65537, 0, 0, 0, u"", nullptr, nullptr,  //
     "127.0.0.1", 1, 0, u"", "", ""},
    {"NegativePort", false, "127.0.0.1", -1, 0, 0, 0, u"", nullptr, nullptr,  //
     "127.0.0.1", 65535, 0, u"", "", ""},
    {"RecordFive", false, "127.0.0.1", 1, 0, 0, 5, kNoDir, nullptr, nullptr,  //
     "127.0.0.1", 1, 1, kNoDir, "", ""},
    {"RecordMinusOne", true, "h", 1, 0, 0, -1, u"", "a", "b",  //
     "h", 1, 0, u"", "a", "b"},
    {"NullTextsAreEmpty", true, nullptr, 1, 0, 0, 0, nullptr, nullptr, nullptr,  //
     "", 1, 0, u"", "", ""},
    {"LongTextsAreCut", true, kLongHost.c_str(), 554, 1, 5, 1, kLongDir.c_str(), kLongUser.c_str(),
     kLongPassword.c_str(),  //
     kHostCut.c_str(), 554, 1, kDirCut.c_str(), kUserCut.c_str(), kPasswordCut.c_str()},
    {"TextsThatJustFit", true, kHostFits.c_str(), 2, 0, 0, 0, kDirCut.c_str(), kUserCut.c_str(),
     kPasswordCut.c_str(),  //
     kHostFits.c_str(), 2, 0, kDirCut.c_str(), kUserCut.c_str(), kPasswordCut.c_str()},
};

// The name field becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Talk, StartFills, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(TalkStart, UdpStartAfterHttpEmptiesTheCredentials) {
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  AudioRecord_SendClient2(1, "127.0.0.1", 80, 0, 0, 0, u"", "admin", "secret");
  AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
  // The first talk must be over before the second start rewrites the globals. The check after it
  // shows that the stop itself left the credentials in place.
  ASSERT_TRUE(WaitForWorkers(10000));
  ASSERT_STREQ(g_credentials.userName, "admin");
  AudioRecord_SendClient(1, "127.0.0.1", 80, 0, 0, 0, u"");
  EXPECT_STREQ(g_credentials.userName, "");
  EXPECT_STREQ(g_credentials.password, "");
  // Goes through the whole array, since an empty string alone could still have the old text behind
  // its first zero.
  for (char c : g_credentials.userName) EXPECT_EQ(c, '\0');
  for (char c : g_credentials.password) EXPECT_EQ(c, '\0');
  AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
}

TEST(TalkStop, StopCallsReadNoPointerAndTouchNothing) {
  struct Case {
    bool http;
    int32_t command;
  };
  // Commands other than 1 are expected to act as a stop in both calls, negative and large ones
  // included.
  const Case cases[] = {{false, 0}, {false, 2}, {false, -1}, {true, 0}, {true, 2}, {true, 1000}};
  std::strcpy(g_talkParams.host, "kept");
  g_talkParams.port = 99;
  for (const Case& c : cases) {
    // Set again for each case, so that the 0 expected below is the work of this call and not left
    // from the one before.
    g_talkState.runFlag = 1;
    const char* bogus = reinterpret_cast<const char*>(uintptr_t{8});  // would crash if read
    if (c.http)
      AudioRecord_SendClient2(c.command, bogus, 5, 5, 5, 5, reinterpret_cast<const char16_t*>(bogus), bogus, bogus);
    else
      AudioRecord_SendClient(c.command, bogus, 5, 5, 5, 5, reinterpret_cast<const char16_t*>(bogus));
    EXPECT_EQ(g_talkState.runFlag.load(), 0) << "command " << c.command;
    EXPECT_EQ(IsTalkFunctionRunning(), 0);
    EXPECT_EQ(AreAllThreadsStop(), 1);
    EXPECT_STREQ(g_talkParams.host, "kept");
    EXPECT_EQ(g_talkParams.port, 99);
  }
}

// Holds only in a process where no earlier test has changed g_talkState: a stop call leaves
// runFlag at 0, and SetPlayVol changes the gain.
TEST(TalkState, ValuesAtLoad) {
  EXPECT_EQ(g_talkState.captureGain.load(), 25);
  EXPECT_EQ(g_talkState.runFlag.load(), 1);
  EXPECT_EQ(g_talkState.senderAlive.load(), 0);
  EXPECT_EQ(g_talkState.captureAlive.load(), 0);
  EXPECT_EQ(IsTalkFunctionRunning(), 1);
  EXPECT_EQ(AreAllThreadsStop(), 0);
}

TEST(TalkState, AreAllThreadsStopLooksAtEveryFlag) {
  struct Case {
    uint8_t run, sender, capture;
    int32_t stopped;
  };
  // Only the row with all flags clear counts as stopped; any one set flag is enough to deny it.
  // IsTalkFunctionRunning must follow the run flag alone.
  const Case cases[] = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 0}};
  for (const Case& c : cases) {
    g_talkState.runFlag = c.run;
    g_talkState.senderAlive = c.sender;
    g_talkState.captureAlive = c.capture;
    EXPECT_EQ(AreAllThreadsStop(), c.stopped) << int(c.run) << int(c.sender) << int(c.capture);
    EXPECT_EQ(IsTalkFunctionRunning(), c.run);
  }
  // No workers stand behind these flags, so nothing else would clear them and a later test would
  // see threads still alive. runFlag is already 0 from the last row.
  g_talkState.senderAlive = 0;
  g_talkState.captureAlive = 0;
}

TEST(TalkState, SetPlayVolStoresOnlyZeroToHundred) {
  struct Case {
    int32_t gain;
    int32_t stored;  // captureGain afterwards
  };
  // The rows build on each other, so their order matters: 101 and -1 must leave the 100 stored
  // first, and INT32_MIN and 1000 the 50. The call returns 1 even when it ignores the value.
  const Case cases[] = {{100, 100}, {101, 100}, {-1, 100}, {0, 0}, {50, 50}, {INT32_MIN, 50}, {1000, 50}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetPlayVol(c.gain), 1);
    EXPECT_EQ(g_talkState.captureGain.load(), c.stored) << "after SetPlayVol(" << c.gain << ")";
  }
}

}  // namespace
}  // namespace talkline
