// The bytes the camera sends on the RTSP connection, split into what they
// carry: answers, requests of its own, and interleaved RTP/RTCP frames.
// The buffer is bounded by the largest message the reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "talkline/transport/rtsp_message.h"

namespace talkline {

class RtspIncoming {
 public:
  enum class Item {
    None,         // nothing whole yet: give it more bytes
    Message,      // message() holds an answer or a request from the camera
    Interleaved,  // an interleaved frame was taken (and dropped)
    Bad,          // the bytes are no RTSP: the connection cannot go on
  };

  // Room for the next receive: at most `want` bytes at the buffer's end.
  // Commit(n) then adds the n bytes written there.
  uint8_t* Room(size_t want);
  void Commit(size_t n);
  // Adds bytes (tests and the fuzzer).
  void Append(const uint8_t* data, size_t size);

  // Takes the next item from the buffer.
  Item Next();
  const RtspMessage& message() const { return message_; }
  uint8_t channel() const { return channel_; }  // of the last interleaved frame
  size_t packetSize() const { return packetSize_; }
  size_t Buffered() const { return used_ - start_; }

 private:
  void Compact();

  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  size_t used_ = 0;  // bytes in buffer_ that hold data (the rest is room)
  RtspMessage message_;
  uint8_t channel_ = 0;
  size_t packetSize_ = 0;
  bool bad_ = false;
};

}  // namespace talkline
