#include "talkline/capture/capture_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "talkline/platform/notice.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"

namespace talkline {

CaptureBufferLayout ComputeCaptureBufferLayout(const CaptureFormat& format, uint32_t durationMs) {
  const uint64_t bytes = static_cast<uint64_t>(format.avgBytesPerSec) * durationMs / 1000;
  uint64_t half = bytes / 2;
  if (format.blockAlign) half -= half % format.blockAlign;
  const uint32_t size = static_cast<uint32_t>(2 * half);
  return CaptureBufferLayout{size, static_cast<uint32_t>(half) - 1, size - 1};
}

uint32_t StagingStoreBytes(const CaptureFormat& format) {
  return 2u * static_cast<uint32_t>(static_cast<double>(format.avgBytesPerSec) * 2.048);
}

int32_t ScaleRegion(const uint8_t* in, uint32_t bytes, float factor, uint8_t* out) {
  int16_t last = 0;
  int32_t peak = 0;
  const uint32_t samples = bytes / 2;
  for (uint32_t i = 0; i < samples; ++i) {
    const int16_t sample = static_cast<int16_t>(in[2 * i] | in[2 * i + 1] << 8);
    const float product = sample * factor;
    int16_t stored;
    if (product >= 32767.0f)
      stored = last;  // the upper bound holds the previous value
    else if (product <= -32769.0f)
      stored = -32768;  // saturate below
    else
      stored = static_cast<int16_t>(static_cast<int32_t>(product));  // truncation toward zero
    last = stored;
    const int32_t magnitude = stored < 0 ? -static_cast<int32_t>(stored) : stored;
    if (magnitude > peak) peak = magnitude;
    out[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(stored) & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(stored) >> 8);
  }
  if (bytes & 1) out[bytes - 1] = in[bytes - 1];
  return peak;
}

namespace {

using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The cycle's sleep, cut short by the stop call so that a stop ends the
// capture at once rather than a cycle later.
void SleepWhileRunning(int ms) {
  constexpr int kStepMs = 5;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  while (RunFlag()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    SleepMs(static_cast<int>(left < kStepMs ? left : kStepMs));
  }
}

class CaptureEngine {
 public:
  CaptureEngine(const TalkParams& params, AudioBackend& backend, const DeviceId& device)
      : params_(params), backend_(backend), device_(device) {}

  void Run() {
    if (!Setup()) {
      ReleaseAll();
      SetCaptureStage(CaptureStage::Ended);
      return;
    }
    Loop();
    EndSequence();
  }

 private:
  // Opens the device, its buffer and the staging store. False ends the
  // capture before captureAlive is set.
  bool Setup() {
    AudioResult r = backend_.CreateCaptureDevice(device_, &deviceHolder_);
    if (AudioFailed(r) || !deviceObject()) {
      deviceHolder_.reset();
      ShowMessageBox(kTalkFailedCaption, kTalkFailedText, false);
      return false;
    }
    if (!BuildBuffer()) return false;
    const uint32_t staging = StagingStoreBytes(format_);
    // The staging store always holds a whole buffer's worth.
    const uint32_t stagingBytes = staging >= bufferBytes_ ? staging : 2 * bufferBytes_;
    staging_ = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[stagingBytes]);
    if (!staging_) return false;
    stagingBytes_ = stagingBytes;
    if (params_.recordFlag == 1) {
      // Diagnostic recording: the raw bytes of every locked region.
      recording_ = OpenCaptureRecording(params_);
      if (!recording_) {
        ShowMessageBox(kRecordingFailedCaption, kRecordingFailedText, false);
        return false;
      }
    }
    capturePos_ = readPos_ = kPositionUnset;
    readOffset_ = 0;
    captureStart_ = Clock::now();
    deliveredBytes_ = 0;
    g_talkState.captureAlive.store(1, std::memory_order_relaxed);
    SetCaptureStage(CaptureStage::Capturing);
    return true;
  }

  CaptureDevice* deviceObject() { return deviceHolder_.get(); }

