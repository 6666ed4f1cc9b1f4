/*
 * Collects received bytes and cuts them into messages and interleaved frames. Room with Commit, or
 * Append, adds at the end, and Next takes from the front by moving start_; the unread bytes lie
 * between start_ and used_. After bytes that are no RTSP, bad_ stays set and every further Next
 * returns Bad.
 */
#include "talkline/transport/rtsp_incoming.h"

#include <cstring>

#include "talkline/transport/rtsp_interleaved.h"

namespace talkline {

void RtspIncoming::Compact() {
  if (start_ == 0) return;
  // The two ranges can overlap, which memmove allows and memcpy does not.
  std::memmove(buffer_.data(), buffer_.data() + start_, used_ - start_);
  used_ -= start_;
  start_ = 0;
}

// The pointer holds only until the next Room or Append, since either can move the data or
// reallocate the buffer.
uint8_t* RtspIncoming::Room(size_t want) {
  Compact();
  if (buffer_.size() < used_ + want) buffer_.resize(used_ + want);
  return buffer_.data() + used_;
}

void RtspIncoming::Commit(size_t n) {
  used_ += n;
  // Keeps used_ inside the buffer should n exceed the room that was given.
  if (used_ > buffer_.size()) used_ = buffer_.size();
}

void RtspIncoming::Append(const uint8_t* data, size_t size) {
  uint8_t* room = Room(size);
  if (size) std::memcpy(room, data, size);
  Commit(size);
}

RtspIncoming::Item RtspIncoming::Next() {
  if (bad_) return Item::Bad;
  // Blank lines between messages are allowed and skipped.
  while (start_ < used_ && (buffer_[start_] == '\r' || buffer_[start_] == '\n')) ++start_;
  if (start_ == used_) {
    start_ = used_ = 0;
    return Item::None;
  }
  const uint8_t* data = buffer_.data() + start_;
  size_t size = used_ - start_;
  if (data[0] == '$') {
    const uint8_t* packet = nullptr;
    size_t consumed = 0;
    // An incomplete frame leaves start_ where it is, so the next call reads its header again with
    // more bytes behind it.
    if (!ReadInterleavedFrame(data, size, &channel_, &packet, &packetSize_, &consumed)) return Item::None;
    start_ += consumed;
    return Item::Interleaved;
  }
  size_t consumed = 0;
  switch (ParseRtspMessage(data, size, &message_, &consumed)) {
    case RtspParse::Complete:
      start_ += consumed;
      return Item::Message;
    case RtspParse::NeedMore:
      // A message under the bounds is whole by kRtspHeaderMax + kRtspBodyMax.
      if (size > kRtspHeaderMax + kRtspBodyMax) break;
      return Item::None;
    case RtspParse::Bad:
      break;
  }
  // Reached by a parse error and by a message that is still incomplete beyond the size bound.
  bad_ = true;
  return Item::Bad;
}

}  // namespace talkline
