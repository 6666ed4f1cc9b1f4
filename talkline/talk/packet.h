// Packet: one capture cycle of stereo PCM in a growable, zero-filled store.
#pragma once

#include <cstdint>

namespace talkline {

class Packet {
 public:
  Packet() = default;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  virtual ~Packet();

  // Number of bytes held.
  virtual uint32_t ByteCount() const;

  // Adds one byte at the end, growing the store by growStep when it is full.
  // Throws std::bad_alloc when the store cannot grow; the packet is then
  // unchanged.
  void Append(uint8_t byte) {
    if (size == capacity) Grow();
    bytes[size++] = byte;
  }

  // Fields in this order; readers use size and the first size bytes of bytes.
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  int32_t growStep = 1024;

 private:
  // Replaces the store by a zero-filled one growStep bytes larger (at least
  // size + 1), keeping the bytes held. Throws std::bad_alloc, changing
  // nothing, when that cannot be allocated.
  void Grow();
};

}  // namespace talkline