  // Capabilities, buffer creation, notifications, format read-back, start.
  // On a failure whatever was made is released.
  bool BuildBuffer() {
    CaptureCaps caps;
    if (AudioFailed(deviceHolder_->GetCaps(&caps))) return ReleaseDeviceParts();
    const CaptureBufferLayout layout = ComputeCaptureBufferLayout(params_.format);
    if (AudioFailed(deviceHolder_->CreateCaptureBuffer(layout.bufferBytes, params_.format, &buffer_)) || !buffer_)
      return ReleaseDeviceParts();
    bufferBytes_ = layout.bufferBytes;
    deviceOverrunsSeen_ = 0;
    const uint32_t offsets[3] = {layout.notifyHalf, layout.notifyEnd, kNotifyOffsetStop};
    if (AudioFailed(buffer_->SetNotificationPositions(offsets, 3))) return ReleaseDeviceParts();
    if (AudioFailed(buffer_->GetFormat(&format_))) format_ = params_.format;
    if (AudioFailed(buffer_->Start())) return ReleaseDeviceParts();
    return true;
  }

  bool ReleaseDeviceParts() {
    if (buffer_) buffer_->Stop();
    buffer_.reset();
    deviceHolder_.reset();
    return false;
  }

  void ReleaseAll() {
    ReleaseDeviceParts();
    staging_.reset();
    recording_.reset();
  }

  void Loop() {
    while (RunFlag()) {
      SleepWhileRunning(kCycleMs);
      if (!RunFlag()) return;
      if (capturePos_ == kPositionUnset && readPos_ == kPositionUnset) {
        buffer_->GetCurrentPosition(&capturePos_, &readPos_);  // the bearing; no packet
        continue;
      }
      uint32_t previousRead = readPos_;
      uint32_t available = 0;
      if (!WaitForBytes(&previousRead, &available)) return;  // stopped
      if (available == 0) continue;
      Cycle(available);
    }
  }

  // Queries until at least kMinCycleBytes arrived since previousRead. A
  // failed query, or positions standing still for kStallLimitMs, recovers.
  // False when the talk was stopped meanwhile.
  bool WaitForBytes(uint32_t* previousRead, uint32_t* available) {
    Clock::time_point waitStart = Clock::now();
    for (;;) {
      if (AudioFailed(buffer_ ? buffer_->GetCurrentPosition(&capturePos_, &readPos_) : kAudioErrNoDriver)) {
        if (!Recover()) return false;
        *previousRead = 0;
        waitStart = Clock::now();
        continue;
      }
      *available = AvailableBytes(readPos_, *previousRead, bufferBytes_);
      if (*available >= kMinCycleBytes) return true;
      if (!RunFlag()) return false;
      if (Clock::now() - waitStart > std::chrono::milliseconds(kStallLimitMs)) {
        DebugLine("Capture positions stand still: rebuilding the capture.\n");
        if (!Recover()) return false;
        *previousRead = 0;
        waitStart = Clock::now();
        continue;
      }
      SleepMs(kShortWaitMs);
    }
  }

