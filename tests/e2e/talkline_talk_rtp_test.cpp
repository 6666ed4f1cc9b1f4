// talkline-talk --rtp end to end against receivers none of us wrote: FFmpeg
// opens the session description that --sdp wrote, as it stands, and hears
// every sample of the committed speech; the description's lines; and
// camsim --rtp's counts against a scripted sender that drops, duplicates and
// swaps datagrams.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <thread>

#include "e2e/support/process.h"
#include "e2e/support/wav.h"

namespace e2e {
namespace {

const std::string kSpeech = std::string(CAMTALK_SOURCE_DIR) + "/samples/speech_8k.wav";

std::vector<int16_t> SpeechSamples() {
  Wav w;
  EXPECT_TRUE(ReadWav(kSpeech, &w));
  return Left(w);
}

RunResult Talk(const std::vector<std::string>& args) {
  std::vector<std::string> cmd = {Tool("talkline-talk")};
  cmd.insert(cmd.end(), args.begin(), args.end());
  return Execute(cmd, std::chrono::seconds(60));
}

// The file through talkline-codec's encoder and decoder (one coder state
// over the file, as over a talk).
std::vector<int16_t> FileRoundTrip(const std::string& codec, const TempDir& dir) {
  const std::string coded = dir.File("ref." + std::string(codec[0] == 'g' ? "g726" : codec == "mulaw" ? "ul" : "al"));
  EXPECT_EQ(Execute({Tool("talkline-codec"), "encode", "--codec", codec, kSpeech, coded}).exitCode, 0);
  EXPECT_EQ(Execute({Tool("talkline-codec"), "decode", "--codec", codec, coded, dir.File("ref-back.wav")}).exitCode, 0);
  Wav back;
  EXPECT_TRUE(ReadWav(dir.File("ref-back.wav"), &back));
  return back.samples;
}

// The signal-to-noise ratio talkline-codec snr prints for test against the file.
double CodecSnr(const std::string& test) {
  const RunResult r = Execute({Tool("talkline-codec"), "snr", kSpeech, test});
  std::smatch m;
  const std::string out = r.out + r.err;
  EXPECT_TRUE(std::regex_search(out, m, std::regex("SNR (-?[0-9.]+) dB"))) << out;
  return m.empty() ? 0.0 : std::atof(m[1].str().c_str());
}

// The description is written into a FIFO, so FFmpeg (reading it) is ready
// before the talk's first datagram leaves, 1 s after the start call.
TEST(TalklineTalkRtp, FfmpegHearsEveryTalkFromTheSdpAsWritten) {
  const std::vector<int16_t> speech = SpeechSamples();
  ASSERT_GT(speech.size(), 30000u);
  for (const std::string codec : {"mulaw", "alaw", "g726-32"}) {
    SCOPED_TRACE(codec);
    TempDir dir;
    const std::string sdp = dir.File("talk.sdp");
    ASSERT_EQ(::mkfifo(sdp.c_str(), 0600), 0);
    const int port = FreePort(true);
    Background ffmpeg;
    ASSERT_TRUE(ffmpeg.Start({"ffmpeg", "-nostdin", "-v", "error", "-y", "-protocol_whitelist", "file,udp,rtp",
                              "-f", "sdp", "-i", sdp, "-c:a", "pcm_s16le", dir.File("heard.wav")}));
    const RunResult talk = Talk({"--udp", "127.0.0.1:" + std::to_string(port), "--rtp", "--sdp", sdp, "--codec",
                                 codec, "--input", kSpeech, "-q"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last datagrams reach FFmpeg
    const RunResult heardBy = ffmpeg.Stop(SIGINT, std::chrono::seconds(0));
    ASSERT_EQ(talk.exitCode, 0) << talk.err;
    Wav heard;
    ASSERT_TRUE(ReadWav(dir.File("heard.wav"), &heard)) << heardBy.err;
    EXPECT_EQ(heard.rate, 8000);
    EXPECT_EQ(heard.channels, 1);
    ASSERT_GE(heard.samples.size(), speech.size()) << "samples were lost; ffmpeg: " << heardBy.err;
    const std::vector<int16_t> start(heard.samples.begin(), heard.samples.begin() + static_cast<long>(speech.size()));
    if (codec != "g726-32") {
      // Sample for sample what the law gives back.
      const std::vector<int16_t> expected = FileRoundTrip(codec, dir);
      ASSERT_EQ(expected.size(), speech.size());
      EXPECT_EQ(start, expected);
    } else {
      FileRoundTrip(codec, dir);
      const double fileSnr = CodecSnr(dir.File("ref-back.wav"));
      const double talkSnr = CodecSnr(dir.File("heard.wav"));
      std::printf("G.726-32: %.1f dB through FFmpeg, %.1f dB as a file round trip\n", talkSnr, fileSnr);
      EXPECT_GT(fileSnr, 15.0);
      EXPECT_NEAR(talkSnr, fileSnr, 0.5);
    }
  }
}

// What --sdp writes, line by line, per codec and address family (to free
// loopback ports: the short talk of a tone goes there).
TEST(TalklineTalkRtp, SdpNamesTheDestinationAndThePayload) {
  struct Case {
    std::string codec, host, connection, payloadType, rtpmap;
  };
  const Case cases[] = {
      {"mulaw", "127.0.0.1", "c=IN IP4 127.0.0.1", "0", "a=rtpmap:0 PCMU/8000"},
      {"alaw", "localhost", "c=IN IP4 127.0.0.1", "8", "a=rtpmap:8 PCMA/8000"},
      {"g726-16", "[::1]", "c=IN IP6 ::1", "96", "a=rtpmap:96 G726-16/8000"},
      {"g726-24", "127.0.0.1", "c=IN IP4 127.0.0.1", "96", "a=rtpmap:96 G726-24/8000"},
      {"g726-32", "127.0.0.1", "c=IN IP4 127.0.0.1", "96", "a=rtpmap:96 G726-32/8000"},
      {"g726-40", "127.0.0.1", "c=IN IP4 127.0.0.1", "96", "a=rtpmap:96 G726-40/8000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec + " to " + c.host);
    const std::string port = std::to_string(FreePort(true));
    const RunResult r = Talk({"--udp", c.host + ":" + port, "--rtp", "--sdp", "-", "--codec", c.codec, "--tone",
                              "440", "--seconds", "0.2", "-q"});
    std::vector<std::string> lines;
    std::string text = r.out;
    for (size_t at; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2)) lines.push_back(text.substr(0, at));
    EXPECT_TRUE(text.empty()) << "every line ends in CRLF: " << r.out;
    ASSERT_GE(lines.size(), 9u) << r.out << r.err;
    EXPECT_EQ(lines[0], "v=0");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("o=- [0-9]+ [0-9]+ IN IP[46] [0-9a-f.:]+"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("s=.+"))) << lines[2];
    EXPECT_EQ(lines[3], c.connection);
    EXPECT_EQ(lines[4], "t=0 0");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("m=", 0) == 0; }), 1);
    EXPECT_EQ(lines[5], "m=audio " + port + " RTP/AVP " + c.payloadType);
    EXPECT_EQ(lines[6], c.rtpmap);
    EXPECT_EQ(lines[7], "a=ptime:20");
    EXPECT_EQ(lines[8], "a=sendonly");
  }
}

