#include "tools/camsim/rtp_reorder.h"

namespace camsim {
namespace {

// How far back the sets of handed-on and given-up sequence numbers reach.
constexpr uint64_t kMemory = 4096;

}  // namespace

uint64_t RtpReorder::Extend(uint16_t sequence) const {
  // The extended number nearest to the highest so far (RFC 3550 A.1).
  const int16_t delta = static_cast<int16_t>(static_cast<uint16_t>(sequence - static_cast<uint16_t>(highest_)));
  const int64_t ext = static_cast<int64_t>(highest_) + delta;
  return ext < 0 ? 0 : static_cast<uint64_t>(ext);
}

void RtpReorder::Take(uint16_t sequence, uint32_t timestamp, const uint8_t* payload, size_t size,
                      std::vector<RtpInOrder>* ready) {
  if (!started_) {
    started_ = true;
    // Start well above zero, so that numbers before the first still extend.
    highest_ = (uint64_t{1} << 32) + sequence;
    next_ = highest_;
  }
  const uint64_t ext = Extend(sequence);
  if (ext < next_) {
    if (lostSeqs_.erase(ext) == 1) {
      --counts_.lost;
      ++counts_.late;
      ++counts_.reordered;
      ++counts_.received;
    } else {
      ++counts_.duplicated;  // handed on already (or older than anything remembered)
    }
    return;
  }
  if (held_.count(ext) != 0) {
    ++counts_.duplicated;
    return;
  }
  if (ext < highest_) ++counts_.reordered;
  if (ext > highest_) highest_ = ext;
  ++counts_.received;
  held_.emplace(ext, RtpInOrder{ext, timestamp, false, std::vector<uint8_t>(payload, payload + size)});
  Drain(false, ready);
}

void RtpReorder::Finish(std::vector<RtpInOrder>* ready) { Drain(true, ready); }

void RtpReorder::Drain(bool all, std::vector<RtpInOrder>* ready) {
  while (!held_.empty()) {
    auto first = held_.begin();
    if (first->first != next_) {
      // A gap: wait for it unless `window` later ones have come (or the end).
      if (!all && highest_ - next_ < window_) return;
      for (uint64_t s = next_; s < first->first; ++s) lostSeqs_.insert(s);
      counts_.lost += first->first - next_;
      next_ = first->first;
      gap_ = true;
    }
    first->second.afterGap = gap_;
    gap_ = false;
    ready->push_back(std::move(first->second));
    held_.erase(first);
    ++next_;
  }
  while (!lostSeqs_.empty() && *lostSeqs_.begin() + kMemory < next_) lostSeqs_.erase(lostSeqs_.begin());
}

}  // namespace camsim
