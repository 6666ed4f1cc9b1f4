// PacketQueue: the locked first-in first-out list of owned packets between
// the capture thread and the sender thread. Nodes come in blocks of ten on a
// free list; every block is released when the queue runs empty.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "talkline/talk/packet.h"

namespace talkline {

class PacketQueue {
 public:
  PacketQueue() = default;
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;
  ~PacketQueue();  // destroys every packet still queued, once

  // Appends packet at the tail; the queue owns it. Throws std::bad_alloc when
  // no node can be allocated: the packet is destroyed, the queue unchanged.
  // An empty pointer is ignored.
  void Push(std::unique_ptr<Packet> packet);

  // Removes the head and hands its packet over; empty pointer when empty.
  std::unique_ptr<Packet> Pop();

  int32_t Count();

  // Bytes held by the queued packets.
  uint64_t QueuedBytes();

  // Destroys the oldest packets while the queued packets hold more than
  // maxBytes, always keeping the newest one. Returns how many were dropped.
  int32_t DropOldestBeyond(uint64_t maxBytes);

  // Number of node blocks currently allocated (for tests and diagnostics).
  int32_t BlockCount();

 private:
  struct Node {
    Node* next = nullptr;
    Packet* packet = nullptr;
  };
  struct Block {
    Block* next = nullptr;
    Node nodes[10];
  };
  static constexpr int kNodesPerBlock = 10;

  void ReleaseBlocks();
  std::unique_ptr<Packet> PopLocked();  // lock_ held

  std::mutex lock_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int32_t count_ = 0;
  uint64_t bytes_ = 0;
  Node* freeList_ = nullptr;
  Block* blocks_ = nullptr;
  int32_t blockCount_ = 0;
};

// The process-wide queue, from load to unload.
extern PacketQueue g_packetQueue;

}  // namespace talkline
