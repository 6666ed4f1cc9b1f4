/*
 * Grows and frees the byte store behind Append, letting go of the old block only after its bytes
 * are copied.
 */
#include "talkline/talk/packet.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace talkline {

Packet::~Packet() { delete[] bytes; }

uint32_t Packet::ByteCount() const { return size; }

void Packet::Grow() {
  uint64_t step = growStep > 0 ? static_cast<uint64_t>(growStep) : 1;
  // With growStep 1024 the first store has 1024 bytes and the next 2048; a step below 1 counts as
  // 1.
  uint64_t wanted = std::max<uint64_t>(bytes ? capacity + step : step, static_cast<uint64_t>(size) + 1);
  if (wanted > UINT32_MAX) throw std::bad_alloc();
  uint8_t* grown = new uint8_t[wanted]();  // zero-filled; on failure nothing has changed
  if (bytes) std::memcpy(grown, bytes, size);
  delete[] bytes;
  bytes = grown;
  capacity = static_cast<uint32_t>(wanted);
}

}  // namespace talkline
