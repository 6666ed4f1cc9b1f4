// Whole UDP talks through AudioRecord_SendClient from a file source toward a
// loopback receiver: G.711 arrives exactly, G.726 within its signal-to-noise
// floor, and the recordings hold what each stage saw; in the standard RTP
// mode (AudioRecord_SetRtpMode) the headers of a whole talk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/g726_split.h"
#include "support/notice_recorder.h"
#include "support/scratch_dir.h"
#include "support/udp_receiver.h"
#include "talkline.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g726.h"
#include "talkline/platform/record_file.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/recordings.h"
#include "talkline/talk/talk_params.h"
#include "talkline/transport/rtp_header.h"

namespace talkline {
namespace {

using talkline_test::UdpReceiver;

const std::string kSpeech = std::string(CAMTALK_SOURCE_DIR) + "/samples/speech_8k.wav";

std::vector<uint8_t> Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes, size_t from = 0, size_t step = 2) {
  std::vector<int16_t> out;
  for (size_t i = from; i + 1 < bytes.size(); i += step) {
    out.push_back(static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
  }
  return out;
}

// The 16-bit mono samples of the committed speech sample.
std::vector<int16_t> SpeechSamples() {
  const std::vector<uint8_t> wav = Contents(kSpeech);
  for (size_t i = 12; i + 8 <= wav.size();) {
    const uint32_t size = wav[i + 4] | (wav[i + 5] << 8) | (wav[i + 6] << 16) | (static_cast<uint32_t>(wav[i + 7]) << 24);
    if (std::string(wav.begin() + static_cast<long>(i), wav.begin() + static_cast<long>(i) + 4) == "data") {
      return Samples(std::vector<uint8_t>(wav.begin() + static_cast<long>(i) + 8,
                                          wav.begin() + static_cast<long>(i + 8 + size)));
    }
    i += 8 + size + (size & 1);
  }
  return {};
}

struct TalkResult {
  std::vector<std::vector<uint8_t>> datagrams;
};

// Starts a talk, lets it run about talkMs, stops it and waits for its
// threads; the datagrams that arrived meanwhile. The packet an earlier talk's
// capture pushed after its sender ended would come first: it is dropped, so
// every talk starts at the beginning of the file.
TalkResult Talk(UdpReceiver& rx, int codec, int option, int record, const std::u16string& dir, int talkMs,
                const std::function<void()>& duringTalk = nullptr) {
  while (g_packetQueue.Pop()) {
  }
  EXPECT_EQ(AudioRecord_SetCaptureSource(("file:" + kSpeech).c_str()), 1);
  TalkResult result;
  AudioRecord_SendClient(1, "127.0.0.1", rx.port(), codec, option, record,
                         reinterpret_cast<const talkline_char16*>(dir.c_str()));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(talkMs);
  std::vector<uint8_t> d;
  if (duringTalk) duringTalk();
  while (std::chrono::steady_clock::now() < until) {
    if (rx.Receive(&d, 20)) result.datagrams.push_back(d);
  }
  AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
  for (int i = 0; i < 1000 && AreAllThreadsStop() != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(AreAllThreadsStop(), 1);
  while (rx.Receive(&d, 100)) result.datagrams.push_back(d);
  return result;
}

std::vector<uint8_t> Payloads(const TalkResult& r) {
  std::vector<uint8_t> out;
  for (const auto& d : r.datagrams) {
    EXPECT_GE(d.size(), 12u);
    out.insert(out.end(), d.begin() + 12, d.end());
  }
  return out;
}

TEST(UdpTalk, G711ArrivesExactly) {
  const std::vector<int16_t> speech = SpeechSamples();
  ASSERT_GT(speech.size(), 30000u);
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    UdpReceiver rx;
    SetPlayVol(50);  // unity gain
    const TalkResult r = Talk(rx, 0, option, 0, u"", 2500);
    const std::vector<uint8_t> got = Payloads(r);
    ASSERT_GT(got.size(), 4000u);  // at least half a second
    ASSERT_LE(got.size(), speech.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const uint8_t want = option == 0 ? LinearToMuLaw(speech[i]) : LinearToALaw(speech[i]);
      ASSERT_EQ(got[i], want) << "sample " << i;
    }
    for (const auto& d : r.datagrams) {
      EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 12),
                (std::vector<uint8_t>{0x80, 0x80, 0x10, 0x8C, 0x00, 0x30, 0x56, 0x9C, 0xAB, 0x45, 0xA2, 0x07}));
    }
  }
}

