// A UDP talk from a file source toward camsim --udp, through a relay in the
// test that keeps a copy of every datagram: camsim's WAV holds exactly what
// our decoder makes of the datagrams; G.711 is the file's audio exactly and
// G.726 within its floor.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
#include "talkline/capture/packet_queue.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"
#include "talkline/codec/g726.h"

namespace talkline {
namespace {

const std::string kSpeech = std::string(CAMTALK_SOURCE_DIR) + "/samples/speech_8k.wav";
const std::string kCamsim = std::string(CAMTALK_BIN_DIR) + "/camsim";

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Samples of the data chunk of a 16-bit WAV.
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& wav) {
  for (size_t i = 12; i + 8 <= wav.size();) {
    const uint32_t size = wav[i + 4] | (wav[i + 5] << 8) | (wav[i + 6] << 16) | (static_cast<uint32_t>(wav[i + 7]) << 24);
    if (std::string(wav.begin() + static_cast<long>(i), wav.begin() + static_cast<long>(i) + 4) == "data") {
      std::vector<int16_t> out;
      for (size_t k = i + 8; k + 1 < i + 8 + size && k + 1 < wav.size(); k += 2) {
        out.push_back(static_cast<int16_t>(static_cast<uint16_t>(wav[k] | (wav[k + 1] << 8))));
      }
      return out;
    }
    i += 8 + size + (size & 1);
  }
  return {};
}

// Receives the talk, keeps each datagram and passes it on to camsim.
class Relay {
 public:
  explicit Relay(uint16_t toPort) {
    out_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(toPort);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    thread_ = std::thread([this] {
      std::vector<uint8_t> d;
      while (!stop_.load()) {
        if (!in_.Receive(&d, 20)) continue;
        datagrams_.push_back(d);
        ::sendto(out_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
        // Paced as the talk paces them, so camsim's socket never overflows.
      }
    });
  }
  ~Relay() {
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

void TalkFromFile(uint16_t port, int codec, int option, int talkMs) {
  while (g_packetQueue.Pop()) {
  }
  ASSERT_EQ(AudioRecord_SetCaptureSource(("file:" + kSpeech).c_str()), 1);
  SetPlayVol(50);
  AudioRecord_SendClient(1, "127.0.0.1", port, codec, option, 0, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(talkMs));
  AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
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
    EXPECT_EQ(camsim.Stop(SIGTERM), 0);
    const std::string summary = camsim.Stdout();
    EXPECT_NE(summary.find("datagrams=" + std::to_string(datagrams.size()) + " bad_headers=0"), std::string::npos)
        << summary;

    // Our decoding of the same datagrams, one decoder over the talk.
    std::vector<int16_t> ours;
    G726State dec;
    G726StateInit(&dec, c.option, 1);
    for (const auto& d : datagrams) {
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
      const std::vector<size_t> counts = talkline_test::SplitIntoPackets(speech, datagrams, c.option);
      ASSERT_EQ(counts.size(), datagrams.size());
      double signal = 0, error = 0;
      size_t at = 0, k = 0;
      for (size_t block = 0; block < datagrams.size(); ++block) {
        const size_t m = G726UnpackedSamples(datagrams[block].size() - 12, c.option);
        for (size_t i = 0; i < m; ++i, ++k) {
          const double x = speech[at + i], e = x - wav[k];
          signal += x * x;
          error += e * e;
        }
        at += counts[block];
      }
      const double snr = 10 * std::log10(signal / error);
      std::printf("camsim, %s: %.2f dB\n", c.codecName, snr);
      EXPECT_GE(snr, c.floorDb);
    }
    std::remove(wavPath.c_str());
  }
}

}  // namespace
}  // namespace talkline