TEST(TalklineTalkRtp, RefusesWhatRtpCannotDo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--http", "127.0.0.1:80", "--rtp"}, "--rtp works with --udp only"},
      {{"--udp", "127.0.0.1:5004", "--sdp", "x.sdp"}, "add --rtp"},
      {{"--udp", "127.0.0.1:5004", "--rtp", "--sdp", "-", "--status", "json"}, "cannot both write standard output"},
      // Refused before any talk starts: nothing is sent.
      {{"--udp", "127.0.0.1:5004", "--rtp", "--sdp", "/nonexistent-dir/x.sdp", "--tone", "440"}, "cannot write"},
  };
  for (const Case& c : cases) {
    const RunResult r = Talk(c.args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A scripted RTP sender: datagrams of 160 mu-law bytes, datagram k holding
// the code of the value 100 * (k + 1) on mu-law's 14-bit scale (about
// 400 * (k + 1) decoded to 16 bits), sent in the order a script gives.
class ScriptedSender {
 public:
  explicit ScriptedSender(int port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<uint16_t>(port));
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~ScriptedSender() { ::close(fd_); }
  void Send(uint16_t firstSequence, uint32_t ssrc, int k, uint8_t payloadType = 0) {
    uint8_t d[12 + 160];
    const uint16_t seq = static_cast<uint16_t>(firstSequence + k);
    const uint32_t ts = 1000u + 160u * static_cast<uint32_t>(k);
    const uint8_t header[12] = {0x80, static_cast<uint8_t>((k == 0 ? 0x80 : 0) | payloadType),
                                static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                                static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                                static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts),
                                static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
                                static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
    std::copy(header, header + 12, d);
    std::fill(d + 12, d + sizeof d, Code(k));
    ::sendto(fd_, d, sizeof d, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The mu-law code of a positive value 100 * (k + 1) (k < 40): segment and
  // step as G.711 defines them, inverted.
  static uint8_t Code(int k) {
    const int biased = std::min(100 * (k + 1), 8158) + 33;
    int segment = 0;
    while (segment < 7 && (biased >> (segment + 6)) != 0) ++segment;
    const int step = (biased >> (segment + 1)) & 0x0F;
    return static_cast<uint8_t>(~((segment << 4) | step));  // positive: the sign bit stays 1
  }

 private:
  int fd_ = -1;
  sockaddr_in to_{};
};

TEST(CamsimRtp, CountsWhatTheNetworkDidAndDecodesInSequenceOrder) {
  struct Case {
    const char* name;
    uint16_t firstSequence;
    std::vector<int> order;  // datagram indices as sent; -1 a datagram of payload type 8
    int lost, duplicated, reordered, late, bad;
    std::vector<int> heard;  // datagram indices as decoded, -1 silence
  };
  const auto range = [](int from, int to) {
    std::vector<int> v;
    for (int k = from; k < to; ++k) v.push_back(k);
    return v;
  };
  const auto join = [](std::vector<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const std::vector<int> all = range(0, 40);
  const Case cases[] = {
      {"in order across the 16-bit wrap", 65520, all, 0, 0, 0, 0, 0, all},
      {"drops", 7, join({range(0, 5), range(6, 17), range(19, 40)}), 3, 0, 0, 0, 0,
       join({range(0, 5), {-1}, range(6, 17), {-1, -1}, range(19, 40)})},
      {"duplicates", 300, join({range(0, 4), {3, 3}, range(4, 30), {1}, range(30, 40)}), 0, 3, 0, 0, 0, all},
      {"swaps", 65530, join({range(0, 10), {11, 10}, range(12, 20), {21, 22, 20}, range(23, 40)}), 0, 0, 2, 0, 0, all},
      {"one too late to be placed", 0, join({range(0, 20), range(21, 40), {20}}), 0, 0, 1, 1, 0,
       join({range(0, 20), {-1}, range(21, 40)})},
      {"a foreign payload type", 9, join({range(0, 10), {-1}, range(10, 40)}), 0, 0, 0, 0, 1, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Background camsim;
    ASSERT_TRUE(camsim.Start({Tool("camsim"), "--udp", "127.0.0.1:0", "--rtp", "--codec", "mulaw", "--wav",
                              dir.File("heard.wav")}));
    ASSERT_TRUE(camsim.WaitForOutput("\n", std::chrono::seconds(10)));
    const int port = std::atoi(camsim.Output().c_str());
    ASSERT_GT(port, 0) << camsim.Output();
    ScriptedSender sender(port);
    for (int k : c.order) {
      if (k < 0) {
        sender.Send(c.firstSequence, 0x5EED, 0, 8);
      } else {
        sender.Send(c.firstSequence, 0x5EED, k);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const RunResult r = camsim.Stop(SIGTERM, std::chrono::seconds(0));
    char want[160];
    std::snprintf(want, sizeof want, "streams=1 lost=%d duplicated=%d reordered=%d late=%d", c.lost, c.duplicated,
                  c.reordered, c.late);
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad_headers=" + std::to_string(c.bad) + " "), std::string::npos) << r.out;
    Wav heard;
    ASSERT_TRUE(ReadWav(dir.File("heard.wav"), &heard));
    ASSERT_EQ(heard.samples.size(), c.heard.size() * 160) << r.out;
    for (size_t i = 0; i < c.heard.size(); ++i) {
      const int k = c.heard[i];
      const int16_t got = heard.samples[i * 160];
      if (k < 0) {
        EXPECT_EQ(got, 0) << "datagram " << i << " should be silence";
      } else {
        // Within one mu-law step of the value sent.
        EXPECT_NEAR(got, 400 * (k + 1), 4 * (16 + 100 * (k + 1) / 16)) << "datagram " << i;
      }
    }
  }
}

}  // namespace
}  // namespace e2e