// Every datagram is the G.726 encoding of the next run of the file's
// samples with one state over the talk, and decodes (one decoder state,
// the bits of each packet's last incomplete byte lost) within the floor.
TEST(UdpTalk, G726ArrivesWithinItsSignalToNoiseFloor) {
  const std::vector<int16_t> speech = SpeechSamples();
  struct Case {
    int bits;
    double floorDb;
  };
  // Measured over several talks: 10.9 to 11.3, 13.7 to 15.1, 18.4 to 19.6 and
  // 11.4 to 16.8 dB (at 40 kbit/s the slower leak carries each loss longer).
  const Case cases[] = {{2, 7.5}, {3, 10.5}, {4, 15.0}, {5, 8.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    UdpReceiver rx;
    SetPlayVol(50);
    const TalkResult r = Talk(rx, 1, c.bits, 0, u"", 2500);
    ASSERT_GE(r.datagrams.size(), 5u);
    const std::vector<size_t> counts = talkline_test::SplitIntoPackets(speech, r.datagrams, c.bits);
    ASSERT_EQ(counts.size(), r.datagrams.size()) << "the datagrams are not the encoding of the file";

    G726State dec;
    G726StateInit(&dec, c.bits, 1);
    double signal = 0, error = 0;
    size_t at = 0;
    for (size_t k = 0; k < r.datagrams.size(); ++k) {
      const auto& d = r.datagrams[k];
      std::vector<int16_t> out(G726UnpackedSamples(d.size() - 12, c.bits));
      ASSERT_EQ(G726DecodeBuffer(out.data(), d.data() + 12, d.size() - 12, &dec), out.size());
      for (size_t i = 0; i < out.size(); ++i) {
        const double x = speech[at + i], e = x - out[i];
        signal += x * x;
        error += e * e;
      }
      at += counts[k];
    }
    const double snr = 10 * std::log10(signal / error);
    std::printf("UDP talk, G.726 %d kbit/s: %.2f dB over %zu datagrams\n", c.bits * 8, snr, r.datagrams.size());
    EXPECT_GE(snr, c.floorDb);
  }
}

// The mode export's answers, and whole talks in the standard mode: every
// header field over the talk, and the file's samples from the first, once
// each, in 20 ms datagrams. A refused change during a talk leaves the mode;
// mode 0 brings the fixed header back.
TEST(UdpTalk, StandardModeHeadersOverAWholeTalk) {
  const std::vector<int16_t> speech = SpeechSamples();
  for (int32_t bad : {2, -1, 96}) EXPECT_EQ(AudioRecord_SetRtpMode(bad), -1) << bad;
  ASSERT_EQ(AudioRecord_SetRtpMode(1), 1);
  SetPlayVol(50);
  uint32_t ssrcs[2] = {};
  for (int talk = 0; talk < 2; ++talk) {
    SCOPED_TRACE(talk);
    UdpReceiver rx;
    const TalkResult r = Talk(rx, 0, talk, 0, u"", 2000, [] { EXPECT_EQ(AudioRecord_SetRtpMode(0), -2); });
    ASSERT_GE(r.datagrams.size(), 20u);
    RtpHeaderFields first;
    ASSERT_EQ(ParseRtpHeader(r.datagrams[0].data(), r.datagrams[0].size(), &first), RtpParse::Ok);
    ssrcs[talk] = first.ssrc;
    uint32_t timestamp = first.timestamp;
    size_t at = 0;
    for (size_t k = 0; k < r.datagrams.size(); ++k) {
      const auto& d = r.datagrams[k];
      RtpHeaderFields h;
      ASSERT_EQ(ParseRtpHeader(d.data(), d.size(), &h), RtpParse::Ok) << k;
      EXPECT_EQ(h.marker, k == 0) << k;
      EXPECT_EQ(h.payloadType, talk == 0 ? 0 : 8) << k;
      EXPECT_EQ(h.sequence, static_cast<uint16_t>(first.sequence + k)) << k;
      EXPECT_EQ(h.timestamp, timestamp) << k;
      EXPECT_EQ(h.ssrc, first.ssrc) << k;
      const size_t n = d.size() - kRtpHeaderSize;
      if (k + 1 < r.datagrams.size()) {
        EXPECT_EQ(n, 160u) << k;
      }
      ASSERT_LE(at + n, speech.size());
      for (size_t i = 0; i < n; ++i, ++at) {
        const uint8_t want = talk == 0 ? LinearToMuLaw(speech[at]) : LinearToALaw(speech[at]);
        ASSERT_EQ(d[kRtpHeaderSize + i], want) << "sample " << at;
      }
      timestamp += static_cast<uint32_t>(n);
    }
  }
  EXPECT_NE(ssrcs[0], ssrcs[1]);
  ASSERT_EQ(AudioRecord_SetRtpMode(0), 1);
  UdpReceiver rx;
  const TalkResult fixed = Talk(rx, 0, 0, 0, u"", 1500);
  ASSERT_FALSE(fixed.datagrams.empty());
  for (const auto& d : fixed.datagrams) {
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 12),
              (std::vector<uint8_t>{0x80, 0x80, 0x10, 0x8C, 0x00, 0x30, 0x56, 0x9C, 0xAB, 0x45, 0xA2, 0x07}));
  }
}