  // Bytes beyond what real time allows since the capture began, with a
  // slack of kRealTimeSlackMs: a device that delivers faster than real time
  // or whose positions jump gives no more audio than the clock does.
  uint32_t ExcessBytes(uint32_t available) const {
    const uint64_t rate = format_.avgBytesPerSec ? format_.avgBytesPerSec : params_.format.avgBytesPerSec;
    const uint64_t elapsedMs =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - captureStart_).count());
    const uint64_t allowed = (elapsedMs + kRealTimeSlackMs) * rate / 1000;
    const uint64_t room = allowed > deliveredBytes_ ? allowed - deliveredBytes_ : 0;
    if (available <= room) return 0;
    uint32_t excess = static_cast<uint32_t>(available - room);
    const uint32_t align = format_.blockAlign ? format_.blockAlign : 4;
    excess += (align - excess % align) % align;  // whole frames
    return excess > available ? available : excess;
  }

  // The device's own overruns since the last look, into the talk status.
  void NoteDeviceOverruns() {
    const uint32_t seen = buffer_->Overruns();
    if (seen > deviceOverrunsSeen_)
      g_talkCounters.captureOverruns.fetch_add(seen - deviceOverrunsSeen_, std::memory_order_relaxed);
    deviceOverrunsSeen_ = seen;
  }

  void Cycle(uint32_t available) {
    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t size1 = 0, size2 = 0;
    if (AudioFailed(buffer_->Lock(readOffset_, available, &region1, &size1, &region2, &size2)) || !region1) return;
    // The staging store holds twice the buffer; a backend never gives more.
    if (size1 > stagingBytes_) size1 = stagingBytes_;
    if (!region2)
      size2 = 0;
    else if (size2 > stagingBytes_ - size1)
      size2 = stagingBytes_ - size1;
    NoteDeviceOverruns();

    // Audio beyond real time is dropped from the front: the newest stays.
    const uint8_t* bytes1 = static_cast<const uint8_t*>(region1);
    const uint8_t* bytes2 = static_cast<const uint8_t*>(region2);
    uint32_t keep1 = size1, keep2 = size2;
    uint32_t drop = ExcessBytes(size1 + size2);
    if (drop > 0) {
      DebugLine("Capture: %u bytes beyond real time dropped.\n", drop);
      g_talkCounters.captureOverruns.fetch_add(1, std::memory_order_relaxed);
      const uint32_t d1 = std::min(drop, keep1);
      bytes1 += d1;
      keep1 -= d1;
      drop -= d1;
      const uint32_t d2 = std::min(drop, keep2);
      if (bytes2) bytes2 += d2;
      keep2 -= d2;
    }

    const float factor = GainFactor(g_talkState.captureGain.load(std::memory_order_relaxed));
    if (recording_) recording_->Append(bytes1, keep1);
    readOffset_ = static_cast<uint32_t>((static_cast<uint64_t>(readOffset_) + size1) % bufferBytes_);
    int32_t peak = ScaleRegion(bytes1, keep1, factor, staging_.get());
    if (region2) {
      if (recording_) recording_->Append(bytes2, keep2);
      readOffset_ = static_cast<uint32_t>((static_cast<uint64_t>(readOffset_) + size2) % bufferBytes_);
      peak = std::max(peak, ScaleRegion(bytes2, keep2, factor, staging_.get() + keep1));
    }
    buffer_->Unlock(region1, size1, region2, size2);
    deliveredBytes_ += keep1 + keep2;
    if (keep1 + keep2 > 0) PushPacket(keep1 + keep2, peak);
  }

  void PushPacket(uint32_t bytes, int32_t peak) {
    try {
      auto packet = std::make_unique<Packet>();
      for (uint32_t i = 0; i < bytes; ++i) packet->Append(staging_[i]);
      g_packetQueue.Push(std::move(packet));
    } catch (const std::bad_alloc&) {
      DebugLine("Out of memory: one capture cycle dropped.\n");  // the cycle's audio is lost, the talk goes on
      return;
    }
    g_packetQueue.DropOldestBeyond(kQueueBoundBytes);
    CountAdd(g_talkCounters.bytesCaptured, bytes);
    CountAdd(g_talkCounters.packetsCaptured, 1);
    g_talkCounters.lastPeak.store(peak, std::memory_order_relaxed);
  }

  // Releases the buffer and the device, then tries to build them again every
  // kRecoveryRetryMs, silently, until one attempt works (true) or the talk
  // is stopped (false).
  bool Recover() {
    SetCaptureStage(CaptureStage::Recovering);
    capturePos_ = readPos_ = 0;
    readOffset_ = 0;
    ReleaseDeviceParts();
    for (;;) {
      const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kRecoveryRetryMs);
      while (Clock::now() < until) {
        if (!RunFlag()) return false;
        SleepMs(20);
      }
      if (!RunFlag()) return false;
      if (AudioFailed(backend_.CreateCaptureDevice(device_, &deviceHolder_)) || !deviceHolder_) {
        deviceHolder_.reset();
        continue;
      }
      if (BuildBuffer()) break;
    }
    SetCaptureStage(CaptureStage::Capturing);
    return true;
  }

  void EndSequence() {
    ReleaseAll();
    g_talkState.captureAlive.store(0, std::memory_order_relaxed);
    SetCaptureStage(CaptureStage::Ended);
  }

  const TalkParams& params_;
  AudioBackend& backend_;
  const DeviceId device_;
  std::unique_ptr<CaptureDevice> deviceHolder_;
  std::unique_ptr<CaptureBuffer> buffer_;
  CaptureFormat format_{};
  uint32_t bufferBytes_ = 0;
  std::unique_ptr<uint8_t[]> staging_;
  uint32_t stagingBytes_ = 0;
  std::unique_ptr<CaptureRecording> recording_;
  uint32_t capturePos_ = kPositionUnset;
  uint32_t readPos_ = kPositionUnset;
  uint32_t readOffset_ = 0;
  Clock::time_point captureStart_{};
  uint64_t deliveredBytes_ = 0;      // bytes put into packets since the capture began
  uint32_t deviceOverrunsSeen_ = 0;  // the current buffer's overrun count, as last read
};

}  // namespace

void RunCaptureEngine(const TalkParams& params, AudioBackend& backend, const DeviceId& device) {
  CaptureEngine engine(params, backend, device);
  engine.Run();
}

}  // namespace talkline
