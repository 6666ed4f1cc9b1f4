// The virtual backend. A capture buffer produces its audio lazily: whenever
// its positions are asked for, it generates the frames that real time has
// made due since it started (8000 frames a second) into its ring, so no
// thread of its own runs. Each started buffer plays the source from its
// beginning; after the end of a file it delivers silence.
#include "talkline/platform/virtual_backend.h"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "talkline/platform/utf16_text.h"
#include "talkline/platform/wav_file.h"

namespace talkline {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFrameBytes = 4;
constexpr uint32_t kRate = 8000;
constexpr uint64_t kBlockFrames = 8;  // 1 ms: 32 bytes, whole bytes at 2 to 5 bits a sample
constexpr double kPi = 3.14159265358979323846;

enum class SourceKind { File, Tone, Silence };

struct SourceSettings {
  SourceKind kind = SourceKind::Silence;
  std::string path;
  int toneHz = 0;
  std::string name;  // the source text, for the description
};

// Generates stereo frames of the source, one after the other.
class FrameSource {
 public:
  explicit FrameSource(const SourceSettings& settings) : settings_(settings) {}
  ~FrameSource() {
    if (file_) std::fclose(file_);
  }
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  bool Open() {
    if (settings_.kind != SourceKind::File) return true;
    WavPcmInfo info;
    if (OpenWavPcm(settings_.path, &file_, &info) != WavCheck::Ok) return false;
    channels_ = info.channels;
    remaining_ = info.dataBytes;
    return true;
  }

  // Writes frames stereo frames at out (left, right, interleaved).
  void Produce(int16_t* out, uint32_t frames) {
    switch (settings_.kind) {
      case SourceKind::Silence:
        std::fill(out, out + 2 * frames, int16_t{0});
        return;
      case SourceKind::Tone:
        for (uint32_t i = 0; i < frames; ++i) {
          double phase = 2.0 * kPi * static_cast<double>(toneStep_) / kRate;
          int16_t v = static_cast<int16_t>(std::lrint(kVirtualToneAmplitude * std::sin(phase)));
          out[2 * i] = v;
          out[2 * i + 1] = v;
          toneStep_ = (toneStep_ + static_cast<uint32_t>(settings_.toneHz)) % kRate;
        }
        return;
      case SourceKind::File:
        ProduceFromFile(out, frames);
        return;
    }
  }

 private:
  void ProduceFromFile(int16_t* out, uint32_t frames) {
    const uint32_t frameBytes = channels_ * 2u;
    while (frames > 0) {
      uint32_t n = std::min<uint32_t>(frames, kScratchFrames);
      uint64_t want = static_cast<uint64_t>(n) * frameBytes;
      if (want > remaining_) want = remaining_;
      size_t got = want ? std::fread(scratch_, 1, static_cast<size_t>(want), file_) : 0;
      uint32_t whole = static_cast<uint32_t>(got / frameBytes);
      remaining_ = got == want ? remaining_ - got : 0;  // a short read ends the file
      for (uint32_t i = 0; i < whole; ++i) {
        const uint8_t* p = scratch_ + i * frameBytes;
        int16_t left = static_cast<int16_t>(p[0] | p[1] << 8);
        int16_t right = channels_ == 2 ? static_cast<int16_t>(p[2] | p[3] << 8) : left;
        out[2 * i] = left;
        out[2 * i + 1] = right;
      }
      std::fill(out + 2 * whole, out + 2 * n, int16_t{0});  // silence after the end
      out += 2 * n;
      frames -= n;
    }
  }

  static constexpr uint32_t kScratchFrames = 1024;
  SourceSettings settings_;
  std::FILE* file_ = nullptr;
  uint16_t channels_ = 2;
  uint64_t remaining_ = 0;
  uint32_t toneStep_ = 0;
  uint8_t scratch_[kScratchFrames * 4];
};

// What the backend, its devices and buffers share: the source, the faults
// and the origin of the fault timeline.
struct Shared {
  SourceSettings settings;
  VirtualFaults faults;
  DeviceId id{};
  std::mutex lock;
  bool originSet = false;
  Clock::time_point origin;

  // Milliseconds since the first buffer start; -1 before it.
  int64_t Since(Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock);
    if (!originSet) return -1;
    return std::chrono::duration_cast<std::chrono::microseconds>(now - origin).count() / 1000;
  }
  Clock::time_point MarkStart(Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock);
    if (!originSet) {
      originSet = true;
      origin = now;
    }
    return origin;
  }
  bool LostAt(int64_t ms) const {
    if (faults.lostAfterMs < 0 || ms < faults.lostAfterMs) return false;
    return faults.lostForMs < 0 || ms < faults.lostAfterMs + faults.lostForMs;
  }
};

