// A UDP talk from a file source toward camsim --udp, through a relay in the
// test that keeps a copy of every datagram: camsim's WAV holds exactly what
// our decoder makes of the datagrams; G.711 is the file's audio exactly and
// G.726 within its floor.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process_posix.h"
#include "support/g726_split.h"
#include "support/udp_receiver.h"
#include "talkline.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"
#include "talkline/codec/g726.h"
#include "talkline/talk/packet_queue.h"

namespace talkline {
namespace {

// Runs the real talk API from a speech file through a relay to a camsim child process, then
// compares the WAV that camsim wrote with the test's own decoding of the same datagrams. Further
// tests send hand-made datagrams straight to camsim and start it with option sets it must refuse.
// camsim picks its own port and prints it as its first line, so the tests read that line before
// they send anything. The WAV and the summary are read only after camsim has been stopped. The
// talk tests share the library's global packet queue and threads, so one talk must have ended
// before the next begins.
const std::string kSpeech = std::string(CAMTALK_SOURCE_DIR) + "/samples/speech_8k.wav";
const std::string kCamsim = std::string(CAMTALK_BIN_DIR) + "/camsim";

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Samples of the data chunk of a 16-bit WAV.
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& wav) {
  // Chunks begin after the 12-byte RIFF header, each with a 4-byte id and a 4-byte little-endian
  // size. The loop ends when no whole chunk header is left.
  for (size_t i = 12; i + 8 <= wav.size();) {
    const uint32_t size = wav[i + 4] | (wav[i + 5] << 8) | (wav[i + 6] << 16) | (static_cast<uint32_t>(wav[i + 7]) << 24);
    if (std::string(wav.begin() + static_cast<long>(i), wav.begin() + static_cast<long>(i) + 4) == "data") {
      std::vector<int16_t> out;
      // Bounded by the chunk's stated size and by the bytes really present, so a file cut short
      // yields the samples it has. An odd last byte is dropped.
      for (size_t k = i + 8; k + 1 < i + 8 + size && k + 1 < wav.size(); k += 2) {
        out.push_back(static_cast<int16_t>(static_cast<uint16_t>(wav[k] | (wav[k + 1] << 8))));
      }
      return out;
    }
    // Chunks are padded to an even length: one of 5 bytes moves the index by 8 + 5 + 1 = 14.
    i += 8 + size + (size & 1);
  }
  return {};
}

// Receives the talk, keeps each datagram and passes it on to camsim.
class Relay {
 public:
  // The thread starts in the constructor body, when all members, including those declared after
  // it, are already built.
  explicit Relay(uint16_t toPort) {
    out_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(toPort);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    thread_ = std::thread([this] {
      std::vector<uint8_t> d;
      while (!stop_.load()) {
        // The short wait lets the loop look at the stop flag about every 20 ms even when nothing
        // arrives.
        if (!in_.Receive(&d, 20)) continue;
        datagrams_.push_back(d);
        ::sendto(out_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
        // Paced as the talk paces them, so camsim's socket never overflows.
      }
    });
  }
  ~Relay() {
    // The thread still sends on out_, so it has to be joined before the socket is closed.
    Stop();
    ::close(out_);
  }
  uint16_t port() const { return in_.port(); }
  // Stops relaying; the datagrams kept, in order.
  const std::vector<std::vector<uint8_t>>& Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return datagrams_;
  }

