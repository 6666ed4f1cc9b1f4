/*
 * Moves one packet per call from the shared queue into the caller's buffer; the unique_ptr frees
 * the packet on return.
 */
#include "talkline/transport/sender_turn.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "talkline/talk/packet_queue.h"

namespace talkline {

bool TakeNextPacket(std::vector<uint8_t>* work) {
  std::this_thread::yield();
  if (g_packetQueue.Count() < 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  }
  std::unique_ptr<Packet> packet = g_packetQueue.Pop();
  // Count and Pop are separate calls, so an empty result is checked again.
  if (!packet) return false;
  work->resize(packet->size);
  if (packet->size > 0) std::memcpy(work->data(), packet->bytes, packet->size);
  return true;
}

}  // namespace talkline
