// camsim's UDP side: receives the talk's datagrams (IPv4 or IPv6), checks
// their fixed 12-byte header, decodes the payloads in arrival order with one
// decoder over the whole talk, and writes the audio to the WAV file. With
// --rtp it takes standard RTP instead: it checks each header, decodes every
// stream (SSRC) in sequence order with a decoder of its own, fills what was
// lost with silence, and counts lost, duplicated and reordered datagrams.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "talkline/codec/g726.h"
#include "tools/camsim/g711_law.h"
#include "tools/camsim/listen_address.h"
#include "tools/camsim/rtp_reorder.h"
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
  bool rtp = false;      // --rtp: standard RTP (G.726 then least significant bits first)
};

// The payload type an RTP talk of codec carries: 0, 8, or (G.726) the
// dynamic type 96.
uint8_t RtpPayloadTypeOf(UdpCodec codec);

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
  // first 12 bytes are not the talk's header (RTP: not a plain version 2
  // header of the codec's payload type) is counted and not decoded.
  void Run(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline, WavWriter* wav,
           Summary* summary);

 private:
  // Returns the number of samples decoded.
  size_t Decode(const uint8_t* payload, size_t size, WavWriter* wav);
  // RTP: one datagram whose header has been read.
  void TakeRtp(uint32_t ssrc, uint16_t sequence, uint32_t timestamp, const uint8_t* payload, size_t size,
               WavWriter* wav);
  void FinishRtpStream(WavWriter* wav);
  void DecodeInOrder(std::vector<RtpInOrder>& ready, WavWriter* wav);
  void AppendSilence(size_t samples, WavWriter* wav);

  UdpConfig config_;
  int fd_ = -1;
  int port_ = 0;
  talkline::G726State g726_{};
  uint64_t samples_ = 0;
  // RTP: the stream being received and the counts of those that ended.
  std::unique_ptr<RtpReorder> stream_;
  uint32_t ssrc_ = 0;
  uint32_t nextTimestamp_ = 0;  // the timestamp that follows the last decoded payload
  uint64_t streams_ = 0;
  uint64_t silenceSamples_ = 0;
  RtpCounts ended_;
};

}  // namespace camsim