 private:
  talkline_test::UdpReceiver in_;
  int out_ = -1;
  sockaddr_in to_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::vector<uint8_t>> datagrams_;
};

// Plays the speech file as a talk for talkMs and returns after all talk threads have ended. The
// assertions in here leave only this function; the calling test carries on and meets the
// consequences in its own checks.
void TalkFromFile(uint16_t port, int codec, int option, int talkMs) {
  while (g_packetQueue.Pop()) {
  }
  ASSERT_EQ(AudioRecord_SetCaptureSource(("file:" + kSpeech).c_str()), 1);
  // The G.711 comparison is sample for sample, so it depends on a volume that leaves the samples
  // unchanged.
  SetPlayVol(50);
  AudioRecord_SendClient(1, "127.0.0.1", port, codec, option, 0, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(talkMs));
  AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
  // Polls for up to 1000 times 10 ms, about ten seconds, for the threads to end.
  for (int i = 0; i < 1000 && AreAllThreadsStop() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(AreAllThreadsStop(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last datagrams reach camsim
}

TEST(UdpCamsim, TalkDecodesExactlyWithG711AndWithinTheFloorWithG726) {
  const std::vector<int16_t> speech = WavSamples(ReadFile(kSpeech));
  ASSERT_GT(speech.size(), 30000u);
  struct Case {
    const char* codecName;
    int codec;
    int option;
    double floorDb;  // G.726 only; as in the talk test over loopback
  };
  // The floor is read for G.726 only, so the G.711 rows carry 0.
  const Case cases[] = {{"mulaw", 0, 0, 0},   {"alaw", 0, 1, 0},     {"g726-16", 1, 2, 7.5},
                        {"g726-24", 1, 3, 10.5}, {"g726-32", 1, 4, 15.0}, {"g726-40", 1, 5, 8.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codecName);
    const std::string wavPath = testing::TempDir() + "udp_camsim_" + std::to_string(::getpid()) + ".wav";
    talkline_test::ChildProcess camsim;
    ASSERT_TRUE(camsim.Start({kCamsim, "--udp", "0", "--codec", c.codecName, "--wav", wavPath}));
    std::string portLine;
    ASSERT_TRUE(camsim.ReadLine(&portLine));
    const int camsimPort = std::atoi(portLine.c_str());
    ASSERT_GT(camsimPort, 0);

    Relay relay(static_cast<uint16_t>(camsimPort));
    TalkFromFile(relay.port(), c.codec, c.option, 2000);
    const std::vector<std::vector<uint8_t>> datagrams = relay.Stop();
    ASSERT_GE(datagrams.size(), 5u);
    // A status of 0 means that camsim handled the signal and exited normally. Its summary and WAV
    // are complete only after that.
    EXPECT_EQ(camsim.Stop(SIGTERM), 0);
    const std::string summary = camsim.Stdout();
    // The same count on both sides shows that no datagram was lost between relay and camsim;
    // otherwise the sample comparison below would be meaningless.
    EXPECT_NE(summary.find("datagrams=" + std::to_string(datagrams.size()) + " bad_headers=0"), std::string::npos)
        << summary;

    // Our decoding of the same datagrams, one decoder over the talk.
    std::vector<int16_t> ours;
    G726State dec;
    // The last argument selects the most significant bits first, which must match what camsim does
    // when --packing is not given. The state is set up once, because G.726 adapts from sample to
    // sample and each datagram continues the one before.
    G726StateInit(&dec, c.option, 1);
    for (const auto& d : datagrams) {
      // The payload starts behind the 12-byte header.
      const uint8_t* payload = d.data() + 12;
      const size_t n = d.size() - 12;
      if (c.codec == 0) {
        for (size_t i = 0; i < n; ++i) ours.push_back(c.option == 0 ? MuLawToLinear(payload[i]) : ALawToLinear(payload[i]));
      } else {
        std::vector<int16_t> out(G726UnpackedSamples(n, c.option));
        G726DecodeBuffer(out.data(), payload, n, &dec);
        ours.insert(ours.end(), out.begin(), out.end());
      }
    }
    const std::vector<int16_t> wav = WavSamples(ReadFile(wavPath));
    EXPECT_EQ(wav, ours);

    if (c.codec == 0) {
      // The file's audio, through the law and back, sample for sample.
      ASSERT_LE(wav.size(), speech.size());
      ASSERT_GT(wav.size(), 4000u);
      for (size_t i = 0; i < wav.size(); ++i) {
        const int16_t want =
            c.option == 0 ? MuLawToLinear(LinearToMuLaw(speech[i])) : ALawToLinear(LinearToALaw(speech[i]));
        ASSERT_EQ(wav[i], want) << "sample " << i;
      }
    } else {
      // Tells how many samples of the file stand behind each datagram, which the alignment below
      // needs.
      const std::vector<size_t> counts = talkline_test::SplitIntoPackets(speech, datagrams, c.option);
      ASSERT_EQ(counts.size(), datagrams.size());
      double signal = 0, error = 0;
      size_t at = 0, k = 0;
      // k runs through the decoded samples and at through the file. at moves on by counts[block]
      // and not by m, so a block that decodes to fewer samples than it was made from does not
      // shift all later ones.
      for (size_t block = 0; block < datagrams.size(); ++block) {
        const size_t m = G726UnpackedSamples(datagrams[block].size() - 12, c.option);
        for (size_t i = 0; i < m; ++i, ++k) {
          const double x = speech[at + i], e = x - wav[k];
          signal += x * x;
          error += e * e;
        }
        at += counts[block];
      }
      // Signal energy over error energy in decibels: an error with a hundredth of the signal's
      // energy gives 20 dB.
      const double snr = 10 * std::log10(signal / error);
      std::printf("camsim, %s: %.2f dB\n", c.codecName, snr);
      EXPECT_GE(snr, c.floorDb);
    }
    std::remove(wavPath.c_str());
  }
}

// Datagrams sent straight to camsim: over IPv6 or IPv4 on its wildcard, one
// with another header counted and not decoded, and a short one.
TEST(UdpCamsim, ChecksTheHeaderOfEveryDatagram) {
  const std::string wavPath = testing::TempDir() + "udp_camsim_hdr_" + std::to_string(::getpid()) + ".wav";
  talkline_test::ChildProcess camsim;
  ASSERT_TRUE(camsim.Start({kCamsim, "--udp", "[::]:0", "--codec", "g726-32", "--packing", "lsb", "--wav", wavPath}));
  std::string portLine;
  ASSERT_TRUE(camsim.ReadLine(&portLine));
  const uint16_t port = static_cast<uint16_t>(std::atoi(portLine.c_str()));
  // atoi gives 0 for a line without a number, so this also catches a camsim that printed something
  // else.
  ASSERT_GT(port, 0);

  const uint8_t header[12] = {0x80, 0x80, 0x10, 0x8C, 0x00, 0x30, 0x56, 0x9C, 0xAB, 0x45, 0xA2, 0x07};
  std::vector<uint8_t> good(header, header + 12), bad(header, header + 12), shortOne(header, header + 5);
  // The cast keeps the low eight bits, for example 7 * 37 = 259 becomes 3, which gives a varied
  // payload.
  for (int i = 0; i < 50; ++i) good.push_back(static_cast<uint8_t>(i * 37));
  // The payload is the good one, so the header alone decides; if it were decoded, the sample count
  // would come out as 300.
  bad.insert(bad.end(), good.begin() + 12, good.end());
  bad[3] = 0x8D;  // another sequence number

  const int v6 = ::socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 to6{};
  to6.sin6_family = AF_INET6;
  to6.sin6_port = htons(port);
  to6.sin6_addr = in6addr_loopback;
  const int v4 = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to4{};
  to4.sin_family = AF_INET;
  to4.sin_port = htons(port);
  to4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(v6, good.data(), good.size(), 0, reinterpret_cast<sockaddr*>(&to6), sizeof to6);
  ::sendto(v4, bad.data(), bad.size(), 0, reinterpret_cast<sockaddr*>(&to4), sizeof to4);
  ::sendto(v4, shortOne.data(), shortOne.size(), 0, reinterpret_cast<sockaddr*>(&to4), sizeof to4);
  ::sendto(v4, good.data(), good.size(), 0, reinterpret_cast<sockaddr*>(&to4), sizeof to4);
  ::close(v6);
  ::close(v4);
  // Gives camsim time to read what is waiting in its socket before the signal ends it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(camsim.Stop(SIGTERM), 0);
  // Four datagrams were sent, and both the altered and the short one count as bad. Each good
  // payload has 50 bytes, which at 4 bits a sample is 100 samples, so two make 200.
  EXPECT_NE(camsim.Stdout().find("datagrams=4 bad_headers=2 samples=200"), std::string::npos) << camsim.Stdout();

  // The two good payloads, least significant bits first, one decoder.
  G726State dec;
  // The 0 selects the least significant bits first, to match --packing lsb above.
  G726StateInit(&dec, 4, 0);
  std::vector<int16_t> want(200);
  G726DecodeBuffer(want.data(), good.data() + 12, 50, &dec);
  // Continues with the state left by the first payload. Had camsim decoded the bad datagram in
  // between, its second hundred samples would differ.
  G726DecodeBuffer(want.data() + 100, good.data() + 12, 50, &dec);
  EXPECT_EQ(WavSamples(ReadFile(wavPath)), want);
  std::remove(wavPath.c_str());
}

TEST(UdpCamsim, RefusesIncompleteUdpOptions) {
  const std::vector<std::vector<std::string>> cases = {
      {"--udp", "0", "--wav", "x.wav"},                             // no codec
      {"--udp", "0", "--codec", "g726-33", "--wav", "x.wav"},       // no such codec
      {"--udp", "0", "--codec", "alaw"},                            // no WAV
      {"--udp", "0", "--codec", "alaw", "--wav", "x.wav", "--packing", "mid"},
      {"--http", "0", "--packing", "lsb"},                          // packing is UDP's
      {"--http", "0", "--udp", "0", "--codec", "mulaw", "--wav", "x.wav"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {kCamsim};
    argv.insert(argv.end(), args.begin(), args.end());
    talkline_test::ChildProcess camsim;
    ASSERT_TRUE(camsim.Start(argv));
    std::string line;
    // The result is not used. The call gives camsim up to five seconds to print or end before Stop
    // sends the signal.
    camsim.ReadLine(&line, 5000);
    const int status = camsim.Stop(SIGTERM);
    // A process killed by the signal fails WIFEXITED, so only an exit with code 2 passes. The
    // message reads args[2], so each case needs at least three arguments.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[2] << " status " << status;
    EXPECT_NE(camsim.Stderr().find("camsim: "), std::string::npos);
  }
}

}  // namespace
}  // namespace talkline
