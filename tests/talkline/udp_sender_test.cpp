// The UDP sender thread against a loopback receiver: the header on every
// datagram, payload sizes and contents per codec, the G.726 state over a
// talk, IPv6 and host names, the recordings, and how it ends; and the same
// talk in the standard RTP mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/notice_recorder.h"
#include "support/scratch_dir.h"
#include "support/speech_signal.h"
#include "support/udp_receiver.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g726.h"
#include "talkline/transport/rtp_header.h"
#include "talkline/platform/record_file.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/recordings.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "talkline/transport/udp_sender.h"

namespace talkline {
namespace {

// Runs the UDP sender thread on its own, without the capture side: the tests push packets into the
// global queue and read the datagrams from a loopback receiver. Expected payloads are built by
// calling the codecs directly on the left channel, and behind the header below in the fixed-header
// mode. SenderRun raises the global run flag, starts the thread and joins it, while the fixture
// empties the queue and resets the counters, since all of these are shared between tests. The last
// test switches to the standard RTP mode, where headers count up and audio is cut anew into 20 ms
// pieces.
const std::vector<uint8_t> kHeader = {0x80, 0x80, 0x10, 0x8C, 0x00, 0x30, 0x56, 0x9C, 0xAB, 0x45, 0xA2, 0x07};

using Receiver = talkline_test::UdpReceiver;

// Starting from zeroed params keeps the host terminated after strncpy and leaves recording and the
// standard RTP mode off until a test turns them on.
TalkParams Params(const char* host, uint16_t port, int codec, int option) {
  TalkParams p{};
  std::strncpy(p.host, host, sizeof p.host - 1);
  p.port = port;
  p.codec = codec;
  p.codecOption = option;
  p.format = kCaptureFormat;
  return p;
}

// Stereo frames: left from the speech-like signal, right its negation.
std::vector<int16_t> LeftOf(size_t frames, uint32_t seed) { return talkline_test::SpeechLikeSignal(frames, seed); }

// Builds a packet of 16-bit little-endian stereo, 4 bytes a frame, so 800 frames make 3200 bytes.
// The right sample is minus half the left, 1000 beside -500, so a sender that took the wrong
// channel or mixed the two would produce another payload. The trailing bytes stand for an
// incomplete last frame.
std::unique_ptr<Packet> MakePacket(const std::vector<int16_t>& left, size_t trailing = 0) {
  auto packet = std::make_unique<Packet>();
  for (int16_t l : left) {
    const int16_t r = static_cast<int16_t>(-l / 2);
    for (int16_t v : {l, r}) {
      packet->Append(static_cast<uint8_t>(v & 0xFF));
      packet->Append(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
    }
  }
  for (size_t i = 0; i < trailing; ++i) packet->Append(0x55);
  return packet;
}

std::vector<uint8_t> Datagram(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> d = kHeader;
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

std::vector<uint8_t> G711(const std::vector<int16_t>& left, bool muLaw) {
  std::vector<uint8_t> out;
  for (int16_t s : left) out.push_back(muLaw ? LinearToMuLaw(s) : LinearToALaw(s));
  return out;
}

// Encodes with the caller's state, so successive calls continue one stream as the sender does over
// a talk. The encoder takes the input length in bytes and returns the bytes written. One byte a
// sample is ample room, as the options used here need at most 5 bits.
std::vector<uint8_t> G726(const std::vector<int16_t>& left, G726State* state) {
  std::vector<uint8_t> out(left.size() + 1);
  out.resize(static_cast<size_t>(
      G726EncodeBuffer(out.data(), left.data(), static_cast<int32_t>(left.size() * 2), state)));
  return out;
}

// Checks the condition before the clock, so one that already holds succeeds without a wait.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One talk's sender thread on its own TalkParams.
class SenderRun {
 public:
  explicit SenderRun(const TalkParams& params) : params_(params) {
    // Set before the thread starts, because the sender reads this flag to know whether to go on.
    g_talkState.runFlag.store(1);
    // The thread gets a pointer to the member copy and not to the caller's params, so the object
    // has to outlive the thread. The destructor ensures this by joining.
    thread_ = std::thread([this] { UdpSenderThreadMain(&params_); });
  }
  ~SenderRun() { Stop(); }
  // Can be called more than once: after the first join the thread is no longer joinable, so the
  // destructor may follow an explicit Stop.
  void Stop() {
    g_talkState.runFlag.store(0);
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the thread has returned on its own (setup failures).
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  TalkParams params_;
  std::thread thread_;
};

class UdpSenderTest : public testing::Test {
 protected:
  void SetUp() override {
    // A packet left by an earlier test would otherwise go out as the first datagram of this one.
    while (g_packetQueue.Pop()) {
    }
    g_talkState.senderAlive.store(0);
    ResetTalkCounters();
  }
};

TEST_F(UdpSenderTest, EveryCodecSendsOneDatagramPerPacketBehindTheFixedHeader) {
  const std::vector<int16_t> left = LeftOf(800, 3);
  struct Case {
    int codec;
    int option;
    size_t size;
  };
  // Sizes are 12 header bytes plus 800 samples at the codec's width: 800 at 8 bits, 400 at 4, 200
  // at 2, 300 at 3 and 500 at 5. For codec 0, option 0 means mu-law and any other value, such as
  // -7, A-law.
  const Case cases[] = {{0, 0, 812}, {0, 1, 812}, {0, -7, 812}, {1, 4, 412}, {1, 2, 212}, {1, 3, 312}, {1, 5, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " option " << c.option);
    ResetTalkCounters();
    Receiver rx;
    // Declared after the receiver, so it is destroyed first and the thread has ended before the
    // receiver goes away.
    SenderRun run(Params("127.0.0.1", rx.port(), c.codec, c.option));
    g_packetQueue.Push(MakePacket(left));  // 3200 bytes
    g_packetQueue.Push(MakePacket(left, 3));  // a trailing part of a frame is ignored
    std::vector<uint8_t> first, second;
    ASSERT_TRUE(rx.Receive(&first));
    ASSERT_TRUE(rx.Receive(&second));
    EXPECT_EQ(first.size(), c.size);
    EXPECT_EQ(second.size(), c.size);
    EXPECT_TRUE(std::equal(kHeader.begin(), kHeader.end(), first.begin()));
    EXPECT_TRUE(std::equal(kHeader.begin(), kHeader.end(), second.begin()));
    if (c.codec == 0) {
      EXPECT_EQ(first, Datagram(G711(left, c.option == 0)));
      // G.711 codes each sample by itself, so equal packets give equal datagrams.
      EXPECT_EQ(second, first);
    } else {
      // One state over the talk: the second datagram continues the first.
      G726State state;
      G726StateInit(&state, c.option, 1);
      EXPECT_EQ(first, Datagram(G726(left, &state)));
      EXPECT_EQ(second, Datagram(G726(left, &state)));
      // Shows that the state really carried over; a sender that reset it for each packet would
      // send the same bytes twice.
      EXPECT_NE(first, second);
    }
    // The datagram can arrive before the sender has updated its counter, so the value is polled.
    EXPECT_TRUE(WaitFor([] { return g_talkCounters.datagramsSent.load() == 2; }));
    run.Stop();
    EXPECT_EQ(g_talkState.senderAlive.load(), 0);
  }
}

TEST_F(UdpSenderTest, EachTalkStartsFromAFreshG726State) {
  const std::vector<int16_t> left = LeftOf(800, 5);
  std::vector<uint8_t> firstOfTalk[2];
  // Each pass is a whole talk: the sender is joined at the end of the loop body.
  for (auto& got : firstOfTalk) {
    Receiver rx;
    SenderRun run(Params("127.0.0.1", rx.port(), 1, 3));
    g_packetQueue.Push(MakePacket(left));
    // Moves the encoder state on with other audio. If it leaked into the second talk, that talk's
    // first datagram would differ.
    g_packetQueue.Push(MakePacket(LeftOf(800, 9)));
    ASSERT_TRUE(rx.Receive(&got));
    std::vector<uint8_t> rest;
    ASSERT_TRUE(rx.Receive(&rest));
  }
  EXPECT_EQ(firstOfTalk[0], firstOfTalk[1]);
}

TEST_F(UdpSenderTest, OtherCodecsSendNothingButEmptyTheQueue) {
  for (int codec : {2, -1}) {
    SCOPED_TRACE(codec);
    Receiver rx;
    SenderRun run(Params("127.0.0.1", rx.port(), codec, 0));
    for (int i = 0; i < 3; ++i) g_packetQueue.Push(MakePacket(LeftOf(800, 1)));
    // The packets must be taken from the queue though nothing is sent, and the thread must still
    // be alive afterwards.
    EXPECT_TRUE(WaitFor([] { return g_packetQueue.Count() == 0; }));
    EXPECT_EQ(g_talkState.senderAlive.load(), 1);
    std::vector<uint8_t> d;
    EXPECT_FALSE(rx.Receive(&d, 300));
  }
}

TEST_F(UdpSenderTest, ReachesIpv6AndHostNames) {
  struct Case {
    const char* host;
    int wantV6;  // 1 IPv6, 0 IPv4, -1 either (the resolver's first entry decides)
  };
  const Case cases[] = {{"::1", 1}, {"127.0.0.1", 0}, {"localhost", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    Receiver rx;
    SenderRun run(Params(c.host, rx.port(), 0, 0));
    g_packetQueue.Push(MakePacket(LeftOf(100, 2)));
    std::vector<uint8_t> d;
    bool v6 = false;
    ASSERT_TRUE(rx.Receive(&d, 5000, &v6));
    // 100 frames make 100 mu-law bytes behind the 12-byte header.
    EXPECT_EQ(d.size(), 112u);
    if (c.wantV6 >= 0) {
      EXPECT_EQ(v6, c.wantV6 == 1);
    }
  }
}

// The capture engine's largest packet (16383 frames) in one G.726 call, and
// a longer packet pushed directly, encoded in pieces without losing a bit.
TEST_F(UdpSenderTest, LargestPacketsEncodeWhole) {
  struct Case {
    size_t frames;
    int option;
  };
  const Case cases[] = {{16383, 4}, {16383, 3}, {20000, 4}, {20000, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.option << " bits");
    const std::vector<int16_t> left = LeftOf(c.frames, 4);
    Receiver rx;
    SenderRun run(Params("127.0.0.1", rx.port(), 1, c.option));
    g_packetQueue.Push(MakePacket(left));
    std::vector<uint8_t> d;
    ASSERT_TRUE(rx.Receive(&d));
    // The division rounds down because bits that fill no whole byte are not sent: 16383 samples at
    // 3 bits are 49149 bits, which gives 6143 bytes and 5 bits left over.
    ASSERT_EQ(d.size(), 12 + c.frames * static_cast<size_t>(c.option) / 8);
    // Word for word what one continuous packer makes of the whole run.
    G726State state;
    G726StateInit(&state, c.option, 1);
    uint32_t acc = 0;
    int pending = 0;
    std::vector<uint8_t> want;
    for (int16_t s : left) {
      // New codes enter at the low end and whole bytes leave from the top, most significant bits
      // first. At 3 bits a sample, the third one brings pending to 9; eight bits go out and one
      // stays. Older bits shifted out of acc do no harm, as at most 12 are pending at any time.
      acc = (acc << c.option) | static_cast<uint32_t>(state.encodeSample(s, &state));
      pending += c.option;
      if (pending >= 8) {
        want.push_back(static_cast<uint8_t>(acc >> (pending - 8)));
        pending -= 8;
      }
    }
    EXPECT_EQ(d, Datagram(want));
  }
}

// A name with a label longer than DNS allows (63 characters): the resolver
// refuses it without sending a query anywhere.
const std::string kUnsendableName = std::string(64, 'a') + ".test";

TEST_F(UdpSenderTest, UnresolvableHostEndsWithoutSending) {
  talkline_test::NoticeRecorder notices;
  SenderRun run(Params(kUnsendableName.c_str(), 9, 0, 0));
  // Join and not Stop, since Stop would clear the run flag that is checked below.
  run.Join();
  EXPECT_EQ(g_talkState.senderAlive.load(), 0);
  EXPECT_EQ(g_talkCounters.senderEnd.load(), static_cast<int32_t>(SenderEnd::ConnectFailed));
  // This failure is reported through the status counters alone, with no message box.
  EXPECT_TRUE(notices.Boxes().empty());
  EXPECT_EQ(g_talkState.runFlag.load(), 1);  // only read, never written
}

std::vector<uint8_t> Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks the sender's own naming function, so the tests depend on which file is written and not on
// how it is called.
std::filesystem::path NameIn(const TalkParams& p, RecordingFile which) {
  std::u16string name;
  EXPECT_TRUE(RecordingName(p, which, &name));
  return std::filesystem::path(name);
}

TalkParams Recording(TalkParams p, const std::string& dir) {
  p.recordFlag = 1;
  // Copies no terminator; the zeros that Params left behind the path end the string. Widening char
  // by char suits plain ASCII paths.
  for (size_t i = 0; i < dir.size(); ++i) p.recordDir[i] = static_cast<char16_t>(dir[i]);
  return p;
}

TEST_F(UdpSenderTest, RecordsRawLeftAndPayloadOfEveryPacket) {
  struct Case {
    int codec;
    int option;
    RecordingFile codecFile;
  };
  // The last row is a codec that sends nothing. Its codecFile matches none of the three files
  // looked for below, so none of them may exist, while the raw and left recordings are still
  // written.
  const Case cases[] = {{0, 0, RecordingFile::MuLaw}, {0, 1, RecordingFile::ALaw}, {1, 4, RecordingFile::G726},
                        {2, 0, RecordingFile::Capture}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " option " << c.option);
    const talkline_test::ScratchDir dir;
    Receiver rx;
    const TalkParams p = Recording(Params("127.0.0.1", rx.port(), c.codec, c.option), dir.Path());
    const std::vector<int16_t> a = LeftOf(800, 11), b = LeftOf(600, 12);
    std::vector<uint8_t> payloads;
    {
      SenderRun run(p);
      g_packetQueue.Push(MakePacket(a));
      // The two extra bytes must appear in the raw recording, which takes packets as they are, but
      // not in the left channel or the payload.
      g_packetQueue.Push(MakePacket(b, 2));
      if (c.codec != 2) {
        for (int i = 0; i < 2; ++i) {
          std::vector<uint8_t> d;
          ASSERT_TRUE(rx.Receive(&d));
          payloads.insert(payloads.end(), d.begin() + 12, d.end());
        }
      }
      // For the codec that sends nothing this is the only sign that both packets were taken. Stop
      // then joins the thread, so the files are read after the sender has finished with them.
      ASSERT_TRUE(WaitFor([] { return g_packetQueue.Count() == 0; }));
      run.Stop();
    }
    std::vector<uint8_t> raw;
    // An initializer list gives only const access, so unique_ptr elements could not be moved out.
    // Raw pointers are listed instead and deleted in the loop.
    for (auto* pk : {MakePacket(a).release(), MakePacket(b, 2).release()}) {
      raw.insert(raw.end(), pk->bytes, pk->bytes + pk->size);
      delete pk;
    }
    std::vector<uint8_t> leftBytes;
    for (const auto* v : {&a, &b}) {
      for (int16_t s : *v) {
        leftBytes.push_back(static_cast<uint8_t>(s & 0xFF));
        leftBytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF));
      }
    }
    EXPECT_EQ(Contents(NameIn(p, RecordingFile::Raw)), raw);
    EXPECT_EQ(Contents(NameIn(p, RecordingFile::LeftChannel)), leftBytes);
    for (RecordingFile f : {RecordingFile::MuLaw, RecordingFile::ALaw, RecordingFile::G726}) {
      std::error_code ec;
      EXPECT_EQ(std::filesystem::exists(NameIn(p, f), ec), f == c.codecFile) << NameIn(p, f);
      if (f == c.codecFile) {
        // The codec recording holds the payloads back to back, without the datagram headers.
        EXPECT_EQ(Contents(NameIn(p, f)), payloads);
      }
    }
  }
}

TEST_F(UdpSenderTest, ARecordingThatCannotBeOpenedEndsTheSenderBeforeTheNetwork) {
  talkline_test::NoticeRecorder notices;
  const talkline_test::ScratchDir dir;
  Receiver rx;
  SenderRun run(Recording(Params("127.0.0.1", rx.port(), 0, 0), dir.Missing()));
  run.Join();
  ASSERT_EQ(notices.Boxes().size(), 1u);
  EXPECT_EQ(notices.Boxes()[0].caption, "Erro Message");
  EXPECT_EQ(notices.Boxes()[0].text, "test fopen error\n");
  EXPECT_EQ(g_talkState.senderAlive.load(), 0);
  // Pushed after the sender has ended, so it must stay in the queue: nobody takes it and no
  // datagram comes out. The next test's SetUp clears it away.
  g_packetQueue.Push(MakePacket(LeftOf(100, 1)));
  std::vector<uint8_t> d;
  EXPECT_FALSE(rx.Receive(&d, 200));
  EXPECT_EQ(g_packetQueue.Count(), 1);
}

TEST_F(UdpSenderTest, StopEndsTheLoopAndClearsSenderAlive) {
  Receiver rx;
  SenderRun run(Params("127.0.0.1", rx.port(), 0, 0));
  // The thread needs a moment to get going; the stage is read only once it has reported itself
  // alive.
  ASSERT_TRUE(WaitFor([] { return g_talkState.senderAlive.load() == 1; }));
  EXPECT_EQ(g_talkCounters.senderStage.load(), static_cast<int32_t>(SenderStage::Streaming));
  run.Stop();
  EXPECT_EQ(g_talkState.senderAlive.load(), 0);
  EXPECT_EQ(g_talkCounters.senderStage.load(), static_cast<int32_t>(SenderStage::Ended));
  EXPECT_EQ(g_talkCounters.senderEnd.load(), static_cast<int32_t>(SenderEnd::Stopped));
}

// Standard RTP: packets of 100 ms and 75 ms leave as 20 ms datagrams with
// rising headers, the 120 samples left over at the stop as a last one; the
// payloads are the whole left channel once, and the codec recording holds
// them as sent. A second talk draws another stream start.
TEST_F(UdpSenderTest, StandardModeSends20MsDatagramsAndTheRestAtTheStop) {
  struct Case {
    int codec;
    int option;
    uint8_t payloadType;
    int bits;
    RecordingFile codecFile;
  };
  // Payload types 0 and 8 are the fixed RTP numbers for mu-law and A-law. G.726 uses 96, from the
  // range for dynamic types.
  const Case cases[] = {{0, 0, 0, 8, RecordingFile::MuLaw},   {0, 1, 8, 8, RecordingFile::ALaw},
                        {1, 2, 96, 2, RecordingFile::G726},   {1, 3, 96, 3, RecordingFile::G726},
                        {1, 4, 96, 4, RecordingFile::G726},   {1, 5, 96, 5, RecordingFile::G726}};
  // 800 + 600 samples are 1400, which gives eight datagrams of 160 samples and a remainder of 120,
  // nine datagrams in all.
  const std::vector<int16_t> a = LeftOf(800, 31), b = LeftOf(600, 32);
  std::vector<int16_t> left = a;
  left.insert(left.end(), b.begin(), b.end());
  uint32_t lastSsrc = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " option " << c.option);
    const talkline_test::ScratchDir dir;
    ResetTalkCounters();
    Receiver rx;
    TalkParams p = Recording(Params("127.0.0.1", rx.port(), c.codec, c.option), dir.Path());
    p.rtpMode = 1;
    std::vector<std::vector<uint8_t>> got(9);
    {
      SenderRun run(p);
      g_packetQueue.Push(MakePacket(a));
      g_packetQueue.Push(MakePacket(b, 3));  // a trailing part of a frame is still ignored
      for (size_t k = 0; k < 8; ++k) ASSERT_TRUE(rx.Receive(&got[k])) << k;
      std::vector<uint8_t> early;
      // A part shorter than 20 ms is held back while the talk runs, since more audio might still
      // fill it.
      EXPECT_FALSE(rx.Receive(&early, 200));  // the last 120 samples wait
      run.Stop();
      // The remainder goes out as part of stopping. It can be read after the join because the
      // receiver outlives the sender and its socket has kept the datagram.
      ASSERT_TRUE(rx.Receive(&got[8]));
    }
    std::vector<uint8_t> payload;
    RtpHeaderFields first;
    for (size_t k = 0; k < got.size(); ++k) {
      RtpHeaderFields h;
      ASSERT_EQ(ParseRtpHeader(got[k].data(), got[k].size(), &h), RtpParse::Ok) << k;
      if (k == 0) first = h;
      // The marker bit is set on the first datagram of the talk only.
      EXPECT_EQ(h.marker, k == 0) << k;
      EXPECT_EQ(h.payloadType, c.payloadType);
      // The start value is not known in advance, so later headers are compared with the first. The
      // cast makes the expected number wrap at 16 bits, so 65535 is followed by 0.
      EXPECT_EQ(h.sequence, static_cast<uint16_t>(first.sequence + k));
      // The timestamp counts samples and not bytes, so it rises by 160 a datagram whatever the
      // codec's width.
      EXPECT_EQ(h.timestamp, first.timestamp + static_cast<uint32_t>(160 * k));
      EXPECT_EQ(h.ssrc, first.ssrc);
      // Both lengths fill whole bytes at every width, for example 60 and 45 bytes at 3 bits, so no
      // bits are lost where datagrams meet.
      EXPECT_EQ(got[k].size() - kRtpHeaderSize, (k < 8 ? 160u : 120u) * static_cast<size_t>(c.bits) / 8) << k;
      payload.insert(payload.end(), got[k].begin() + kRtpHeaderSize, got[k].end());
    }
    // Compares with the talk before it, so each new talk must draw another stream id.
    EXPECT_NE(first.ssrc, lastSsrc);
    lastSsrc = first.ssrc;
    if (c.codec == 0) {
      EXPECT_EQ(payload, G711(left, c.option == 0));
    } else {
      G726State state;
      G726StateInit(&state, c.option, 0);  // least significant bits first
      // One encoder call over all 1400 samples must equal the nine payloads joined, which shows
      // that neither packet nor datagram borders reset the state.
      EXPECT_EQ(payload, G726(left, &state));
    }
    EXPECT_EQ(g_talkCounters.datagramsSent.load(), 9u);
    // Only payload bytes are counted here; the nine headers are left out.
    EXPECT_EQ(g_talkCounters.bytesSent.load(), payload.size());
    EXPECT_EQ(Contents(NameIn(p, c.codecFile)), payload);
    // Two bytes for each of the 1400 samples, so the part sent at the stop is recorded too.
    EXPECT_EQ(Contents(NameIn(p, RecordingFile::LeftChannel)).size(), left.size() * 2);
  }
}

}  // namespace
}  // namespace talkline
