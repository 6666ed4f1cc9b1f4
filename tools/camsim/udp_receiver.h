// camsim's UDP side: receives the talk's datagrams (IPv4 or IPv6), checks
// their fixed 12-byte header, decodes the payloads in arrival order with one
// decoder over the whole talk, and writes the audio to the WAV file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "talkline/codec/g726.h"
#include "tools/camsim/g711_law.h"
#include "tools/camsim/listen_address.h"
#include "tools/camsim/summary.h"
#include "tools/camsim/wav_writer.h"

namespace camsim {

enum class UdpCodec { MuLaw, ALaw, G726_16, G726_24, G726_32, G726_40 };

// "mulaw", "alaw", "g726-16", "g726-24", "g726-32" or "g726-40".
bool ParseUdpCodec(const std::string& text, UdpCodec* codec);

struct UdpConfig {
  ListenAddress listen;
  UdpCodec codec = UdpCodec::MuLaw;
  bool msbFirst = true;  // --packing msb (the talk's packing) or lsb
  bool once = false;     // --once: Run returns 2 s after the last datagram
};

class UdpReceiver {
 public:
  UdpReceiver() = default;
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  // Binds a datagram socket on the listening address (an IPv6 wildcard
  // takes IPv4 too); false with a message in *error.
  bool Open(const UdpConfig& config, std::string* error);
  int Port() const { return port_; }

  // Receives until stop is set or the deadline passes. A datagram whose
  // first 12 bytes are not the talk's header is counted and not decoded.
  void Run(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline, WavWriter* wav,
           Summary* summary);

 private:
  void Decode(const uint8_t* payload, size_t size, WavWriter* wav);

  UdpConfig config_;
  int fd_ = -1;
  int port_ = 0;
  talkline::G726State g726_{};
  uint64_t samples_ = 0;
};

}  // namespace camsim
