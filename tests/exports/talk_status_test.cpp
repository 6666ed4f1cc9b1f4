// AudioRecord_GetTalkStatus through the shared library: the size protocol of
// the versioned struct, and the state of a library that ran no talk.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "include/talkline.h"

namespace {

using GetTalkStatusFn = int32_t (*)(talkline_talk_status*);

class TalkStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = dlopen(TALKLINE_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    get_ = reinterpret_cast<GetTalkStatusFn>(dlsym(lib_, "AudioRecord_GetTalkStatus"));
    ASSERT_NE(get_, nullptr);
  }
  void TearDown() override {
    if (lib_) dlclose(lib_);
  }
  void* lib_ = nullptr;
  GetTalkStatusFn get_ = nullptr;
};

TEST_F(TalkStatusTest, RefusesNullAndTooSmallStructs) {
  EXPECT_EQ(get_(nullptr), -1);
  talkline_talk_status s;
  std::memset(&s, 0xAB, sizeof s);
  s.size = TALKLINE_TALK_STATUS_V1_SIZE - 1;
  EXPECT_EQ(get_(&s), -1);
  EXPECT_EQ(s.captureState, static_cast<int32_t>(0xABABABAB)) << "a refused call writes nothing";
  s.size = 0;
  EXPECT_EQ(get_(&s), -1);
}

// A caller built against a later, larger struct gets this version's fields,
// learns how many bytes were filled, and keeps its own fields beyond them.
TEST_F(TalkStatusTest, LargerStructOfALaterVersionIsFilledUpToThisVersion) {
  struct Later {
    talkline_talk_status v1;
    uint64_t laterField;
  } later;
  std::memset(&later, 0xCD, sizeof later);
  later.v1.size = sizeof later;
  ASSERT_EQ(get_(&later.v1), 1);
  EXPECT_EQ(later.v1.size, sizeof(talkline_talk_status));
  EXPECT_EQ(later.laterField, 0xCDCDCDCDCDCDCDCDull);
  EXPECT_EQ(later.v1.reserved, 0u);
}

// A caller built against an older version gets that version and nothing
// written beyond it; one whose struct lies between two versions gets the
// older one whole.
TEST_F(TalkStatusTest, OlderCallersGetTheirVersionOnly) {
  struct Case {
    uint32_t size;
    uint32_t filled;
  } const cases[] = {
      {TALKLINE_TALK_STATUS_V1_SIZE, TALKLINE_TALK_STATUS_V1_SIZE},
      {TALKLINE_TALK_STATUS_V2_SIZE - 1, TALKLINE_TALK_STATUS_V1_SIZE},
      {TALKLINE_TALK_STATUS_V2_SIZE, TALKLINE_TALK_STATUS_V2_SIZE},
      {static_cast<uint32_t>(sizeof(talkline_talk_status)) - 1, TALKLINE_TALK_STATUS_V2_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    talkline_talk_status s;
    std::memset(&s, 0xEE, sizeof s);
    s.size = c.size;
    ASSERT_EQ(get_(&s), 1);
    EXPECT_EQ(s.size, c.filled);
    if (c.filled == TALKLINE_TALK_STATUS_V1_SIZE) {
      EXPECT_EQ(s.httpStatus, static_cast<int32_t>(0xEEEEEEEE)) << "written beyond version 1";
      EXPECT_EQ(static_cast<unsigned char>(s.httpReason[63]), 0xEEu);
    } else {
      EXPECT_EQ(s.httpStatus, 0);
      EXPECT_EQ(s.rtspPayloadType, static_cast<int32_t>(0xEEEEEEEE)) << "written beyond version 2";
      EXPECT_EQ(static_cast<unsigned char>(s.rtspCodec[31]), 0xEEu);
    }
  }
  talkline_talk_status s;
  std::memset(&s, 0xEE, sizeof s);
  s.size = sizeof s;
  ASSERT_EQ(get_(&s), 1);
  EXPECT_EQ(s.httpStatus, 0);
  EXPECT_EQ(s.captureOverruns, 0u);
  EXPECT_EQ(s.reserved2, 0u);
  EXPECT_STREQ(s.httpReason, "");
  EXPECT_EQ(s.rtspPayloadType, -1);
  EXPECT_EQ(s.rtspSessionTimeout, 0);
  EXPECT_STREQ(s.rtspCodec, "");
}

TEST_F(TalkStatusTest, NothingStartedBeforeTheFirstTalk) {
  talkline_talk_status s{};
  s.size = sizeof s;
  ASSERT_EQ(get_(&s), 1);
  EXPECT_EQ(s.captureState, TALKLINE_CAPTURE_NOT_STARTED);
  EXPECT_EQ(s.senderState, TALKLINE_SENDER_NOT_STARTED);
  EXPECT_EQ(s.senderEnd, TALKLINE_END_NONE);
  EXPECT_EQ(s.bytesCaptured, 0u);
  EXPECT_EQ(s.bytesSent, 0u);
  EXPECT_EQ(s.packetsQueued, 0u);
}

}  // namespace
