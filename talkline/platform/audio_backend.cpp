/*
 * Keeps the one audio backend that the whole process shares, and supplies the checks and ring
 * arithmetic for looping buffers held in memory. The backend pointer changes only under the slot's
 * mutex, and each installation raises a generation counter in the same step. A caller that stores
 * the number handed out with a backend can therefore compare it with AudioBackendGeneration later
 * and notice a replacement. The other functions keep no state.
 */
#include "talkline/platform/audio_backend.h"

#include <atomic>
#include <mutex>

#include "talkline/platform/system_audio.h"

namespace talkline {
namespace {

struct BackendSlot {
  std::mutex lock;
  std::shared_ptr<AudioBackend> backend;
  std::atomic<uint64_t> generation{0};
};

BackendSlot& Slot() {
  static BackendSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<AudioBackend> CurrentAudioBackend(uint64_t* generation) {
  BackendSlot& slot = Slot();
  std::lock_guard<std::mutex> hold(slot.lock);
  // Made on first use, and again if a null backend was installed; this does not raise the
  // generation.
  if (!slot.backend) slot.backend = MakeSystemAudioBackend(std::string());
  // Relaxed order is enough: the counter is raised under this same mutex, so the number belongs to
  // the pointer returned.
  if (generation) *generation = slot.generation.load(std::memory_order_relaxed);
  return slot.backend;
}

void InstallAudioBackend(std::shared_ptr<AudioBackend> backend) {
  BackendSlot& slot = Slot();
  std::shared_ptr<AudioBackend> old;
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    // Moved out rather than overwritten, so that no backend destructor runs under the mutex, where
    // a call back into this slot would deadlock.
    old = std::move(slot.backend);
    slot.backend = std::move(backend);
    slot.generation.fetch_add(1, std::memory_order_acq_rel);
  }
  // old is released here, outside the lock.
}

uint64_t AudioBackendGeneration() { return Slot().generation.load(std::memory_order_acquire); }

DeviceId DeviceIdFromName(const std::string& name) {
  // Two independent 64-bit FNV-1a hashes of the name.
  uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
  for (unsigned char c : name) {
    a = (a ^ c) * 0x100000001b3ull;
    b = (b ^ static_cast<unsigned char>(c ^ 0x5a)) * 0x100000001b3ull;
  }
  DeviceId id{};
  for (int i = 0; i < 8; ++i) {
    id.bytes[i] = static_cast<uint8_t>(a >> (8 * i));
    id.bytes[8 + i] = static_cast<uint8_t>(b >> (8 * i));
  }
  // All zero means the default device, so a name must not hash to it.
  if (id.IsZero()) id.bytes[0] = 1;
  return id;
}

AudioResult LockRingRange(uint8_t* ring, uint32_t ringSize, uint32_t offset, uint32_t bytes, void** region1,
                          uint32_t* size1, void** region2, uint32_t* size2) {
  if (!region1 || !size1 || offset >= ringSize || bytes > ringSize) return kAudioErrInvalidParam;
  // Comparing with ringSize - offset avoids overflow in offset + bytes. With ringSize 16000,
  // offset 15000 and bytes 4000, region 1 gets 1000 bytes and region 2 the other 3000.
  const uint32_t first = bytes < ringSize - offset ? bytes : ringSize - offset;
  *region1 = ring + offset;
  *size1 = first;
  if (region2) *region2 = bytes > first ? ring : nullptr;
  if (size2) *size2 = bytes - first;
  return kAudioOk;
}

AudioResult CheckRingNotifications(const uint32_t* offsets, int count, uint32_t ringSize) {
  if (count < 0 || (count > 0 && !offsets)) return kAudioErrInvalidParam;
  for (int i = 0; i < count; ++i)
    if (offsets[i] != kNotifyOffsetStop && offsets[i] >= ringSize) return kAudioErrInvalidParam;
  return kAudioOk;
}

AudioResult StereoCaptureCaps(CaptureCaps* caps) {
  if (!caps || caps->size != 16) return kAudioErrInvalidParam;
  caps->flags = 0;
  caps->formats = 0;
  caps->channels = 2;
  return kAudioOk;
}

bool StereoCaptureRequestOk(uint32_t bufferBytes, const CaptureFormat& format) {
  constexpr uint32_t kFrameBytes = 4;
  if (format.formatTag != 1 || format.channels != 2 || format.samplesPerSec != 8000 ||
      format.bitsPerSample != 16 || format.blockAlign != kFrameBytes)
    return false;
  // For example, 32000 bytes (8000 frames, one second) pass, while 32002 end in half a frame and
  // fail.
  return bufferBytes != 0 && bufferBytes % kFrameBytes == 0 && bufferBytes <= (1u << 26);
}

}  // namespace talkline
