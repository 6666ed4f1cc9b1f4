/*
 * Finds moving objects in a stream of frames. Process smooths each frame to gray into a ring of
 * three slots and, from the third call on, compares the three, labels the changed regions, drops
 * the small ones and hands the rest to ReportObjects, which marks and lists them. labels_ and
 * counts_ carry the result between stages, so their order matters. Allocate makes the storage
 * once, and calls reuse it.
 */
#include "ocula/motion/motion_detector.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "ocula/motion/motion_labelling.h"
#include "ocula/motion/smoothing.h"

namespace ocula {
namespace {

// The trailing () zeroes the elements, and nothrow turns a failed allocation into a null pointer,
// which Allocate tests for.
template <typename T>
std::unique_ptr<T[]> AllocateZeroed(std::size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// "More than minObjectPixels" as the size filter's "at least".
int32_t AtLeastPixels(int32_t minObjectPixels) {
  // 300 becomes 301; INT32_MAX stays as it is, since adding 1 would overflow.
  return minObjectPixels == INT32_MAX ? INT32_MAX : minObjectPixels + 1;
}

}  // namespace

std::unique_ptr<MotionDetector> MotionDetector::Create(int32_t width, int32_t height,
                                                       const MotionSettings& settings) {
  std::unique_ptr<MotionDetector> detector(new (std::nothrow) MotionDetector());
  if (!detector || !detector->Allocate(width, height, settings)) return nullptr;
  return detector;
}

bool MotionDetector::Allocate(int32_t width, int32_t height, const MotionSettings& settings) {
  width_ = width;
  height_ = height;
  pixels_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  settings_ = settings;
  counters_ = MotionLabelCounters(width, height);
  slots_ = AllocateZeroed<unsigned char>(3 * pixels_);
  terms_ = AllocateZeroed<double>(3 * static_cast<std::size_t>(width));
  labels_ = AllocateZeroed<int32_t>(pixels_);
  counts_ = AllocateZeroed<int32_t>(static_cast<std::size_t>(counters_));
  indexOfLabel_ = AllocateZeroed<int32_t>(static_cast<std::size_t>(counters_));
  if (!slots_ || !terms_ || !labels_ || !counts_ || !indexOfLabel_) return false;
  for (BitPlaneBuffer* plane : {&olderDiff_, &newerDiff_, &spreadOlder_, &spreadNewer_, &motion_, &work_})
    if (!plane->Allocate(width, height)) return false;
  watched_ = pixels_;
  if (settings.ignoreMask != nullptr) {
    if (!watchedPixels_.Allocate(width, height)) return false;
    PackNonZeroBytes(settings.ignoreMask, watchedPixels_.View());
    watched_ = CountSetBits(watchedPixels_.View());
    hasIgnoreMask_ = true;
  }
  settings_.ignoreMask = nullptr;  // the caller's buffer is not kept
  return true;
}

MotionPlanes MotionDetector::Planes() const {
  return MotionPlanes{olderDiff_.View(),   newerDiff_.View(), spreadOlder_.View(),
                      spreadNewer_.View(), motion_.View(),    work_.View()};
}

void MotionDetector::Reset() {
  // The old gray frames stay in slots_, but with framesHeld_ at 0 each one is overwritten before a
  // comparison reads it.
  nextSlot_ = 0;
  framesHeld_ = 0;
}

int32_t MotionDetector::Process(unsigned char* frame, unsigned char* mask, VidanMotionResult* found) {
  // Clears everything but the leading size field, so that an early return below reports no
  // objects.
  std::memset(reinterpret_cast<unsigned char*>(found) + sizeof found->size, 0, sizeof *found - sizeof found->size);
  const int newest = nextSlot_;
  unsigned char* slot = slots_.get() + newest * pixels_;
  SmoothFrameToGray(frame, width_, height_, settings_.rgbOrder, terms_.get(), slot);
  nextSlot_ = (newest + 1) % 3;
  if (framesHeld_ < 3) ++framesHeld_;
  if (framesHeld_ < 3) {  // warm-up: no three frames to compare yet
    if (mask != nullptr) std::memset(mask, 0, pixels_);
    return 0;
  }
  // The slots form a ring: with newest 0, previous is slot 2 and oldest is slot 1, which the next
  // call overwrites.
  const unsigned char* previous = slots_.get() + ((newest + 2) % 3) * pixels_;
  const unsigned char* oldest = slots_.get() + ((newest + 1) % 3) * pixels_;
  const BitPlane watched = watchedPixels_.View();
  std::size_t changed = 0;
  const MotionPlanes planes = Planes();
  ProduceMotionMask(oldest, previous, slot, settings_.olderThreshold, settings_.newerThreshold, planes,
                    hasIgnoreMask_ ? &watched : nullptr, &changed);
  // The widening can carry motion into ignored pixels, so the ignore mask is applied after it,
  // before the mask is output or labelled.
  if (hasIgnoreMask_) AndBitPlanes(planes.motion, watched, planes.motion);
  if (mask != nullptr) UnpackMaskBytes(planes.motion, mask);
  found->changedPixels = static_cast<int32_t>(changed);

  // A guard of 0 is off. At 320 x 240 without an ignore mask, 0.5 trips from 38401 changed pixels;
  // the mask and changedPixels are already filled by then.
  if (settings_.lightingGuard > 0 && static_cast<double>(changed) > settings_.lightingGuard * static_cast<double>(watched_)) {
    found->lightingChange = 1;
    return 0;
  }
  LabelMotionRegions(planes.motion, labels_.get(), counts_.get(), counters_);
  const int objects = KeepMotionObjects(counts_.get(), counters_, AtLeastPixels(settings_.minObjectPixels));
  if (objects == 0) return 0;
  return ReportObjects(frame, objects, found);
}

int32_t MotionDetector::ReportObjects(unsigned char* frame, int objects, VidanMotionResult* found) {
  int32_t listed = 0;
  for (int32_t label = 1; label < counters_; ++label) {
    if (counts_[label] <= 0) {
      indexOfLabel_[label] = -1;
      continue;
    }
    // Objects past the end of the table get -1: they are still counted and can be painted, but
    // have no box.
    indexOfLabel_[label] = listed < VIDAN_MOTION_MAX_OBJECTS ? listed : -1;
    if (listed < VIDAN_MOTION_MAX_OBJECTS) {
      objectLabels_[listed] = label;
      // An empty box: the first marked pixel lies below left and top and above right and bottom,
      // so it sets all four sides.
      boxes_[listed] = ObjectBoxes::Box{width_, height_, -1, -1};
    }
    ++listed;
  }
  ObjectBoxes boxes{indexOfLabel_.get(), boxes_, VIDAN_MOTION_MAX_OBJECTS};
  const int32_t marked = MarkMotionObjects(settings_.paint ? frame : nullptr, motion_.View(), labels_.get(),
                                           counts_.get(), counters_, settings_.rgbOrder, &boxes);
  found->objectCount = objects;
  const int32_t shown = objects < VIDAN_MOTION_MAX_OBJECTS ? objects : VIDAN_MOTION_MAX_OBJECTS;
  for (int32_t i = 0; i < shown; ++i) {
    const ObjectBoxes::Box& box = boxes_[i];
    // Box sides are inclusive: left 10 and right 19 give a width of 10.
    found->objects[i] = VidanMotionObject{counts_[objectLabels_[i]], box.left, box.top, box.right - box.left + 1,
                                          box.bottom - box.top + 1};
  }
  found->painted = settings_.paint ? marked : 0;
  return found->painted;
}

}  // namespace ocula
