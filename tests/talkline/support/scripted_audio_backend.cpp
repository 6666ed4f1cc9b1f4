/*
 * Answers the capture calls of a talk from scripted lists and notes what was asked. A created
 * device makes a ring buffer filled with known samples; the buffer's position and lock calls go
 * back to the backend, which picks the next scripted answer. Device and buffer hold a plain
 * pointer to the backend, so it must outlive both. One mutex guards the script cursors and the
 * recorded calls.
 */
#include "tests/talkline/support/scripted_audio_backend.h"

#include <algorithm>

namespace talkline_test {

using namespace talkline;

// The remainder is made signed before the subtraction, so the ramp runs from -10000 (k = 0) to
// 9999 (k = 19999) and starts again at k = 20000.
int16_t ScriptedSample(uint32_t k) { return static_cast<int16_t>(static_cast<int32_t>(k % 20000) - 10000); }

// Tag 1 gives the bytes 1 to 16. The cast wraps past 255, and different tags always differ in the
// first byte.
DeviceId MakeId(uint8_t tag) {
  DeviceId id{};
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(tag + i);
  return id;
}

namespace {

class ScriptedBuffer : public CaptureBuffer {
 public:
  ScriptedBuffer(ScriptedAudioBackend* owner, uint32_t size, const CaptureFormat& format)
      : owner_(owner), ring_(size), format_(format) {
    for (uint32_t k = 0; k < size / 2; ++k) {
      // Splitting the unsigned form keeps the sign bits out of the shift: -10000 is 0xD8F0 and is
      // stored as F0, D8.
      uint16_t v = static_cast<uint16_t>(ScriptedSample(k));
      ring_[2 * k] = static_cast<uint8_t>(v & 0xFF);
      ring_[2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  AudioResult GetFormat(CaptureFormat* format) override {
    *format = format_;
    return kAudioOk;
  }
  AudioResult SetNotificationPositions(const uint32_t* offsets, int count) override {
    owner_->NoteNotifications(offsets, count);
    return kAudioOk;
  }
  AudioResult Start() override { return kAudioOk; }
  AudioResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
    // Each call uses up one script entry. A failing entry returns before either output is written;
    // otherwise both cursors get the same offset.
    ScriptedPosition p = owner_->NextPosition();
    if (p.result < 0) return p.result;
    *capture = p.read;
    *read = p.read;
    return kAudioOk;
  }
  AudioResult Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
                   uint32_t* size2) override {
    // The backend notes the request before its result is looked at, so refused locks appear in
    // locks too.
    AudioResult r = owner_->NextLock(offset, bytes);
    if (r < 0) return r;
    const uint32_t size = static_cast<uint32_t>(ring_.size());
    // A span that passes the ring's end is split in two. With a ring of 16, offset 12 and 10
    // bytes, region 1 is the last 4 bytes and region 2 the first 6. Offset and bytes must not
    // exceed the ring size, or the subtraction wraps or region 2 overruns.
    const uint32_t first = std::min(bytes, size - offset);
    *region1 = ring_.data() + offset;
    *size1 = first;
    *region2 = bytes > first ? ring_.data() : nullptr;
    *size2 = bytes - first;
    return kAudioOk;
  }
  AudioResult Unlock(void*, uint32_t, void*, uint32_t) override { return kAudioOk; }
  AudioResult Stop() override { return kAudioOk; }

 private:
  ScriptedAudioBackend* owner_;
  std::vector<uint8_t> ring_;
  CaptureFormat format_;
};

class ScriptedDevice : public CaptureDevice {
 public:
  explicit ScriptedDevice(ScriptedAudioBackend* owner) : owner_(owner) {}
  AudioResult GetCaps(CaptureCaps*) override { return kAudioOk; }
  AudioResult CreateCaptureBuffer(uint32_t bytes, const CaptureFormat& format,
                                  std::unique_ptr<CaptureBuffer>* buffer) override {
    owner_->NoteBuffer(bytes);
    *buffer = std::make_unique<ScriptedBuffer>(owner_, bytes, format);
    return kAudioOk;
  }

 private:
  ScriptedAudioBackend* owner_;
};

}  // namespace

uint32_t ScriptedAudioBackend::WaveInDeviceCount() { return static_cast<uint32_t>(waveIns.size()); }

AudioResult ScriptedAudioBackend::RecordingLineFirstSource(uint32_t device, RecordingLineSource* source) {
  // at() throws for a device index outside waveIns.
  const ScriptedWaveIn& w = waveIns.at(device);
  if (w.lineResult < 0) return w.lineResult;
  if (w.sources.empty()) return kAudioErrInvalidParam;  // no source 0
  *source = RecordingLineSource{};
  source->componentType = w.sources[0];
  // A long name is cut one unit short of the array, so its last unit keeps the value the fresh
  // RecordingLineSource gave it.
  const size_t n = std::min<size_t>(w.productName.size(), kProductNameUnits - 1);
  std::copy(w.productName.begin(), w.productName.begin() + static_cast<long>(n), source->productName);
  return kAudioOk;
}

AudioResult ScriptedAudioBackend::EnumerateCaptureDevices(CaptureDeviceCallback callback, void* context) {
  {
    // The lock covers the counter alone. The callbacks below run without it, so one that calls
    // back into the backend does not block on this non-recursive mutex.
    std::lock_guard<std::mutex> hold(lock_);
    ++enumerations;
  }
  for (const ScriptedCaptureDevice& d : devices)
    if (!callback(d.nullId ? nullptr : &d.id, d.description.c_str(), u"scripted", context)) break;
  // Returned whatever the loop did: a scripted failure still comes after the devices have been
  // reported.
  return enumerateResult;
}

AudioResult ScriptedAudioBackend::CreateCaptureDevice(const DeviceId& id, std::unique_ptr<CaptureDevice>* device) {
  std::lock_guard<std::mutex> hold(lock_);
  // Noted before the scripted failure is returned, so failed attempts are recorded as well.
  createdIds.push_back(id);
  if (createResult < 0) return createResult;
  *device = std::make_unique<ScriptedDevice>(this);
  return kAudioOk;
}

ScriptedPosition ScriptedAudioBackend::NextPosition() {
  std::lock_guard<std::mutex> hold(lock_);
  ++queries;
  if (positions.empty()) return ScriptedPosition{};
  // The index stops at the last entry: three positions are answered as 0, 1, 2, 2, 2. An empty
  // script has already returned success at offset 0.
  const size_t i = std::min(nextPosition_, positions.size() - 1);
  ++nextPosition_;
  return positions[i];
}

AudioResult ScriptedAudioBackend::NextLock(uint32_t offset, uint32_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  locks.push_back(LockCall{offset, bytes});
  const size_t i = nextLock_++;
  return i < lockResults.size() ? lockResults[i] : kAudioOk;
}

void ScriptedAudioBackend::NoteBuffer(uint32_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  bufferSizes.push_back(size);
}

void ScriptedAudioBackend::NoteNotifications(const uint32_t* offsets, int count) {
  std::lock_guard<std::mutex> hold(lock_);
  notifications.emplace_back(offsets, offsets + count);
}

}  // namespace talkline_test
