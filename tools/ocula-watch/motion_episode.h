// Motion episodes of one camera: an episode starts at the first frame with
// moving objects and ends once `quietSeconds` of video pass without any; it
// remembers its busiest frame (most painted pixels) and its peak object count.
#pragma once

#include <cstddef>
#include <vector>

namespace ocula_watch {

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the motion detector found in one frame.
struct MotionFrame {
  double t = 0;  // video seconds
  long frame = 0;
  int pixels = 0;          // painted pixels
  std::vector<Box> boxes;  // one per moving object
};

class MotionEpisode {
 public:
  enum class Change { None, Started, Ended };

  explicit MotionEpisode(double quietSeconds = 1.0) : quiet_(quietSeconds) {}

  // One analysed frame. Ended comes on the first frame without objects at
  // least quietSeconds after the last one with objects.
  Change Feed(const MotionFrame& f);
  // Ends an open episode (the input ended, was lost, or the run stops).
  Change Finish();

  bool active() const { return active_; }
  const MotionFrame& first() const { return first_; }
  const MotionFrame& busiest() const { return busiest_; }
  double lastMotion() const { return last_; }  // video time of the last frame with objects
  size_t peakObjects() const { return peak_; }

 private:
  double quiet_;
  bool active_ = false;
  MotionFrame first_, busiest_;
  double last_ = 0;
  size_t peak_ = 0;
};

}  // namespace ocula_watch
