// Puts one RTP stream's datagrams back into sequence order, and counts what
// the network did to them: lost (never arrived), duplicated, reordered
// (arrived after a later one), late (arrived after its place was given up).
// A datagram missing while `window` later ones have arrived is given up as
// lost; the stream's end gives up the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace camsim {

struct RtpCounts {
  uint64_t received = 0;  // distinct datagrams taken
  uint64_t lost = 0;
  uint64_t duplicated = 0;
  uint64_t reordered = 0;
  uint64_t late = 0;
};

// One datagram handed on in order. afterGap: one or more datagrams before
// it were lost.
struct RtpInOrder {
  uint64_t sequence;  // extended past 16 bits
  uint32_t timestamp;
  bool afterGap;
  std::vector<uint8_t> payload;
};

class RtpReorder {
 public:
  explicit RtpReorder(size_t window = 16) : window_(window) {}

  // Takes one datagram; appends to *ready those now in order.
  void Take(uint16_t sequence, uint32_t timestamp, const uint8_t* payload, size_t size,
            std::vector<RtpInOrder>* ready);
  // The stream has ended: everything still held, in order.
  void Finish(std::vector<RtpInOrder>* ready);

  const RtpCounts& Counts() const { return counts_; }

 private:
  uint64_t Extend(uint16_t sequence) const;
  void Drain(bool all, std::vector<RtpInOrder>* ready);

  size_t window_;
  bool started_ = false;
  uint64_t highest_ = 0;  // highest extended sequence number taken
  uint64_t next_ = 0;     // the next one to hand on
  bool gap_ = false;      // the next one handed on follows a loss
  std::map<uint64_t, RtpInOrder> held_;
  std::set<uint64_t> lostSeqs_;  // given up, so a late arrival is told apart from a duplicate
  RtpCounts counts_;
};

}  // namespace camsim
