/*
 * A two-state machine fed one frame at a time: frames with objects move last_ forward, and a still
 * frame is measured against it to decide the end.
 */
#include "tools/ocula-watch/motion_episode.h"

#include <algorithm>

namespace ocula_watch {

MotionEpisode::Change MotionEpisode::Feed(const MotionFrame& f) {
  bool moving = !f.boxes.empty();
  if (!active_) {
    if (!moving) return Change::None;
    active_ = true;
    first_ = busiest_ = f;
    last_ = f.t;
    peak_ = f.boxes.size();
    return Change::Started;
  }
  if (moving) {
    last_ = f.t;
    peak_ = std::max(peak_, f.boxes.size());
    if (f.pixels > busiest_.pixels) busiest_ = f;
    return Change::None;
  }
  // With quiet_ at 1.0 and motion last seen at 5.0 s, a still frame at 5.9 s changes nothing and
  // one at 6.0 s ends the episode.
  if (f.t - last_ >= quiet_) {
    active_ = false;
    return Change::Ended;
  }
  return Change::None;
}

MotionEpisode::Change MotionEpisode::Finish() {
  if (!active_) return Change::None;
  active_ = false;
  return Change::Ended;
}

}  // namespace ocula_watch
