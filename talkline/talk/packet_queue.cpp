/*
 * Moves packets through a singly linked list whose nodes are recycled: Push takes a node from the
 * free list and links it at the tail, and PopLocked unlinks the head and puts its node back. The
 * public methods take lock_, which is not recursive, so Pop and DropOldestBeyond share PopLocked
 * instead of calling each other.
 */
#include "talkline/talk/packet_queue.h"

#include <new>

namespace talkline {

PacketQueue::~PacketQueue() {
  for (Node* n = head_; n; n = n->next) delete n->packet;
  head_ = tail_ = nullptr;
  count_ = 0;
  bytes_ = 0;
  ReleaseBlocks();
}

void PacketQueue::ReleaseBlocks() {
  while (blocks_) {
    Block* next = blocks_->next;
    delete blocks_;
    blocks_ = next;
  }
  blockCount_ = 0;
  freeList_ = nullptr;
}

void PacketQueue::Push(std::unique_ptr<Packet> packet) {
  if (!packet) return;  // nothing to own; Pop's empty pointer means "empty queue"
  std::lock_guard<std::mutex> hold(lock_);
  if (!freeList_) {
    Block* block = new (std::nothrow) Block;
    if (!block) throw std::bad_alloc();  // packet is destroyed as it leaves scope
    block->next = blocks_;
    blocks_ = block;
    ++blockCount_;
    for (Node& node : block->nodes) {
      node.next = freeList_;
      freeList_ = &node;
    }
  }
  Node* node = freeList_;
  freeList_ = node->next;
  node->next = nullptr;
  bytes_ += packet->size;
  node->packet = packet.release();
  if (tail_) tail_->next = node; else head_ = node;
  tail_ = node;
  ++count_;
}

std::unique_ptr<Packet> PacketQueue::Pop() {
  std::lock_guard<std::mutex> hold(lock_);
  return PopLocked();
}

std::unique_ptr<Packet> PacketQueue::PopLocked() {
  Node* node = head_;
  if (!node) return nullptr;
  head_ = node->next;
  if (!head_) tail_ = nullptr;
  std::unique_ptr<Packet> packet(node->packet);
  node->packet = nullptr;
  bytes_ -= packet->size;
  node->next = freeList_;
  freeList_ = node;
  // Runs after the last use of node, which lies in one of these blocks. Eleven pushes allocate two
  // blocks, and both stay until the eleventh pop.
  if (--count_ == 0) ReleaseBlocks();
  return packet;
}

int32_t PacketQueue::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

uint64_t PacketQueue::QueuedBytes() {
  std::lock_guard<std::mutex> hold(lock_);
  return bytes_;
}

int32_t PacketQueue::DropOldestBeyond(uint64_t maxBytes) {
  int32_t dropped = 0;
  for (;;) {
    std::unique_ptr<Packet> oldest;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Tested and popped under one hold, so no other thread can empty the queue in between. With
      // three packets of 400 bytes and maxBytes 500, two are dropped.
      if (bytes_ <= maxBytes || count_ <= 1) return dropped;
      oldest = PopLocked();
    }
    ++dropped;  // destroyed here, outside the lock
  }
}

int32_t PacketQueue::BlockCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return blockCount_;
}

}  // namespace talkline
