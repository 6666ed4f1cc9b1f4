// Vidan_MotionOpen, _Process, _Reset and _Close: motion detector objects.
// The handles of live detectors are kept in a set, so that a null, unknown
// or closed handle is refused instead of followed.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

#include "ocula.h"
#include "ocula/motion/motion_detector.h"
#include "ocula/motion/motion_options.h"
#include "ocula/platform/export_guard.h"

// The public handle type is this library's detector.
struct VidanMotionDetector {
  std::unique_ptr<ocula::MotionDetector> detector;
};

namespace ocula {
namespace {

// handles is read and changed only with lock held.
struct LiveDetectors {
  std::mutex lock;
  std::unordered_set<const VidanMotionDetector*> handles;
};

LiveDetectors& Live() {
  // Built on the first call; the language makes that initialisation happen once even when threads
  // arrive together.
  static LiveDetectors live;
  return live;
}

bool IsLive(const VidanMotionDetector* handle) {
  if (handle == nullptr) return false;
  LiveDetectors& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  // Compares the address alone, so a handle that was already closed can be looked up without being
  // followed.
  return live.handles.count(handle) != 0;
}

VidanMotionDetector* OpenDetector(int32_t width, int32_t height, const VidanMotionOptions* options) {
  MotionSettings settings;
  // The size test comes first, because the default object size is scaled by the frame's area and
  // Create requires accepted sides.
  if (!MotionSizeAccepted(width, height) || !ReadMotionOptions(options, width, height, &settings)) return nullptr;
  std::unique_ptr<MotionDetector> detector = MotionDetector::Create(width, height, settings);
  if (!detector) return nullptr;
  std::unique_ptr<VidanMotionDetector> handle(new (std::nothrow) VidanMotionDetector{std::move(detector)});
  if (!handle) return nullptr;
  LiveDetectors& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  // The unique_ptr still owns the handle here: should the insertion throw, the detector is freed
  // and no pointer gets out.
  live.handles.insert(handle.get());
  return handle.release();
}

int32_t ProcessFrame(VidanMotionDetector* handle, unsigned char* frame, unsigned char* mask,
                     VidanMotionResult* result) {
  if (!IsLive(handle) || frame == nullptr) return -1;
  // A result too small to hold its own size field is refused before the frame enters the ring or
  // is painted.
  if (result != nullptr && result->size < sizeof result->size) return -1;
  // Process fills a whole structure, so it works on a local one; a caller's shorter structure is
  // then not written past its size.
  VidanMotionResult found;
  found.size = sizeof found;
  const int32_t painted = handle->detector->Process(frame, mask, &found);
  if (result != nullptr) {
    // The fields the caller's size holds; its size stays as it was.
    const std::size_t fits = result->size < sizeof found ? result->size : sizeof found;
    // The copy below covers the size field as well, so the caller's value is put in first to
    // survive it.
    found.size = result->size;
    std::memcpy(result, &found, fits);
  }
  return painted;
}

int32_t ResetDetector(VidanMotionDetector* handle) {
  if (!IsLive(handle)) return -1;
  handle->detector->Reset();
  return 1;
}

int32_t CloseDetector(VidanMotionDetector* handle) {
  {
    LiveDetectors& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    // Erasing is both the test and the removal, under one lock: of two closes of the same handle,
    // just one goes on to delete.
    if (handle == nullptr || live.handles.erase(handle) == 0) return -1;
  }
  delete handle;
  return 1;
}

}  // namespace
}  // namespace ocula

extern "C" OCULA_API VidanMotionDetector* OCULA_CALL Vidan_MotionOpen(int32_t width, int32_t height,
                                                                     const VidanMotionOptions* options) {
  return ocula::GuardedExport(static_cast<VidanMotionDetector*>(nullptr),
                              [&] { return ocula::OpenDetector(width, height, options); });
}

// Returns 1 when a pixel was painted, 0 when none was (as during warm-up), and -1 when the call is
// refused; mask and result may be null.
extern "C" OCULA_API int32_t OCULA_CALL Vidan_MotionProcess(VidanMotionDetector* detector, unsigned char* frame,
                                                           unsigned char* mask, VidanMotionResult* result) {
  return ocula::GuardedExport(-1, [&] { return ocula::ProcessFrame(detector, frame, mask, result); });
}

extern "C" OCULA_API int32_t OCULA_CALL Vidan_MotionReset(VidanMotionDetector* detector) {
  return ocula::GuardedExport(-1, [&] { return ocula::ResetDetector(detector); });
}

extern "C" OCULA_API int32_t OCULA_CALL Vidan_MotionClose(VidanMotionDetector* detector) {
  return ocula::GuardedExport(-1, [&] { return ocula::CloseDetector(detector); });
}