class VirtualBuffer : public CaptureBuffer {
 public:
  VirtualBuffer(std::shared_ptr<Shared> shared, uint32_t bytes, const CaptureFormat& format)
      : shared_(std::move(shared)), ring_(bytes), format_(format), source_(shared_->settings) {}

  bool Open() { return source_.Open(); }

  AudioResult GetFormat(CaptureFormat* format) override {
    if (!format) return kAudioErrInvalidParam;
    *format = format_;
    return kAudioOk;
  }

  AudioResult SetNotificationPositions(const uint32_t* offsets, int count) override {
    return CheckRingNotifications(offsets, count, static_cast<uint32_t>(ring_.size()));
  }

  AudioResult Start() override {
    if (running_) return kAudioOk;
    Clock::time_point now = Clock::now();
    origin_ = shared_->MarkStart(now);
    startUs_ = std::chrono::duration_cast<std::chrono::microseconds>(now - origin_).count();
    running_ = true;
    return kAudioOk;
  }

  AudioResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
    if (running_) {
      const int64_t nowUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin_).count();
      if (shared_->LostAt(nowUs / 1000)) return kAudioErrNoDriver;
      Advance(nowUs);
    }
    const uint32_t pos = writePos_;
    if (capture) *capture = pos;
    if (read) *read = pos;
    return kAudioOk;
  }

  AudioResult Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
                   uint32_t* size2) override {
    return LockRingRange(ring_.data(), static_cast<uint32_t>(ring_.size()), offset, bytes, region1, size1, region2,
                         size2);
  }

  AudioResult Unlock(void*, uint32_t, void*, uint32_t) override { return kAudioOk; }

  AudioResult Stop() override {
    running_ = false;
    return kAudioOk;
  }

 private:
  // Microseconds of audio time at nowUs: real time since the start, less any
  // time the positions stood still.
  int64_t AudioTimeUs(int64_t nowUs) const {
    int64_t t = nowUs - startUs_;
    const VirtualFaults& f = shared_->faults;
    if (f.stallAfterMs >= 0) {
      const int64_t s0 = f.stallAfterMs * 1000 - startUs_;
      const int64_t s1 = f.stallForMs < 0 ? INT64_MAX : s0 + f.stallForMs * 1000;
      if (nowUs - startUs_ > s0) {
        const int64_t from = std::max<int64_t>(s0, 0);
        const int64_t to = std::min(s1, nowUs - startUs_);
        if (to > from) t -= to - from;
      }
    }
    if (f.jumpAfterMs >= 0 && f.jumpByMs > 0 && nowUs >= f.jumpAfterMs * 1000) t += f.jumpByMs * 1000;
    return t < 0 ? 0 : t;
  }

  // The frames of audio time [*from, *to) that a position jump passes
  // over: the device wrote nothing there, so the ring holds silence, never
  // stale bytes. False without a jump.
  bool JumpRange(uint64_t* from, uint64_t* to) const {
    const VirtualFaults& f = shared_->faults;
    if (f.jumpAfterMs < 0 || f.jumpByMs <= 0) return false;
    const int64_t startUs = f.jumpAfterMs * 1000 - startUs_;
    *from = startUs > 0 ? static_cast<uint64_t>(startUs) * kRate / 1000000u : 0;
    *to = *from + static_cast<uint64_t>(f.jumpByMs) * kRate / 1000u;
    return true;
  }

  void Advance(int64_t nowUs) {
    // Audio arrives in whole blocks of kBlockFrames, as a sound card delivers
    // whole periods, so every capture cycle holds whole G.726 bytes at every
    // code word size and a G.726 talk never cuts a code word.
    uint64_t due = static_cast<uint64_t>(AudioTimeUs(nowUs)) * kRate / 1000000u;
    due -= due % kBlockFrames;
    if (due <= produced_) return;
    uint64_t frames = due - produced_;
    const uint32_t ringFrames = static_cast<uint32_t>(ring_.size() / kFrameBytes);
    // Frames beyond one ring's worth would be overwritten at once: generate
    // them (a file source moves on) but only the last ring's worth lands.
    uint64_t frame = produced_;
    uint64_t jumpFrom = 0, jumpTo = 0;
    const bool jump = JumpRange(&jumpFrom, &jumpTo);
    while (frames > 0) {
      uint32_t at = writePos_ / kFrameBytes;
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, ringFrames - at));
      const bool silent = jump && frame >= jumpFrom && frame < jumpTo;
      if (silent)
        n = static_cast<uint32_t>(std::min<uint64_t>(n, jumpTo - frame));
      else if (jump && frame < jumpFrom)
        n = static_cast<uint32_t>(std::min<uint64_t>(n, jumpFrom - frame));
      if (silent)
        std::memset(ring_.data() + writePos_, 0, static_cast<size_t>(n) * kFrameBytes);
      else
        source_.Produce(reinterpret_cast<int16_t*>(ring_.data() + writePos_), n);
      writePos_ = static_cast<uint32_t>((writePos_ + n * kFrameBytes) % ring_.size());
      frames -= n;
      frame += n;
    }
    produced_ = due;
  }

  std::shared_ptr<Shared> shared_;
  std::vector<uint8_t> ring_;
  CaptureFormat format_;
  FrameSource source_;
  bool running_ = false;
  Clock::time_point origin_;
  int64_t startUs_ = 0;
  uint64_t produced_ = 0;
  uint32_t writePos_ = 0;
};