std::filesystem::path NameIn(const std::string& dir, RecordingFile which) {
  TalkParams p{};
  for (size_t i = 0; i < dir.size(); ++i) p.recordDir[i] = static_cast<char16_t>(dir[i]);
  p.format = {1, 2, 8000, 32000, 4, 16, 0};
  std::u16string name;
  EXPECT_TRUE(RecordingName(p, which, &name));
  return std::filesystem::path(name);
}

// The raw recording holds the captured regions scaled by the gain (gain 50:
// the same samples; 25: halved toward zero), but for a last packet pushed
// after the sender ended.
TEST(UdpTalk, RecordingsHoldEachStage) {
  struct Case {
    int gain;
    int codec;
    int option;
    RecordingFile codecFile;
  };
  const Case cases[] = {{50, 0, 0, RecordingFile::MuLaw}, {25, 1, 4, RecordingFile::G726}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    const talkline_test::ScratchDir scratch;
    const std::string& dir = scratch.Path();
    UdpReceiver rx;
    SetPlayVol(c.gain);
    const TalkResult r = Talk(rx, c.codec, c.option, 1, std::u16string(dir.begin(), dir.end()), 2000);
    const std::vector<int16_t> captured = Samples(Contents(NameIn(dir, RecordingFile::Capture)));
    const std::vector<uint8_t> rawBytes = Contents(NameIn(dir, RecordingFile::Raw));
    const std::vector<int16_t> raw = Samples(rawBytes);
    ASSERT_GT(raw.size(), 8000u);
    ASSERT_LE(raw.size(), captured.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      const int16_t want = static_cast<int16_t>(static_cast<float>(captured[i]) * (static_cast<float>(c.gain) / 50.0f));
      ASSERT_EQ(raw[i], want) << "sample " << i;
    }
    EXPECT_EQ(Contents(NameIn(dir, RecordingFile::LeftChannel)), [&] {
      std::vector<uint8_t> left;
      for (size_t i = 0; i + 3 < rawBytes.size(); i += 4) {
        left.push_back(rawBytes[i]);
        left.push_back(rawBytes[i + 1]);
      }
      return left;
    }());
    EXPECT_EQ(Contents(NameIn(dir, c.codecFile)), Payloads(r));
  }
}

TEST(UdpTalk, MissingRecordDirectoryStopsBothThreadsWithTheirBoxes) {
  talkline_test::NoticeRecorder notices;
  const talkline_test::ScratchDir scratch;
  const std::string missing = scratch.Missing();
  UdpReceiver rx;
  const TalkResult r = Talk(rx, 0, 0, 1, std::u16string(missing.begin(), missing.end()), 1500);
  EXPECT_TRUE(r.datagrams.empty());
  std::vector<std::pair<std::string, std::string>> boxes;
  for (const auto& b : notices.Boxes()) boxes.emplace_back(b.caption, b.text);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), std::make_pair(std::string("KoraAuidoUtility"),
                                                                 std::string("fail open the audio testing file"))),
            boxes.end());
  EXPECT_NE(std::find(boxes.begin(), boxes.end(),
                      std::make_pair(std::string("Erro Message"), std::string("test fopen error\n"))),
            boxes.end());
}

}  // namespace
}  // namespace talkline
