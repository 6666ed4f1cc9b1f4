// The platform audio layer: the small interface that device selection, the
// driver check and the capture engine are written against. Result codes keep the meanings of the Windows capture API (0 for
// success, negative for failure, the four named failures of the driver check)
// so the logic above runs unchanged on any backend.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace talkline {

// The fixed capture wave format, laid out as a WAVEFORMATEX record:
// integer PCM, 2 channels, 8000 Hz, 16 bits, left sample first.
struct CaptureFormat {
  uint16_t formatTag;       // 1 = integer PCM
  uint16_t channels;        // 2
  uint32_t samplesPerSec;   // 8000
  uint32_t avgBytesPerSec;  // 32000
  uint16_t blockAlign;      // 4
  uint16_t bitsPerSample;   // 16
  uint16_t extraSize;       // 0
};

constexpr CaptureFormat kCaptureFormat{1, 2, 8000, 32000, 4, 16, 0};

using AudioResult = int32_t;

constexpr AudioResult kAudioOk = 0;
constexpr AudioResult kAudioErrNoAggregation = static_cast<int32_t>(0x80040110u);
constexpr AudioResult kAudioErrOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr AudioResult kAudioErrInvalidParam = static_cast<int32_t>(0x80070057u);
constexpr AudioResult kAudioErrAllocated = static_cast<int32_t>(0x8878000Au);
// Any other failure: no driver, device gone, I/O error.
constexpr AudioResult kAudioErrNoDriver = static_cast<int32_t>(0x88780078u);
constexpr AudioResult kAudioErrGeneric = static_cast<int32_t>(0x80004005u);

inline bool AudioFailed(AudioResult r) { return r < 0; }

// Component types of mixer lines (the values of the Windows mixer API).
constexpr uint32_t kLineSrcUndefined = 0x1000;
constexpr uint32_t kLineSrcLine = 0x1002;
constexpr uint32_t kLineSrcMicrophone = 0x1003;  // 4099

// Width of a product name in UTF-16 units, terminating zero included.
constexpr int kProductNameUnits = 32;

// A 16-byte capture device identifier; all zero stands for the default device.
struct DeviceId {
  uint8_t bytes[16];
  bool IsZero() const {
    for (uint8_t b : bytes)
      if (b) return false;
    return true;
  }
  bool operator==(const DeviceId& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
  bool operator!=(const DeviceId& o) const { return !(*this == o); }
};
constexpr DeviceId kDefaultDeviceId{};

// Source 0 of a wave-in device's recording destination line.
struct RecordingLineSource {
  uint32_t componentType = 0;           // kLineSrc*
  char16_t productName[kProductNameUnits] = {};  // target device of the destination line
};

// A capabilities record (size field 16); its contents are not used.
struct CaptureCaps {
  uint32_t size = 16;
  uint32_t flags = 0;
  uint32_t formats = 0;
  uint32_t channels = 0;
};

// Special notification offset: signalled when the buffer stops.
constexpr uint32_t kNotifyOffsetStop = 0xFFFFFFFFu;

// A looping capture buffer of a fixed size in the format it was created with.
class CaptureBuffer {
 public:
  virtual ~CaptureBuffer() = default;
  virtual AudioResult GetFormat(CaptureFormat* format) = 0;
  // Accepts the notification offsets (each below the size, or kNotifyOffsetStop).
  virtual AudioResult SetNotificationPositions(const uint32_t* offsets, int count) = 0;
  // Starts capturing, looping over the buffer.
  virtual AudioResult Start() = 0;
  // The capture position and the read position (the end of the bytes that
  // are safe to read). A failure means the device is lost.
  virtual AudioResult GetCurrentPosition(uint32_t* capture, uint32_t* read) = 0;
  // Gives bytes from offset as at most two regions; region 2 is non-null when
  // the range passes the end of the buffer.
  virtual AudioResult Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
                           uint32_t* size2) = 0;
  virtual AudioResult Unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) = 0;
  virtual AudioResult Stop() = 0;
  // How often, since the buffer was made, the device gave audio that was
  // dropped: an overrun of the device itself, a ring too full to take it,
  // or frames beyond what real time allows. Read from the capture thread.
  virtual uint32_t Overruns() const { return 0; }
};

// An opened capture device.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual AudioResult GetCaps(CaptureCaps* caps) = 0;
  // Creates a looping buffer of bufferBytes in format; a negative result is failure.
  virtual AudioResult CreateCaptureBuffer(uint32_t bufferBytes, const CaptureFormat& format,
                                          std::unique_ptr<CaptureBuffer>* buffer) = 0;
};

// Called once per capture device during an enumeration: identifier (null for
// the primary capture driver, which comes first), description, module name,
// context. Returning false ends the enumeration.
using CaptureDeviceCallback = bool (*)(const DeviceId* id, const char16_t* description, const char16_t* module,
                                       void* context);

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  // Number of wave-in devices, numbered from 0.
  virtual uint32_t WaveInDeviceCount() = 0;
  // Source 0 of wave-in device `device`'s recording destination. A failure
  // (no mixer, no recording destination, no source 0) is negative.
  virtual AudioResult RecordingLineFirstSource(uint32_t device, RecordingLineSource* source) = 0;

  // Enumerates the capture devices; a negative result is failure.
  virtual AudioResult EnumerateCaptureDevices(CaptureDeviceCallback callback, void* context) = 0;
  // Opens the capture device with that identifier (all zero: the default).
  virtual AudioResult CreateCaptureDevice(const DeviceId& id, std::unique_ptr<CaptureDevice>* device) = 0;
};

// The backend the next talk uses, shared by device selection and capture.
// Never null: the system backend on its default device until a source is
// chosen.
std::shared_ptr<AudioBackend> CurrentAudioBackend(uint64_t* generation = nullptr);

// Installs a backend (the capture sources, and tests through the internal
// library); the device selection is reset to the default device.
void InstallAudioBackend(std::shared_ptr<AudioBackend> backend);

// Raised by every InstallAudioBackend: a device selection made on an earlier
// backend no longer applies.
uint64_t AudioBackendGeneration();

// A stable identifier derived from a name: never all zero.
DeviceId DeviceIdFromName(const std::string& name);

// Lock for a looping buffer kept in memory: bytes from offset as at most two
// regions, the second one from the start of the ring when the range wraps.
AudioResult LockRingRange(uint8_t* ring, uint32_t ringSize, uint32_t offset, uint32_t bytes, void** region1,
                          uint32_t* size1, void** region2, uint32_t* size2);

// Notification offsets for such a ring: each inside it, or the stop marker.
AudioResult CheckRingNotifications(const uint32_t* offsets, int count, uint32_t ringSize);

// Capabilities of a backend that captures 8000 Hz 16-bit stereo and nothing else.
AudioResult StereoCaptureCaps(CaptureCaps* caps);

// A looping buffer request such a backend can serve: integer PCM, 2 channels,
// 8000 Hz, 16 bits, whole frames, at most 64 MiB.
bool StereoCaptureRequestOk(uint32_t bufferBytes, const CaptureFormat& format);

}  // namespace talkline
