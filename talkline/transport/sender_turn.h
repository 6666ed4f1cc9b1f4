// One turn of a sender's loop, the same for both transports: yield, look at
// the queue, and either sleep 10 ms (nothing queued) or take the oldest
// packet's bytes and destroy the packet.
#pragma once

#include <cstdint>
#include <vector>

namespace talkline {

// True with the packet's bytes in *work (its storage reused while packets
// keep their size); false after the 10 ms sleep when nothing was queued.
bool TakeNextPacket(std::vector<uint8_t>* work);

}  // namespace talkline
