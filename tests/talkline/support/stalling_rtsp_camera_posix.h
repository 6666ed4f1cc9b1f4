// An RTSP camera on a loopback TCP port that sets up a backchannel session
// (OPTIONS, DESCRIBE with a PCMU backchannel, SETUP, PLAY) and stalls the
// talk where its script says: one request's answer comes one byte per drip
// or never, or once playing it stops reading so the talk's TCP window
// fills. It never answers TEARDOWN, so a stop also meets the longest wait
// the sender allows for that answer. The stop tests stop the talk there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace talkline_test {

struct RtspStallScript {
  std::string stallMethod;     // the first request of this method stalls ("" none)
  int dripMs = 0;              // 0: its answer never comes; else one byte per dripMs
  bool udpOnly = false;        // SETUP over TCP answered 461: the RTP goes over UDP
  bool readWhilePlaying = true;  // false: nothing is read once PLAY is answered
};

class StallingRtspCamera {
 public:
  explicit StallingRtspCamera(RtspStallScript script);
  ~StallingRtspCamera();
  StallingRtspCamera(const StallingRtspCamera&) = delete;
  StallingRtspCamera& operator=(const StallingRtspCamera&) = delete;

  bool Listening() const { return listener_ >= 0 && rtp_ >= 0; }
  std::string Url() const;
  // Requests of a method that have arrived.
  int Requests(const std::string& method) const;
  // Bytes sent of the stalled answer; interleaved bytes read; RTP datagrams.
  size_t StalledBytesSent() const { return stalledBytes_.load(); }
  size_t InterleavedBytes() const { return interleavedBytes_.load(); }
  size_t Datagrams() const { return datagrams_.load(); }

 private:
  void Run();
  void Serve(int connection);
  // The answer to one request; empty when none is to be sent.
  std::string Answer(const std::string& request, const std::string& method, bool* stall);
  bool Sleep(int ms);  // false once the camera is being destroyed

  RtspStallScript script_;
  int listener_ = -1;
  int rtp_ = -1;  // the camera's RTP port, for the talk over UDP
  uint16_t port_ = 0;
  uint16_t rtpPort_ = 0;
  bool stalled_ = false;  // the stalled request has come
  std::atomic<bool> stop_{false};
  std::atomic<size_t> stalledBytes_{0}, interleavedBytes_{0}, datagrams_{0};
  mutable std::mutex lock_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

}  // namespace talkline_test