class VirtualDevice : public CaptureDevice {
 public:
  explicit VirtualDevice(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  AudioResult GetCaps(CaptureCaps* caps) override { return StereoCaptureCaps(caps); }

  AudioResult CreateCaptureBuffer(uint32_t bufferBytes, const CaptureFormat& format,
                                  std::unique_ptr<CaptureBuffer>* buffer) override {
    if (!buffer) return kAudioErrInvalidParam;
    if (!StereoCaptureRequestOk(bufferBytes, format) || format.avgBytesPerSec != kRate * 4)
      return kAudioErrInvalidParam;
    auto made = std::make_unique<VirtualBuffer>(shared_, bufferBytes, format);
    if (!made->Open()) return kAudioErrNoDriver;  // the file went away
    *buffer = std::move(made);
    return kAudioOk;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

const char16_t kProductName[] = u"Virtual microphone";

class VirtualBackend : public AudioBackend {
 public:
  explicit VirtualBackend(std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), description_(std::u16string(kProductName) + u" (" + Utf8To16(shared_->settings.name) + u")") {}

  uint32_t WaveInDeviceCount() override { return 1; }

  AudioResult RecordingLineFirstSource(uint32_t device, RecordingLineSource* source) override {
    if (device != 0 || !source) return kAudioErrInvalidParam;
    *source = RecordingLineSource{};
    source->componentType = kLineSrcMicrophone;
    std::copy(std::begin(kProductName), std::end(kProductName), source->productName);
    return kAudioOk;
  }

  AudioResult EnumerateCaptureDevices(CaptureDeviceCallback callback, void* context) override {
    if (!callback) return kAudioErrInvalidParam;
    if (!callback(nullptr, u"Primary Sound Capture Driver", u"", context)) return kAudioOk;
    callback(&shared_->id, description_.c_str(), u"virtual", context);
    return kAudioOk;
  }

  AudioResult CreateCaptureDevice(const DeviceId& id, std::unique_ptr<CaptureDevice>* device) override {
    if (!device) return kAudioErrInvalidParam;
    if (AudioFailed(shared_->faults.createResult)) return shared_->faults.createResult;
    if (!id.IsZero() && id != shared_->id) return kAudioErrNoDriver;
    if (shared_->LostAt(shared_->Since(Clock::now()))) return kAudioErrNoDriver;
    *device = std::make_unique<VirtualDevice>(shared_);
    return kAudioOk;
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::u16string description_;
};

bool ParseToneHz(const std::string& text, int* hz) {
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v >= static_cast<int>(kRate / 2)) return false;
  *hz = v;
  return true;
}

}  // namespace

std::shared_ptr<AudioBackend> MakeVirtualBackend(const std::string& source, const VirtualFaults& faults) {
  auto shared = std::make_shared<Shared>();
  shared->faults = faults;
  shared->settings.name = source;
  if (source == "silence") {
    shared->settings.kind = SourceKind::Silence;
  } else if (source.compare(0, 5, "tone:") == 0) {
    shared->settings.kind = SourceKind::Tone;
    if (!ParseToneHz(source.substr(5), &shared->settings.toneHz)) return nullptr;
  } else if (source.compare(0, 5, "file:") == 0) {
    shared->settings.kind = SourceKind::File;
    shared->settings.path = source.substr(5);
    std::FILE* f = nullptr;
    WavPcmInfo info;
    if (shared->settings.path.empty() || OpenWavPcm(shared->settings.path, &f, &info) != WavCheck::Ok) return nullptr;
    std::fclose(f);
  } else {
    return nullptr;
  }
  shared->id = DeviceIdFromName("virtual:" + source);
  return std::make_shared<VirtualBackend>(shared);
}

}  // namespace talkline
